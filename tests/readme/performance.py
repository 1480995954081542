#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the README's performance table against the runs kept in bench/results/runs: the number of
runs it names, each measure's median and range (a helper row's median alone) as bench/runs.py reads
them, and bench/results/figures.json, from which the chart is drawn, as the median of those runs.
Usage: performance.py README SOURCE_DIR"""
import glob
import json
import os
import re
import statistics
import sys



def table_rows(readme):
    """The cells of the second column of the performance table, in order, the runs its header names,
    and the paragraph after the table that gives the other medians of the same runs."""
    text = open(readme, encoding="utf-8").read()
    others = re.search(r"\nIn the same runs \(medians\):(.*?)\n\n", text, re.S)
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("| Measure | Median of "))
    runs = int(re.match(r"\| Measure \| Median of (\d+) runs", lines[start]).group(1))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append(line.split("|")[2])
    return runs, rows, others.group(1) if others else ""


def shown(value, cell):
    """True when the cell holds value as the README rounds: to 2, 3 or 4 significant digits, or whole."""
    numbers = {float(n) for n in re.findall(r"\d+(?:\.\d+)?", cell)}
    return bool(numbers & ({float(f"{value:.{digits}g}") for digits in (2, 3, 4)} | {float(round(value))}))


def main():
    readme, source = sys.argv[1:]
    sys.path.insert(0, os.path.join(source, "bench"))
    import runs as bench_runs

    paths = sorted(glob.glob(os.path.join(source, "bench", "results", "runs", "figures-*.json")))
    kept = [json.load(open(path, encoding="utf-8")) for path in paths]
    failures = []
    count, rows, others = table_rows(readme)
    if count != len(kept):
        failures.append(f"the table names {count} runs, bench/results/runs holds {len(kept)}")
    figures = json.load(open(os.path.join(source, "bench", "results", "figures.json"), encoding="utf-8"))
    if figures != bench_runs.merge(kept):
        failures.append("bench/results/figures.json is not the median of the kept runs (run bench/runs.py)")

    # Each measure with a target is a row of the table, the indented measures after it are its helpers;
    # the measures without a target follow the table, each by its median.
    row = -1
    for label, read, _, target, _ in bench_runs.MEASURES:
        helper = label.startswith("  ")
        if not helper and target is None:
            median = statistics.median(read(run) for run in kept)
            if not shown(median, others):
                failures.append(f"{label}: the median, {median:.3g}, is not in the paragraph after the table")
            continue
        if not helper:
            row += 1
        if row >= len(rows):
            failures.append(f"the table has no row for {label.strip()}")
            break
        values = [read(run) for run in kept]
        wanted = {"median": statistics.median(values)}
        if not (helper and label.strip() == "SoftHSM2"):
            wanted.update(lowest=min(values), highest=max(values))
        for what, value in wanted.items():
            if not shown(value, rows[row]):
                failures.append(f"{label.strip()}: the {what}, {value:.3g}, is not in the row \"{rows[row].strip()}\"")
    if row + 1 != len(rows):
        failures.append(f"the table has {len(rows)} rows, bench/runs.py reads {row + 1} measures with a target")

    for failure in failures:
        print(failure)
    print(f"performance table: {len(rows)} rows against {len(kept)} runs, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the guide's performance table (docs/guide/concurrency.md) against the runs kept in
bench/results/runs: the number of runs it names, each measure's median and range (a helper row's median alone) as bench/runs.py reads
them, and bench/results/figures.json, from which the chart is drawn, as the median of those runs.
The targets table of bench/README.md gets the same check: a row for each measure with a target, the
target of bench/runs.py, the median, and a verdict that the runs bear out.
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


def target_rows(path):
    """The cells of bench/README.md's targets table after the measure: target, median and verdict."""
    lines = open(path, encoding="utf-8").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("| Measure | Target | Median of "))
    runs = int(re.match(r"\| Measure \| Target \| Median of (\d+) runs", lines[start]).group(1))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.split("|")[2:5]])
    return runs, rows


NUMBERS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8, "nine": 9}


def verdict_fault(cell, values, target, direction):
    """What is wrong with a verdict: "met" or "missed" as the median fares, then "in every run" when
    no run disagrees, or else the runs that do, as "(missed in two runs of five)"; None when right."""
    meets = [v >= target if direction == ">=" else v <= target for v in values]
    median = statistics.median(values)
    met = median >= target if direction == ">=" else median <= target
    word, other = ("met", "missed") if met else ("missed", "met")
    disagreeing = sum(1 for m in meets if m != met)
    if disagreeing == 0:
        expected = f"{word} in every run"
        return None if cell.startswith(expected) else f"expected \"{expected}\""
    found = re.match(r"(met|missed) \((met|missed) in (\w+) runs? of (\w+)\)", cell)
    counted = found and [NUMBERS.get(found.group(n), -1) for n in (3, 4)]
    if not found or found.group(1) != word or found.group(2) != other or counted != [disagreeing, len(values)]:
        return f"expected \"{word} ({other} in {disagreeing} of {len(values)} runs)\", in words"
    return None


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
    target_count, targets = target_rows(os.path.join(source, "bench", "README.md"))
    if target_count != len(kept):
        failures.append(f"bench/README.md's targets name {target_count} runs, bench/results/runs holds {len(kept)}")
    figures = json.load(open(os.path.join(source, "bench", "results", "figures.json"), encoding="utf-8"))
    if figures != bench_runs.merge(kept):
        failures.append("bench/results/figures.json is not the median of the kept runs (run bench/runs.py)")

    # Each measure with a target is a row of the table, the indented measures after it are its helpers;
    # the measures without a target follow the table, each by its median.
    row = -1
    target_row = -1
    for label, read, _, target, direction in bench_runs.MEASURES:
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
        if not helper:
            target_row += 1
            if target_row >= len(targets):
                failures.append(f"bench/README.md's targets have no row for {label}")
            else:
                target_cell, median_cell, verdict = targets[target_row]
                bound = "at least " if direction == ">=" else "at most "
                if not target_cell.startswith(bound) or not shown(target, target_cell):
                    failures.append(f"{label}: the target is {bound}{target:g}, not \"{target_cell}\"")
                if not shown(statistics.median(values), median_cell):
                    failures.append(f"{label}: the median, {statistics.median(values):.3g}, is not \"{median_cell}\"")
                fault = verdict_fault(verdict, values, target, direction)
                if fault:
                    failures.append(f"{label}: the verdict \"{verdict}\" is wrong: {fault}")
        wanted = {"median": statistics.median(values)}
        if not (helper and label.strip() == "SoftHSM2"):
            wanted.update(lowest=min(values), highest=max(values))
        for what, value in wanted.items():
            if not shown(value, rows[row]):
                failures.append(f"{label.strip()}: the {what}, {value:.3g}, is not in the row \"{rows[row].strip()}\"")
    if row + 1 != len(rows):
        failures.append(f"the table has {len(rows)} rows, bench/runs.py reads {row + 1} measures with a target")
    if target_row + 1 != len(targets):
        failures.append(f"bench/README.md's targets have {len(targets)} rows, bench/runs.py {target_row + 1}")

    for failure in failures:
        print(failure)
    print(f"performance table: {len(rows)} rows and {len(targets)} targets against {len(kept)} runs, "
          f"{len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

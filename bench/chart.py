#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the benchmark's figures from the JSON that vantor-bench --json writes: the time per call of
the mock and SoftHSM2 side by side on a log scale (the load cycle of a fresh token among them, with the
floor of a module that does nothing), and for each threaded call the aggregate rate of both modules on
1 to 16 threads.

Usage: chart.py FIGURES.json CHART.png
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The calls shown in the left panel, with short labels.
CALLS = [
    ("C_GetInfo", "GetInfo"),
    ("C_GetSlotList", "GetSlot\nList"),
    ("C_GetTokenInfo", "GetToken\nInfo"),
    ("C_OpenSession+C_CloseSession", "Open+\nClose"),
    ("C_CreateObject+C_DestroyObject", "Create+\nDestroy"),
    ("C_GetAttributeValue", "GetAttr.\nValue"),
    ("C_Encrypt/1MiB", "Encrypt\n1 MiB"),
    ("C_Decrypt/1MiB", "Decrypt\n1 MiB"),
    ("C_Digest/1MiB", "Digest\n1 MiB"),
    ("C_Sign/1MiB", "Sign\n1 MiB"),
    ("C_GenerateRandom/1MiB", "Random\n1 MiB"),
    ("C_FindObjects/all/10000", "Find all\n10 000"),
    ("C_FindObjects/label/10000", "Find label\n10 000"),
    ("C_FindObjects/all/100000", "Find all\n100 000"),
]

COLOURS = {"vantor": "#1f77b4", "softhsm2": "#d62728"}

# The threaded calls, one panel each, with short titles.
THREADED = [
    ("C_GetAttributeValue", "C_GetAttributeValue"),
    ("C_CreateObject+C_DestroyObject", "create + destroy"),
    ("C_OpenSession+C_CloseSession", "open + close"),
    ("9xC_GetAttributeValue+C_CreateObject+C_DestroyObject", "nine reads, then create + destroy"),
]


def load_row(figures):
    """The load cycle as a row of the calls panel, and the null module's time, from the load section."""
    loads = {row["module"]: row for row in figures.get("load", [])}
    if not loads.get("vantor", {}).get("seconds"):
        return None, 0
    row = {"vantor_seconds": loads["vantor"]["seconds"],
           "softhsm2_seconds": loads.get("softhsm2", {}).get("seconds") or 0}
    if row["softhsm2_seconds"]:
        row["ratio"] = row["softhsm2_seconds"] / row["vantor_seconds"]
    return row, loads.get("null", {}).get("seconds") or 0


def calls_panel(axis, figures):
    rows = {row["name"]: row for row in figures.get("calls", [])}
    shown = [(name, label) for name, label in CALLS if name in rows and rows[name].get("vantor_seconds")]
    load, floor = load_row(figures)
    if load:
        rows["load"] = load
        shown.append(("load", "Load\ncycle"))
    width = 0.4
    for offset, module in ((-width / 2, "vantor"), (width / 2, "softhsm2")):
        values = [rows[name].get(module + "_seconds") or 0 for name, _ in shown]
        positions = [i + offset for i, value in enumerate(values) if value > 0]
        heights = [value for value in values if value > 0]
        axis.bar(positions, heights, width, label=module, color=COLOURS[module])
    for i, (name, _) in enumerate(shown):
        ratio = rows[name].get("ratio")
        if ratio:
            top = max(rows[name].get("vantor_seconds") or 0, rows[name].get("softhsm2_seconds") or 0)
            axis.annotate(f"{ratio:.0f}x" if ratio >= 10 else f"{ratio:.1f}x", (i, top), ha="center",
                          va="bottom", fontsize=7, xytext=(0, 2), textcoords="offset points")
    if load and floor:
        at = len(shown) - 1
        axis.hlines(floor, at - 0.45, at + 0.45, colors="black", linestyles="dashed",
                    label="load cycle of a module that does nothing")
    axis.set_yscale("log")
    axis.set_xticks(range(len(shown)))
    axis.set_xticklabels([label for _, label in shown], fontsize=7)
    axis.set_ylabel("seconds per call (CPU time, log scale)")
    axis.set_title("Time per call: vantor-mock and SoftHSM2 (ratio above each pair)")
    axis.legend()
    axis.grid(axis="y", which="major", alpha=0.3)


def threads_panel(axis, figures, name, title):
    counts_seen = set()
    for row in figures.get("threads", []):
        if row["name"] != name:
            continue
        rates = {int(threads): rate for threads, rate in row["rates"].items() if rate}
        if not rates:
            continue
        counts = sorted(rates)
        counts_seen.update(counts)
        axis.plot(counts, [rates[c] for c in counts], marker="o", color=COLOURS.get(row["module"], "grey"),
                  label=f'{row["module"]} ({row["scaling"]:.2f}x)')
    axis.set_xscale("log", base=2)
    axis.set_xticks(sorted(counts_seen))
    axis.set_xticklabels([str(count) for count in sorted(counts_seen)])
    axis.set_yscale("log")
    axis.set_xlabel("threads, each in its own session", fontsize=8)
    axis.set_ylabel("calls per second, all threads", fontsize=8)
    axis.set_title(f"{title}: threads, own sessions", fontsize=9)
    axis.legend(fontsize=7)
    axis.grid(which="major", alpha=0.3)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1]) as source:
        figures = json.load(source)
    figure = plt.figure(figsize=(18, 7))
    grid = figure.add_gridspec(2, 4, width_ratios=[3, 3, 2, 2])
    calls_panel(figure.add_subplot(grid[:, 0:2]), figures)
    for i, (name, title) in enumerate(THREADED):
        threads_panel(figure.add_subplot(grid[i // 2, 2 + i % 2]), figures, name, title)
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)
    print(f"Chart written to {sys.argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

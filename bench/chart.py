#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the benchmark's figures from the JSON that vantor-bench --json writes: the time per call of
the mock and SoftHSM2 side by side on a log scale, and the aggregate rate of both on 1 to 16 threads.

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
STYLES = {"C_GetAttributeValue": "-", "C_CreateObject+C_DestroyObject": "--"}


def calls_panel(axis, figures):
    rows = {row["name"]: row for row in figures.get("calls", [])}
    shown = [(name, label) for name, label in CALLS if name in rows and rows[name].get("vantor_seconds")]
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
    axis.set_yscale("log")
    axis.set_xticks(range(len(shown)))
    axis.set_xticklabels([label for _, label in shown], fontsize=7)
    axis.set_ylabel("seconds per call (CPU time, log scale)")
    axis.set_title("Time per call: vantor-mock and SoftHSM2 (ratio above each pair)")
    axis.legend()
    axis.grid(axis="y", which="major", alpha=0.3)


def threads_panel(axis, figures):
    every_count = set()
    for row in figures.get("threads", []):
        rates = {int(threads): rate for threads, rate in row["rates"].items() if rate}
        if not rates:
            continue
        counts = sorted(rates)
        every_count.update(counts)
        axis.plot(counts, [rates[c] for c in counts], marker="o", color=COLOURS.get(row["module"], "grey"),
                  linestyle=STYLES.get(row["name"], ":"),
                  label=f'{row["module"]} {row["name"]} ({row["scaling"]:.2f}x)')
    axis.set_xscale("log", base=2)
    axis.set_xticks(sorted(every_count))
    axis.set_xticklabels([str(count) for count in sorted(every_count)])
    axis.set_yscale("log")
    axis.set_xlabel("threads, each in its own session")
    axis.set_ylabel("calls per second, all threads (log scale)")
    axis.set_title("Thread scaling (rate on the most threads / on one)")
    axis.legend(fontsize=7)
    axis.grid(which="major", alpha=0.3)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1]) as source:
        figures = json.load(source)
    figure, (left, right) = plt.subplots(1, 2, figsize=(16, 6), gridspec_kw={"width_ratios": [3, 2]})
    calls_panel(left, figures)
    threads_panel(right, figures)
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)
    print(f"Chart written to {sys.argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

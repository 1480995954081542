#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Folds several runs of the benchmark suite into one: writes a figures file whose every number is the
median of the runs' (for bench/chart.py), and prints the README's measures with their median, their
range and the spread of the range, so a reader sees how much the runs vary.

  runs.py OUT.json RUN.json RUN.json ...
"""
import json
import statistics
import sys


def merge(values):
    """The runs' values of one place in the figures: numbers by their median, the rest as in run 1."""
    first = values[0]
    if isinstance(first, bool) or not isinstance(first, (int, float, dict, list)):
        return first
    if isinstance(first, (int, float)):
        return statistics.median(values)
    if isinstance(first, dict):
        return {key: merge([v[key] for v in values if key in v]) for key in first if key != "verdict"}
    return [merge([v[i] for v in values if i < len(v)]) for i in range(len(first))]


# The threaded mix: nine reads of the session's object, then a create + destroy.
MIXED = "9xC_GetAttributeValue+C_CreateObject+C_DestroyObject"


def row(figures, section, **match):
    return next(r for r in figures[section] if all(r.get(k) == v for k, v in match.items()))


# The README's measures: a label, how to read one from a run, its unit, and its target (bench/README.md's)
# with the direction that meets it.
MEASURES = [
    ("C_CreateObject + C_DestroyObject, SoftHSM2 time / vantor time",
     lambda f: row(f, "calls", name="C_CreateObject+C_DestroyObject")["ratio"], "x", 250, ">="),
    ("  vantor ns per pair", lambda f: row(f, "calls", name="C_CreateObject+C_DestroyObject")["vantor_seconds"] * 1e9,
     "ns", None, None),
    ("C_GetAttributeValue, SoftHSM2 / vantor", lambda f: row(f, "calls", name="C_GetAttributeValue")["ratio"],
     "x", 600, ">="),
    ("  vantor ns per call", lambda f: row(f, "calls", name="C_GetAttributeValue")["vantor_seconds"] * 1e9,
     "ns", None, None),
    ("C_OpenSession + C_CloseSession, SoftHSM2 / vantor",
     lambda f: row(f, "calls", name="C_OpenSession+C_CloseSession")["ratio"], "x", 20, ">="),
    ("  vantor ns per pair", lambda f: row(f, "calls", name="C_OpenSession+C_CloseSession")["vantor_seconds"] * 1e9,
     "ns", None, None),
    ("16 threads C_GetAttributeValue, rate / one thread",
     lambda f: row(f, "threads", name="C_GetAttributeValue", module="vantor")["scaling"], "x", 8, ">="),
    ("  SoftHSM2", lambda f: row(f, "threads", name="C_GetAttributeValue", module="softhsm2")["scaling"],
     "x", None, None),
    ("16 threads create + destroy, rate / one thread",
     lambda f: row(f, "threads", name="C_CreateObject+C_DestroyObject", module="vantor")["scaling"], "x", 4, ">="),
    ("  SoftHSM2", lambda f: row(f, "threads", name="C_CreateObject+C_DestroyObject", module="softhsm2")["scaling"],
     "x", None, None),
    ("16 threads open + close, rate / one thread",
     lambda f: row(f, "threads", name="C_OpenSession+C_CloseSession", module="vantor")["scaling"], "x", 2, ">="),
    ("  SoftHSM2", lambda f: row(f, "threads", name="C_OpenSession+C_CloseSession", module="softhsm2")["scaling"],
     "x", None, None),
    ("16 threads nine reads + create + destroy, rate / one thread",
     lambda f: row(f, "threads", name=MIXED, module="vantor")["scaling"], "x", 6, ">="),
    ("  SoftHSM2", lambda f: row(f, "threads", name=MIXED, module="softhsm2")["scaling"], "x", None, None),
    ("search all, ns per object 1 000 000 / 10 000", lambda f: row(f, "find", kind="all")["ratio"], "x", 1.3, "<="),
    ("memory per session object, heap", lambda f: f["memory"][0]["heap_per_object"], "B", 128, "<="),
    ("fresh token per test, vantor / do-nothing module", lambda f: row(f, "load", module="vantor")["ratio"],
     "x", 1.5, "<="),
    ("  vantor us per cycle", lambda f: row(f, "load", module="vantor")["seconds"] * 1e6, "us", None, None),
    ("  do-nothing module us per cycle", lambda f: row(f, "load", module="null")["seconds"] * 1e6, "us", None,
     None),
    ("C_Encrypt 1 MiB against memcpy, paired", lambda f: row(f, "bulk", name="C_Encrypt/1MiB")["paired"],
     "", 0.8, ">="),
    ("C_Decrypt 1 MiB against memcpy, paired", lambda f: row(f, "bulk", name="C_Decrypt/1MiB")["paired"],
     "", 0.8, ">="),
    ("C_GenerateRandom 1 MiB against memcpy, paired",
     lambda f: row(f, "bulk", name="C_GenerateRandom/1MiB")["paired"], "", 0.8, ">="),
    ("C_GetTokenInfo, SoftHSM2 / vantor", lambda f: row(f, "calls", name="C_GetTokenInfo")["ratio"], "x", None, None),
    ("search for one label among 10 000, SoftHSM2 / vantor",
     lambda f: row(f, "calls", name="C_FindObjects/label/10000")["ratio"], "x", None, None),
    ("encryption of 1 MiB, SoftHSM2 AES / vantor", lambda f: row(f, "calls", name="C_Encrypt/1MiB")["ratio"],
     "x", None, None),
    ("digest of 1 MiB, SoftHSM2 SHA-256 / vantor", lambda f: row(f, "calls", name="C_Digest/1MiB")["ratio"],
     "x", None, None),
    ("fresh token per test, SoftHSM2 us per cycle", lambda f: row(f, "load", module="softhsm2")["seconds"] * 1e6,
     "us", None, None),
]


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: runs.py OUT.json RUN.json RUN.json ...")
    out, paths = sys.argv[1], sys.argv[2:]
    runs = [json.load(open(path, encoding="utf-8")) for path in paths]
    with open(out, "w", encoding="utf-8") as file:
        json.dump(merge(runs), file, indent=1)
    print(f"== {len(runs)} runs: median, range and spread ((max - min) / median)")
    print(f"  {'measure':60s} {'median':>9s} {'min':>9s} {'max':>9s} {'spread':>7s}  target")
    for label, read, unit, target, direction in MEASURES:
        try:
            values = [read(run) for run in runs]
        except (KeyError, StopIteration, IndexError, TypeError):
            continue
        median = statistics.median(values)
        spread = (max(values) - min(values)) / median * 100 if median else 0
        verdict = ""
        if target is not None:
            met = median >= target if direction == ">=" else median <= target
            always = all(v >= target if direction == ">=" else v <= target for v in values)
            never = not any(v >= target if direction == ">=" else v <= target for v in values)
            verdict = f"{direction} {target}{unit}: " + ("met" if met else "MISSED")
            verdict += "" if always or never else " (the runs disagree)"
        print(f"  {label:60s} {median:9.3g} {min(values):9.3g} {max(values):9.3g} {spread:6.0f}%  {verdict}")
    print(f"Median figures written to {out}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the dump built against NSS's headers and the one built against ours, and fails on any line
that differs, except the lines whose first word the exceptions file lists."""

import difflib
import subprocess
import sys


def run(program):
    result = subprocess.run([program], capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout:
        sys.exit(f"{program} failed (exit {result.returncode}): {result.stderr}")
    return result.stdout.splitlines()


def exceptions(path):
    keys = set()
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            key = line.split("#", 1)[0].strip()
            if key:
                keys.add(key)
    return keys


def main():
    nss, ours = run(sys.argv[1]), run(sys.argv[2])
    excepted = exceptions(sys.argv[3])
    keys = {line.split()[0] for line in nss}
    stale = sorted(excepted - keys)
    if stale:
        sys.exit("exceptions matching no line: " + " ".join(stale))
    nss = [line for line in nss if line.split()[0] not in excepted]
    ours = [line for line in ours if line.split()[0] not in excepted]
    if nss != ours:
        print("\n".join(difflib.unified_diff(nss, ours, "nss", "vantor-mock", n=0, lineterm="")))
        sys.exit("the PKCS#11 headers disagree")
    print(f"{len(ours)} constant and layout lines agree with NSS ({len(excepted)} excepted)")


if __name__ == "__main__":
    main()

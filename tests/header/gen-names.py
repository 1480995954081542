#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes VANTOR_VALUE(name) for every PKCS#11 constant that both preprocessor macro dumps define;
fails when the overlap is implausibly small."""

import re
import sys

# Object-like macros only: a function-like one has '(' right after its name in a -dM dump.
DEFINE = re.compile(r"^#define ((?:CK[A-Z]*|NSSCK)_\w+|CRYPTOKI_VERSION_\w+) (.+)$")
# Bodies that are integer constant expressions (this leaves out e.g. CK_PTR, which is '*').
VALUE = re.compile(r"^[\w\s()|+\-~<>&^]+$")
MINIMUM_SHARED = 400


def constants(path):
    names = set()
    with open(path, encoding="utf-8") as dump:
        for line in dump:
            match = DEFINE.match(line.rstrip("\n"))
            if match and VALUE.match(match.group(2)):
                names.add(match.group(1))
    return names


def main():
    ours, nss, output = sys.argv[1:4]
    shared = sorted(constants(ours) & constants(nss))
    if len(shared) < MINIMUM_SHARED:
        sys.exit(f"only {len(shared)} constants shared with NSS; the macro dumps look broken")
    with open(output, "w", encoding="utf-8") as out:
        out.write("/* Generated: constants defined by both PKCS#11 headers. */\n")
        out.writelines(f"VANTOR_VALUE({name})\n" for name in shared)


if __name__ == "__main__":
    main()

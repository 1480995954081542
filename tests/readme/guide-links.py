#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the links of Markdown files: every relative link names a file that exists beside the file
that links to it, and every link to a section (#anchor, in the same file or another Markdown file)
names a heading that file has. With --anchors-only, only the links to sections of the same file.
Usage: guide-links.py [--anchors-only] FILE..."""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def headings(path, cache={}):
    if path not in cache:
        found, fence = set(), False
        for line in open(path, encoding="utf-8").read().split("\n"):
            if line.startswith("```"):
                fence = not fence
            elif not fence and re.match(r"#{1,6} ", line):
                found.add(re.sub(r"[^\w\- ]", "", line.lstrip("#").strip().lower()).replace(" ", "-"))
        cache[path] = found
    return cache[path]


def links(path):
    fence = False
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith("```"):
            fence = not fence
        elif not fence:
            for match in LINK.finditer(line):
                yield number, match.group(1)


def main():
    args = sys.argv[1:]
    anchors_only = bool(args) and args[0] == "--anchors-only"
    broken = 0
    for path in args[anchors_only:]:
        for number, target in links(path):
            if re.match(r"[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            if anchors_only and name:
                continue
            linked = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            where = f"{path}:{number}"
            if not os.path.exists(linked):
                print(f"{where}: links to {name}, which is not there")
                broken += 1
            elif anchor and linked.endswith(".md") and anchor not in headings(linked):
                print(f"{where}: links to {target}, which no heading of {os.path.basename(linked)} names")
                broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

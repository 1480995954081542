#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails, naming them, on the source files whose first lines carry no SPDX licence identifier, so that a
file added later without one is caught: C, C++, Python, shell, Go, JavaScript, Java and CMake files of
the source tree, build trees (any folder with a CMakeCache.txt), installed npm packages and the fuzz
corpus left out.

  scripts/check-spdx.py [ROOT]
"""
import pathlib
import sys

TAG = "SPDX-License-Identifier: MIT"
SUFFIXES = {".c", ".h", ".cpp", ".py", ".pl", ".sh", ".go", ".js", ".java", ".cmake"}
NAMES = {"CMakeLists.txt", "run"}
SKIPPED = {".git", "node_modules", "corpus", "consumers"}


def sources(root):
    folders = [root]
    while folders:
        folder = folders.pop()
        if (folder / "CMakeCache.txt").exists():
            continue
        for path in sorted(folder.iterdir()):
            if path.is_symlink():
                continue
            if path.is_dir():
                if path.name not in SKIPPED:
                    folders.append(path)
            elif path.suffix in SUFFIXES or path.name in NAMES and (path.name != "run" or folder.name == ".ci"):
                yield path


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    missing = []
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as file:
            head = [file.readline() for _ in range(3)]
        if not any(TAG in line for line in head):
            missing.append(str(path.relative_to(root)))
    for path in missing:
        print(f"no '{TAG}' in the first three lines: {path}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())

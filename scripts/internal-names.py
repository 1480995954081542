#!/usr/bin/env python3
"""Gives the mock's internal functions the names of its boundary: the internal form of a public
function is the public name behind the prefix "locked_" (locked_mock_C_SignUpdate behind
mock_C_SignUpdate), declared in namespace vantor_mock, and its checks use the mock's own forms,
which report the public name.

Rewrites, in place, the sources of common/mock and module/:
  - namespace vantor_mock::locked blocks become vantor_mock blocks; inside them every function of
    the mock's public families (mock_C_, mock_X_, mock_module_ but its types and tables) gets the
    prefix;
  - locked::NAME and vantor_mock::locked::NAME become locked_NAME;
  - vantor_precond_check / vantor_precond_unreachable become mock_precond_check /
    mock_precond_unreachable;
  - the old shell macros (VANTOR_MOCK_ENTRY_SHELL, VANTOR_MOCK_SHELL, VANTOR_MOCK_X_SHELL) are
    dropped: scripts/shells.py writes the public functions instead.
Idempotent: run it again after merging code written with the old names, then run scripts/shells.py.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Public names of the families that are not functions with an internal form.
NOT_FUNCTIONS = {"mock_module_visitor", "mock_module_no_slots", "mock_x_module_no_slots"}
PUBLIC = re.compile(r"(?<![\w])(mock_(?:C|X|module)_\w+)")
OLD_SHELL = re.compile(r"^(VANTOR_MOCK_(ENTRY_|X_)?SHELL\(.*\)|VANTOR_MOCK_LOOSE_VARIANTS\(VANTOR_MOCK_SHELL\))\n",
                       re.M)
OLD_SHELL_COMMENT = "// The public functions, each passing the boundary once.\n"


def prefix(match):
    name = match.group(1)
    return name if name in NOT_FUNCTIONS else "locked_" + name


def rewrite(text):
    text = re.sub(r"\b(?:vantor_mock::)?locked::(mock_\w+)", r"locked_\1", text)
    out = []
    inside = False
    for line in text.splitlines(keepends=True):
        if re.match(r"namespace vantor_mock::locked \{", line):
            inside = True
            out.append(line.replace("vantor_mock::locked", "vantor_mock"))
            continue
        if re.match(r"\} // namespace vantor_mock::locked", line):
            inside = False
            out.append(line.replace("vantor_mock::locked", "vantor_mock"))
            continue
        if inside and not line.lstrip().startswith("//"):
            # Only names not already prefixed: locked_mock_... does not match (?<![\w]).
            line = PUBLIC.sub(prefix, line)
        out.append(line)
    text = "".join(out)
    text = re.sub(r"\bvantor_precond_check\(", "mock_precond_check(", text)
    text = re.sub(r"\bvantor_precond_unreachable\(", "mock_precond_unreachable(", text)
    text = OLD_SHELL.sub("", text)
    text = text.replace("\n" + OLD_SHELL_COMMENT, "\n")
    text = text.replace(OLD_SHELL_COMMENT, "")
    return text


def main():
    files = sorted(ROOT.glob("common/mock/*.cpp")) + sorted(ROOT.glob("module/**/*.cpp"))
    changed = 0
    for path in files:
        old = path.read_text()
        new = rewrite(old)
        if new != old:
            path.write_text(new)
            changed += 1
            print(f"rewrote {path.relative_to(ROOT)}")
    print(f"{changed} file(s) changed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

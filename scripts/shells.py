#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the public functions of the mock token: for every internal function locked_mock_C_<...> or
locked_mock_X_<...> of a file in common/token/ (and every row of the no-slot table), the public
function of the same name without "locked_", which passes the boundary once and calls it.

The parameters come from the entry list in common/boundary/entries.h (VANTOR_MOCK_SIGNATURE_<entry>), the
entry from the longest entry name that starts the function's name, and the lock from the mode column
of the entry's row (R(X, name, mode, main)): the main-table function of an entry that reads holds it
shared, every other function exclusive; the main-table function of an entry that waits goes on in
waiting_<public name> without the lock when its internal function answers SLOT_WAIT_NEEDED.
The functions of NAME.cpp go into common/boundary/shells/NAME.gen.cpp, headed as generated and
formatted with clang-format; NAME.cpp ends by including it, so that an optimised build folds each call
into one function.

  scripts/shells.py          rewrite the files
  scripts/shells.py --check  fail, naming the files, when a file is not what this script writes
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOKEN = ROOT / "common" / "token"
BOUNDARY = ROOT / "common" / "boundary"
SHELLS = BOUNDARY / "shells"
# Older trees kept the functions at the end of the hand-written file, between these two lines.
BEGIN = "// The public functions, each passing the boundary once: written by scripts/shells.py, do not edit."
END = "// End of the public functions written by scripts/shells.py."
GENERATED = ".gen.cpp"
# Public functions written by hand beside their internal function, for a step after the lock is
# released: C_Finalize ends the control socket's thread, which may be waiting for the lock.
HAND_WRITTEN = {"mock_C_Finalize"}


def read_entries():
    text = (BOUNDARY / "entries.h").read_text()
    signatures = {}
    for name, params, args in re.findall(r"^#define VANTOR_MOCK_SIGNATURE_(\w+) \((.*)\), \((.*)\)$", text, re.M):
        signatures[name] = (params, args)
    rows = re.findall(r"^\s*R\(X, (\w+),\s*(\w+),\s*(\w+)\)", text, re.M)
    modes = {name: mode for name, mode, _ in rows}
    if set(modes.values()) - {"reads", "writes", "waits"}:
        sys.exit(f"shells.py: unknown mode in entries.h: {sorted(set(modes.values()))}")
    # Each entry that only reads, and whether its main-table function may also wait.
    reads = {name: mode == "waits" for name, mode in modes.items() if mode != "writes"}
    main = {name: function for name, _, function in rows}
    operations = dict(re.findall(r"^#define VANTOR_MOCK_OPERATION_(\w+)\s+(\w+)$", text, re.M))
    # The standard table's 68 rows, then the 24 rows of the entries that version 3.0 adds.
    standard = text[:text.index("#define VANTOR_MOCK_ENTRY_ROWS_3_0(")]
    n_standard = len(re.findall(r"^\s*R\(X, (\w+),", standard, re.M))
    if len(signatures) != 92 or set(modes) != set(signatures) or n_standard != 68:
        sys.exit(f"shells.py: found {len(signatures)} signatures, {len(modes)} rows ({n_standard} of the standard "
                 "table) in entries.h, expected 92 each and 68 of the standard table")
    return signatures, reads, main, operations


def entry_of(function, signatures):
    rest = re.sub(r"^mock_[CX]_", "", function)
    for name in sorted(signatures, key=len, reverse=True):
        if rest == name or rest.startswith(name + "_"):
            return name
    sys.exit(f"shells.py: no entry for {function}")


def no_slot_rows(text):
    """The public functions of the no-slot rows, by kind: plain and self-passing forms."""
    names = []
    for kind, plain, x in re.findall(r"^\s*ROW\(\w+, (\w+), (\w*), (\w*),", text, re.M):
        if kind in ("guarded", "constant"):
            names += [plain, x]
        elif kind == "plain_constant":
            names.append(plain)
        elif kind == "forward":
            names.append(x)
    return names


def shell(function, signatures, reads, main, operations):
    entry = entry_of(function, signatures)
    params, args = signatures[entry]
    reading = entry in reads and main[entry] == function
    enter = "enter_reading" if reading else "enter"
    requires = "REQUIRES_SHARED" if reading else "REQUIRES"
    self_passing = function.startswith("mock_X_")
    head = f"XFunctionList *self, {params}" if self_passing else params
    lines = [f"VANTOR_MOCK_FLATTEN CK_RV {function}({head}) {{"]
    if reading and reads[entry]:
        return "\n".join(lines + [
            f"    return vantor_mock::enter_waiting(vantor_mock::Entry::{entry}, [&]() {requires}(vantor_mock::module_mutex) {{",
            f"        return vantor_mock::locked_{function}({args});",
            f"    }}, [&] {{ return vantor_mock::waiting_{function}({args}); }}, {args});",
            "}",
        ]) + "\n"
    if self_passing:
        lines.append("    (void)self;")
    # An update, final or single-part call of the main table names its session and operation too.
    operation = ""
    if entry in operations and main[entry] == function:
        enter = "enter_operation"
        method = operations[entry]
        operation = f"session, {method if method.startswith('CKA_') else 'vantor_mock::' + method}, "
    lines += [
        f"    return vantor_mock::{enter}(vantor_mock::Entry::{entry}, {operation}[&]() {requires}(vantor_mock::module_mutex) {{",
        f"        return vantor_mock::locked_{function}({args});",
        f"    }}, {args});",
        "}",
    ]
    return "\n".join(lines) + "\n"


def strip_block(text):
    start = text.find(BEGIN)
    if start < 0:
        return text.rstrip("\n") + "\n"
    end = text.index(END, start) + len(END)
    return (text[:start].rstrip("\n") + "\n" + text[end:].lstrip("\n")).rstrip("\n") + "\n"


def include_lines(path):
    return ("\n// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).\n"
            f'#include "{path.stem}{GENERATED}"\n')


def generate(path, signatures, reads, main, operations):
    """The hand-written file as it must be, and its generated file's text (None where it has none)."""
    text = strip_block(path.read_text())
    tail = include_lines(path)
    # The tail this script wrote, whatever the file was called then.
    text = re.sub(r"\n// The public functions of this file, [^\n]*\n#include \"[^\"]+\.gen\.cpp\"\n\Z", "", text)
    functions = re.findall(r"^CK_RV locked_(mock_[CX]_\w+)\(", text, re.M)
    if path.name == "no-slots.cpp":
        functions += no_slot_rows(text)
    seen = []
    for function in functions:
        if function not in seen and function not in HAND_WRITTEN:
            seen.append(function)
    if not seen:
        return text, None
    body = "\n".join(shell(f, signatures, reads, main, operations) for f in seen)
    head = ("// SPDX-License-Identifier: MIT\n"
            f"// DO NOT EDIT: written by scripts/shells.py from {BOUNDARY.relative_to(ROOT)}/entries.h and the internal\n"
            f"// functions of {path.relative_to(ROOT)}, which includes this file at its end.\n")
    return text + tail, head + "\n" + body


def formatted(text, path, clang_format):
    result = subprocess.run([clang_format, "--style=file", f"--assume-filename={path}"], input=text,
                            capture_output=True, text=True, cwd=ROOT, check=True)
    return result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="only compare, change nothing")
    parser.add_argument("--clang-format", default="clang-format")
    options = parser.parse_args()
    signatures, reads, main_functions, operations = read_entries()
    stale = []
    wanted = {}
    for path in sorted(TOKEN.glob("*.cpp")):
        if path.name.endswith(GENERATED):
            continue
        text, generated = generate(path, signatures, reads, main_functions, operations)
        wanted[path] = text
        if generated is not None:
            gen = SHELLS / (path.stem + GENERATED)
            wanted[gen] = formatted(generated, gen, options.clang_format)
    for path in sorted(SHELLS.glob("*" + GENERATED)):
        wanted.setdefault(path, None)
    for path, new in sorted(wanted.items()):
        old = path.read_text() if path.exists() else None
        if new == old:
            continue
        if options.check:
            stale.append(str(path.relative_to(ROOT)))
        elif new is None:
            path.unlink()
            print(f"removed {path.relative_to(ROOT)}")
        else:
            path.write_text(new)
            print(f"wrote {path.relative_to(ROOT)}")
    if stale:
        print("not as scripts/shells.py writes them (run it): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

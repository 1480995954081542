#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the marked snippets of the README and of the guide's chapters as a new user would, with a home
directory of its own, and compares what each command prints with what the files show.

The README comes first, then each chapter of docs/guide/ in the order the README's section "The guide"
links to them, then any other Markdown file under docs/guide/ in name order: all in one work
directory and one environment, as a reader who follows the README and then the chapters in one shell
would have them, so a chapter's blocks find the install, the exports and the files of the blocks
before them. A chapter under docs/guide/ that the README does not link to fails the test.

A marker line stands right before a fenced block:
  <!-- test: file NAME -->            the block is written to NAME in the shared work directory
  <!-- test: file NAME source=PATH --> the same, and the block must be the file PATH of the source
                                      tree byte for byte (the copy the integration suite runs)
  <!-- test: sh [OPTIONS] -->         the block is a console: "$ command" lines (a trailing
                                      backslash continues one, a here-document belongs to it),
                                      each followed by the output it must print (standard output
                                      and error together), then "[exit N]" when it must exit with N
                                      rather than 0; it must leave the shell's directory and
                                      exported variables as it found them, since a reader who
                                      follows the file in one shell carries them on
  <!-- test: env -->                   the block is shell lines (exports) that a user puts in a
                                      profile: they are run, must print nothing, and the
                                      environment they leave is that of every later block
  <!-- test: golden -->                each line is a command of the consumer integration suite, with
                                      MODULE and NO_SLOTS for the modules and an optional "# comment":
                                      it must be a command that a golden file under
                                      tests/integration/golden shows, or a line of a scenario script
Options: cwd=source runs the commands in the source tree instead of the work directory;
requires=a,b skips the block when a program is missing; imports=m skips it when Debian's python3
cannot import m. In expected output a line "..." stands for any number of lines and "..." inside a
line for any text. HOME is a temporary directory, so a prefix under it is one outside the system's
search paths; no variable of the caller's that would find an installed vantor-mock (PKG_CONFIG_PATH,
CMAKE_PREFIX_PATH, MANPATH, MODULE, VANTOR_*) is passed on, so the file must set each before it is
used, and a block that names /usr/local fails. So does a console that runs a bare "python3" (the
guide spells Debian's interpreter /usr/bin/python3, the only one that imports Debian's PyKCS11), and a
Python, Go or JavaScript file that types one of the mock's vendor numbers (0x80000001, ...), a slot
id (52, 134) or a PIN ("gral", "OPEN WAY") instead of reading it from constants.json, and a C file
that types a slot id instead of naming it (MOCK_SLOT_ONE_ID).
The README shows the default PINs (VANTOR_GOLDEN_PIN, VANTOR_GOLDEN_NEW_PIN); a build of other PINs
(VANTOR_PIN, VANTOR_NEW_PIN) runs every block with its own in their place, and the README's release
build is configured with the build's PINs (see Pins).
"""
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- test: (\w+)(.*?)-->\s*$")
FENCE = re.compile(r"^(`{3,})")
CMD = "\x1e>"
RC = "\x1e="
LEFT = "\x1e!"
# What a console block leaves behind in the reader's shell, which the next block would inherit: its
# working directory and its exported variables.
SHELL_STATE = "{ echo \"$PWD\"; export -p | grep -vE '^declare -x (OLDPWD|PWD)='; }"


class Block:
    def __init__(self, kind, options, body, line):
        self.kind, self.options, self.body, self.line = kind, options, body, line


def parse(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        match = MARKER.match(lines[i])
        if not match:
            i += 1
            continue
        kind, rest = match.group(1), match.group(2).split()
        start = i + 1
        if start >= len(lines) or not FENCE.match(lines[start]):
            sys.exit(f"{path}:{i + 1}: a test marker must stand right before a fenced block")
        fence = FENCE.match(lines[start]).group(1)
        end = start + 1
        while end < len(lines) and lines[end].strip() != fence:
            end += 1
        if end >= len(lines):
            sys.exit(f"{path}:{start + 1}: unterminated block")
        options = {}
        positional = []
        for word in rest:
            if "=" in word:
                key, value = word.split("=", 1)
                options[key] = value
            else:
                positional.append(word)
        options["args"] = positional
        blocks.append(Block(kind, options, lines[start + 1:end], start + 1))
        i = end + 1
    return blocks


def console(body):
    """The commands of a console block, each with the output lines and exit code it must show."""
    steps = []
    i = 0
    while i < len(body):
        line = body[i]
        if not line.startswith("$ "):
            raise ValueError(f"expected a command, found {line!r}")
        command = line[2:]
        while command.endswith("\\") and i + 1 < len(body):
            i += 1
            command += "\n" + body[i]
        i += 1
        heredoc = re.search(r"<<-?'?(\w+)'?", command)
        if heredoc:
            while i < len(body):
                command += "\n" + body[i]
                i += 1
                if body[i - 1].strip() == heredoc.group(1):
                    break
        output = []
        while i < len(body) and not body[i].startswith("$ "):
            output.append(body[i])
            i += 1
        code = 0
        if output and re.fullmatch(r"\[exit \d+\]", output[-1]):
            code = int(output.pop()[6:-1])
        steps.append((command, output, code))
    return steps


def line_matches(pattern, text):
    if "..." not in pattern:
        return pattern == text
    return re.fullmatch(".*".join(re.escape(part) for part in pattern.split("...")), text) is not None


def lines_match(expected, actual):
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(lines_match(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and lines_match(expected[1:], actual[1:])


def run_console(block, cwd, env, pins):
    steps = [(pins.line(command, command=True), [pins.line(line) for line in expected], code)
             for command, expected, code in console(block.body)]
    script = ["exec 2>&1", f"vantor_snippet_state=$({SHELL_STATE})"]
    for n, (command, _, _) in enumerate(steps):
        script += [f"printf '{CMD}{n}\\n'", command, f"printf '\\n{RC}%d\\n' $?"]
    script += [f"printf '{LEFT}\\n'",
               f"diff <(echo \"$vantor_snippet_state\") <({SHELL_STATE}) | grep '^[<>]'"]
    result = subprocess.run(["bash", "-c", "\n".join(script)], cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, timeout=900)
    text = result.stdout.decode("utf-8", "replace")
    failures = []
    for n, (command, expected, code) in enumerate(steps):
        start = text.find(f"{CMD}{n}\n")
        if start < 0:
            failures.append(f"$ {command}\n  did not run")
            break
        start += len(f"{CMD}{n}\n")
        end = text.find(f"\n{RC}", start)
        output = text[start:end]
        got_code = int(text[end + len(RC) + 1:].split("\n", 1)[0])
        actual = output.split("\n")
        if actual and actual[-1] == "":
            actual.pop()
        if got_code != code or not lines_match(expected, actual):
            failures.append(f"$ {command}\n  expected (exit {code}):\n" + "".join(f"    {l}\n" for l in expected) +
                            f"  got (exit {got_code}):\n" + "".join(f"    {l}\n" for l in actual))
    left = text[text.find(f"{LEFT}\n") + len(LEFT) + 1:].strip() if f"{LEFT}\n" in text else ""
    if left:
        failures.append("the block leaves the reader's shell changed for the blocks after it (a changed "
                        "directory or exported variable; export in an env block, cd back):\n" +
                        "".join(f"    {l}\n" for l in left.split("\n")))
    return failures


GOLDEN_NAMES = [("MODULE", "<module>"), ("NO_SLOTS", "<no-slots-module>"),
                ("/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so", "<pkcs11-spy>"),
                (" tests/integration/", " <source>/tests/integration/"),
                # The integration suite's programs as installed under the documentation directory.
                (" examples/", " <source>/tests/integration/")]


def check_golden(block, source):
    """The lines of a golden block that the integration suite does not run."""
    integration = os.path.join(source, "tests", "integration")
    shown = set()
    golden = os.path.join(integration, "golden")
    for name in os.listdir(golden):
        for line in open(os.path.join(golden, name), encoding="utf-8", errors="replace"):
            if line.startswith("$ "):
                shown.add(line[2:].rstrip("\n"))
    scripts = set()
    scenarios = os.path.join(integration, "scenarios")
    for name in os.listdir(scenarios):
        scripts.update(line.strip() for line in open(os.path.join(scenarios, name), encoding="utf-8"))
    unknown = []
    for line in block.body:
        command = re.split(r"\s{2,}#", line)[0].strip()
        if not command:
            continue
        if command in scripts:
            continue
        command = re.sub(r"^(\w+=\S+\s+)+", "", command)
        for name, placeholder in GOLDEN_NAMES:
            command = command.replace(name, placeholder)
        if command not in shown:
            unknown.append(line)
    return unknown


def missing(block, env):
    for program in filter(None, block.options.get("requires", "").split(",")):
        if shutil.which(program, path=env["PATH"]) is None and not os.path.exists(program):
            return program
    for module in filter(None, block.options.get("imports", "").split(",")):
        if subprocess.run(["/usr/bin/python3", "-c", f"import {module}"], capture_output=True).returncode != 0:
            return f"python module {module}"
    return None


BARE_PYTHON = re.compile(r"(^|[\s;&|(`])python3(\s|$)")
VENDOR_NUMBER = re.compile(r"0x8000000[0-9a-fA-F]\b|\b214748364[89]\b|\b214748365[0-4]\b")
# A slot id as a number of its own (not 0x34, 1.52 or @52), and the PINs as string literals.
SLOT = re.compile(r"(?<![\w.@])(?:52|134)(?![\w.])")
PIN = re.compile(r"[\"'](?:gral|OPEN WAY)[\"']")


class Pins:
    """The build's PINs in the place of the default ones that the README shows. The defaults are
    VANTOR_GOLDEN_PIN and VANTOR_GOLDEN_NEW_PIN, the build's VANTOR_PIN and VANTOR_NEW_PIN. Where a block
    that runs shows a default PIN, the build's stands instead: as a word ("--pin gral", 'gral',
    "MOCK_INITIAL_PIN": "gral"), as a C literal with its length ("gral", 4), and as the pin_len of a
    C_Login that took it. The README's release build is configured with the build's PINs, the defaults
    included, so a tree left configured with other PINs does not change what the blocks meet."""

    def __init__(self, environ):
        pairs = [(environ.get(f"VANTOR_GOLDEN_{which}", ""), environ.get(f"VANTOR_{which}", ""), name)
                 for which, name in (("PIN", "MOCK_INITIAL_PIN"), ("NEW_PIN", "MOCK_NEW_PIN"))]
        self.options = "".join(f" -D{name}={shlex.quote(build)}" for shown, build, name in pairs if shown and build)
        self.changed = {shown: build for shown, build, _ in pairs if shown and build and shown != build}
        self.user = pairs[0][:2]
        alternatives = "|".join(map(re.escape, sorted(self.changed, key=len, reverse=True)))
        self.pin = re.compile(rf'"({alternatives})", (\d+)\b|(?<![A-Za-z0-9])({alternatives})(?![A-Za-z0-9])')

    def line(self, text, command=False):
        """A line of a block with the build's PINs, a command line of a console if command is true."""
        if self.changed:
            text = self.substituted(text, command)
        if command and self.options:
            text = re.sub(r"\bcmake --preset release(?=[\s;&|)]|$)", lambda m: m.group(0) + self.options, text)
        return text

    def substituted(self, text, command):
        def replace(match):
            if match.group(1) is not None:
                shown, build = match.group(1), self.changed[match.group(1)]
                if int(match.group(2)) != len(shown.encode()):
                    return match.group(0)
                return f"{json.dumps(build)}, {len(build.encode())}"
            build = self.changed[match.group(3)]
            start, end = match.span()
            bare = (start == 0 or text[start - 1] in " =\n") and (end == len(text) or text[end] in " \n")
            return shlex.quote(build) if command and bare else build

        text = self.pin.sub(replace, text)
        shown, build = self.user
        if shown in self.changed and "C_Login" in text and "CKR_PIN_INCORRECT" not in text:
            text = re.sub(rf'\bpin_len(":|=){len(shown.encode())}\b',
                          lambda m: f"pin_len{m.group(1)}{len(build.encode())}", text)
        return text


def house_rules(block):
    """What a block does that the guide promises it does not, or None."""
    if block.kind == "sh":
        for line in block.body:
            if line.startswith("$ ") and BARE_PYTHON.search(line[2:]):
                return f"runs a bare python3, not /usr/bin/python3: {line}"
    if block.kind == "file" and block.options["args"][0].endswith((".py", ".go", ".js")):
        for line in block.body:
            if VENDOR_NUMBER.search(line) or SLOT.search(line) or PIN.search(line):
                return f"types a constant of the mock instead of reading constants.json: {line.strip()}"
    # C has the slots' names in <vantor-mock/mock.h> (the PINs only in constants.json).
    if block.kind == "file" and block.options["args"][0].endswith(".c"):
        for line in block.body:
            if SLOT.search(line):
                return f"types a slot id instead of MOCK_SLOT_ONE_ID or MOCK_SLOT_TWO_ID: {line.strip()}"
    return None


def differs_from_source(block, source):
    """For a file block that copies a file of the source tree: how it differs, or None."""
    copied = block.options.get("source")
    if not copied:
        return None
    try:
        original = open(os.path.join(source, copied), encoding="utf-8").read()
    except OSError as error:
        return f"cannot read {copied}: {error.strerror}"
    if original != "\n".join(block.body) + "\n":
        return f"differs from {copied}, which the integration suite runs"
    return None


def run_env(block, cwd, env):
    """Runs an env block; the environment it leaves, or the failure it met."""
    with tempfile.NamedTemporaryFile(prefix="env-") as saved:
        script = "\n".join(["set -e"] + block.body + [f"env -0 >{saved.name}"])
        result = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if result.returncode != 0 or result.stdout:
            return None, f"exit {result.returncode}:\n" + result.stdout.decode("utf-8", "replace")
        pairs = open(saved.name, "rb").read().decode("utf-8", "replace").split("\0")
    return dict(pair.split("=", 1) for pair in pairs if "=" in pair), None


def user_environment(home):
    """The caller's environment as a new user has it: Debian's programs first, the given home, and
    nothing that would find an installed vantor-mock or change how the module behaves."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH", "MANPATH", "MODULE", "NO_SLOTS",
                          "MOCK_CONSTANTS", "GOPATH", "GOFLAGS", "GO111MODULE", "NODE_PATH",
                          # Consumers that notice a CI service print otherwise there (pytest's summary).
                          "CI", "BUILD_NUMBER")
           and not key.startswith("VANTOR_")}
    # Go's build cache is kept where it was, so that a fresh home does not rebuild the toolchain's packages.
    env["GOCACHE"] = os.environ.get("GOCACHE") or os.path.expanduser("~/.cache/go-build")
    env.update({"HOME": home, "PATH": "/usr/bin:/bin:" + os.environ.get("PATH", ""), "LC_ALL": "C.UTF-8"})
    return env


def guide_files(readme):
    """The README, then the chapters in the order of the README's section "The guide", then the rest
    of docs/guide/; and the chapters it does not link to."""
    root = os.path.dirname(os.path.abspath(readme))
    text = open(readme, encoding="utf-8").read()
    start = text.find("\n## The guide\n")
    section = text[start:text.find("\n## ", start + 1)] if start >= 0 else ""
    chapters = []
    for name in re.findall(r"\]\((docs/guide/[\w.-]+\.md)(?:#[^)]*)?\)", section):
        if name not in chapters:
            chapters.append(name)
    present = sorted(os.path.relpath(path, root) for path in
                     glob.glob(os.path.join(root, "docs", "guide", "**", "*.md"), recursive=True))
    top = {name for name in present if os.path.dirname(name) == os.path.join("docs", "guide")}
    unlinked = sorted(top - set(chapters))
    rest = [name for name in present if name not in chapters and name not in top]
    return [readme] + [os.path.join(root, name) for name in chapters + rest], unlinked


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: snippets.py README SOURCE_DIR")
    readme, source = sys.argv[1:]
    files, unlinked = guide_files(readme)
    blocks = []
    for path in files:
        if not os.path.exists(path):
            sys.exit(f"{readme}: the guide links to {os.path.relpath(path, os.path.dirname(readme))}, "
                     "which does not exist")
        for block in parse(path):
            block.path = os.path.relpath(path, os.path.dirname(os.path.abspath(readme)))
            blocks.append(block)
    passed = failed = skipped = 0
    for name in unlinked:
        failed += 1
        print(f"FAIL {name}: a chapter that the README's section \"The guide\" does not link to")
    with tempfile.TemporaryDirectory(prefix="vantor-readme-") as tmp:
        home = os.path.join(tmp, "home")
        work = os.path.join(tmp, "work")
        os.mkdir(home)
        os.mkdir(work)
        env = user_environment(home)
        pins = Pins(os.environ)
        for block in blocks:
            body = block.body
            where = f"{block.path}:{block.line}"
            if block.kind in ("file", "sh", "env") and any("/usr/local" in line for line in body):
                failed += 1
                print(f"FAIL {where}: names /usr/local; a user's prefix may be anywhere")
                continue
            broken = house_rules(block)
            if broken:
                failed += 1
                print(f"FAIL {where}: {broken}")
                continue
            if block.kind == "env":
                cwd = source if block.options.get("cwd") == "source" else work
                block.body = [pins.line(line, command=True) for line in body]
                new_env, failure = run_env(block, cwd, env)
                if failure:
                    failed += 1
                    print(f"FAIL {where}: {failure}")
                else:
                    env = new_env
                    passed += 1
                    print(f"ok   {where}")
                continue
            if block.kind == "file":
                differs = differs_from_source(block, source)
                if differs:
                    failed += 1
                    print(f"FAIL {where}: {differs}")
                    continue
                name = os.path.join(work, block.options["args"][0])
                os.makedirs(os.path.dirname(name), exist_ok=True)
                with open(name, "w", encoding="utf-8") as out:
                    out.write("\n".join(pins.line(line) for line in body) + "\n")
                continue
            if block.kind == "golden":
                unknown = check_golden(block, source)
                if unknown:
                    failed += 1
                    print(f"FAIL {where}: not run by the integration suite:")
                    print("".join(f"    {line}\n" for line in unknown), end="")
                else:
                    passed += 1
                    print(f"ok   {where}")
                continue
            if block.kind != "sh":
                print(f"{where}: unknown kind {block.kind}")
                failed += 1
                continue
            absent = missing(block, env)
            if absent:
                print(f"SKIP {where}: {absent} is not installed")
                skipped += 1
                continue
            block.body = body
            cwd = source if block.options.get("cwd") == "source" else work
            failures = run_console(block, cwd, env, pins)
            if failures:
                failed += 1
                print(f"FAIL {where}")
                for failure in failures:
                    print(failure.replace(home, "$HOME"))
            else:
                passed += 1
                print(f"ok   {where}")
    print(f"guide: {passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())

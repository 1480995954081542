#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks the documentation it carries: the users'
# guide (the README and the chapters of docs/guide) and the examples under docdir (every file the guide
# links to or names is beside it, every link to a section of the guide resolves, in the source tree
# and installed, every function of mock.h is in its chapter on linking; the maintainers' map names
# every piece of module state), and
# the manual page vantor-mock(7), which man must render without a warning and which must name the
# module's path, every mechanism, every variant module and the fault plan, and whose ENVIRONMENT
# section must list every variable the sources read.
# Usage: installed-docs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
command -v man >/dev/null || { echo "man is not installed (Debian package man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

status=0
docdir=share/doc/vantor-mock
for file in $docdir/README.md $docdir/LICENSE $docdir/examples/walkthrough.c $docdir/examples/pykcs11-consumer.py \
            $docdir/examples/consumer/consumer.c $docdir/examples/consumer/CMakeLists.txt \
            share/vantor-mock/constants.json share/man/man7/vantor-mock.7; do
  [ -f "$work/prefix/$file" ] || { echo "not installed: $file"; status=1; }
done
# Every chapter of the guide, installed at the same place beside the README as in the source tree.
mapfile -t chapters < <(cd "$source_dir" && find docs/guide -name '*.md' | sort)
for chapter in "${chapters[@]}"; do
  [ -f "$work/prefix/$docdir/$chapter" ] || { echo "not installed: $docdir/$chapter"; status=1; }
done

# The installed guide reads on its own: every file it links to lies beside it and every section it
# links to is there, and every file of examples/ and golden/ it names lies in docdir. The same links
# hold in the source tree.
readme=$work/prefix/$docdir/README.md
guide=("$readme")
for chapter in "${chapters[@]}"; do guide+=("$work/prefix/$docdir/$chapter"); done
python3 "$source_dir/tests/readme/guide-links.py" "${guide[@]}" || status=1
python3 "$source_dir/tests/readme/guide-links.py" --anchors-only "$work/prefix/$docdir/CONTRIBUTING.md" || status=1
(cd "$source_dir" && python3 tests/readme/guide-links.py README.md CONTRIBUTING.md "${chapters[@]}") || status=1
# shellcheck disable=SC2016 # the backquotes are the pattern's own
for target in $(grep -ohE '`(examples|golden)/[^` ]*`' "${guide[@]}" | tr -d '`' | grep -v '[<>*]' | sort -u); do
  [ -e "$work/prefix/$docdir/$target" ] || { echo "the installed guide refers to $target, which is not installed"; status=1; }
done
# A file of the source tree that is not installed may be named only where the guide says it is the
# source tree's: the paragraph that names it says "source tree".
python3 - "$work/prefix/$docdir" "${guide[@]}" <<'EOF' || status=1
import os, re, sys
docdir = sys.argv[1]
source_path = re.compile(r"`[^`]*?(?<![\w/$.-])((?:tests|scripts|bench|build|common|module|tools|data|docs|cmake)/[^` ]*)")
broken = 0
for guide in sys.argv[2:]:
    paragraphs, current, fence = [], [], False
    for number, line in enumerate(open(guide, encoding="utf-8").read().split("\n"), 1):
        if line.startswith("```"):
            fence = not fence
        elif not fence and not line.startswith("<!--"):
            if line.strip() and not line.startswith("#"):
                current.append((number, line))
                continue
            if current:
                paragraphs.append(current)
            current = []
    paragraphs.append(current)
    for paragraph in paragraphs:
        if "source tree" in " ".join(line for _, line in paragraph):
            continue
        for number, line in paragraph:
            # Link targets are checked on their own, above.
            for match in source_path.finditer(re.sub(r"\]\([^)]*\)", "]", line)):
                # The guide's own chapters are installed beside it.
                if os.path.exists(os.path.join(docdir, match.group(1))):
                    continue
                print(f"{os.path.relpath(guide, docdir)}:{number}: names {match.group(1)} of the source tree without saying so")
                broken += 1
sys.exit(1 if broken else 0)
EOF

# The chapter "Linking the mock directly" names every public function and table of mock.h: the
# test-control functions and tables by name, the variants by their suffix.
python3 - "$work/prefix/$docdir/docs/guide/linking.md" "$source_dir/include/vantor-mock/mock.h" <<'EOF' || status=1
import re, sys
chapter, header = (open(path, encoding="utf-8").read() for path in sys.argv[1:])
section = chapter[chapter.index("# Linking the mock directly\n"):]
declared = set(re.findall(r"\b(mock_(?:x_)?module\w*|mock_C_GetFunctionList_\w+)\b", header))
suffixes = set(re.findall(r"\bmock_[CX]_[A-Za-z]+(__\w+)\(", header))
missing = sorted([name for name in declared if not re.search(rf"(?<!\w){name}(?!\w)", section)] +
                 [suffix for suffix in suffixes if not re.search(rf"{suffix}(?!\w)", section)])
for name in missing:
    print(f"the guide's chapter \"Linking the mock directly\" does not name {name} of mock.h")
sys.exit(1 if missing else 0)
EOF

# The maintainers' map names every piece of module-wide state: each variable at namespace scope that a
# lock guards or that is atomic, in the sources of the token and the support library.
python3 - "$work/prefix/$docdir/CONTRIBUTING.md" "$source_dir" <<'EOF' || status=1
import glob, os, re, sys
guide, source = sys.argv[1:]
text = open(guide, encoding="utf-8").read()
section = text[text.index("### Where the state lives"):]
section = section[:section.index("\n### ", 1)]
definition = re.compile(r"(?:constinit |static |thread_local )*([A-Za-z_][\w:<>, *]*?[\s*]+)\**([a-z_]\w*)(?:\[\w+\])?\s*(?:GUARDED_BY|\{|=|;)")
missing = 0
for path in sorted(glob.glob(os.path.join(source, "common", "**", "*.cpp"), recursive=True)):
    for line in open(path, encoding="utf-8"):
        match = definition.match(line)
        if match and ("GUARDED_BY" in line or "std::atomic" in match.group(1)) and f"`{match.group(2)}`" not in section:
            print(f"CONTRIBUTING's \"Where the state lives\" does not name {match.group(2)} of {os.path.relpath(path, source)}")
            missing += 1
sys.exit(1 if missing else 0)
EOF

page=$work/prefix/share/man/man7/vantor-mock.7
[ -f "$page" ] || exit 1

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings reports:"
  echo "$warnings"
  status=1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)

# Installed paths are filled in at install time.
if grep -nE '@[A-Z_]+@|(libdir|docdir|datadir)/|/usr/local' "$page"; then
  echo "the page shows a placeholder or a path that is not the installed one"
  status=1
fi
for expected in "$work/prefix/lib/pkcs11/vantor-mock.so" "$work/prefix/share/vantor-mock/constants.json" \
                "$work/prefix/share/doc/vantor-mock/README.md" CKM_MOCK_CAPITALIZE CKM_MOCK_PREFIX CKM_MOCK_GENERATE \
                CKM_MOCK_WRAP CKM_MOCK_DERIVE CKM_MOCK_COUNT '"generate\0"' "MY:plank6" "VANTOR_MOCK_MODULE" \
                "can't do without os locking" VANTOR_MOCK_FAULTS; do
  grep -qF -- "$expected" <<<"$text" || { echo "the page does not mention $expected"; status=1; }
done
# Every reference file of the guide is a section of the page, written from it.
for reference in "$source_dir"/docs/guide/reference/*.md; do
  title=$(head -1 "$reference" | sed 's/^# //' | tr '[:lower:]' '[:upper:]')
  grep -qx -- "$title" <<<"$text" || { echo "the page has no section $title from ${reference#"$source_dir"/}"; status=1; }
done
for variant in $(cd "$work/prefix/lib/pkcs11" && ls vantor-mock-*.so); do
  grep -qF -- "$variant" <<<"$text" || { echo "the page does not describe $variant"; status=1; }
done
# Every VANTOR_ variable the sources name in a string (a getenv argument, a diagnostic line) has its
# own entry in ENVIRONMENT.
environment=$(sed -n '/^ENVIRONMENT$/,/^[A-Z][A-Z ]*$/{/^ENVIRONMENT$/d;p}' <<<"$text")
[ -n "$environment" ] || { echo "the page has no ENVIRONMENT section"; status=1; }
variables=$(grep -rhoE '"(vantor: )?VANTOR_[A-Z0-9_]+[":]' "$source_dir/common" "$source_dir/module" \
            | grep -oE 'VANTOR_[A-Z0-9_]+' | sort -u)
[ -n "$variables" ] || { echo "found no variable in the sources"; status=1; }
for variable in $variables; do
  grep -qE "^ {7}$variable\$" <<<"$environment" || { echo "ENVIRONMENT has no entry for $variable"; status=1; }
done
[ $status -eq 0 ] && echo "installed documentation: README, guide chapters, examples and vantor-mock(7) in place, no man warnings"
exit $status

#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the documentation it carries: the users'
# guide and the examples under docdir, and the manual page vantor-mock(7), which man must render
# without a warning and which must name the module's path, every mechanism, every variant module
# and the fault plan, and whose ENVIRONMENT section must list every variable the sources read.
# Usage: installed-docs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
command -v man >/dev/null || { echo "man is not installed (Debian package man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

status=0
for file in share/doc/vantor-mock/README.md share/doc/vantor-mock/examples/walkthrough.c \
            share/doc/vantor-mock/examples/pykcs11-consumer.py share/doc/vantor-mock/examples/consumer/consumer.c \
            share/doc/vantor-mock/examples/consumer/CMakeLists.txt share/man/man7/vantor-mock.7; do
  [ -f "$work/prefix/$file" ] || { echo "not installed: $file"; status=1; }
done
page=$work/prefix/share/man/man7/vantor-mock.7
[ -f "$page" ] || exit 1

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings reports:"
  echo "$warnings"
  status=1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
for expected in "/usr/local/lib/pkcs11/vantor-mock.so" CKM_MOCK_CAPITALIZE CKM_MOCK_PREFIX CKM_MOCK_GENERATE \
                CKM_MOCK_WRAP CKM_MOCK_DERIVE CKM_MOCK_COUNT '"generate\0"' "MY:plank6" "VANTOR_MOCK_MODULE" \
                "can't do without os locking" VANTOR_MOCK_FAULTS; do
  grep -qF -- "$expected" <<<"$text" || { echo "the page does not mention $expected"; status=1; }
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
[ $status -eq 0 ] && echo "installed documentation: README, examples and vantor-mock(7) in place, no man warnings"
exit $status

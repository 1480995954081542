#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one consumer command or scenario, normalises what it prints and compares it with golden/NAME.txt.
#
#   run-golden.sh NAME [--requires PROGRAM]... [--requires-import MODULE]... [--filter SEDFILE]...
#                 -- COMMAND [ARGS...]
#
# The command runs in a fresh scratch directory, exported as VANTOR_WORK and removed afterwards. Its
# standard output and error go into one stream, preceded by the command line and followed by its exit
# code. Paths that differ between machines (modules, build and source trees, scratch directory) become
# <module>, <pkcs11-spy>, <build>, <source> and <work>, and the build's PINs are shown as the default
# ones (pins.pl); a --filter sed script removes what else truly varies.
# UPDATE_GOLDEN=1 rewrites the golden file instead of comparing. Exit 77 (skip) when a PROGRAM or a
# Python MODULE (for $VANTOR_PYTHON) is missing.
set -uo pipefail
# Consumers that notice a CI service print otherwise there (pytest no longer shortens its summary).
unset CI BUILD_NUMBER

here=$(cd "$(dirname "$0")" && pwd)
name=$1
shift
filters=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
  --requires)
    if ! command -v "$2" >/dev/null 2>&1 && [ ! -e "$2" ]; then
      echo "SKIP: $2 is not installed"
      exit 77
    fi
    shift 2
    ;;
  --requires-import)
    if ! "${VANTOR_PYTHON:-/usr/bin/python3}" -c "import $2" >/dev/null 2>&1; then
      echo "SKIP: the Python module $2 is not installed"
      exit 77
    fi
    shift 2
    ;;
  --filter)
    filters+=("$here/filters/$2")
    shift 2
    ;;
  *)
    echo "run-golden.sh: unknown option $1" >&2
    exit 2
    ;;
  esac
done
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  echo "usage: run-golden.sh NAME [--requires PROGRAM]... [--requires-import MODULE]... [--filter SEDFILE]..." \
    "-- COMMAND [ARGS...]" >&2
  exit 2
fi

VANTOR_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantor-golden.XXXXXX")
export VANTOR_WORK
trap 'rm -rf "$VANTOR_WORK"' EXIT
export VANTOR_INTEGRATION_DIR=$here
# Consumers read their own configuration from the home directory (NSS, Java): keep them off the real one.
export HOME=$VANTOR_WORK/home
mkdir -p "$HOME"
export LC_ALL=C.UTF-8 TZ=UTC

raw=$VANTOR_WORK/raw.txt
{
  . "$here/lib.sh"
  cd "$VANTOR_WORK" && run "$@"
} >"$raw" 2>&1

# Longest paths first, so the module inside the build tree becomes <module>, not <build>/...
normalised=$VANTOR_WORK/normalised.txt
perl -pe '
  my @order = qw(VANTOR_NO_SLOTS_MODULE VANTOR_MODULE_3 VANTOR_MODULE VANTOR_PKCS11_SPY VANTOR_WORK
                 VANTOR_BUILD_DIR VANTOR_SOURCE_DIR);
  my %tag = (VANTOR_NO_SLOTS_MODULE => "<no-slots-module>", VANTOR_MODULE_3 => "<module-3>",
             VANTOR_MODULE => "<module>",
             VANTOR_PKCS11_SPY => "<pkcs11-spy>", VANTOR_WORK => "<work>", VANTOR_BUILD_DIR => "<build>",
             VANTOR_SOURCE_DIR => "<source>");
  for my $v (@order) {
    next unless defined $ENV{$v} && length $ENV{$v};
    s/\Q$ENV{$v}\E/$tag{$v}/g;
  }' "$raw" >"$normalised"
# A build of other PINs shows them where the golden files show the default ones: pins.pl puts the
# defaults back where a PIN is shown, and nowhere else.
"$here/pins.pl" "$normalised"
for f in ${filters[@]+"${filters[@]}"}; do
  sed -E -f "$f" "$normalised" >"$normalised.next" && mv "$normalised.next" "$normalised"
done

golden=$here/golden/$name.txt
if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  cp "$normalised" "$golden"
  echo "updated $golden"
  exit 0
fi
if [ ! -f "$golden" ]; then
  echo "no golden file $golden; what the consumer printed:"
  cat "$normalised"
  exit 1
fi
if ! diff -u --label "golden/$name.txt" --label "actual" "$golden" "$normalised"; then
  echo "FAIL: output differs from golden/$name.txt (UPDATE_GOLDEN=1 rewrites it; review every line)"
  exit 1
fi
echo "matches golden/$name.txt"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the module, its variants and the examples (release preset), showing its progress, with JOBS
# parallel jobs (default: every core), then walks a consumer's typical session through the module
# given, or build/release/vantor-mock.so, printing every call.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v gcc >/dev/null || missing+=(gcc)
command -v g++ >/dev/null || missing+=(g++)
# libcrypto's headers: the module computes real cryptography with it on tokens of one's own.
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "run.sh: ${missing[*]} not found. Install with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends cmake make g++ libssl-dev" >&2
  exit 1
fi

# JOBS bounds the build's parallelism (default: every core).
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: JOBS must be a positive number of build jobs, not '$jobs'" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Configuring the release preset (build/release)"
if ! cmake --preset release >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# Progress: one updating line on a terminal, one line per finished target otherwise; the whole log
# only when the build fails.
echo "Building with $jobs jobs"
tty=0
[ -t 1 ] && tty=1
if ! cmake --build --preset release -j "$jobs" 2>&1 | tee "$log" | awk -v tty="$tty" '
    /^\[ *[0-9]+%\]/ {
      match($0, /[0-9]+%/)
      if (tty) { printf "\r  %4s", substr($0, RSTART, RLENGTH); fflush() }
      else if ($0 ~ /Built target/) { print "  " $0; fflush() }
    }
    END { if (tty) printf "\r  done\n" }'; then
  echo "run.sh: the build failed:" >&2
  cat "$log" >&2
  exit 1
fi
exec build/release/examples/walkthrough "${1:-build/release/vantor-mock.so}"

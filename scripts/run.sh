#!/usr/bin/env bash
# Builds the module, its variants and the examples (release preset), then walks a consumer's typical
# session through the module given, or build/release/vantor-mock.so, printing every call.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v gcc >/dev/null || missing+=(gcc)
command -v g++ >/dev/null || missing+=(g++)
if [ ${#missing[@]} -gt 0 ]; then
  echo "run.sh: ${missing[*]} not found. Install with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends cmake make g++" >&2
  exit 1
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
exec build/release/examples/walkthrough "${1:-build/release/vantor-mock.so}"

#!/usr/bin/env bash
# Builds the module and walks a consumer's typical session through it, printing every call.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vantor-mock-module walkthrough >/dev/null
exec build/release/examples/walkthrough "${1:-build/release/vantor-mock.so}"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the workflow presets named (configure, build, test; see CMakePresets.json) one after another,
# each under an "== build and test: PRESET" header. The configure step's report and the lines of
# passing tests are left out: the build's output, failures, skips and ctest's summary remain.
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

for preset in "$@"; do
  header=$preset
  [ "$preset" = tsan ] && header="tsan (robustness suite)"
  echo "== build and test: $header"
  cmake --workflow --preset "$preset" | awk '
    /^Executing workflow step 1 of / { configuring = 1; next }
    /^Executing workflow step [0-9]+ of / { configuring = 0; next }
    configuring { next }
    /^ +Start +[0-9]+: / { next }
    /Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ { next }
    /^$/ { blank = 1; next }
    { if (blank && printed) print ""; blank = 0; printed = 1; print }'
done

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan, UBSan) and runs each one for a
# bounded time, starting from its seed corpus in tests/fuzz/corpus. Fails on any crash, leak,
# timeout or sanitizer report; the input that caused it is left in build/fuzz/artifacts.
#   FUZZ_SECONDS   seconds for the calls target (default 120); the smaller targets get a quarter
#   FUZZ_TARGETS   targets to run (default: every target tests/fuzz/CMakeLists.txt lists)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-120}

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset fuzz | sed '1,/^Executing workflow step 2 of /d'
read -ra targets <<<"${FUZZ_TARGETS:-$(cat build/fuzz/tests/fuzz/fuzz-targets.txt)}"

work=build/fuzz/work
artifacts=build/fuzz/artifacts
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

pids=()
# An early exit must not leave fuzzers running behind it.
# shellcheck disable=SC2154 # pid is the trap's own loop variable
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
for target in "${targets[@]}"; do
  time=$seconds
  [ "$target" = calls ] || time=$((seconds / 4 > 5 ? seconds / 4 : 5))
  # The repository's seeds stay as they are: new inputs go to a working copy.
  rm -rf "${work:?}/${target:?}"
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/$target"/
  # The module's precondition reports go to standard error; -close_fd_mask=2 silences them while
  # libFuzzer and the sanitizers keep reporting on their own copy of it.
  build/fuzz/tests/fuzz/fuzz-"$target" "$work/$target" -max_total_time="$time" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    >"$work/$target.log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz-$target: ${runs:-?} executions, no finding"
  else
    failed=1
    echo "fuzz-$target: FINDING (log: $work/$target.log)" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/$target.log" | head -20 >&2 || true
  fi
done
exit $failed

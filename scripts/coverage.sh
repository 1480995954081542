#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Merges the coverage counters the test processes wrote and prints the coverage of the sources below a
# folder (llvm-cov's report: regions, functions, lines and branches per file and in total); the merged
# profile and the report stay beside the counters. The coverage-report target runs it:
#   scripts/coverage.sh LLVM_PROFDATA LLVM_COV PROFILE_DIR SOURCE_DIR OBJECT...
set -euo pipefail
profdata=$1 cov=$2 profiles=$3 sources=$4
shift 4
shopt -s nullglob
raw=("$profiles"/*.profraw)
if [ ${#raw[@]} -eq 0 ]; then
  echo "no counters in $profiles: run ctest --preset coverage first" >&2
  exit 1
fi
printf '%s\n' "${raw[@]}" >"$profiles/../profiles.txt"
"$profdata" merge -sparse -f "$profiles/../profiles.txt" -o "$profiles/../coverage.profdata"
objects=()
for object in "${@:2}"; do
  objects+=(-object "$object")
done
"$cov" report "$1" "${objects[@]}" -instr-profile="$profiles/../coverage.profdata" "$sources" |
  tee "$profiles/../coverage.txt"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release preset with the benchmark suite and runs it: every call of the mock module timed
# through dlopen, side by side with SoftHSM2 when installed, then a summary of every figure and ratio,
# written also to bench/results/figures.json and drawn as bench/results/chart.png. Then the real
# cryptography of a token of one's own against SoftHSM2 and libcrypto called directly, once
# (vantor-bench-crypto, its summary in bench/results/crypto.txt and its figures in crypto.json).
# Extra arguments go to the suite (for instance --benchmark_min_time=0.05 or --softhsm=none); RUNS=N
# runs it N times and reports the median and range of every figure.
set -euo pipefail
cd "$(dirname "$0")/.."

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in cmake make g++ libssl-dev libbenchmark-dev softhsm2 python3-matplotlib; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  missing=()
fi

args=()
for p in "${missing[@]}"; do
  case "$p" in
    python3-matplotlib)
      echo "python3-matplotlib is not installed and this is not root: no chart is drawn."
      echo "  (install it with: sudo apt-get install -y --no-install-recommends python3-matplotlib)"
      ;;
    softhsm2)
      echo "SoftHSM2 is not installed and this is not root: the SoftHSM2 comparison is skipped."
      echo "  (install it with: sudo apt-get install -y --no-install-recommends softhsm2)"
      args+=(--softhsm=none)
      ;;
    *)
      echo "Missing package $p. Install it with:" >&2
      echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
      ;;
  esac
done

# The release preset in a build directory of its own, without the test suites and their packages.
build=build/bench
cmake --preset release -B "$build" -DVANTOR_BUILD_BENCHMARKS=ON -DVANTOR_BUILD_TESTS=OFF \
  -DVANTOR_BUILD_EXAMPLES=OFF >/dev/null
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" -j "$jobs" --target vantor-bench vantor-bench-crypto
# Every call's output is checked once before anything is timed.
"$build"/bench/vantor-bench --smoke "${args[@]}" >/dev/null || {
  echo "The benchmark's result checks failed:" >&2
  "$build"/bench/vantor-bench --smoke "${args[@]}" >&2 || true
  exit 1
}
crypto_args=()
for arg in "${args[@]}"; do
  [ "$arg" = --softhsm=none ] && crypto_args+=("$arg")
done
"$build"/bench/vantor-bench-crypto --smoke "${crypto_args[@]}" >/dev/null || {
  echo "The cryptography benchmark's result checks failed:" >&2
  "$build"/bench/vantor-bench-crypto --smoke "${crypto_args[@]}" >&2 || true
  exit 1
}
results=bench/results
mkdir -p "$results"
# RUNS=N runs the suite N times: each run's summary and figures go to bench/results/runs/, and
# figures.json (and the chart) hold the median of the runs, with the range of every measure printed.
runs=${RUNS:-1}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: RUNS must be a positive number of runs, not '$runs'" >&2
  exit 1
fi
if [ "$runs" -eq 1 ]; then
  "$build"/bench/vantor-bench --benchmark_repetitions=3 --json="$results/figures.json" "${args[@]}" "$@"
else
  rm -rf "$results/runs"
  mkdir -p "$results/runs"
  for run in $(seq 1 "$runs"); do
    echo "== Run $run of $runs, $(date -u '+%H:%M:%S UTC'), $(uptime | sed 's/.*load average/load average/')" |
      tee -a "$results/runs/conditions.txt"
    "$build"/bench/vantor-bench --benchmark_repetitions=3 --json="$results/runs/figures-$run.json" \
      "${args[@]}" "$@" >"$results/runs/summary-$run.txt" 2>&1
  done
  echo "== Done, $(date -u '+%H:%M:%S UTC'), $(uptime | sed 's/.*load average/load average/')" |
    tee -a "$results/runs/conditions.txt"
  python3 bench/runs.py "$results/figures.json" $(seq -f "$results/runs/figures-%g.json" 1 "$runs")
fi
# The real cryptography once, with three repetitions of every figure (its own flags are few: the
# suite's other arguments are not passed on).
"$build"/bench/vantor-bench-crypto --benchmark_repetitions=3 --json="$results/crypto.json" \
  "${crypto_args[@]}" | tee "$results/crypto.txt"
# Debian's own interpreter, which sees python3-matplotlib whatever python3 comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if "$python" -c 'import matplotlib' 2>/dev/null; then
  "$python" bench/chart.py "$results/figures.json" "$results/chart.png"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the release build into a temporary prefix and builds and runs the example consumer, a C
# program, against it twice with gcc and no C++ runtime: through the CMake package (a C-only project)
# and through pkg-config; then steers the installed module through the installed vantor-mock-ctl.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
cmake --install build/release --prefix "$prefix" >/dev/null
echo "== installed layout"
(cd "$prefix" && find . -type f | sort)

echo "== consumer through find_package(VantorMock)"
cmake -S examples/consumer -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer"

echo "== consumer through pkg-config"
pcdir=$(dirname "$(find "$prefix" -name vantor-mock.pc | head -n 1)")
export PKG_CONFIG_PATH="$pcdir"
module=$(pkg-config --variable=module vantor-mock)
test -f "$module"
module3=$(pkg-config --variable=module3 vantor-mock)
test -f "$module3"
read -ra pc_cflags <<<"$(pkg-config --cflags vantor-mock)"
read -ra pc_libs <<<"$(pkg-config --libs vantor-mock)"
gcc -o "$work/pc-consumer" examples/consumer/consumer.c "${pc_cflags[@]}" \
  -DVANTOR_MOCK_MODULE="\"$module\"" "${pc_libs[@]}"
"$work/pc-consumer"

echo "== the control socket's client, installed with the module, steering it"
ctl="$prefix/bin/vantor-mock-ctl"
test -x "$ctl" || { echo "not installed: bin/vantor-mock-ctl" >&2; exit 1; }
# The tests' peer holds the installed module, built against the installed header alone.
gcc -o "$work/control-peer" tests/support/control-peer.c "${pc_cflags[@]}" -ldl
coproc peer { VANTOR_MOCK_CONTROL="$work/mock.sock" exec "$work/control-peer" "$module" hold; }
# Bash drops the coprocess's variables once it has ended: its pid and its input are kept here.
# shellcheck disable=SC2154 # coproc sets peer_PID
peer_pid=$peer_PID
peer_input=${peer[1]}
read -r ready <&"${peer[0]}"
[ "$ready" = "ready 0x0" ] || { echo "the installed module did not start: $ready" >&2; exit 1; }
"$ctl" "$work/mock.sock" remove
answer=$("$ctl" "$work/mock.sock" status)
[ "$answer" = "initialized=yes token=absent sessions=0 logged-in=no faults= objects= journal=" ] ||
  { echo "unexpected status: $answer" >&2; exit 1; }
echo "$answer"
exec {peer_input}>&-
wait "$peer_pid"
test ! -e "$work/mock.sock" || { echo "the socket outlived the process" >&2; exit 1; }

# Neither link may have needed the C++ runtime.
for program in "$work/cmake-consumer/consumer" "$work/pc-consumer"; do
  if readelf -d "$program" | grep -q 'NEEDED.*libstdc++'; then
    echo "$program needs libstdc++" >&2
    exit 1
  fi
done
echo "install check passed"

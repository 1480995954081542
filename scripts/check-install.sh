#!/usr/bin/env bash
# Installs the release build into a temporary prefix and builds and runs the example consumer, a C
# program, against it twice with gcc and no C++ runtime: through the CMake package (a C-only project)
# and through pkg-config.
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
gcc -o "$work/pc-consumer" examples/consumer/consumer.c $(pkg-config --cflags vantor-mock) \
  -DVANTOR_MOCK_MODULE="\"$module\"" $(pkg-config --libs vantor-mock)
"$work/pc-consumer"

# Neither link may have needed the C++ runtime.
for program in "$work/cmake-consumer/consumer" "$work/pc-consumer"; do
  if readelf -d "$program" | grep -q 'NEEDED.*libstdc++'; then
    echo "$program needs libstdc++" >&2
    exit 1
  fi
done
echo "install check passed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project with g++ and clang and runs every test suite. Installs the Debian packages it
# needs when run as root; otherwise names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libnss3-dev libssl-dev pkg-config python3)
if [ -f scripts/test-packages.txt ]; then
  # Packages the integration suites need (real consumers), one per line.
  mapfile -t extra < <(grep -v '^#' scripts/test-packages.txt | sed '/^$/d')
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

bash scripts/workflow.sh default clang

echo "== source format"
cmake --build --preset default --target format-check

echo "== install into a temporary prefix and build a consumer against it"
bash scripts/check-install.sh

echo "== build the Debian package, install it into an empty root and a clean Debian chroot, build consumers against it, purge it"
bash scripts/check-package.sh

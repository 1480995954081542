#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Node.js consumers (pkcs11js, graphene-pk11) into OUT/node_modules at the versions of the
# lock file beside this script. pkcs11js is a native addon: npm's own node-gyp builds it against the
# installed Node's headers (--nodedir=/usr), so nothing but the packages is downloaded. A second run
# with the same lock file does nothing. Exit 77 (skip) when Node.js, npm or the headers are missing.
#
#   install.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
for program in node npm; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIP: $program is not installed"
    exit 77
  fi
done
if [ ! -f /usr/include/node/node.h ]; then
  echo "SKIP: the Node.js headers are not installed in /usr/include/node"
  exit 77
fi

mkdir -p "$out"
if cmp -s "$here/package-lock.json" "$out/package-lock.json" && [ -f "$out/node_modules/pkcs11js/build/Release/pkcs11.node" ] &&
  [ -d "$out/node_modules/graphene-pk11" ]; then
  echo "up to date: $out/node_modules"
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$out/"
cd "$out"
echo "node $(node --version), npm $(npm --version)"
PYTHON=/usr/bin/python3 timeout 300 npm ci --nodedir=/usr --no-audit --no-fund --loglevel=error
test -f node_modules/pkcs11js/build/Release/pkcs11.node
echo "installed $out/node_modules"

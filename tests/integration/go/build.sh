#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Go consumers into OUT from Debian's packaged sources, offline, in GOPATH mode (crypto11's
# packaged sources do not build in module mode). Exit 77 (skip) when Go or a packaged library is missing.
#
#   build.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
gocode=/usr/share/gocode
if ! command -v go >/dev/null 2>&1; then
  echo "SKIP: go is not installed (Debian golang-go)"
  exit 77
fi
for library in github.com/miekg/pkcs11 github.com/ThalesIgnite/crypto11; do
  if [ ! -d "$gocode/src/$library" ]; then
    echo "SKIP: $library is not installed (Debian golang-github-miekg-pkcs11-dev, golang-github-thalesignite-crypto11-dev)"
    exit 77
  fi
done

mkdir -p "$out/cache"
export GO111MODULE=off GOPATH=$gocode GOPROXY=off GOFLAGS='' GOCACHE=$out/cache
go version
for program in miekg crypto11 hotplug slot-event idle signer; do
  (cd "$here/$program" && go build -o "$out/$program.new" .)
  mv "$out/$program.new" "$out/$program"
  echo "built $out/$program"
done

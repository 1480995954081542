#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkcs11-tool digests files with the count mechanism, fed in parts: the digest is the byte count in decimal.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

printf 'Hello, World! 123' >short.bin
head -c 200000 /dev/zero >long.bin
: >empty.bin
for file in short.bin long.bin empty.bin; do
  run pkcs11-tool --module "$VANTOR_MODULE" --hash -m 0x80000006 -i "$file" -o "$file.digest"
  echo "digest of $(wc -c <"$file") bytes: $(cat "$file.digest" 2>/dev/null)"
done
# Without -o the digest goes to standard output.
run pkcs11-tool --module "$VANTOR_MODULE" --hash -m 0x80000006 -i short.bin

# pkcs11-spy shows the parts: pkcs11-tool feeds the file in 64-byte pieces, then asks for the digest.
PKCS11SPY=$VANTOR_MODULE PKCS11SPY_OUTPUT=$VANTOR_WORK/spy.log \
  pkcs11-tool --module "$VANTOR_PKCS11_SPY" --hash -m 0x80000006 -i long.bin -o spied.digest 2>/dev/null
echo "through pkcs11-spy: digest $(cat spied.digest), calls:"
sed -nE 's/^[0-9]+: (C_[A-Za-z]+).*/\1/p' spy.log | uniq -c

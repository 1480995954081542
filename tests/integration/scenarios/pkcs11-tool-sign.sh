#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkcs11-tool signs and verifies with the prefix mechanism. It picks the first private (public) key it
# finds, and no catalogue key has a CKA_ID to choose another by, so it lands on a capitalize key.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

printf 'abc' >data.bin
printf 'inrwia-tbswxq:\0plank3' >expected.sig
run pkcs11-tool --module "$VANTOR_MODULE" --sign -m 0x80000002 --login --pin "$VANTOR_PIN" -i data.bin -o data.sig
run pkcs11-tool --module "$VANTOR_MODULE" --sign -m 0x80000002 --login --pin "$VANTOR_PIN" --id 00 -i data.bin -o data.sig
run pkcs11-tool --module "$VANTOR_MODULE" --verify -m 0x80000002 -i data.bin --signature-file expected.sig

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pytest fixture without its logout, against SoftHSM2, against the module in conformance
# mode, and against the module in its default mode, where the second test's login is refused.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

softhsm=/usr/lib/softhsm/libsofthsm2.so
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$VANTOR_WORK" >softhsm2.conf
export SOFTHSM2_CONF=$VANTOR_WORK/softhsm2.conf
softhsm2-util --init-token --free --label fixture --so-pin 0000 --pin 1234 >/dev/null
cp "$VANTOR_INTEGRATION_DIR/pykcs11/test_fixture_without_logout.py" .

pytest=("$VANTOR_PYTHON" -m pytest -q -p no:cacheprovider --tb=line test_fixture_without_logout.py)
run env PKCS11_LIBRARY=$softhsm PKCS11_PIN=1234 "${pytest[@]}"
run env VANTOR_MOCK_CONFORMANCE=1 PKCS11_LIBRARY="$VANTOR_MODULE" PKCS11_PIN="$VANTOR_PIN" "${pytest[@]}"
run env PKCS11_LIBRARY="$VANTOR_MODULE" PKCS11_PIN="$VANTOR_PIN" "${pytest[@]}"

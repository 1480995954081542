#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# keytool lists the token's key store through the SunPKCS11 provider, configured on slot 52. With a
# fault plan as argument, keytool runs with that plan in VANTOR_MOCK_FAULTS.
#
#   java-keytool.sh [PLAN]
set -u
[ $# -gt 0 ] && export VANTOR_MOCK_FAULTS=$1
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

cat >vantor.cfg <<CONFIG
name = vantor
library = $VANTOR_MODULE
slot = 52
CONFIG
cat vantor.cfg
store=(-keystore NONE -storetype PKCS11 -addprovider SunPKCS11 -providerArg vantor.cfg)
run keytool -list "${store[@]}" -storepass "$VANTOR_PIN"
run keytool -list "${store[@]}" -storepass wrong

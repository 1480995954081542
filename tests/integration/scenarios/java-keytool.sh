#!/usr/bin/env bash
# keytool lists the token's key store through the SunPKCS11 provider, configured on slot 52.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

cat >vantor.cfg <<CONFIG
name = vantor
library = $VANTOR_MODULE
slot = 52
CONFIG
cat vantor.cfg
store=(-keystore NONE -storetype PKCS11 -addprovider SunPKCS11 -providerArg vantor.cfg)
run keytool -list "${store[@]}" -storepass gral
run keytool -list "${store[@]}" -storepass wrong

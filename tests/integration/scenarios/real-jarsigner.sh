#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Java's jarsigner with the token that signs for real (VANTOR_MOCK_OBJECTS=objects/signer.txt, set by
# the caller): the SunPKCS11 provider configured on slot 11 finds the token's RSA key under its
# certificate's label, jarsigner signs a jar with it, and jarsigner -verify checks the jar's signature
# with the certificate the jar now carries (which keytool, off the token, prints the fingerprint of).
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

cat >signer.cfg <<CONFIG
name = signer
library = $VANTOR_MODULE
slot = 11
CONFIG
mkdir content
printf 'signed on the token\n' >content/hello.txt
jar --create --file hello.jar -C content hello.txt
store=(-keystore NONE -storetype PKCS11 -addprovider SunPKCS11 -providerArg signer.cfg -storepass 1234)
run keytool -list "${store[@]}"
run jarsigner "${store[@]}" -sigalg SHA256withRSA hello.jar "signer rsa"
run jarsigner -verify hello.jar
# A jar changed after signing fails the check.
printf 'changed\n' >content/hello.txt
(cd content && jar --update --file ../hello.jar hello.txt)
run jarsigner -verify hello.jar

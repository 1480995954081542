#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NSS with the token that signs for real (VANTOR_MOCK_OBJECTS=objects/signer.txt, set by the caller):
# modutil adds the module to a fresh database of this test's own, certutil finds the token's key and
# certificate and makes a certificate request signed by the token's RSA key and one by its
# P-256 key, each chosen by its CKA_ID; openssl req -verify checks
# each request's signature with the public key inside it.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

mkdir db
printf '1234\n' >pin.txt
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run certutil -L -d sql:db -h Signer -f pin.txt
run certutil -K -d sql:db -h Signer -f pin.txt
run certutil -R -d sql:db -h Signer -f pin.txt -k 01 -Z SHA256 -s "CN=request by rsa,O=vantor-mock" -a -o rsa.csr
run openssl req -in rsa.csr -verify -noout -subject
run certutil -R -d sql:db -h Signer -f pin.txt -k 02 -Z SHA256 -s "CN=request by ec,O=vantor-mock" -a -o ec.csr
run openssl req -in ec.csr -verify -noout -subject
# The requests carry the token's public keys.
for key in rsa ec; do
  if [ "$(openssl req -in "$key.csr" -noout -pubkey)" = "$(cat "$VANTOR_INTEGRATION_DIR/objects/signer-$key-pub.pem")" ]; then
    echo "$key.csr holds signer-$key-pub.pem"
  else
    echo "$key.csr holds another key"
  fi
done

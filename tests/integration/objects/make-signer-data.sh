#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Made the keys and the certificate of signer.txt's token once with openssl; the files are committed as
# data and this script stays beside them to show how they were made (run it again only to replace them
# all, then rewrite the golden files that show them). README.md beside it describes each file.
set -euo pipefail
cd "$(dirname "$0")"

openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out signer-rsa-key.pem
openssl pkey -in signer-rsa-key.pem -pubout -out signer-rsa-pub.pem
openssl req -new -x509 -key signer-rsa-key.pem -sha256 -days 36500 -set_serial 0x5151 \
  -subj "/O=vantor-mock/CN=signer.example" -addext "subjectAltName=DNS:signer.example" \
  -addext "keyUsage=critical,digitalSignature,keyEncipherment,keyCertSign" -out signer-rsa-cert.pem

openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve \
  -out signer-ec-key.pem
openssl pkey -in signer-ec-key.pem -pubout -out signer-ec-pub.pem

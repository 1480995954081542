#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Made the test certificate and RSA key pair of objects.txt once; the files are committed as data and
# this script stays beside them to show how they were made (run it again only to replace them all).
#   key.pem       the RSA 2048 key pair (PKCS#8 PEM; a test key, never used for anything real)
#   cert.der      a self-signed certificate for it, CN=vantor test certificate, valid 100 years from its making
#   subject.der   the certificate's subject (also its issuer) as DER, for CKA_SUBJECT and CKA_ISSUER
#   serial.der    the certificate's serial number as a DER INTEGER, for CKA_SERIAL_NUMBER
#   modulus.bin   the key's modulus as unsigned big-endian bytes, for CKA_MODULUS
set -euo pipefail
cd "$(dirname "$0")"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null
openssl req -new -x509 -key key.pem -sha256 -days 36500 -subj "/O=vantor-mock/CN=vantor test certificate" \
  -set_serial 0x1001 -outform DER -out cert.der

# The TBSCertificate's elements sit at depth 2 in order: version, serial, signature algorithm, issuer,
# validity, subject, public key info. Each is cut out whole (header and contents) by its offset.
cut_element() {
  local index=$1 out=$2
  read -r offset header length < <(openssl asn1parse -inform DER -in cert.der |
    sed -nE 's/^ *([0-9]+):d=2 +hl= *([0-9]+) +l= *([0-9]+) .*/\1 \2 \3/p' | sed -n "${index}p")
  dd if=cert.der of="$out" bs=1 skip="$offset" count=$((header + length)) status=none
}
cut_element 2 serial.der
cut_element 6 subject.der

openssl rsa -in key.pem -noout -modulus | sed 's/^Modulus=//' | xxd -r -p >modulus.bin

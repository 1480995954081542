#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkcs11-tool on the token that signs for real (VANTOR_MOCK_OBJECTS=objects/signer.txt, set by the
# caller), every result checked by openssl with the public key pkcs11-tool read from the token:
#   sign        RSA and ECDSA signatures of the file's keys, verified by openssl dgst -verify
#   decrypt     what openssl pkeyutl encrypted with the exported public key, decrypted on the token
#   keypairgen  RSA and EC key pairs generated on the token and their public keys exported in the same
#               run (the token lives in pkcs11-tool's process, which signs before it generates: a key it
#               generates is gone before another run could sign with it), then parsed by openssl
#
#   real-pkcs11-tool.sh sign|decrypt|keypairgen
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1
data=$VANTOR_INTEGRATION_DIR/objects
tool=(pkcs11-tool --module "$VANTOR_MODULE" --token-label Signer --login --pin 1234)

# export ID NAME: the token's public key ID as DER (pkcs11-tool) and PEM (openssl), compared with the file's.
export_key() {
  run "${tool[@]}" --read-object --type pubkey --id "$1" -o "$2.der"
  run openssl pkey -pubin -inform DER -in "$2.der" -out "$2.pem"
  if cmp -s "$2.pem" "$data/$3"; then echo "$2.pem is $3"; else echo "$2.pem differs from $3"; fi
}

sign() {
  printf 'signed on the token\n' >data.txt
  export_key 01 rsa signer-rsa-pub.pem
  run "${tool[@]}" --sign --id 01 -m SHA256-RSA-PKCS -i data.txt -o rsa.sig
  run openssl dgst -sha256 -verify rsa.pem -signature rsa.sig data.txt
  run "${tool[@]}" --sign --id 01 -m SHA384-RSA-PKCS-PSS -i data.txt -o pss.sig
  run openssl dgst -sha384 -verify rsa.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest \
    -signature pss.sig data.txt
  export_key 02 ec signer-ec-pub.pem
  run "${tool[@]}" --sign --id 02 -m ECDSA-SHA256 --signature-format openssl -i data.txt -o ec.sig
  run openssl dgst -sha256 -verify ec.pem -signature ec.sig data.txt
  # A signature of other data fails openssl's check.
  printf 'other data\n' >other.txt
  run openssl dgst -sha256 -verify rsa.pem -signature rsa.sig other.txt
}

decrypt() {
  export_key 01 rsa signer-rsa-pub.pem
  printf 'sealed for the token' >secret.txt
  run openssl pkeyutl -encrypt -pubin -inkey rsa.pem -in secret.txt -out secret.pkcs1
  run "${tool[@]}" --decrypt --id 01 -m RSA-PKCS -i secret.pkcs1
  run openssl pkeyutl -encrypt -pubin -inkey rsa.pem -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 \
    -pkeyopt rsa_mgf1_md:sha256 -in secret.txt -out secret.oaep
  run "${tool[@]}" --decrypt --id 01 -m RSA-PKCS-OAEP --hash-algorithm SHA256 --mgf MGF1-SHA256 -i secret.oaep
}

keypairgen() {
  run "${tool[@]}" --keypairgen --key-type rsa:2048 --id 10 --label "generated rsa" \
    --read-object --type pubkey -o rsa.der
  run openssl pkey -pubin -inform DER -in rsa.der -noout -text_pub
  run "${tool[@]}" --keypairgen --key-type EC:prime256v1 --id 11 --label "generated ec" \
    --read-object --type pubkey -o ec.der
  run openssl pkey -pubin -inform DER -in ec.der -noout -text_pub
}

"$1"

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A Python consumer's test of "my code picks the certificate labelled X" against the token file's
# objects (VANTOR_MOCK_OBJECTS): find the certificate by label, read it, then find its key pair by
# the certificate's CKA_ID and check that the public key's modulus is the certificate's.
#
#   objects.py MODULE
import hashlib
import sys

import PyKCS11

from consumer import PIN

SLOT = 52
LABEL = "server cert"


def main():
    lib = PyKCS11.PyKCS11Lib()
    lib.load(sys.argv[1])
    session = lib.openSession(SLOT)

    certs = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_CERTIFICATE), (PyKCS11.CKA_LABEL, LABEL)])
    print(f"certificates labelled {LABEL!r}: {[c.value() for c in certs]}")
    cert = certs[0]
    cert_id, value, subject = session.getAttributeValue(
        cert, [PyKCS11.CKA_ID, PyKCS11.CKA_VALUE, PyKCS11.CKA_SUBJECT])
    print(f"CKA_ID: {bytes(cert_id).hex()}")
    print(f"CKA_VALUE: {len(value)} bytes, SHA-256 {hashlib.sha256(bytes(value)).hexdigest()}")
    print(f"CKA_SUBJECT: {len(subject)} bytes")

    public = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY), (PyKCS11.CKA_ID, cert_id)])
    print(f"public keys with that CKA_ID: {[k.value() for k in public]}")
    modulus, exponent, bits = session.getAttributeValue(
        public[0], [PyKCS11.CKA_MODULUS, PyKCS11.CKA_PUBLIC_EXPONENT, PyKCS11.CKA_MODULUS_BITS])
    print(f"modulus: {len(modulus)} bytes, in the certificate: {bytes(modulus) in bytes(value)}")
    print(f"public exponent: {int.from_bytes(bytes(exponent), 'big')}, modulus bits: {bits}")

    private = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_ID, cert_id)])
    print(f"private keys with that CKA_ID before login: {[k.value() for k in private]}")
    session.login(PIN)
    private = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_ID, cert_id)])
    print(f"private keys with that CKA_ID after login: {[k.value() for k in private]}")
    label, key_type, sign = session.getAttributeValue(
        private[0], [PyKCS11.CKA_LABEL, PyKCS11.CKA_KEY_TYPE, PyKCS11.CKA_SIGN])
    print(f"private key: label {label!r}, type {PyKCS11.CKK[key_type]}, CKA_SIGN {sign}")
    session.logout()
    session.closeSession()


if __name__ == "__main__":
    main()

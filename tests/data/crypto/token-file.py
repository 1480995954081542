#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes token-file.txt: a token of one's own in slot 7 with the RSA key of token-rsa-2048.pem (its
private half, the same with CKA_ALWAYS_AUTHENTICATE, its public half and its certificate), the AES key
of FIPS 197 appendix C.1 and the HMAC key of RFC 4231 test case 2, as attribute lines. Run in this
folder: python3 token-file.py > token-file.txt"""

import re
import subprocess

text = subprocess.run(["openssl", "pkey", "-in", "token-rsa-2048.pem", "-text", "-noout"], check=True,
                      capture_output=True, text=True).stdout

# openssl's names for the parts, and the attributes that hold them.
PARTS = {"modulus": "CKA_MODULUS", "privateExponent": "CKA_PRIVATE_EXPONENT", "prime1": "CKA_PRIME_1",
         "prime2": "CKA_PRIME_2", "exponent1": "CKA_EXPONENT_1", "exponent2": "CKA_EXPONENT_2",
         "coefficient": "CKA_COEFFICIENT"}
values = {}
for name, block in re.findall(r"^(\w+):\s*\n((?:\s+[0-9a-f:]+\n)+)", text, re.M):
    digits = re.sub(r"[^0-9a-f]", "", block).lstrip("0")
    if name in PARTS:
        values[PARTS[name]] = "0x" + (digits if len(digits) % 2 == 0 else "0" + digits)
exponent = int(re.search(r"publicExponent: (\d+)", text).group(1))
values["CKA_PUBLIC_EXPONENT"] = "0x%06x" % exponent


def private_key(label, extra):
    lines = ["object", "  CKA_CLASS = CKO_PRIVATE_KEY", "  CKA_KEY_TYPE = CKK_RSA", "  CKA_TOKEN = true",
             "  CKA_PRIVATE = true", f'  CKA_LABEL = "{label}"', "  CKA_ID = 0x01", "  CKA_SIGN = true",
             "  CKA_SIGN_RECOVER = true", "  CKA_DECRYPT = true"] + extra
    lines += [f"  {name} = {values[name]}" for name in ("CKA_MODULUS", "CKA_PUBLIC_EXPONENT",
                                                        "CKA_PRIVATE_EXPONENT", "CKA_PRIME_1", "CKA_PRIME_2",
                                                        "CKA_EXPONENT_1", "CKA_EXPONENT_2", "CKA_COEFFICIENT")]
    return lines


out = ["# Written by token-file.py from token-rsa-2048.pem: see README.md.", "token", "  slot = 7",
       '  label = "real token"', '  pin = "1234"', '  so-pin = "12345678"']
out += private_key("rsa", [])
out += private_key("rsa always", ["  CKA_ALWAYS_AUTHENTICATE = true"])
out += ["object", "  CKA_CLASS = CKO_PUBLIC_KEY", "  CKA_KEY_TYPE = CKK_RSA", "  CKA_TOKEN = true",
        '  CKA_LABEL = "rsa"', "  CKA_ID = 0x01", "  CKA_VERIFY = true", "  CKA_VERIFY_RECOVER = true",
        "  CKA_ENCRYPT = true", f"  CKA_MODULUS = {values['CKA_MODULUS']}",
        f"  CKA_PUBLIC_EXPONENT = {values['CKA_PUBLIC_EXPONENT']}"]
out += ["object", "  CKA_CLASS = CKO_CERTIFICATE", "  CKA_CERTIFICATE_TYPE = CKC_X_509", "  CKA_TOKEN = true",
        '  CKA_LABEL = "rsa"', "  CKA_ID = 0x01", "  CKA_VALUE = file:token-certificate.der"]
# FIPS 197, appendix C.1: the AES-128 key.
out += ["object", "  CKA_CLASS = CKO_SECRET_KEY", "  CKA_KEY_TYPE = CKK_AES", "  CKA_TOKEN = true",
        '  CKA_LABEL = "aes"', "  CKA_ENCRYPT = true", "  CKA_DECRYPT = true", "  CKA_SIGN = false",
        "  CKA_VALUE = 0x000102030405060708090a0b0c0d0e0f"]
# RFC 4231, test case 2: the key "Jefe".
out += ["object", "  CKA_CLASS = CKO_SECRET_KEY", "  CKA_KEY_TYPE = CKK_GENERIC_SECRET", "  CKA_TOKEN = true",
        '  CKA_LABEL = "hmac"', "  CKA_SIGN = true", "  CKA_VERIFY = true", "  CKA_ENCRYPT = false",
        "  CKA_DECRYPT = false", '  CKA_VALUE = "Jefe"']
out += ["object", "  CKA_CLASS = CKO_DATA", "  CKA_TOKEN = true", '  CKA_LABEL = "data"', '  CKA_VALUE = "no key"']
print("\n".join(out))

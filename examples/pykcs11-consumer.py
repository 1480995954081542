#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A PyKCS11 consumer of vantor-mock: loads the module (the path given, or the one pkg-config names),
lists the slots, logs in, finds the private keys, encrypts, digests, signs and verifies, printing each
answer. The mock's constants come from its constants.json, which pkg-config names too. Run it with
Debian's python3, for which python3-pykcs11 is installed."""
import json
import subprocess
import sys

import PyKCS11
from PyKCS11 import ckbytelist


def pkg_config(variable):
    return subprocess.run(["pkg-config", f"--variable={variable}", "vantor-mock"],
                          capture_output=True, text=True, check=True).stdout.strip()


def main():
    with open(pkg_config("constants"), encoding="utf-8") as file:
        c = json.load(file)
    lib = PyKCS11.PyKCS11Lib()
    lib.load(sys.argv[1] if len(sys.argv) > 1 else pkg_config("module"))
    print("library:", lib.getInfo().libraryDescription.strip())
    print("slots:", lib.getSlotList(), "with a token:", lib.getSlotList(tokenPresent=True))
    print("token:", lib.getTokenInfo(c["MOCK_SLOT_ONE_ID"]).label.strip())

    session = lib.openSession(c["MOCK_SLOT_ONE_ID"])
    session.login(c["MOCK_INITIAL_PIN"])
    keys = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY)])
    for key in keys:
        label = session.getAttributeValue(key, [PyKCS11.CKA_LABEL])[0]
        print(f"private key {key.value()}: {label}")

    def handle(n):
        key = PyKCS11.CK_OBJECT_HANDLE(session)
        key.assign(n)
        return key

    # Single-part calls with an output buffer large enough at once: the ciphertext is as long as the text.
    low, h = session.lib, session.session
    text = b"Hello, token"
    low.C_EncryptInit(h, PyKCS11.Mechanism(c["CKM_MOCK_CAPITALIZE"]).to_native(), handle(c["MOCK_PUBLIC_KEY_CAPITALIZE"]))
    encrypted = ckbytelist([0] * len(text))
    low.C_Encrypt(h, ckbytelist(text), encrypted)
    print("encrypted:", bytes(encrypted))

    count = PyKCS11.Mechanism(c["CKM_MOCK_COUNT"])
    print("digest:", bytes(session.digestSession(count).update(text).final()))

    # The prefix key asks for the PIN again after every C_SignInit, which Session.sign has no place for.
    prefix = PyKCS11.Mechanism(c["CKM_MOCK_PREFIX"])
    low.C_SignInit(h, prefix.to_native(), handle(c["MOCK_PRIVATE_KEY_PREFIX"]))
    low.C_Login(h, PyKCS11.CKU_CONTEXT_SPECIFIC, ckbytelist(c["MOCK_INITIAL_PIN"]))
    signature = ckbytelist([0] * 148)
    low.C_Sign(h, ckbytelist(text), signature)
    print("signature:", bytes(signature))
    print("verified:", session.verify(handle(c["MOCK_PUBLIC_KEY_PREFIX"]), text, bytes(signature), prefix))

    session.logout()
    session.closeSession()


if __name__ == "__main__":
    main()

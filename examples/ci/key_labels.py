# SPDX-License-Identifier: MIT
"""The consumer under test: lists the labels of a token's private keys, logging in and out again."""
import PyKCS11


def private_key_labels(module, slot, pin):
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    session = lib.openSession(slot, PyKCS11.CKF_SERIAL_SESSION)
    try:
        session.login(pin)
        try:
            keys = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY)])
            return [session.getAttributeValue(key, [PyKCS11.CKA_LABEL])[0] for key in keys]
        finally:
            session.logout()
    finally:
        session.closeSession()

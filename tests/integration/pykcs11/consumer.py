#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Drives the module through PyKCS11 the way a Python consumer does and prints every answer, so the
# golden file shows what PyKCS11 makes of the fixed token.
#
#   consumer.py MODULE slots|session|mechanisms|no-slots
#
# The user PIN is the build's, read from the constants file that MOCK_CONSTANTS names.
import json
import os
import sys

import PyKCS11
from PyKCS11 import ckbytelist

CKM_MOCK_CAPITALIZE = PyKCS11.CKM_VENDOR_DEFINED + 1
CKM_MOCK_PREFIX = PyKCS11.CKM_VENDOR_DEFINED + 2
CKM_MOCK_COUNT = PyKCS11.CKM_VENDOR_DEFINED + 6
SLOT = 52
EMPTY_SLOT = 134


def build_pin():
    """The user PIN of the module's build, from its constants.json (MOCK_CONSTANTS)."""
    path = os.environ.get("MOCK_CONSTANTS")
    if not path:
        sys.exit("set MOCK_CONSTANTS to the mock's constants.json (pkg-config --variable=constants vantor-mock)")
    with open(path, encoding="utf-8") as constants:
        return json.load(constants)["MOCK_INITIAL_PIN"]


PIN = build_pin()


def step(label, call):
    """Runs one call and prints its result, or the PKCS#11 error PyKCS11 raised."""
    try:
        result = call()
    except PyKCS11.PyKCS11Error as e:
        print(f"{label}: error {e}")
        return None
    text = show(result)
    if "\n" in text:
        print(f"{label}:")
        for line in text.splitlines():
            print(f"    {line}")
    else:
        print(f"{label}: {text}")
    return result


def show(value):
    if isinstance(value, ckbytelist):
        return repr(bytes(value))
    if isinstance(value, tuple) and all(isinstance(v, int) for v in value):
        return repr(bytes(value))  # binary attribute values
    if isinstance(value, list):
        return "[" + ", ".join(show(v) for v in value) + "]"
    if isinstance(value, PyKCS11.CK_OBJECT_HANDLE):
        return str(value.value())
    if isinstance(value, PyKCS11.Session):
        return "opened"
    return str(value)


def handle(session, number):
    """A CK_OBJECT_HANDLE for a fixed catalogue handle, as PyKCS11's calls want it."""
    h = PyKCS11.CK_OBJECT_HANDLE(session)
    h.assign(number)
    return h


def rv_name(rv):
    return f"{PyKCS11.CKR.get(rv, hex(rv))} (0x{rv:08X})"


def low(label, rv, *outputs):
    """Prints the return code of a low-level call and the buffers it filled."""
    shown = "".join(f" {show(o)}" for o in outputs) if rv == PyKCS11.CKR_OK else ""
    print(f"{label}: {rv_name(rv)}{shown}")
    return rv


def mechanism(kind, parameter=None):
    return PyKCS11.Mechanism(kind, parameter)


def find(session, label, template):
    handles = step(label, lambda: session.findObjects(template))
    return handles or []


def slots(lib, _):
    step("getInfo", lib.getInfo)
    step("getSlotList(tokenPresent=False)", lambda: lib.getSlotList(tokenPresent=False))
    step("getSlotList(tokenPresent=True)", lambda: lib.getSlotList(tokenPresent=True))
    step("getSlotInfo(52)", lambda: lib.getSlotInfo(SLOT))
    step("getSlotInfo(134)", lambda: lib.getSlotInfo(EMPTY_SLOT))
    step("getTokenInfo(52)", lambda: lib.getTokenInfo(SLOT))
    step("getTokenInfo(134)", lambda: lib.getTokenInfo(EMPTY_SLOT))
    step("openSession(134)", lambda: lib.openSession(EMPTY_SLOT))
    names = step("getMechanismList(52)", lambda: lib.getMechanismList(SLOT)) or []
    for name in names:
        step(f"getMechanismInfo(52, {name})", lambda: lib.getMechanismInfo(SLOT, name))


ATTRIBUTES = [PyKCS11.CKA_CLASS, PyKCS11.CKA_LABEL, PyKCS11.CKA_PRIVATE, PyKCS11.CKA_TOKEN,
              PyKCS11.CKA_ALWAYS_AUTHENTICATE, PyKCS11.CKA_VALUE]


def read_attributes(session, obj):
    names = [PyKCS11.CKA[a] for a in ATTRIBUTES]
    values = step(f"getAttributeValue({show(obj)}, {', '.join(names)})",
                  lambda: session.getAttributeValue(obj, ATTRIBUTES))
    # Allowed mechanisms are an array of CK_ULONG: read as bytes and decode in native order.
    raw = step(f"getAttributeValue({show(obj)}, CKA_ALLOWED_MECHANISMS, allAsBinary)",
               lambda: session.getAttributeValue(obj, [PyKCS11.CKA_ALLOWED_MECHANISMS], allAsBinary=True))
    if raw and raw[0] is not None:
        data = bytes(raw[0])
        print("    allowed: " + ", ".join(hex(int.from_bytes(data[i:i + 8], sys.byteorder))
                                         for i in range(0, len(data), 8)))
    return values


def session(lib, _):
    s = step("openSession(52, CKF_SERIAL_SESSION)", lambda: lib.openSession(SLOT))
    if s is None:
        return
    step("getSessionInfo", s.getSessionInfo)
    rw = step("openSession(52, CKF_SERIAL_SESSION | CKF_RW_SESSION)",
              lambda: lib.openSession(SLOT, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION))
    if rw is not None:
        step("getSessionInfo (read-write)", rw.getSessionInfo)
        step("closeSession (read-write)", rw.closeSession)

    find(s, "findObjects() before login", [])
    find(s, "findObjects(CKO_PRIVATE_KEY) before login", [(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY)])
    step("getAttributeValue(3, CKA_LABEL) before login", lambda: s.getAttributeValue(handle(s, 3), [PyKCS11.CKA_LABEL]))
    step("login('1234')", lambda: s.login("1234"))
    step(f"login({PIN!r})", lambda: s.login(PIN))
    step(f"login({PIN!r}) again", lambda: s.login(PIN))
    step("getSessionInfo after login", s.getSessionInfo)

    find(s, "findObjects() after login", [])
    for cls in (PyKCS11.CKO_DATA, PyKCS11.CKO_PRIVATE_KEY, PyKCS11.CKO_PUBLIC_KEY):
        for obj in find(s, f"findObjects({PyKCS11.CKO[cls]})", [(PyKCS11.CKA_CLASS, cls)]):
            read_attributes(s, obj)
    find(s, "findObjects(CKA_LABEL='TEST LABEL')", [(PyKCS11.CKA_LABEL, "TEST LABEL")])
    find(s, "findObjects(CKA_TOKEN=True)", [(PyKCS11.CKA_TOKEN, True)])

    step("logout", s.logout)
    step("getSessionInfo after logout", s.getSessionInfo)
    step("closeSession", s.closeSession)
    step("closeSession again", s.closeSession)


def mechanisms(lib, _):
    s = step("openSession(52)", lambda: lib.openSession(SLOT))
    if s is None:
        return
    step(f"login({PIN!r})", lambda: s.login(PIN))
    capitalize = mechanism(CKM_MOCK_CAPITALIZE)
    count = mechanism(CKM_MOCK_COUNT)
    prefix = mechanism(CKM_MOCK_PREFIX)
    text = b"Hello, World! 123"

    print("-- encryption: Session.encrypt/decrypt ask for the length first, then pass a buffer of that length")
    step("encrypt(4, 'Hello, World! 123')", lambda: s.encrypt(handle(s, 4), text, capitalize))
    step("decrypt(3, 'HELLO, World')", lambda: s.decrypt(handle(s, 3), b"HELLO, World", capitalize))
    print("-- encryption: one low-level call with a buffer as long as the input")
    lib_ = s.lib
    low("C_EncryptInit(4)", lib_.C_EncryptInit(s.session, capitalize.to_native(), handle(s, 4)))
    out = ckbytelist([0] * len(text))
    low("C_Encrypt", lib_.C_Encrypt(s.session, ckbytelist(text), out), out)
    low("C_Encrypt again", lib_.C_Encrypt(s.session, ckbytelist(text), out))
    low("C_DecryptInit(3)", lib_.C_DecryptInit(s.session, capitalize.to_native(), handle(s, 3)))
    out = ckbytelist([0] * 12)
    low("C_Decrypt", lib_.C_Decrypt(s.session, ckbytelist(b"HELLO, World"), out), out)
    low("C_EncryptInit(4)", lib_.C_EncryptInit(s.session, capitalize.to_native(), handle(s, 4)))
    part = ckbytelist([0] * 5)
    low("C_EncryptUpdate('abc12')", lib_.C_EncryptUpdate(s.session, ckbytelist(b"abc12"), part), part)
    final = ckbytelist()
    low("C_EncryptFinal", lib_.C_EncryptFinal(s.session, final), final)

    print("-- digest: Session.digest asks for the length first, then passes a buffer of that length")
    step("digest('abc')", lambda: s.digest(b"abc", count))
    step("digest('Hello')", lambda: s.digest(b"Hello", count))
    print("-- digest: multi-part, and one C_Digest call with room for the longest count (20 digits)")
    step("digestSession().update('abc').update('defg').final()",
                  lambda: s.digestSession(count).update(b"abc").update(b"defg").final())
    step("digestSession().update(200000 bytes).digestKey(4).final()",
         lambda: s.digestSession(count).update(bytes(200000)).digestKey(handle(s, 4)).final())
    low("C_DigestInit", lib_.C_DigestInit(s.session, count.to_native()))
    out = ckbytelist([0] * 20)
    low("C_Digest('Hello')", lib_.C_Digest(s.session, ckbytelist(b"Hello"), out), out)

    print("-- signature: Session.sign cannot log in between C_SignInit and C_Sign")
    keys = find(s, "findObjects(CKA_LABEL='Private prefix key')", [(PyKCS11.CKA_LABEL, "Private prefix key")])
    step("sign(5, 'abc')", lambda: s.sign(handle(s, 5), b"abc", prefix))
    print("-- signature: C_SignInit, C_Login(CKU_CONTEXT_SPECIFIC), one C_Sign with a large buffer")
    key = keys[0] if keys else handle(s, 5)
    low("C_SignInit(5)", lib_.C_SignInit(s.session, prefix.to_native(), key))
    signature = ckbytelist([0] * 64)
    low("C_Sign before the context login", lib_.C_Sign(s.session, ckbytelist(b"abc"), signature))
    low(f"C_Login(CKU_CONTEXT_SPECIFIC, {PIN!r})",
        lib_.C_Login(s.session, PyKCS11.CKU_CONTEXT_SPECIFIC, ckbytelist(PIN)))
    low("C_Sign('abc')", lib_.C_Sign(s.session, ckbytelist(b"abc"), signature), signature)
    step("verify(6, 'abc', signature)", lambda: s.verify(handle(s, 6), b"abc", signature, prefix))
    step("verify(6, 'abcd', signature)", lambda: s.verify(handle(s, 6), b"abcd", signature, prefix))
    custom = mechanism(CKM_MOCK_PREFIX, b"prefix:")
    step("verify(6, 'Hello', 'prefix:plank5') with parameter 'prefix:'",
         lambda: s.verify(handle(s, 6), b"Hello", b"prefix:plank5", custom))

    print("-- random data: the session's fixed seed, repeated")
    step("generateRandom(15)", lambda: s.generateRandom(15))
    step("seedRandom('abc')", lambda: s.seedRandom(b"abc"))
    step("generateRandom(7)", lambda: s.generateRandom(7))
    step("closeSession", s.closeSession)


def no_slots(lib, _):
    step("getInfo", lib.getInfo)
    step("getSlotList(tokenPresent=False)", lambda: lib.getSlotList(tokenPresent=False))
    step("getSlotList(tokenPresent=True)", lambda: lib.getSlotList(tokenPresent=True))
    step("getSlotInfo(52)", lambda: lib.getSlotInfo(SLOT))
    step("getTokenInfo(52)", lambda: lib.getTokenInfo(SLOT))
    step("openSession(52)", lambda: lib.openSession(SLOT))


SECTIONS = {"slots": slots, "session": session, "mechanisms": mechanisms, "no-slots": no_slots}


def main():
    module, section = sys.argv[1], sys.argv[2]
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(module))
    SECTIONS[section](lib, module)
    print("done")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the installed constants.json against its sources: every number against the #define of the
public headers, and every slot, mechanism, PIN, handle and label against what the module itself
answers when loaded as a consumer loads it.
Usage: constants-json.py CONSTANTS_JSON INCLUDE_DIR MODULE"""
import ctypes
import json
import os
import re
import sys

CK_ULONG = ctypes.c_ulong
CKR_OK = 0
CKF_SERIAL_SESSION = 4
CKU_USER = 1
CKA_LABEL = 3
ENTRIES = ["Initialize", "Finalize", "GetInfo", "GetFunctionList", "GetSlotList", "GetSlotInfo",
           "GetTokenInfo", "GetMechanismList", "GetMechanismInfo", "InitToken", "InitPIN", "SetPIN",
           "OpenSession", "CloseSession", "CloseAllSessions", "GetSessionInfo", "GetOperationState",
           "SetOperationState", "Login", "Logout", "CreateObject", "CopyObject", "DestroyObject",
           "GetObjectSize", "GetAttributeValue"]


class FunctionList(ctypes.Structure):
    _fields_ = [("major", ctypes.c_ubyte), ("minor", ctypes.c_ubyte)] + [(name, ctypes.c_void_p) for name in ENTRIES]


class Attribute(ctypes.Structure):
    _fields_ = [("type", CK_ULONG), ("pValue", ctypes.c_void_p), ("ulValueLen", CK_ULONG)]


failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: constants.json has {want!r}, the source says {got!r}")


def header_defines(include):
    """The numeric #defines of the mock in pkcs11.h and mock.h, evaluated."""
    values = {"CKM_VENDOR_DEFINED": 0x80000000}
    for name in ("pkcs11.h", "mock.h"):
        for line in open(os.path.join(include, "vantor-mock", name), encoding="utf-8"):
            match = re.match(r"#define\s+((?:CKM_)?MOCK_\w+)\s+(.+?)\s*(?:/\*.*)?$", line)
            if match:
                text = re.sub(r"(\d+)UL\b", r"\1", match.group(2))
                try:
                    values[match.group(1)] = int(eval(text, {}, dict(values)))
                except Exception:
                    pass
    return values


def call(table, name, *argtypes):
    return ctypes.CFUNCTYPE(CK_ULONG, *argtypes)(getattr(table, name))


def main():
    path, include, module = sys.argv[1:]
    constants = json.load(open(path, encoding="utf-8"))
    defines = header_defines(include)
    numbers = {k: v for k, v in constants.items() if isinstance(v, int)}
    if len(numbers) < 13:
        failures.append(f"only {len(numbers)} numbers in constants.json")
    for name, value in numbers.items():
        expect(name, defines.get(name), value)
    # The mechanisms, the slots and the catalogue's handles are all there.
    for name in defines:
        if re.match(r"CKM_MOCK_|MOCK_SLOT_|MOCK_(DATA_OBJECT|PRIVATE_KEY_|PUBLIC_KEY_)", name) and name not in numbers:
            failures.append(f"{name} is defined in the headers but missing from constants.json")

    lib = ctypes.CDLL(module)
    table_ptr = ctypes.POINTER(FunctionList)()
    lib.C_GetFunctionList.argtypes = [ctypes.POINTER(ctypes.POINTER(FunctionList))]
    lib.C_GetFunctionList.restype = CK_ULONG
    if lib.C_GetFunctionList(ctypes.byref(table_ptr)) != CKR_OK:
        sys.exit("C_GetFunctionList failed")
    table = table_ptr.contents
    ulong_p = ctypes.POINTER(CK_ULONG)
    if call(table, "Initialize", ctypes.c_void_p)(None) != CKR_OK:
        sys.exit("C_Initialize failed")

    slots = (CK_ULONG * 4)()
    for present, want in ((1, [constants["MOCK_SLOT_ONE_ID"]]),
                          (0, [constants["MOCK_SLOT_ONE_ID"], constants["MOCK_SLOT_TWO_ID"]])):
        count = CK_ULONG(4)
        call(table, "GetSlotList", ctypes.c_ubyte, ulong_p, ulong_p)(present, slots, ctypes.byref(count))
        expect(f"slots (token present: {present})", list(slots[:count.value]), want)

    slot = constants["MOCK_SLOT_ONE_ID"]
    mechanisms = (CK_ULONG * 8)()
    count = CK_ULONG(8)
    call(table, "GetMechanismList", CK_ULONG, ulong_p, ulong_p)(slot, mechanisms, ctypes.byref(count))
    expect("listed mechanisms", list(mechanisms[:count.value]),
           [constants["CKM_MOCK_CAPITALIZE"], constants["CKM_MOCK_PREFIX"]])

    token = ctypes.create_string_buffer(1024)
    call(table, "GetTokenInfo", CK_ULONG, ctypes.c_void_p)(slot, token)
    expect("token label", token.raw[:32].decode().rstrip(" "), constants["MOCK_TOKEN_LABEL"])

    session = CK_ULONG()
    call(table, "OpenSession", CK_ULONG, CK_ULONG, ctypes.c_void_p, ctypes.c_void_p, ulong_p)(
        slot, CKF_SERIAL_SESSION, None, None, ctypes.byref(session))
    login = call(table, "Login", CK_ULONG, CK_ULONG, ctypes.c_char_p, CK_ULONG)
    pin = constants["MOCK_INITIAL_PIN"].encode()
    expect("login with MOCK_INITIAL_PIN", login(session, CKU_USER, pin, len(pin)), CKR_OK)

    get_attribute = call(table, "GetAttributeValue", CK_ULONG, CK_ULONG, ctypes.POINTER(Attribute), CK_ULONG)
    if len(constants["labels"]) != 5:
        failures.append("constants.json does not label the five catalogue objects")
    for name, label in constants["labels"].items():
        value = ctypes.create_string_buffer(256)
        attribute = Attribute(CKA_LABEL, ctypes.cast(value, ctypes.c_void_p), 256)
        rv = get_attribute(session, constants[name], ctypes.byref(attribute), 1)
        got = value.raw[:attribute.ulValueLen].decode() if rv == CKR_OK else f"rv 0x{rv:x}"
        expect(f"label of {name}", got, label)

    new_pin = constants["MOCK_NEW_PIN"].encode()
    set_pin = call(table, "SetPIN", CK_ULONG, ctypes.c_char_p, CK_ULONG, ctypes.c_char_p, CK_ULONG)
    expect("C_SetPIN to MOCK_NEW_PIN", set_pin(session, pin, len(pin), new_pin, len(new_pin)), CKR_OK)
    call(table, "Finalize", ctypes.c_void_p)(None)

    for failure in failures:
        print(failure)
    print(f"constants.json: {len(numbers) + len(constants['labels']) + 2} values checked, "
          f"{len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

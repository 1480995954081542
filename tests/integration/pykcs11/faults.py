#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# PyKCS11 under a fault plan (VANTOR_MOCK_FAULTS set by the caller): a signature whose answer is lost.
# The call did its work, so the operation is over, yet PyKCS11 sees the planned code and, as after any
# error, hands back none of what the module wrote.
#
#   faults.py MODULE
import sys

import PyKCS11
from PyKCS11 import ckbytelist

from consumer import CKM_MOCK_PREFIX, PIN, SLOT, handle, low, mechanism, show, step


def sign_once(lib_, s, prefix, label):
    low("C_SignInit(5)", lib_.C_SignInit(s.session, prefix.to_native(), handle(s, 5)))
    low(f"C_Login(CKU_CONTEXT_SPECIFIC, {PIN!r})",
        lib_.C_Login(s.session, PyKCS11.CKU_CONTEXT_SPECIFIC, ckbytelist(PIN)))
    signature = ckbytelist([0] * 64)
    low(label, lib_.C_Sign(s.session, ckbytelist(b"abc"), signature))
    if all(b == 0 for b in signature):
        print(f"    buffer: {len(signature)} zero bytes, as passed in")
    else:
        print(f"    buffer: {show(signature)}")
    return signature


def main():
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(sys.argv[1]))
    s = step("openSession(52)", lambda: lib.openSession(SLOT))
    if s is None:
        return
    step(f"login({PIN!r})", lambda: s.login(PIN))
    prefix = mechanism(CKM_MOCK_PREFIX)
    lib_ = s.lib
    print("-- C_Sign call 1: the module signs and ends the operation, the answer is lost")
    sign_once(lib_, s, prefix, "C_Sign('abc')")
    low("C_Sign('abc') again", lib_.C_Sign(s.session, ckbytelist(b"abc"), ckbytelist([0] * 64)))
    print("-- a new operation: C_Sign call 3 answers as usual")
    signature = sign_once(lib_, s, prefix, "C_Sign('abc')")
    step("verify(6, 'abc', signature)", lambda: s.verify(handle(s, 6), b"abc", signature, prefix))
    step("closeSession", s.closeSession)
    print("done")


if __name__ == "__main__":
    main()

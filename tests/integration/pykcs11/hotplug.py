#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# PyKCS11 with the token pulled out during a signature and put back (VANTOR_MOCK_FAULTS set by the
# caller: C_Sign@1=remove;C_GetSlotList@9=insert): waitForSlotEvent, the lost session, and the slot
# list before, while and after the token is out. PyKCS11 keeps Python's interpreter lock during every
# call, C_WaitForSlotEvent included, so no other Python thread could pull the token out under a
# blocking wait; the waits here find their event already pending.
#
#   hotplug.py MODULE
import sys

import PyKCS11
from PyKCS11 import ckbytelist

from consumer import CKM_MOCK_PREFIX, PIN, SLOT, EMPTY_SLOT, handle, low, mechanism, step


def slots(lib):
    step("getSlotList(tokenPresent=True)", lambda: lib.getSlotList(tokenPresent=True))
    step("getSlotList(tokenPresent=False)", lambda: lib.getSlotList(tokenPresent=False))
    step("getSlotInfo(52).flags", lambda: lib.getSlotInfo(SLOT).flags2text())


def main():
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(sys.argv[1]))
    print("-- the token is in")
    slots(lib)
    step("waitForSlotEvent(CKF_DONT_BLOCK)", lambda: lib.waitForSlotEvent(PyKCS11.CKF_DONT_BLOCK))
    s = step("openSession(52)", lambda: lib.openSession(SLOT))
    if s is None:
        return
    other = step("openSession(52) a second one", lambda: lib.openSession(SLOT))
    step(f"login({PIN!r})", lambda: s.login(PIN))
    print("-- C_Sign call 1 pulls the token out as it enters")
    lib_ = s.lib
    low("C_SignInit(5)", lib_.C_SignInit(s.session, mechanism(CKM_MOCK_PREFIX).to_native(), handle(s, 5)))
    low(f"C_Login(CKU_CONTEXT_SPECIFIC, {PIN!r})",
        lib_.C_Login(s.session, PyKCS11.CKU_CONTEXT_SPECIFIC, ckbytelist(PIN)))
    low("C_Sign('abc')", lib_.C_Sign(s.session, ckbytelist(b"abc"), ckbytelist([0] * 64)))
    low("C_Sign('abc') again", lib_.C_Sign(s.session, ckbytelist(b"abc"), ckbytelist([0] * 64)))
    step("getSessionInfo() of the other session", lambda: other.getSessionInfo())
    step("closeSession", s.closeSession)
    print("-- the token is out")
    slots(lib)
    step("getTokenInfo(52)", lambda: lib.getTokenInfo(SLOT))
    step("openSession(52)", lambda: lib.openSession(SLOT))
    step("getMechanismList(52)", lambda: lib.getMechanismList(SLOT))
    step("waitForSlotEvent()", lib.waitForSlotEvent)
    step("waitForSlotEvent(CKF_DONT_BLOCK)", lambda: lib.waitForSlotEvent(PyKCS11.CKF_DONT_BLOCK))
    print("-- C_GetSlotList call 9 (getSlotList makes two calls) puts it back")
    slots(lib)
    step("waitForSlotEvent(CKF_DONT_BLOCK)", lambda: lib.waitForSlotEvent(PyKCS11.CKF_DONT_BLOCK))
    s = step("openSession(52)", lambda: lib.openSession(SLOT))
    if s is None:
        return
    step("getSessionInfo().state", lambda: s.getSessionInfo().state)
    step(f"login({PIN!r})", lambda: s.login(PIN))
    step("getTokenInfo(52).label", lambda: repr(lib.getTokenInfo(SLOT).label))
    step("getSlotInfo(134).flags", lambda: lib.getSlotInfo(EMPTY_SLOT).flags2text())
    print("done")


if __name__ == "__main__":
    main()

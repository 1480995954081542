#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# PyKCS11 with tokens of your own (VANTOR_MOCK_OBJECTS=objects/tokens.txt, set by the caller): the
# consumer picks its token by label, logs in with the file's PIN and lists its objects; with "hotplug"
# (and VANTOR_MOCK_FAULTS=C_GetInfo@1=remove:7), the token is pulled out of slot 7 while slot 52 keeps
# its session and login.
#
#   tokens.py MODULE label|hotplug
import sys

import PyKCS11

from consumer import PIN, SLOT, step


def by_label(lib, label):
    """The slot whose token carries the label, as a consumer that knows its card by name finds it."""
    for slot in lib.getSlotList(tokenPresent=True):
        if lib.getTokenInfo(slot).label.strip() == label:
            return slot
    return None


def labels(session):
    found = session.findObjects()
    return [session.getAttributeValue(o, [PyKCS11.CKA_LABEL])[0] for o in found]


def label(lib):
    slot = by_label(lib, "Alice")
    print(f"the token labelled Alice: slot {slot}")
    info = step("getTokenInfo", lambda: lib.getTokenInfo(slot))
    if info is None:
        return
    s = step("openSession", lambda: lib.openSession(slot))
    step("labels before login", lambda: labels(s))
    step("login(slot 52's PIN)", lambda: s.login(PIN))
    step("login('1234')", lambda: s.login("1234"))
    step("labels after login", lambda: labels(s))
    step("getSessionInfo().state", lambda: s.getSessionInfo().state2text())
    print(f"the token labelled Bob: slot {by_label(lib, 'Bob')}")
    step("getMechanismList(7)", lambda: lib.getMechanismList(slot))


def hotplug(lib):
    alice = step("openSession(7)", lambda: lib.openSession(7))
    mock = step("openSession(52)", lambda: lib.openSession(SLOT))
    step("login(7, '1234')", lambda: alice.login("1234"))
    step("login(52)", lambda: mock.login(PIN))
    print("-- C_GetInfo call 1 pulls the token out of slot 7 as it enters")
    step("getInfo().libraryDescription", lambda: lib.getInfo().libraryDescription)
    step("waitForSlotEvent(CKF_DONT_BLOCK)", lambda: lib.waitForSlotEvent(PyKCS11.CKF_DONT_BLOCK))
    step("getSlotList(tokenPresent=True)", lambda: lib.getSlotList(tokenPresent=True))
    step("getSessionInfo() on slot 7", lambda: alice.getSessionInfo())
    step("getSessionInfo().state on slot 52", lambda: mock.getSessionInfo().state2text())
    step("getTokenInfo(7)", lambda: lib.getTokenInfo(7))
    step("openSession(7)", lambda: lib.openSession(7))


def main():
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(sys.argv[1]))
    {"label": label, "hotplug": hotplug}[sys.argv[2]](lib)


if __name__ == "__main__":
    main()

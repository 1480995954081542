#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A pool of PyKCS11 sessions under a fault plan that fails one pooled session only (VANTOR_MOCK_FAULTS
# set by the caller, for instance C_Encrypt[session=2]=CKR_DEVICE_ERROR): requests go round the pool,
# and a session whose call fails is retired and replaced by a new one, as a connection pool does.
#
#   pool.py MODULE [SIZE] [REQUESTS]
import sys

import PyKCS11

from consumer import CKM_MOCK_CAPITALIZE, SLOT, handle, mechanism, step


def main():
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    requests = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(sys.argv[1]))
    pool = []
    for number in range(1, size + 1):
        pool.append((number, step(f"openSession(52): pooled session {number}", lambda: lib.openSession(SLOT))))
    opened = size
    capitalize = mechanism(CKM_MOCK_CAPITALIZE)
    for request in range(requests):
        slot = request % size
        number, session = pool[slot]
        data = f"request {request + 1}".encode()
        result = step(f"request {request + 1} on pooled session {number}: encrypt(4, {data!r})",
                      lambda: bytes(session.encrypt(handle(session, 4), data, capitalize)))
        if result is None:
            step(f"  retire pooled session {number}: closeSession", session.closeSession)
            opened += 1
            pool[slot] = (opened, step(f"  openSession(52): pooled session {opened}", lambda: lib.openSession(SLOT)))
    for number, session in pool:
        step(f"closeSession: pooled session {number}", session.closeSession)
    print("done")


if __name__ == "__main__":
    main()

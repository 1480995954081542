#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hand-made seeds of the calls fuzz target: consumer sessions spelled out in the byte
choices that calls.cpp decodes (keep the two in step when the decoder changes)."""
import os
import sys

S = [0, 0]                      # the first live session
SLOT52 = [1, 0]
RW_FLAGS = [1, 1]
GRAL = [0]
WRONG_PIN = [4, 4] + list(b"nope")
USER = [1, 1]
CONTEXT = [1, 3]


def obj(handle):                # a catalogue handle, 2 to 6
    return [0, handle - 2]


def recent_object(index):
    return [2, index]


def mech(index, param_kind):    # MECHANISMS[index], parameter: 0 null, 2 generate, 3 wrap, 4 derive, 5 prefix:
    return [1, 1, index, param_kind]


def data(text):
    return [1, 1, len(text)] + list(text)


def out(size_index):            # OUT_SIZES[size_index], a real buffer (no length query first)
    return [1, 1, size_index, 1]


def queried(delta_index=1):     # sized from a length query, deltas[delta_index] off (0: -1, 1: exact, 2: +1)
    return [0, delta_index]


def attrs(*entries):
    return [1, len(entries)] + [b for e in entries for b in e]


def label(text):                # CKA_LABEL (TYPES[3]) with the given bytes
    return [1, 3, 4, len(text)] + list(text)


def token_true():               # CKA_TOKEN (TYPES[1]) = 1
    return [1, 1, 1, 1]


def class_of(index):            # CKA_CLASS (TYPES[0]) = CLASSES[index]
    return [1, 0, 3, index]


INIT = [0, 0]
OPEN = [12, 1] + SLOT52 + RW_FLAGS
LOGIN = [18] + S + USER + GRAL
FINALIZE = [1, 1]
FIND_ALL = [26] + S + [1, 0] + [27] + S + [7, 1, 1] + [28] + S
ENCRYPT = [29] + S + mech(0, 0) + obj(4) + [30] + S + data(b"hello world") + out(15)
SIGN = ([42] + S + mech(1, 0) + obj(5) + [18] + S + CONTEXT + GRAL + [43] + S + data(b"abc") + queried() +
        [48] + S + mech(1, 0) + obj(6) + [49] + S + data(b"abc") + data(b"inrwia-tbswxq:\0plank3"))
DIGEST = [37] + S + mech(5, 0) + [0, 0] + [39] + S + data(b"12345") + [41] + S + out(14)
OBJECTS = ([20] + S + attrs(class_of(0), label(b"seed data"), token_true()) + [1] +
           [20] + S + attrs(label(b"session")) + [1] +
           [21] + S + recent_object(0) + attrs(label(b"copy")) + [1] +
           [25] + S + recent_object(1) + attrs(label(b"changed")) +
           [24] + S + recent_object(1) + [1, 1, 1, 3, 10, 1, 1] +
           [26] + S + attrs(label(b"changed")) + [27] + S + [7, 1, 1] + [28] + S +
           [23] + S + recent_object(0) + [1] + [22] + S + recent_object(2))
KEYS = ([58] + S + mech(2, 2) + attrs(label(b"key")) + [1] +
        [59] + S + mech(2, 2) + attrs(token_true()) + attrs(label(b"pair")) + [1, 1] +
        [60] + S + mech(3, 3) + obj(4) + obj(4) + out(5) +
        [61] + S + mech(3, 3) + obj(4) + data(b"plank") + attrs(label(b"unwrapped")) + [1] +
        [62] + S + mech(4, 4) + obj(4) + attrs(label(b"derived")) + [1])
RANDOM = [63] + S + data(b"abc") + [64] + S + [1, 6] + [16] + S + out(7) + [17] + S + [1] + [355 % 256]

# Call bytes from 152 go through mock_module_no_slots, from 228 through mock_x_module_no_slots.
NO_SLOTS = ([152, 0] + [164, 1] + SLOT52 + RW_FLAGS + [157] + SLOT52 + [1] + [233] + SLOT52 + [0] +
            [232, 1, 2, 1, 0] + [228 + 17] + S + [1, 1, 3, 1, 0] + LOGIN + [153, 1])

# Every output sized from a length query just before: one byte short, exact, one byte over.
BOUNDARIES = (INIT + OPEN + LOGIN +
              [29] + S + mech(0, 0) + obj(4) +
              [31] + S + data(b"short by one") + queried(0) +
              [31] + S + data(b"exactly") + queried(1) +
              [31] + S + data(b"one over") + queried(2) +
              [32] + S + queried(0) +
              [33] + S + mech(0, 0) + obj(3) + [35] + S + data(b"LOWER ME") + queried(0) +
              [37] + S + mech(5, 0) + [0, 0] + [39] + S + data(b"0123456789") + [41] + S + queried(0) +
              [41] + S + queried(1) +
              [42] + S + mech(1, 0) + obj(5) + [18] + S + CONTEXT + GRAL + [44] + S + data(b"abc") +
              [45] + S + queried(0) + [45] + S + queried(1) +
              [46] + S + mech(1, 0) + obj(5) + [18] + S + CONTEXT + GRAL + [47] + S + data(b"recover") +
              queried(0) + [47] + S + data(b"recover") + queried(1) +
              [60] + S + mech(3, 3) + obj(4) + obj(4) + queried(0) +
              [16] + S + queried(0) +
              [24] + S + obj(2) + [1, 1, 1, 3, 10, 1, 0, 0] +
              FINALIZE)

# "PLUG" then a plan of two rules, C_Sign@1=remove and C_GetSlotList@2=insert (entry, range "@",
# number, action 3 remove or 4 insert).
PLUG_PLAN = list(b"PLUG") + [1] + [43, 1, 0, 3] + [4, 1, 1, 4]
WAIT_NOW = [67, 1, 1, 4]          # C_WaitForSlotEvent with CKF_DONT_BLOCK into a real slot
WAIT = [67, 1, 1, 0]               # the same with CKF_SERIAL_SESSION, which never blocks the fuzzer
REMOVE, INSERT = [73], [74]     # mock_module_remove_token, mock_module_insert_token in PLUG inputs

SEEDS = {
    "boundaries": BOUNDARIES,
    "no-slots": NO_SLOTS,
    "walkthrough": INIT + OPEN + LOGIN + FIND_ALL + ENCRYPT + [13] + S + FINALIZE,
    "signing": INIT + OPEN + LOGIN + SIGN + DIGEST + FINALIZE,
    "objects": INIT + OPEN + LOGIN + OBJECTS + FIND_ALL + FINALIZE,
    "keys": INIT + OPEN + LOGIN + KEYS + FIND_ALL + FINALIZE,
    "random-and-state": INIT + OPEN + RANDOM + FINALIZE,
    "before-initialize": OPEN + LOGIN + FIND_ALL + ENCRYPT + INIT + FINALIZE + FINALIZE,
    "reset": INIT + OPEN + OBJECTS + [69, 0] + FIND_ALL + INIT + OPEN + FIND_ALL + FINALIZE,
    "hotplug-plan": PLUG_PLAN + INIT + OPEN + LOGIN + SIGN + WAIT_NOW + [4, 0, 1] + [4, 0, 1] + WAIT + OPEN +
    FIND_ALL + FINALIZE,
    "hotplug-control": (list(b"PLUG") + [0, 2, 0, 2] + INIT + OPEN + LOGIN + OBJECTS + REMOVE + WAIT_NOW +
                        REMOVE + WAIT + FIND_ALL + OPEN + INSERT + OPEN + FIND_ALL + REMOVE + FINALIZE + INIT +
                        WAIT_NOW + INSERT + WAIT + [69, 0] + WAIT + FINALIZE),
}

# The same sessions in conformance mode: the marker "CONF" first.
for name in ("walkthrough", "signing", "objects", "keys", "before-initialize", "boundaries"):
    SEEDS["conformance-" + name] = list(b"CONF") + SEEDS[name]
# The mode's own rules: a second init while one runs, a failed update, wrong PINs up to the lock, and
# closing the last session while logged in.
SEEDS["conformance-rules"] = (list(b"CONF") + INIT + OPEN + ENCRYPT + [29] + S + mech(0, 0) + obj(4) +
                              [18] + S + USER + WRONG_PIN +
                              [18] + S + USER + WRONG_PIN +
                              [18] + S + USER + WRONG_PIN + LOGIN + [13] + S + FINALIZE)

# In conformance mode, C_GetSlotList=after:CKR_OK over a list of room 0 (a block of no bytes): the call
# answers CKR_BUFFER_TOO_SMALL with the count it needs, the rule CKR_OK, and the journal must read
# nothing of the list. "PLAN", one rule (entry 4, no range, action 1 after:, code 0 CKR_OK); the call
# byte 4 with a count (1), room 0 and a list (1); 24 bytes in all, so the journal is on.
SEEDS["conformance-journal-list-without-room"] = (list(b"CONF") + list(b"PLAN") + [0, 4, 0, 1, 0] + INIT +
                                                  [4, 1, 0, 1, 0] + [2, 1] + FINALIZE)

if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "calls")
    os.makedirs(target, exist_ok=True)
    for name, seed in SEEDS.items():
        with open(os.path.join(target, "seed-" + name), "wb") as f:
            f.write(bytes(seed))

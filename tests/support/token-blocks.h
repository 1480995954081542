// SPDX-License-Identifier: MIT
// The malformed token blocks that the parser's tests and the loaded module's share, each with the
// line and the reason it is refused with.
#ifndef VANTOR_TEST_TOKEN_BLOCKS_H
#define VANTOR_TEST_TOKEN_BLOCKS_H

#include "token-files.h"

#include <string>
#include <vector>

inline const std::vector<BadFile> BAD_TOKEN_FILES = {
    BadFile{"PropertyOutsideABlock", "slot = 7\n", 1,
            "property \"slot\" outside a token block: expected it after a \"token\" line, before the block's "
            "first \"object\" line"},
    BadFile{
        "PropertyAfterTheBlocksFirstObject",
        "token\nslot = 7\nso-pin = \"12345678\"\nobject\nCKA_CLASS = CKO_DATA\nlabel = \"x\"\n", 6,
        "property \"label\" outside a token block: expected it after a \"token\" line, before the block's "
        "first \"object\" line"},
    BadFile{"UnknownProperty", "token\nslot = 7\ncolour = \"red\"\n", 3, "unknown token property \"colour\""},
    BadFile{"RepeatedProperty", "token\nslot = 7\nslot = 8\n", 3,
            "property \"slot\" appears twice in the token (first at line 2)"},
    BadFile{"MissingSlot", "\ntoken\nso-pin = \"12345678\"\n", 2,
            "token without a slot: expected a line \"slot = NUMBER\""},
    BadFile{"MissingSoPin", "token\nslot = 7\ntoken\nslot = 8\nso-pin = \"12345678\"\n", 1,
            "token without an SO PIN: expected a line \"so-pin = \\\"...\\\"\""},
    BadFile{"Slot52", "token\nslot = 52\n", 2, "slot 52 holds the module's own token: expected another slot"},
    BadFile{"SlotUsedTwice", "token\nslot = 7\nso-pin = \"12345678\"\ntoken\nslot = 7\n", 5,
            "slot 7 is already the slot of the token at line 1"},
    BadFile{"SlotNotANumber", "token\nslot = seven\n", 2,
            "expected a decimal number for slot, found \"seven\""},
    BadFile{"LabelTooLong", "token\nslot = 7\nlabel = \"" + std::string(33, 'x') + "\"\n", 3,
            "label of 33 bytes is longer than 32 bytes"},
    BadFile{"SerialTooLong", "token\nslot = 7\nserial = \"" + std::string(17, '1') + "\"\n", 3,
            "serial of 17 bytes is longer than 16 bytes"},
    BadFile{"LabelNotAString", "token\nslot = 7\nlabel = 5\n", 3,
            "expected a quoted string or 0x and hex digits for label"},
    BadFile{"CounterFlagNotOurs", "token\nslot = 7\nflags = CKF_RNG | CKF_USER_PIN_LOCKED\n", 3,
            "expected a token flag such as CKF_WRITE_PROTECTED, found \"CKF_USER_PIN_LOCKED\""},
    BadFile{"PresentNotABoolean", "token\nslot = 7\npresent = yes\n", 3,
            "expected true or false for present, found \"yes\""},
    BadFile{"MinPinAboveMaxPin", "token\nslot = 7\nso-pin = \"12345678\"\nmin-pin = 9\nmax-pin = 8\n", 4,
            "min-pin 9 is above max-pin 8"},
    BadFile{"PinShorterThanMinPin", "token\nslot = 7\nso-pin = \"12345678\"\npin = \"12\"\n", 4,
            "pin of 2 bytes is outside min-pin 4 to max-pin 255"},
    BadFile{"TextAfterToken", "token 7\n", 1, "unexpected text \"7\" after \"token\""},
    BadFile{"TextAfterTheValue", "token\nslot = 7 8\n", 2, "unexpected text \"8\" after the value"},
    BadFile{"AttributeAmongTheProperties", "token\nslot = 7\nCKA_LABEL = \"x\"\n", 3,
            "attribute line before the first \"object\" line"},
};

#endif

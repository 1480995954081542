// SPDX-License-Identifier: MIT
// Tokens of one's own through the function table: each row names a token file with token blocks (and
// optionally a fault plan) before the first call of a fresh process, then checks the slots, identity,
// flags, counters, logins, PINs, objects and presence of the tokens, and that slot 52 stays as it is.
#include "fixture.h"
#include "token-blocks.h"
#include "token-files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;
using Slots = std::vector<CK_SLOT_ID>;
using Handles = std::vector<CK_OBJECT_HANDLE>;

// Slot 52's data object, then a token in slot 7 with two objects and a token in slot 9, out of its
// slot, write-protected, behind a keypad and good for two sessions.
const std::string TWO_TOKENS = "object\n"
                               "CKA_CLASS = CKO_DATA\n"
                               "CKA_LABEL = \"on 52\"\n"
                               "\n"
                               "token\n"
                               "  slot = 7\n"
                               "  label = \"Alice card\"\n"
                               "  manufacturer = \"Vantor\"\n"
                               "  model = \"Card 7\"\n"
                               "  serial = \"A-0007\"\n"
                               "  pin = \"1234\"\n"
                               "  so-pin = \"87654321\"\n"
                               "  min-pin = 4\n"
                               "  max-pin = 8\n"
                               "  removable = true\n"
                               "object\n"
                               "  CKA_CLASS = CKO_DATA\n"
                               "  CKA_TOKEN = true\n"
                               "  CKA_LABEL = \"alice data\"\n"
                               "object\n"
                               "  CKA_CLASS = CKO_DATA\n"
                               "  CKA_TOKEN = true\n"
                               "  CKA_PRIVATE = true\n"
                               "  CKA_LABEL = \"alice secret\"\n"
                               "\n"
                               "token\n"
                               "  slot = 9\n"
                               "  label = \"Bob card\"\n"
                               "  pin = \"4321\"\n"
                               "  so-pin = \"00000000\"\n"
                               "  flags = CKF_WRITE_PROTECTED | CKF_PROTECTED_AUTHENTICATION_PATH\n"
                               "  max-sessions = 2\n"
                               "  present = false\n";

// Gives no label, serial number or user PIN, so the row that uses it sees the values the module
// fills in: "TOKEN 134" and "134".
const std::string SLOT_134 = "token\nslot = 134\nso-pin = \"12345678\"\n";

// These two must match pin and so-pin of slot 7 in TWO_TOKENS. The min-pin of 4 and max-pin of 8
// there also decide which new PINs the rows may use.
const std::string USER_PIN = "1234";
const std::string SO_PIN = "87654321";

// The calls a row makes.
struct Calls {
    // Set by the fixture once the module is loaded. The helpers use it unchecked, so it must not
    // be null when they are called.
    CK_FUNCTION_LIST *m;

    // Asks for the count with a null list, then fetches that many slots, in the order the module
    // lists them.
    Slots slots(CK_BBOOL present) {
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_GetSlotList(present, nullptr, &count));
        Slots list(count);
        EXPECT_CKR(CKR_OK, m->C_GetSlotList(present, list.data(), &count));
        list.resize(count);
        return list;
    }
    CK_TOKEN_INFO token(CK_SLOT_ID slot) {
        // Zeroed first, so that a failed call leaves defined values for the comparisons that
        // follow.
        CK_TOKEN_INFO info{};
        EXPECT_CKR(CKR_OK, m->C_GetTokenInfo(slot, &info));
        return info;
    }
    CK_SESSION_HANDLE open(CK_SLOT_ID slot, bool rw = false) {
        return open_session(m, CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0), slot);
    }
    // For opens that are expected to fail, where only the code matters: the handle is dropped, so
    // a session opened this way could be closed only through C_CloseAllSessions.
    CK_RV open_rv(CK_SLOT_ID slot, CK_FLAGS flags) {
        CK_SESSION_HANDLE handle = 0;
        return m->C_OpenSession(slot, flags, nullptr, nullptr, &handle);
    }
    // The cast is there because the interface takes non-const pointers. The length counts the
    // PIN's characters without a terminating zero.
    CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string &pin) {
        return m->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.data())),
                          pin.size());
    }
    CK_STATE state(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info{};
        EXPECT_CKR(CKR_OK, m->C_GetSessionInfo(session, &info));
        return info.state;
    }
    // A null template with a count of 0 matches all objects visible to the session. At most 64
    // handles come back.
    Handles find(CK_SESSION_HANDLE session) {
        Handles found(64);
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(session, nullptr, 0));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(session, found.data(), found.size(), &count));
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(session));
        found.resize(count);
        return found;
    }
    CK_RV set_pin(CK_SESSION_HANDLE session, const std::string &old_pin, const std::string &new_pin) {
        return m->C_SetPIN(
            session, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(old_pin.data())), old_pin.size(),
            reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(new_pin.data())), new_pin.size());
    }
    CK_RV init_pin(CK_SESSION_HANDLE session, const std::string &pin) {
        return m->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.data())),
                            pin.size());
    }
    CK_RV init_token(CK_SLOT_ID slot, const std::string &so_pin, const std::string &label) {
        // Fills the label up to its fixed width of 32 bytes, so "Fresh card" gets 22 blanks. The
        // label must not be longer than 32, or the subtraction would wrap round to a huge count.
        std::string padded = label + std::string(32 - label.size(), ' ');
        return m->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(so_pin.data())),
                              so_pin.size(), reinterpret_cast<CK_UTF8CHAR *>(padded.data()));
    }
    // Takes one waiting event off the module without blocking, so the cause must come first in the
    // row. Two changes need two calls, and one call too many fails with CKR_NO_EVENT.
    CK_SLOT_ID event() {
        CK_SLOT_ID slot = 0;
        EXPECT_CKR(CKR_OK, m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
        return slot;
    }
};

// The fields of CK_TOKEN_INFO and CK_SLOT_INFO have a fixed width and no terminating zero. Taking
// the array by reference keeps its size N, so the padding is compared too.
template <size_t N> std::string field(const CK_UTF8CHAR (&bytes)[N]) {
    return std::string(reinterpret_cast<const char *>(bytes), N);
}
// The text must fit in n bytes. "134" at width 16, for instance, gets 13 blanks.
std::string padded(const std::string &text, size_t n) {
    return text + std::string(n - text.size(), ' ');
}

// What a token from the file shows while no PIN has been entered wrongly. Rows add or remove
// single bits and compare the whole value, so an unexpected flag fails as well.
constexpr CK_FLAGS OWN_FLAGS =
    CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;

struct Row {
    const char *name;
    std::string file;
    // The fault plan for VANTOR_MOCK_FAULTS, or null for none. An entry names a function, the
    // number of the call and what happens then: C_GetInfo@1=remove:7 takes the token out of slot 7
    // during the first C_GetInfo.
    const char *plan;
    std::function<void(Calls &)> body;
};

class OwnTokens : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        // Both variables are set before module_functions, so the module finds them from its first
        // call on.
        setenv("VANTOR_MOCK_OBJECTS", folder.write("tokens.txt", GetParam().file).c_str(), 1);
        if (GetParam().plan != nullptr)
            setenv("VANTOR_MOCK_FAULTS", GetParam().plan, 1);
        calls.m = module_functions();
        ASSERT_NE(calls.m, nullptr);
        ASSERT_CKR(CKR_OK, calls.m->C_Initialize(nullptr));
    }
    void TearDown() override {
        // Also runs after a SetUp that stopped early, when there may be no function table to call.
        if (calls.m != nullptr)
            calls.m->C_Finalize(nullptr);
    }

    TokenFolder folder;
    Calls calls{nullptr};
};

TEST_P(OwnTokens, Sequence) {
    GetParam().body(calls);
}

// The objects of TWO_TOKENS are numbered through the whole text, whatever their token: "on 52" is
// 7, "alice data" is 8 and "alice secret" is 9. Adding an object to that text shifts the numbers
// in these rows.
const Row rows[] = {
    {"SlotListsPutThemAfter52And134InOrder", TWO_TOKENS, nullptr,
     [](Calls &c) {
         // The two built-in slots lead and the file's slots follow, so 7 and 9 stand behind 134
         // although they are smaller.
         EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7, 9}), c.slots(CK_FALSE));
         EXPECT_EQ((Slots{TOKEN_SLOT, 7}), c.slots(CK_TRUE)) << "slot 9 starts out of its slot";
         CK_SLOT_ID one = 0;
         // Room for one slot where two have a token.
         CK_ULONG count = 1;
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_GetSlotList(CK_TRUE, &one, &count));
     }},
    {"ATokenInSlot134FillsIt", SLOT_134, nullptr,
     [](Calls &c) {
         // Without a token block slot 134 is empty and missing from this list; here both lists are
         // the same.
         EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), c.slots(CK_TRUE));
         EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), c.slots(CK_FALSE));
         EXPECT_EQ(padded("TOKEN 134", 32), field(c.token(EMPTY_SLOT).label))
             << "the label it has without one";
         EXPECT_EQ(padded("134", 16), field(c.token(EMPTY_SLOT).serialNumber));
         EXPECT_NE(0u, c.open(EMPTY_SLOT));
     }},
    {"IdentityIsTheFilesBlankPadded", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_TOKEN_INFO info = c.token(7);
         EXPECT_EQ(padded("Alice card", 32), field(info.label));
         EXPECT_EQ(padded("Vantor", 32), field(info.manufacturerID));
         EXPECT_EQ(padded("Card 7", 16), field(info.model));
         EXPECT_EQ(padded("A-0007", 16), field(info.serialNumber));
         EXPECT_EQ(padded("", 16), field(info.utcTime)) << "no clock on the token";
         CK_TOKEN_INFO absent{};
         // Slot 9 exists but its token is out, so the answer differs from the one for slot 8
         // below, which no block names.
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetTokenInfo(9, &absent));
         CK_SLOT_INFO slot{};
         ASSERT_CKR(CKR_OK, c.m->C_GetSlotInfo(7, &slot));
         // The second flag comes from removable = true in the token block.
         EXPECT_EQ(CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE, slot.flags);
         EXPECT_EQ(padded("TEST SLOT 7", 64), field(slot.slotDescription));
         ASSERT_CKR(CKR_OK, c.m->C_GetSlotInfo(9, &slot));
         EXPECT_EQ(0u, slot.flags) << "neither present nor removable";
         EXPECT_CKR(CKR_SLOT_ID_INVALID, c.m->C_GetSlotInfo(8, &slot));
     }},
    {"FlagsAndCountersFollowTheToken", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_TOKEN_INFO info = c.token(7);
         EXPECT_EQ(OWN_FLAGS, info.flags);
         EXPECT_EQ(4u, info.ulMinPinLen);
         EXPECT_EQ(8u, info.ulMaxPinLen);
         EXPECT_EQ(CK_EFFECTIVELY_INFINITE, info.ulMaxSessionCount);
         EXPECT_EQ(CK_EFFECTIVELY_INFINITE, info.ulMaxRwSessionCount);
         EXPECT_EQ(0u, info.ulSessionCount);
         // Two sessions on slot 7, one of them read-write, and one on slot 52 that must not be
         // counted here.
         c.open(7);
         CK_SESSION_HANDLE rw = c.open(7, true);
         c.open(TOKEN_SLOT);
         info = c.token(7);
         EXPECT_EQ(2u, info.ulSessionCount);
         EXPECT_EQ(1u, info.ulRwSessionCount);
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(rw));
         // The closed session was read-write, so both counters drop by one: from 2 to 1 and from 1
         // to 0.
         EXPECT_EQ(1u, c.token(7).ulSessionCount);
         EXPECT_EQ(0u, c.token(7).ulRwSessionCount);
         EXPECT_EQ(6u, c.token(TOKEN_SLOT).ulMinPinLen) << "slot 52 keeps its fixed counters";
     }},
    {"EachTokenHasItsOwnPinAndLogin", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE alice = c.open(7);
         CK_SESSION_HANDLE other = c.open(7, true);
         CK_SESSION_HANDLE mock = c.open(TOKEN_SLOT);
         // The PIN of slot 52 is wrong on slot 7, and further down the PIN of slot 7 is wrong on
         // slot 52.
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(alice, CKU_USER, INITIAL_PIN_TEXT));
         EXPECT_CKR(CKR_OK, c.login(alice, CKU_USER, USER_PIN));
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state(alice));
         // Only alice logged in, but the login belongs to the token. The other session shows it
         // too, as a read-write state because that is how it was opened.
         EXPECT_EQ(CKS_RW_USER_FUNCTIONS, c.state(other)) << "one login for the token's sessions";
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state(mock)) << "slot 52 is not logged in";
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(mock, CKU_USER, USER_PIN));
         EXPECT_CKR(CKR_OK, c.login(mock, CKU_USER, INITIAL_PIN_TEXT));
         // Refused even though this session itself never logged in.
         EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, c.login(other, CKU_USER, USER_PIN));
         EXPECT_CKR(CKR_OK, c.m->C_Logout(alice));
         // Logging out through one session ends the login for the token's other session as well.
         EXPECT_EQ(CKS_RW_PUBLIC_SESSION, c.state(other));
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state(mock)) << "slot 52 stays logged in";
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_Logout(alice));
     }},
    {"LoginRulesOfTheStandard", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open(7);
         CK_SESSION_HANDLE rw = c.open(7, true);
         // The session used is read-write, but another one open on the same token is read-only,
         // and that alone bars the security officer. Once it is closed, the same login works.
         EXPECT_CKR(CKR_SESSION_READ_ONLY_EXISTS, c.login(rw, CKU_SO, SO_PIN));
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(ro));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_SO, SO_PIN));
         EXPECT_EQ(CKS_RW_SO_FUNCTIONS, c.state(rw));
         EXPECT_CKR(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, c.login(rw, CKU_USER, USER_PIN));
         // The same rule from the other side: while the security officer is logged in, no
         // read-only session can be opened.
         EXPECT_CKR(CKR_SESSION_READ_WRITE_SO_EXISTS, c.open_rv(7, CKF_SERIAL_SESSION));
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.login(rw, CKU_CONTEXT_SPECIFIC, USER_PIN))
             << "nobody logged in as the user";
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(rw));
         // Opened after the token's last session was closed, to see whether the login is still
         // there.
         rw = c.open(7, true);
         EXPECT_EQ(CKS_RW_PUBLIC_SESSION, c.state(rw)) << "the last session took the login with it";
     }},
    {"PinCountersLockAfterThreeWrongAndTheSoUnlocks", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE rw = c.open(7, true);
         // Three tries are allowed. The first mistake sets COUNT_LOW, the second adds FINAL_TRY,
         // and the third puts LOCKED in the place of FINAL_TRY.
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_USER, "0000"));
         EXPECT_EQ(OWN_FLAGS | CKF_USER_PIN_COUNT_LOW, c.token(7).flags);
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_USER, "0000"));
         EXPECT_EQ(OWN_FLAGS | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, c.token(7).flags);
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_USER, "0000"));
         EXPECT_EQ(OWN_FLAGS | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED, c.token(7).flags);
         // Even the right PIN is refused once the count has run out.
         EXPECT_CKR(CKR_PIN_LOCKED, c.login(rw, CKU_USER, USER_PIN));
         // The security officer's mistakes are counted apart from the user's: the user's flags
         // stay, and one of the officer's own is added.
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_SO, "11111111"));
         EXPECT_EQ(OWN_FLAGS | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED | CKF_SO_PIN_COUNT_LOW,
                   c.token(7).flags);
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_SO, SO_PIN));
         // Three digits are below min-pin = 4, and the nine on the next line are above max-pin =
         // 8. Neither call may unlock the PIN.
         EXPECT_CKR(CKR_PIN_LEN_RANGE, c.init_pin(rw, "567"));
         EXPECT_CKR(CKR_PIN_LEN_RANGE, c.init_pin(rw, "567890123"));
         // Setting a new user PIN as the security officer is what lifts the lock; the login with
         // 5678 below proves it.
         EXPECT_CKR(CKR_OK, c.init_pin(rw, "5678"));
         EXPECT_EQ(OWN_FLAGS, c.token(7).flags) << "unlocked, and the SO's count cleared";
         EXPECT_CKR(CKR_OK, c.m->C_Logout(rw));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_USER, "5678"));
     }},
    {"InitTokenSetsTheLabelAndClearsTheToken", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open(7);
         // A single open session, even a read-only one, keeps the token from being initialised.
         EXPECT_CKR(CKR_SESSION_EXISTS, c.init_token(7, SO_PIN, "new"));
         EXPECT_CKR(CKR_OK, c.m->C_CloseAllSessions(7));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(ro));
         // The sessions are closed by now, so the wrong PIN is the only reason left to refuse.
         EXPECT_CKR(CKR_PIN_INCORRECT, c.init_token(7, "11111111", "new"));
         EXPECT_CKR(CKR_OK, c.init_token(7, SO_PIN, "Fresh card"));
         CK_TOKEN_INFO info = c.token(7);
         EXPECT_EQ(padded("Fresh card", 32), field(info.label));
         // Every other flag stays: the token itself still counts as initialised.
         EXPECT_EQ(OWN_FLAGS & ~CKF_USER_PIN_INITIALIZED, info.flags) << "the user PIN is unset";
         CK_SESSION_HANDLE rw = c.open(7, true);
         EXPECT_EQ(Handles{}, c.find(rw)) << "its objects are gone";
         // The PIN from the file is not merely wrong now, there is none. A user login works again
         // only after the security officer has set one.
         EXPECT_CKR(CKR_USER_PIN_NOT_INITIALIZED, c.login(rw, CKU_USER, USER_PIN));
         // Setting the user PIN needs the security officer to be logged in; the same call succeeds
         // after the login below.
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.init_pin(rw, "2468"));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_SO, SO_PIN));
         EXPECT_CKR(CKR_OK, c.init_pin(rw, "2468"));
         EXPECT_EQ(OWN_FLAGS, c.token(7).flags);
         // Initialising has left the token in its slot.
         EXPECT_EQ((Slots{TOKEN_SLOT, 7}), c.slots(CK_TRUE));
     }},
    {"SetPinByTheUserAndByTheSo", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open(7);
         // The old PIN is right; the read-only session is the reason for the refusal.
         EXPECT_CKR(CKR_SESSION_READ_ONLY, c.set_pin(ro, USER_PIN, "9999"));
         CK_SESSION_HANDLE rw = c.open(7, true);
         // Nine digits are one more than max-pin allows. The old PIN is right here and wrong on
         // the next line, so each call has a single fault.
         EXPECT_CKR(CKR_PIN_LEN_RANGE, c.set_pin(rw, USER_PIN, "123456789"));
         EXPECT_CKR(CKR_PIN_INCORRECT, c.set_pin(rw, "4444", "9999"));
         EXPECT_CKR(CKR_OK, c.set_pin(rw, USER_PIN, "9999")) << "in a public session: the user PIN";
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_USER, USER_PIN));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_USER, "9999"));
         // The same change once more, this time with the user logged in.
         EXPECT_CKR(CKR_OK, c.set_pin(rw, "9999", "7777"));
         EXPECT_CKR(CKR_OK, c.m->C_Logout(rw));
         // The read-only session has to go before the security officer can log in.
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(ro));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_SO, SO_PIN));
         // With the security officer logged in, the same call changes that officer's PIN and not
         // the user's, as the two logins at the end show.
         EXPECT_CKR(CKR_OK, c.set_pin(rw, SO_PIN, "13572468"));
         EXPECT_CKR(CKR_OK, c.m->C_Logout(rw));
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(rw, CKU_SO, SO_PIN));
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_SO, "13572468"));
     }},
    {"ObjectsLiveOnTheirToken", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_SESSION_HANDLE alice = c.open(7, true);
         CK_SESSION_HANDLE mock = c.open(TOKEN_SLOT, true);
         EXPECT_EQ((Handles{8}), c.find(alice)) << "the private object hides until the user logs in";
         // Handle 7 is the object that stands before the first token block in the text, so it
         // belongs to slot 52.
         EXPECT_EQ((Handles{DATA_OBJECT, PUBLIC_CAPITALIZE, PUBLIC_PREFIX, 7}), c.find(mock));
         CK_ULONG size = 0;
         // An object of another token is answered as if it did not exist, in both directions. The
         // session's own private object gives a different code, which says that a login would
         // help.
         EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, c.m->C_GetObjectSize(mock, 8, &size));
         EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, c.m->C_GetObjectSize(alice, 7, &size));
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_GetObjectSize(alice, 9, &size));
         EXPECT_CKR(CKR_OK, c.login(alice, CKU_USER, USER_PIN));
         EXPECT_EQ((Handles{8, 9}), c.find(alice));
         CK_OBJECT_CLASS data = CKO_DATA;
         CK_BBOOL yes = CK_TRUE;
         // With CKA_TOKEN set the object belongs to the token; the one made next, without it,
         // belongs to the session.
         CK_OBJECT_HANDLE made =
             create(c.m, alice, {{CKA_CLASS, &data, sizeof data}, bool_attr(CKA_TOKEN, &yes)});
         CK_OBJECT_HANDLE in_session = create(c.m, alice, {{CKA_CLASS, &data, sizeof data}});
         EXPECT_GT(made, 9u) << "handles unique across the module";
         // The new objects are visible on slot 7 only; slot 52 still lists what it had before.
         EXPECT_EQ((Handles{8, 9, made, in_session}), c.find(alice));
         EXPECT_EQ((Handles{DATA_OBJECT, PUBLIC_CAPITALIZE, PUBLIC_PREFIX, 7}), c.find(mock));
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(alice));
         alice = c.open(7);
         // Handle 9 is missing as well, because closing the only session also ended the login.
         EXPECT_EQ((Handles{8, made}), c.find(alice)) << "the token object stays, the session object went";
     }},
    {"ReadOnlySessionsAndTheWriteProtectedTokenRefuseWrites", TWO_TOKENS, "C_GetInfo@1=insert:9",
     [](Calls &c) {
         CK_INFO info;
         // Called only to trigger the plan, which puts the token into slot 9; the text starts it
         // as not present.
         ASSERT_CKR(CKR_OK, c.m->C_GetInfo(&info));
         CK_SESSION_HANDLE ro = c.open(7);
         CK_OBJECT_CLASS data = CKO_DATA;
         CK_BBOOL yes = CK_TRUE;
         CK_ATTRIBUTE templ[] = {{CKA_CLASS, &data, sizeof data}, bool_attr(CKA_TOKEN, &yes)};
         CK_OBJECT_HANDLE made = 0;
         // The template asks for a token object, which a read-only session may not create.
         // Destroying or changing object 8 is refused with the same code.
         EXPECT_CKR(CKR_SESSION_READ_ONLY, c.m->C_CreateObject(ro, templ, 2, &made));
         EXPECT_CKR(CKR_SESSION_READ_ONLY, c.m->C_DestroyObject(ro, 8));
         CK_ATTRIBUTE label = text_attr(CKA_LABEL, "x");
         EXPECT_CKR(CKR_SESSION_READ_ONLY, c.m->C_SetAttributeValue(ro, 8, &label, 1));
         EXPECT_CKR(CKR_TEMPLATE_INCOMPLETE, c.m->C_CreateObject(ro, &label, 1, &made))
             << "the standard's rule without conformance mode";
         // A write-protected token refuses the read-write session itself, so no write can even be
         // tried.
         EXPECT_CKR(CKR_TOKEN_WRITE_PROTECTED, c.open_rv(9, CKF_SERIAL_SESSION | CKF_RW_SESSION));
         EXPECT_EQ(OWN_FLAGS | CKF_WRITE_PROTECTED | CKF_PROTECTED_AUTHENTICATION_PATH, c.token(9).flags);
         CK_SESSION_HANDLE bob = c.open(9);
         c.open(9);
         // bob and the session opened after it use up the two that are allowed.
         EXPECT_CKR(CKR_SESSION_COUNT, c.open_rv(9, CKF_SERIAL_SESSION)) << "max-sessions = 2";
         // A null PIN is accepted because the token has the flag for a protected authentication
         // path.
         EXPECT_CKR(CKR_OK, c.m->C_Login(bob, CKU_USER, nullptr, 0)) << "the keypad enters the PIN";
         // The PIN is the right one and two sessions are open, yet the answer is about write
         // protection and not CKR_SESSION_EXISTS.
         EXPECT_CKR(CKR_TOKEN_WRITE_PROTECTED,
                    c.m->C_InitToken(9, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>("00000000")), 8,
                                     reinterpret_cast<CK_UTF8CHAR *>(
                                         const_cast<char *>("                                "))));
     }},
    {"RealMechanismsOnly", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_ULONG count = 0;
         EXPECT_CKR(CKR_OK, c.m->C_GetMechanismList(7, nullptr, &count));
         std::vector<CK_MECHANISM_TYPE> list(count);
         EXPECT_CKR(CKR_OK, c.m->C_GetMechanismList(7, list.data(), &count));
         // Four mechanisms are looked for as samples; the rest of the list is left open.
         for (CK_MECHANISM_TYPE type : {CKM_SHA256, CKM_SHA256_RSA_PKCS, CKM_ECDSA, CKM_AES_GCM})
             EXPECT_NE(list.end(), std::find(list.begin(), list.end(), type)) << type;
         EXPECT_EQ(list.end(), std::find(list.begin(), list.end(), CKM_MOCK_CAPITALIZE));
         CK_MECHANISM_INFO info;
         ASSERT_CKR(CKR_OK, c.m->C_GetMechanismInfo(7, CKM_SHA256_RSA_PKCS, &info));
         EXPECT_EQ(1024u, info.ulMinKeySize);
         EXPECT_EQ(8192u, info.ulMaxKeySize);
         EXPECT_EQ(CKF_SIGN | CKF_VERIFY, info.flags);
         // A mechanism missing from the list must be refused everywhere: here, in C_EncryptInit
         // and in C_DigestInit.
         EXPECT_CKR(CKR_MECHANISM_INVALID, c.m->C_GetMechanismInfo(7, CKM_MOCK_CAPITALIZE, &info));
         CK_SESSION_HANDLE alice = c.open(7);
         CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
         EXPECT_CKR(CKR_MECHANISM_INVALID, c.m->C_EncryptInit(alice, &capitalize, 4));
         CK_MECHANISM counting = {CKM_MOCK_COUNT, nullptr, 0};
         EXPECT_CKR(CKR_MECHANISM_INVALID, c.m->C_DigestInit(alice, &counting));
         EXPECT_CKR(CKR_OK, c.m->C_GetMechanismList(TOKEN_SLOT, nullptr, &count));
         EXPECT_EQ(2u, count) << "slot 52 keeps its mock mechanisms";
     }},
    {"PulledOutOfSlot7While52KeepsItsSessions", TWO_TOKENS, "C_GetInfo@1=remove:7;C_GetInfo@2=insert:7",
     [](Calls &c) {
         // One session on each token, so that the removal can be seen to end the first and spare
         // the second.
         CK_SESSION_HANDLE alice = c.open(7);
         CK_SESSION_HANDLE mock = c.open(TOKEN_SLOT);
         ASSERT_CKR(CKR_OK, c.login(mock, CKU_USER, INITIAL_PIN_TEXT));
         CK_INFO info;
         // The first C_GetInfo takes the token out, and the second one further down puts it back.
         // Nothing else in the row changes its presence.
         ASSERT_CKR(CKR_OK, c.m->C_GetInfo(&info));
         EXPECT_EQ(7u, c.event());
         // The session ended with the removal, so there is nothing left to close.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(alice));
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state(mock)) << "slot 52's session and login stay";
         EXPECT_EQ((Slots{TOKEN_SLOT}), c.slots(CK_TRUE));
         CK_TOKEN_INFO token{};
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetTokenInfo(7, &token));
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.open_rv(7, CKF_SERIAL_SESSION));
         ASSERT_CKR(CKR_OK, c.m->C_GetInfo(&info));
         EXPECT_EQ(7u, c.event());
         CK_SLOT_ID none = 0;
         // One removal and one insertion gave exactly two events, and both have been taken.
         EXPECT_CKR(CKR_NO_EVENT, c.m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &none, nullptr));
         EXPECT_EQ((Slots{TOKEN_SLOT, 7}), c.slots(CK_TRUE));
         // The old session stays gone, but the token takes new ones again.
         EXPECT_NE(0u, c.open(7));
     }},
    {"AChainPullsOneSlotOutAndFillsAnother", TWO_TOKENS, "C_GetInfo@1=remove:7,insert:9,CKR_DEVICE_ERROR",
     [](Calls &c) {
         CK_SESSION_HANDLE alice = c.open(7);
         CK_INFO info;
         // Both slot changes take effect although the call itself reports an error.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_GetInfo(&info));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(alice));
         EXPECT_EQ((Slots{TOKEN_SLOT, 9}), c.slots(CK_TRUE));
         // The events come in the order of the chain: first the slot that was emptied, then the
         // one that was filled.
         EXPECT_EQ(7u, c.event());
         EXPECT_EQ(9u, c.event());
     }},
    {"TheRunningCallOfARemovalLearnsItsSessionWent", TWO_TOKENS, "C_GetSessionInfo@1=remove:7",
     [](Calls &c) {
         CK_SESSION_HANDLE alice = c.open(7);
         CK_SESSION_INFO info;
         // The token goes during this call, so it reports the removal. The next call with the same
         // handle finds only that the session no longer exists.
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.m->C_GetSessionInfo(alice, &info));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_GetSessionInfo(alice, &info));
     }},
    {"RemovingSlot52LeavesTheOtherTokensSessions", TWO_TOKENS, "C_GetInfo@1=remove",
     [](Calls &c) {
         // Logged in on slot 7 before the removal, so that its session and its login can both be
         // checked afterwards.
         CK_SESSION_HANDLE alice = c.open(7);
         ASSERT_CKR(CKR_OK, c.login(alice, CKU_USER, USER_PIN));
         CK_SESSION_HANDLE mock = c.open(TOKEN_SLOT);
         CK_INFO info;
         ASSERT_CKR(CKR_OK, c.m->C_GetInfo(&info));
         // The plan names no slot after remove, and the event shows that slot 52 is meant then.
         EXPECT_EQ(TOKEN_SLOT, c.event());
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(mock));
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state(alice));
         EXPECT_EQ((Slots{7}), c.slots(CK_TRUE));
     }},
    {"ReinitialisationRebuildsTheStateAndKeepsPresence", TWO_TOKENS, "C_GetInfo@1=remove:7",
     [](Calls &c) {
         CK_SESSION_HANDLE rw = c.open(7, true);
         ASSERT_CKR(CKR_OK, c.set_pin(rw, USER_PIN, "9999"));
         // C_InitToken refuses while a session is open, so this one is closed first.
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(rw));
         // By now the PIN, the label and the objects all differ from the file, and each is checked
         // after the next initialisation.
         ASSERT_CKR(CKR_OK, c.init_token(7, SO_PIN, "changed"));
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         EXPECT_EQ(padded("Alice card", 32), field(c.token(7).label));
         EXPECT_EQ(OWN_FLAGS, c.token(7).flags);
         rw = c.open(7, true);
         EXPECT_EQ((Handles{8}), c.find(rw)) << "the file's objects are back";
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_USER, USER_PIN)) << "the file's PIN is back";
         CK_INFO info;
         // The first C_GetInfo of the row, so the token stays in its slot until here and the
         // checks above still find it.
         ASSERT_CKR(CKR_OK, c.m->C_GetInfo(&info));
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         // Unlike the PIN, the label and the objects, presence is not reset to what the file says.
         EXPECT_EQ((Slots{TOKEN_SLOT}), c.slots(CK_TRUE)) << "a token pulled out stays out";
     }},
    {"Slot52StaysAsItIs", TWO_TOKENS, nullptr,
     [](Calls &c) {
         CK_TOKEN_INFO info = c.token(TOKEN_SLOT);
         EXPECT_EQ(padded(TEST_TOKEN_LABEL, 32), field(info.label));
         EXPECT_EQ(padded("TEST SERIAL", 16), field(info.serialNumber));
         EXPECT_EQ(CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_CLOCK_ON_TOKEN | CKF_TOKEN_INITIALIZED,
                   info.flags);
         // Slot 52 reports fixed numbers: two sessions in use with a maximum of one, although this
         // row has not opened any yet.
         EXPECT_EQ(1u, info.ulMaxSessionCount);
         EXPECT_EQ(2u, info.ulSessionCount);
         CK_SESSION_HANDLE mock = c.open(TOKEN_SLOT);
         EXPECT_CKR(CKR_OK, c.login(mock, CKU_USER, INITIAL_PIN_TEXT));
         // The user is logged in, so the two private keys are listed too, and handle 7 from the
         // file follows the module's own objects.
         EXPECT_EQ(
             (Handles{DATA_OBJECT, PRIVATE_CAPITALIZE, PUBLIC_CAPITALIZE, PRIVATE_PREFIX, PUBLIC_PREFIX, 7}),
             c.find(mock));
         EXPECT_CKR(CKR_OK, c.m->C_CloseAllSessions(TOKEN_SLOT));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(mock));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, OwnTokens, testing::ValuesIn(rows), CaseName());

// Every malformed token block, named in VANTOR_MOCK_OBJECTS: one line at its line, and no C_Initialize.
class BadTokenBlocks : public testing::TestWithParam<BadFile> {};

TEST_P(BadTokenBlocks, AreReportedAtTheirLineAndInitializeFails) {
    TokenFolder folder;
    folder.write("tokens.txt", GetParam().text);
    // The variable then holds the bare name, and the expected message can repeat it without the
    // folder's path.
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    setenv("VANTOR_MOCK_OBJECTS", "tokens.txt", 1);
    // Placed before the first call into the module, so that the one expected line is caught
    // wherever it is written.
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    EXPECT_EQ("vantor: VANTOR_MOCK_OBJECTS: tokens.txt:" + std::to_string(GetParam().line) + ": " +
                  GetParam().reason + "\n",
              capture.text());
}

INSTANTIATE_TEST_SUITE_P(Files, BadTokenBlocks, testing::ValuesIn(BAD_TOKEN_FILES), CaseName());

TEST(OwnTokensUninitialised, AreNotListedBeforeInitialisation) {
    TokenFolder folder;
    setenv("VANTOR_MOCK_OBJECTS", folder.write("tokens.txt", TWO_TOKENS).c_str(), 1);
    // Does without the OwnTokens fixture, whose SetUp would already have initialised the module.
    Calls c{module_functions()};
    ASSERT_NE(c.m, nullptr);
    // C_GetSlotList answers before C_Initialize, but with the two built-in slots only, although
    // the variable is already set.
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), c.slots(CK_FALSE));
    ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7, 9}), c.slots(CK_FALSE));
    ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
    // After C_Finalize the file's slots are gone again, and slot 7 is refused as unknown, not as
    // empty.
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), c.slots(CK_FALSE));
    CK_TOKEN_INFO info;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, c.m->C_GetTokenInfo(7, &info));
}

} // namespace

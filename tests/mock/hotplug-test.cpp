// SPDX-License-Identifier: MIT
// Pulling the token out of slot 52 and putting it back through the fault plan's remove and insert
// actions: each row installs a plan from VANTOR_MOCK_FAULTS in a fresh process, then checks what a
// consumer sees of the slot, its sessions, its objects, its login and the slot events.
#include "capture.h"
#include "fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;

// Put into a slot variable before a wait, so that a call which reports no event can be shown to
// have left the variable alone. A start value of 0 would say less, since it looks like an ordinary
// id.
constexpr CK_SLOT_ID UNWRITTEN = SLOT_UNWRITTEN;

// These two are not const because the value pointer of a CK_ATTRIBUTE is a plain void pointer, and
// they stand outside the functions so that a template can point at them for as long as a call
// needs.
CK_BBOOL TRUE_VALUE = CK_TRUE;
CK_OBJECT_CLASS DATA_CLASS = CKO_DATA;

// The calls the rows share, made through a function table that is only borrowed. Helpers that
// return a handle, a list or flags check the return code themselves with EXPECT, so a failure is
// recorded and the row goes on. Helpers that return a CK_RV leave the judgement to the row,
// because rows expect both success and failure from them.
struct Calls {
    CK_FUNCTION_LIST *m;

    // A C_GetInfo call: the rows' trigger for a rule that changes nothing else.
    CK_RV poke() {
        // The contents are dropped; only the return code is used. Every poke advances the count of
        // C_GetInfo calls, so an extra one in a row shifts which call a rule such as C_GetInfo@2
        // falls on.
        CK_INFO info;
        return m->C_GetInfo(&info);
    }
    // Needs the token in the slot, since any answer but CKR_OK is recorded as a failure here. Rows
    // that expect a refusal call C_OpenSession directly.
    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                            &handle));
        return handle;
    }
    // Makes two C_GetSlotList calls, the filled list first and the length query second. A rule on
    // C_GetSlotList@1 therefore takes effect in the first, and the second has to agree with what
    // the first saw.
    std::vector<CK_SLOT_ID> slots(CK_BBOOL token_present) {
        CK_SLOT_ID list[4] = {0, 0, 0, 0};
        // Going in this is the room in the list, coming out the number of slots.
        CK_ULONG count = 4;
        EXPECT_CKR(CKR_OK, m->C_GetSlotList(token_present, list, &count));
        // A list of at most four cannot have this length, so a query that wrote nothing fails the
        // comparison below.
        CK_ULONG asked = 99;
        EXPECT_CKR(CKR_OK, m->C_GetSlotList(token_present, nullptr, &asked));
        EXPECT_EQ(count, asked) << "the length query agrees with the list";
        // A count above the room gives an empty vector instead of reading past the array. With
        // count 2 the result is the first two entries.
        return std::vector<CK_SLOT_ID>(list, list + (count <= 4 ? count : 0));
    }
    CK_FLAGS slot_flags(CK_SLOT_ID slot = TOKEN_SLOT) {
        CK_SLOT_INFO info;
        EXPECT_CKR(CKR_OK, m->C_GetSlotInfo(slot, &info));
        return info.flags;
    }
    // The state is optional and means something only after CKR_OK, because info holds nothing
    // before the call fills it. Rows that expect a closed session pass the handle alone.
    CK_RV session_state(CK_SESSION_HANDLE session, CK_STATE *state = nullptr) {
        CK_SESSION_INFO info;
        CK_RV rv = m->C_GetSessionInfo(session, &info);
        if (state != nullptr)
            *state = info.state;
        return rv;
    }
    // With flags 0 the call blocks until there is an event, with CKF_DONT_BLOCK it answers at
    // once. The last argument is reserved and has to be null.
    CK_RV wait(CK_FLAGS flags, CK_SLOT_ID *slot) { return m->C_WaitForSlotEvent(flags, slot, nullptr); }
    // One pending event on slot 52, taken without blocking, and none after it.
    void expect_one_event() {
        CK_SLOT_ID slot = UNWRITTEN;
        EXPECT_CKR(CKR_OK, wait(CKF_DONT_BLOCK, &slot));
        EXPECT_EQ(TOKEN_SLOT, slot);
        expect_no_event();
    }
    // Asks with CKF_DONT_BLOCK because a blocking wait would hang the test in just the case that
    // is expected here.
    void expect_no_event() {
        CK_SLOT_ID slot = UNWRITTEN;
        EXPECT_CKR(CKR_NO_EVENT, wait(CKF_DONT_BLOCK, &slot));
        EXPECT_EQ(UNWRITTEN, slot) << "no slot written";
    }
    CK_OBJECT_HANDLE create_data(CK_SESSION_HANDLE session, const char *label, bool token) {
        // CKA_TOKEN stands last so that a count of 2 leaves it off. Without it the object is a
        // session object, which is the PKCS#11 default; with a count of 3 it belongs to the token.
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
                                text_attr(CKA_LABEL, label),
                                {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
        CK_OBJECT_HANDLE object = 0;
        EXPECT_CKR(CKR_OK, m->C_CreateObject(session, attrs, token ? 3 : 2, &object));
        return object;
    }
    // The handles a search for the label finds.
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE session, const char *label) {
        CK_ATTRIBUTE match[] = {text_attr(CKA_LABEL, label)};
        // Sized before the call because C_FindObjects writes straight into it, then cut to the
        // number found. A search with more than eight matches would show the first eight only.
        std::vector<CK_OBJECT_HANDLE> found(8);
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(session, match, 1));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(session, found.data(), found.size(), &count));
        // Ends the search, so that the next find on the same session can begin one of its own.
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(session));
        found.resize(count);
        return found;
    }
    // Starts a signature and then logs in for that one operation. The context-specific login has
    // to follow C_SignInit, as it belongs to an operation already under way. The first code that
    // is not CKR_OK is what the row sees.
    CK_RV sign_init(CK_SESSION_HANDLE session) {
        CK_MECHANISM mech = {CKM_MOCK_PREFIX, nullptr, 0};
        CK_RV rv = m->C_SignInit(session, &mech, PRIVATE_PREFIX);
        if (rv != CKR_OK)
            return rv;
        return m->C_Login(session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(), INITIAL_PIN.size());
    }
    // The signature itself is thrown away, since the rows only ask how the call was answered. The
    // length is set anew on each call because C_Sign writes to it.
    CK_RV sign(CK_SESSION_HANDLE session) {
        CK_BYTE data[] = {'a', 'b', 'c'};
        CK_BYTE signature[64];
        CK_ULONG len = sizeof signature;
        return m->C_Sign(session, data, sizeof data, signature, &len);
    }
};

using Row = PlanRow<Calls>;
using HotPlug = PlanTest<Calls>;

// The lambda in the row does all the checking. An ASSERT that fails inside it leaves only the
// lambda, but as nothing follows the call, that ends the test as well.
TEST_P(HotPlug, Scenario) {
    GetParam().body(calls);
}

// c.poke() is the C_GetInfo whose number a row's plan names to pull the token out or put it back.
const Row rows[] = {
    {"RemovalDuringASignatureEndsItsSession", "C_Sign@1=remove", true,
     [](Calls &c) {
         // Two sessions, so that the row can tell the end of the session being used from the end
         // of all of them.
         CK_SESSION_HANDLE signing = c.open();
         CK_SESSION_HANDLE other = c.open();
         ASSERT_CKR(CKR_OK, login(c.m, signing));
         ASSERT_CKR(CKR_OK, c.sign_init(signing));
         // This is C_Sign number 1, which the plan names. The next C_Sign is number 2 and meets no
         // rule, so its answer comes from the closed session.
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.sign(signing)) << "the call that was on the session";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.sign(signing)) << "every later call";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(signing));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(other)) << "every session closed";
         // A session closed by the removal is gone for C_CloseSession too; there is nothing left
         // for the caller to release.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(other));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_Logout(signing));
     }},
    {"RemovalDuringACallOnAnotherSessionsHandle", "C_GetSessionInfo@2=remove", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first = c.open();
         CK_SESSION_HANDLE second = c.open();
         // The plan counts calls of a function, not calls on a session: this is C_GetSessionInfo
         // number 1 and passes, and the one on the second session is number 2 and pulls the token
         // out.
         EXPECT_CKR(CKR_OK, c.session_state(first));
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.session_state(second)) << "the reading call learns it too";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(first));
         // A handle that was never given out gets the same answer as one closed by the removal, so
         // the code does not tell the two apart.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(12345)) << "never a session";
     }},
    {"RemovingCallWithoutASessionRunsAgainstTheEmptySlot", "C_GetSlotList@1=remove", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         // C_GetSlotList takes no session, so it does not answer CKR_DEVICE_REMOVED. The token
         // goes first and the call then lists what is left, which is no slot with a token.
         EXPECT_EQ(std::vector<CK_SLOT_ID>{}, c.slots(CK_TRUE)) << "the removing call already sees it";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(session)) << "not on the session itself";
     }},
    {"RemovingCallKeepsItsChecksFirst", "C_GetSessionInfo@1=remove", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         // Begun after the session is open, so that it holds only what the call with the null
         // pointer prints.
         StderrCapture capture;
         // The null pointer decides the answer, although the rule fires on this same call. That
         // the token did go is shown by the closed session and the event below.
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.m->C_GetSessionInfo(session, nullptr));
         EXPECT_EQ(check_line("info != NULL", "mock_C_GetSessionInfo"), capture.text());
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(session));
         c.expect_one_event();
     }},
    {"SlotListAndSlotInfoWhileOut", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         // ASSERT and not EXPECT: unless this call goes through, the checks that follow say
         // nothing about an empty slot.
         ASSERT_CKR(CKR_OK, c.poke());
         EXPECT_EQ(std::vector<CK_SLOT_ID>{}, c.slots(CK_TRUE));
         // Asked for every slot, the list still has both, in the same order. Only the list of
         // slots with a token gets shorter.
         EXPECT_EQ((std::vector<CK_SLOT_ID>{TOKEN_SLOT, EMPTY_SLOT}), c.slots(CK_FALSE));
         EXPECT_EQ(CKF_REMOVABLE_DEVICE, c.slot_flags(TOKEN_SLOT)) << "the token-present bit clear";
         EXPECT_EQ(CKF_REMOVABLE_DEVICE, c.slot_flags(EMPTY_SLOT));
         CK_SLOT_INFO info;
         ASSERT_CKR(CKR_OK, c.m->C_GetSlotInfo(TOKEN_SLOT, &info));
         // The description is a field of 64 characters padded with blanks: 9 for the text and 55
         // blanks. It belongs to the slot, so it can be read with the token out.
         EXPECT_EQ(std::string("TEST SLOT") + std::string(55, ' '), text(info.slotDescription, 64));
         EXPECT_EQ(55, info.hardwareVersion.major);
         EXPECT_EQ(165, info.firmwareVersion.minor);
         EXPECT_CKR(CKR_SLOT_ID_INVALID, c.m->C_GetSlotInfo(53, &info));
         // Room for one slot where two are to be listed, which makes the call answer
         // CKR_BUFFER_TOO_SMALL.
         CK_SLOT_ID list[1];
         CK_ULONG count = 1;
         StderrCapture capture;
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_GetSlotList(CK_FALSE, list, &count));
         EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetSlotList\n", capture.text());
         // The count keeps the 1 that was passed in and does not turn into the 2 that would be
         // needed.
         EXPECT_EQ(1u, count);
         count = 0;
         EXPECT_CKR(CKR_OK, c.m->C_GetSlotList(CK_TRUE, list, &count)) << "no room needed for no slot";
         EXPECT_EQ(0u, count);
     }},
    {"TheSlotRuleTreatsTheEmptySlotLike134", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         CK_TOKEN_INFO token;
         CK_ULONG count = 8;
         CK_MECHANISM_TYPE mechanisms[8];
         CK_MECHANISM_INFO mechanism;
         CK_UTF8CHAR label[] = TEST_TOKEN_LABEL;
         // A start value that is easy to recognise; finding it unchanged after the loop shows that
         // no refused C_OpenSession wrote a handle.
         CK_SESSION_HANDLE session = 0xDEAD;
         // The same expectations for both slots: once its token is out, slot 52 has to answer just
         // as the slot that had none from the start.
         for (CK_SLOT_ID slot : {TOKEN_SLOT, EMPTY_SLOT}) {
             // Adds the slot number to a failure message, as the checks in the loop look alike for
             // both.
             SCOPED_TRACE(slot);
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetTokenInfo(slot, &token));
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetMechanismList(slot, mechanisms, &count));
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetMechanismList(slot, nullptr, &count));
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_GetMechanismInfo(slot, CKM_MOCK_PREFIX, &mechanism));
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT,
                        c.m->C_InitToken(slot,
                                         reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN)),
                                         sizeof MOCK_NEW_PIN - 1, label));
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT,
                        c.m->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
             // Flags of 0 lack CKF_SERIAL_SESSION, which is an error of its own. The missing token
             // is reported instead.
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_OpenSession(slot, 0, nullptr, nullptr, &session))
                 << "the rule comes before the flags";
             EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_CloseAllSessions(slot));
         }
         EXPECT_EQ(0xDEADu, session) << "no handle written";
         EXPECT_CKR(CKR_SLOT_ID_INVALID, c.m->C_GetTokenInfo(0, &token)) << "other ids stay invalid";
         EXPECT_CKR(CKR_SLOT_ID_INVALID,
                    c.m->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
     }},
    {"PointerChecksStillComeBeforeTheSlotRule", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         StderrCapture capture;
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.m->C_GetTokenInfo(TOKEN_SLOT, nullptr));
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.m->C_GetMechanismList(TOKEN_SLOT, nullptr, nullptr));
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.m->C_GetMechanismInfo(TOKEN_SLOT, CKM_MOCK_PREFIX, nullptr));
         EXPECT_CKR(CKR_ARGUMENTS_BAD,
                    c.m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
         // The whole captured text is compared, so there must be one line for each of the four
         // calls, in the order of the calls and with nothing between them. The quoted condition
         // differs because each function words its own check.
         EXPECT_EQ(check_line("info != NULL", "mock_C_GetTokenInfo") +
                       check_line("count != NULL", "mock_C_GetMechanismList") +
                       check_line("info", "mock_C_GetMechanismInfo") +
                       check_line("session", "mock_C_OpenSession"),
                   capture.text());
     }},
    {"InsertionBringsTheSameTokenBack", "C_GetInfo@1=remove;C_GetInfo@2=insert", true,
     [](Calls &c) {
         // The state built up here is what the second half looks for again: a changed PIN, a token
         // object and a session object.
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, login(c.m, session));
         // The array ends with a NUL that is not part of the PIN, hence the sizeof less one
         // wherever it is passed.
         CK_UTF8CHAR new_pin[] = MOCK_NEW_PIN;
         ASSERT_CKR(CKR_OK, c.m->C_SetPIN(session, INITIAL_PIN.data(), INITIAL_PIN.size(), new_pin,
                                          sizeof new_pin - 1));
         CK_OBJECT_HANDLE kept = c.create_data(session, "kept", true);
         // Created last on purpose: the check of the next session handle below counts on this
         // being the highest number given out so far.
         CK_OBJECT_HANDLE lost = c.create_data(session, "lost", false);
         // The first poke takes the token out and the second puts it back.
         ASSERT_CKR(CKR_OK, c.poke());
         ASSERT_CKR(CKR_OK, c.poke());
         EXPECT_EQ(std::vector<CK_SLOT_ID>{TOKEN_SLOT}, c.slots(CK_TRUE));
         EXPECT_EQ(CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE, c.slot_flags());
         CK_TOKEN_INFO token;
         EXPECT_CKR(CKR_OK, c.m->C_GetTokenInfo(TOKEN_SLOT, &token));

         CK_SESSION_HANDLE again = c.open();
         // Sessions and objects draw from one run of numbers, and the removal does not start it
         // over. If the first session is 101, the objects are 102 and 103 and this session is 104.
         EXPECT_EQ(lost + 1, again) << "the numbering goes on";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(session)) << "an old handle stays closed";
         CK_STATE state = 99;
         EXPECT_CKR(CKR_OK, c.session_state(again, &state));
         EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state) << "nobody logged in";
         EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{kept}, c.find(again, "kept")) << "token objects stay";
         EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{}, c.find(again, "lost")) << "session objects went";
         CK_ULONG size = 0;
         // The search above could merely have hidden the object; using the old handle directly
         // shows that it is gone.
         EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, c.m->C_GetObjectSize(again, lost, &size));
         // login sends the initial PIN, which C_SetPIN replaced before the removal. A token reset
         // by the insertion would accept it.
         EXPECT_CKR(CKR_PIN_INCORRECT, login(c.m, again)) << "the PIN as it was at removal";
         EXPECT_CKR(CKR_OK, c.m->C_Login(again, CKU_USER, new_pin, sizeof new_pin - 1));
         c.expect_one_event();
     }},
    {"TheLoginGoesWithTheToken", "C_GetInfo@1=remove;C_GetInfo@2=insert", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, login(c.m, session));
         ASSERT_CKR(CKR_OK, c.poke());
         ASSERT_CKR(CKR_OK, c.poke());
         CK_SESSION_HANDLE again = c.open();
         // C_Logout on the new session is a way to ask whether anyone is logged in, without a
         // login that would change the answer.
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_Logout(again));
         CK_OBJECT_HANDLE found[4];
         // Starts at 9 so that the 0 expected below has to come from the call.
         CK_ULONG count = 9;
         CK_OBJECT_CLASS private_key = CKO_PRIVATE_KEY;
         CK_ATTRIBUTE match[] = {{CKA_CLASS, &private_key, sizeof private_key}};
         ASSERT_CKR(CKR_OK, c.m->C_FindObjectsInit(again, match, 1));
         ASSERT_CKR(CKR_OK, c.m->C_FindObjects(again, found, 4, &count));
         EXPECT_EQ(0u, count) << "private keys hidden again";
     }},
    {"RemovedTwiceIsOneChangeAndOneEvent", "C_GetInfo@1=remove;C_GetInfo@2=remove", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         c.expect_one_event();
         // Taking out a token that is already out is still answered with CKR_OK, but nothing
         // changes and so no new event arises.
         ASSERT_CKR(CKR_OK, c.poke());
         c.expect_no_event();
         EXPECT_EQ(std::vector<CK_SLOT_ID>{}, c.slots(CK_TRUE));
     }},
    {"InsertingAPresentTokenMakesNoEvent", "C_GetInfo=insert", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         // The rule in this plan has no number, so it is not tied to a particular C_GetInfo and
         // this one meets it.
         ASSERT_CKR(CKR_OK, c.poke());
         c.expect_no_event();
         EXPECT_CKR(CKR_OK, c.session_state(session)) << "nothing closed";
     }},
    {"ARemovalAndAnInsertionBeforeAnyoneAsksAreOneEvent", "C_GetInfo@1=remove;C_GetInfo@2=insert", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         ASSERT_CKR(CKR_OK, c.poke());
         // Two changes leave one pending event: it says that the slot changed, not how often or
         // which way. A consumer has to look at the slot to learn the present state.
         c.expect_one_event();
     }},
    {"EachEventTakenInTurn", "C_GetInfo@1=remove;C_GetInfo@2=insert", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         // Taking the first event before the second change is what makes the second change count
         // as an event of its own, in contrast to the row above.
         c.expect_one_event();
         ASSERT_CKR(CKR_OK, c.poke());
         CK_SLOT_ID slot = UNWRITTEN;
         EXPECT_CKR(CKR_OK, c.wait(0, &slot)) << "a blocking wait takes a pending event at once";
         EXPECT_EQ(TOKEN_SLOT, slot);
         c.expect_no_event();
     }},
    {"NullSlotIsReportedFirst", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         StderrCapture capture;
         // The pointer is checked before the waiting begins, so even the blocking form returns.
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.wait(0, nullptr));
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.wait(CKF_DONT_BLOCK, nullptr));
         EXPECT_EQ(check_line("slot", "mock_C_WaitForSlotEvent") +
                       check_line("slot", "mock_C_WaitForSlotEvent"),
                   capture.text());
         // The two failed calls did not use up the event.
         c.expect_one_event();
     }},
    {"ABlockingWaitWokenByARemoval", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         auto waiter = wait_in_thread(c.m);
         // The wait has to be shown to be blocking first. Had it returned already, the wake-up
         // below would prove nothing.
         ASSERT_TRUE(still_waiting(waiter));
         // Calls that take the lock exclusively go on while the other thread waits.
         CK_SESSION_HANDLE session = c.open();
         EXPECT_CKR(CKR_OK, c.m->C_CloseSession(session));
         // Opening and closing a session is no slot event, so the waiter must still be there.
         ASSERT_TRUE(still_waiting(waiter));
         ASSERT_CKR(CKR_OK, c.poke());
         auto [rv, slot] = woken(waiter);
         EXPECT_CKR(CKR_OK, rv);
         EXPECT_EQ(TOKEN_SLOT, slot);
         c.expect_no_event(); // the waiting call took it
     }},
    {"ABlockingWaitWokenByAnInsertion", "C_GetInfo@1=remove;C_GetInfo@2=insert", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         // Takes the event of the removal. Left pending, it would end the wait below at once and
         // the insertion would not be what woke it.
         c.expect_one_event();
         auto waiter = wait_in_thread(c.m);
         ASSERT_TRUE(still_waiting(waiter));
         ASSERT_CKR(CKR_OK, c.poke());
         auto [rv, slot] = woken(waiter);
         EXPECT_CKR(CKR_OK, rv);
         EXPECT_EQ(TOKEN_SLOT, slot);
         EXPECT_EQ(std::vector<CK_SLOT_ID>{TOKEN_SLOT}, c.slots(CK_TRUE));
     }},
    {"ABlockingWaitWokenByFinalize", "C_GetInfo@99=remove", true,
     [](Calls &c) {
         // No C_GetInfo is made in this row, so the rule does not fire. It is there because a plan
         // with a remove rule makes a blocking wait really wait; the last row shows the answer
         // without one.
         auto waiter = wait_in_thread(c.m);
         ASSERT_TRUE(still_waiting(waiter));
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         auto [rv, slot] = woken(waiter);
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, rv);
         // The wait ended without an event, so no slot may be reported along with the error.
         EXPECT_EQ(UNWRITTEN, slot);
         CK_SLOT_ID after = UNWRITTEN;
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.wait(0, &after)) << "no wait begins uninitialised";
     }},
    {"WaitsBeforeInitializeAnswerNotInitialized", "C_GetInfo@1=remove", false,
     [](Calls &c) {
         // The row's flag is false, so C_Initialize has not been called yet. C_GetInfo answers all
         // the same and can trigger the rule.
         ASSERT_CKR(CKR_OK, c.poke());
         CK_SLOT_ID slot = UNWRITTEN;
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.wait(0, &slot));
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.wait(CKF_DONT_BLOCK, &slot));
         EXPECT_EQ(UNWRITTEN, slot);
         EXPECT_EQ(std::vector<CK_SLOT_ID>{}, c.slots(CK_TRUE)) << "the token may leave before";
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         c.expect_no_event(); // initialising forgets what happened before
     }},
    {"TheTokenStaysOutWhenTheApplicationStartsAgain", "C_GetInfo@1=remove", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.poke());
         // The event of the removal is left pending on purpose. The last check shows that starting
         // again drops it, while the slot itself stays empty.
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         EXPECT_EQ(std::vector<CK_SLOT_ID>{}, c.slots(CK_TRUE));
         EXPECT_EQ(CKF_REMOVABLE_DEVICE, c.slot_flags());
         CK_SESSION_HANDLE session = 0;
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT,
                    c.m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
         c.expect_no_event();
     }},
    {"CloseAllSessionsAfterRemovalFindsTheSlotEmpty", "C_CloseAllSessions@1=remove", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         // The argument is a slot and not a session, so the removal is answered by the slot rule
         // and not with CKR_DEVICE_REMOVED. The sessions are closed nonetheless.
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.m->C_CloseAllSessions(TOKEN_SLOT));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_state(session));
     }},
    {"AWaitWithARemoveRuleSeesItsOwnEvent", "C_WaitForSlotEvent@1=remove", true,
     [](Calls &c) {
         CK_SLOT_ID slot = UNWRITTEN;
         // The rule is carried out before the call looks for an event, so a wait that does not
         // block already finds one.
         EXPECT_CKR(CKR_OK, c.wait(CKF_DONT_BLOCK, &slot));
         EXPECT_EQ(TOKEN_SLOT, slot);
         c.expect_no_event();
     }},
    {"APlanWithoutRemoveOrInsertLeavesEveryAnswer", "C_GetInfo@1=CKR_DEVICE_ERROR;C_Sign=after:CKR_OK", true,
     [](Calls &c) {
         // The rules of this plan concern C_GetInfo and C_Sign, and neither is called here. With
         // no remove or insert among them, a blocking wait returns at once and names slot 134.
         CK_SLOT_ID slot = UNWRITTEN;
         EXPECT_CKR(CKR_OK, c.wait(0, &slot)) << "at once, as ever";
         EXPECT_EQ(EMPTY_SLOT, slot);
         // Set back because the call above wrote to it.
         slot = UNWRITTEN;
         EXPECT_CKR(CKR_NO_EVENT, c.wait(CKF_DONT_BLOCK, &slot));
         EXPECT_EQ(UNWRITTEN, slot);
         EXPECT_EQ(std::vector<CK_SLOT_ID>{TOKEN_SLOT}, c.slots(CK_TRUE));
         EXPECT_EQ(CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE, c.slot_flags());
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         EXPECT_CKR(CKR_OK, c.wait(0, &slot)) << "and uninitialised too";
         EXPECT_EQ(EMPTY_SLOT, slot);
         // Leaves the library initialised, as it was when the row began.
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
     }},
};

// Makes one test of each element of rows, so a new row needs no registration of its own.
INSTANTIATE_TEST_SUITE_P(Plans, HotPlug, testing::ValuesIn(rows), CaseName());

} // namespace

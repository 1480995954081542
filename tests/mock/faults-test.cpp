// SPDX-License-Identifier: MIT
// The fault plan through the function table: each row installs a plan from VANTOR_MOCK_FAULTS in a
// fresh process, then runs a call sequence and checks codes, outputs and the state left behind.
#include "capture.h"
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <latch>
#include <thread>

namespace {

// The calls a row's sequence is made of, each answering the module's code.
struct Calls {
    // The helpers call through this function table, so what they do counts as entry calls for the
    // installed plan.
    CK_FUNCTION_LIST *m;
    // Helpers without a handle parameter work on this session, so a row must open or assign it
    // first. The start value lets a row see that a failed open wrote no handle.
    CK_SESSION_HANDLE session = UNTOUCHED;

    // A null out here means the row does not care for the output, and a local takes it. A row that
    // wants to pass null to the module calls C_GetInfo through m instead.
    CK_RV info(CK_INFO *out = nullptr) {
        CK_INFO local;
        return m->C_GetInfo(out != nullptr ? out : &local);
    }
    // Without an argument the new handle lands in session, where the other helpers find it; with
    // one, session stays as it was. The flags lack CKF_RW_SESSION, so the session is read-only and
    // the rows expect CKS_RO states.
    CK_RV open(CK_SESSION_HANDLE *handle = nullptr) {
        return m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr,
                                handle != nullptr ? handle : &session);
    }
    // The length comes from strlen, so the PIN must be a terminated string. The cast only drops
    // const, which the PKCS #11 signature does not accept.
    CK_RV login(const char *pin = MOCK_INITIAL_PIN, CK_USER_TYPE user = CKU_USER) {
        return m->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin)),
                          strlen(pin));
    }
    // Useful only where C_GetSessionInfo is expected to succeed: a failing code is recorded as a
    // test failure, not handed back to the row.
    CK_STATE state() {
        CK_SESSION_INFO info;
        EXPECT_CKR(CKR_OK, m->C_GetSessionInfo(session, &info));
        return info.state;
    }
    // The key is a public one, so this works without a login, as CodeLeavesTheOperationActive
    // relies on.
    CK_RV encrypt_init() {
        CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        return m->C_EncryptInit(session, &mech, PUBLIC_CAPITALIZE);
    }
    // Encrypts "abc" in one call into out (which must hold 3 bytes), answering the module's code.
    CK_RV encrypt(std::string &out) {
        CK_BYTE data[] = {'a', 'b', 'c'};
        // The dashes show whether the module wrote anything: a call that is answered by the plan
        // without running leaves them in place.
        CK_BYTE buffer[8] = {'-', '-', '-'};
        CK_ULONG len = sizeof buffer;
        CK_RV rv = m->C_Encrypt(session, data, sizeof data, buffer, &len);
        // If the call never ran, len is still 8 and out gets the dashes followed by five zero
        // bytes, so rows compare only the first three characters. A length above the buffer gives
        // an empty string instead of a read past its end.
        out.assign(reinterpret_cast<char *>(buffer), len <= sizeof buffer ? len : 0);
        return rv;
    }
    // A prefix signature over "abc": SignInit, the context-specific login, then C_Sign.
    CK_RV sign_init() {
        CK_MECHANISM mech = {CKM_MOCK_PREFIX, nullptr, 0};
        CK_RV rv = m->C_SignInit(session, &mech, PRIVATE_PREFIX);
        // The context-specific login belongs to an operation that is already active, so it must
        // follow C_SignInit. When the init fails its code is returned at once, and no C_Login is
        // made or counted.
        return rv != CKR_OK ? rv : login(MOCK_INITIAL_PIN, CKU_CONTEXT_SPECIFIC);
    }
    // Takes the handle as an argument, so a row can ask about several sessions, closed ones
    // included, without changing session.
    CK_RV session_info(CK_SESSION_HANDLE handle) {
        CK_SESSION_INFO info;
        return m->C_GetSessionInfo(handle, &info);
    }
    // The object is looked up through session, so a row opens that first.
    CK_RV object_size(CK_OBJECT_HANDLE object) {
        CK_ULONG size = 0;
        return m->C_GetObjectSize(session, object, &size);
    }
    CK_RV token_info(CK_SLOT_ID slot) {
        CK_TOKEN_INFO info;
        return m->C_GetTokenInfo(slot, &info);
    }
    CK_RV sign(std::string &out) {
        CK_BYTE data[] = {'a', 'b', 'c'};
        CK_BYTE buffer[64] = {};
        CK_ULONG len = sizeof buffer;
        CK_RV rv = m->C_Sign(session, data, sizeof data, buffer, &len);
        // As in encrypt, an untouched len copies the whole buffer, here 64 zero bytes. A non-empty
        // out therefore does not prove that a signature was written; a row has to compare the
        // contents.
        out.assign(reinterpret_cast<char *>(buffer), len <= sizeof buffer ? len : 0);
        return rv;
    }
};

// Returns once the monotonic clock, which the module's time selectors read, has moved on by at least
// the milliseconds: a latch on the clock, so the row holds however fast the machine runs.
void let_pass(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The deadline is fixed once, and the clock is read again after each sleep, so waking early
    // does not shorten the wait.
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
}

using Row = PlanRow<Calls>;
using Faults = PlanTest<Calls>;

// The row's body holds the whole sequence; the helper object it gets carries the function table
// and the current session.
TEST_P(Faults, Sequence) {
    GetParam().body(calls);
}

// Each row gives its name, its plan, whether the module is already initialised when the body
// starts, and the body. Only the row about a failing C_Initialize passes false, because it makes
// that call itself.
const Row rows[] = {
    {"CodeOnEveryCall", "C_Login=CKR_PIN_LOCKED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         // The rule has no call number, so it answers again. The PIN is the right one both times,
         // yet the call never runs, so nobody is logged in and the logout below is refused.
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state()) << "nobody logged in";
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_Logout(c.session));
     }},
    {"CodeChecksNoArgumentAndWritesNothing", "C_GetInfo=CKR_DEVICE_ERROR;C_GetSessionInfo=CKR_DEVICE_ERROR",
     true,
     [](Calls &c) {
         // The capture must start before the first call, or a report about the null pointers below
         // would go unseen.
         StderrCapture capture;
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_GetInfo(nullptr));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_GetSessionInfo(12345, nullptr));
         CK_INFO info;
         // The fill pattern differs from the version a real C_GetInfo writes, whose major number
         // is 2, so any write to this field would show.
         memset(&info, 0x5A, sizeof info);
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info(&info));
         EXPECT_EQ(0x5A, info.cryptokiVersion.major);
         EXPECT_EQ("", capture.text()) << "no precondition report";
     }},
    {"CodeConsumesNoHandle", "C_OpenSession@1=CKR_SESSION_COUNT", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_SESSION_COUNT, c.open());
         // Still the start value, so the failed open did not write through the handle pointer.
         EXPECT_EQ(UNTOUCHED, c.session);
         EXPECT_CKR(CKR_OK, c.open());
         EXPECT_EQ(101u, c.session) << "the first handle, as without a plan";
     }},
    {"CodeLeavesTheOperationActive", "C_Encrypt@1=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         EXPECT_CKR(CKR_DEVICE_ERROR, c.encrypt(out));
         EXPECT_EQ("---", out.substr(0, 3)) << "nothing written";
         // A one-shot encryption that completes ends its operation, so this success without a new
         // init shows that call 1 did not reach it.
         EXPECT_CKR(CKR_OK, c.encrypt(out)) << "call 2 finds the operation still there";
         EXPECT_EQ("ABC", out);
     }},
    {"OnlyTheNthCall", "C_GetInfo@2=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         // Calls 3 and 4 run as usual: a bare number hits one call and then the rule is spent.
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_OK, c.info());
     }},
    {"TheNthAndLater", "C_GetInfo@2+=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         // These are calls 2, 3 and 4, and the plus sign makes the rule hold for all of them.
         for (int i = 0; i < 3; i++) {
             EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         }
     }},
    {"FirstMatchInPlanOrder",
     "C_GetInfo@2=CKR_CANCEL;C_GetInfo@2+=CKR_DEVICE_ERROR;C_GetInfo=CKR_GENERAL_ERROR", true,
     [](Calls &c) {
         // Call 1 matches neither numbered rule and falls through to the last one. Call 2 matches
         // all three, and the first in the plan wins. Calls 3 and 4 match the second and third, so
         // the second answers.
         EXPECT_CKR(CKR_GENERAL_ERROR, c.info());
         EXPECT_CKR(CKR_CANCEL, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
     }},
    {"NumbersArePerFunction", "C_GetInfo@2=CKR_DEVICE_ERROR;C_GetSlotInfo@1=CKR_CANCEL", true,
     [](Calls &c) {
         CK_SLOT_INFO slot;
         EXPECT_CKR(CKR_OK, c.info());
         // The body's second call, but the first C_GetSlotInfo, so its @1 rule applies. The last
         // C_GetInfo is the body's fourth call and still number 2 of its own function.
         EXPECT_CKR(CKR_CANCEL, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
         EXPECT_CKR(CKR_OK, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
     }},
    {"FailedCallsAreNumbered", "C_Login@2=CKR_PIN_LOCKED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // Call 1 fails by itself and still takes a number, so the rule hits the next login
         // although its PIN is right. Call 3 then logs in.
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login("wrong"));
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_OK, c.login());
     }},
    {"CodesByNumber", "C_Login@1=164;C_Login@2=0xA4;C_Login@3=0XA0", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // 164 and 0xA4 are the same value, CKR_PIN_LOCKED, and 0XA0 is CKR_PIN_INCORRECT with an
         // upper-case prefix. The right PIN is used throughout, so these codes can only come from
         // the plan.
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login());
         EXPECT_CKR(CKR_OK, c.login());
     }},
    {"AfterKeepsEveryEffectAndOutput", "C_Sign@1=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         ASSERT_CKR(CKR_OK, c.sign_init());
         std::string lost, kept;
         // With after: the call runs first and only its code is replaced, so the signature is in
         // lost although the code reports an error.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.sign(lost));
         EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.sign(kept)) << "the lost call ended the operation";
         ASSERT_CKR(CKR_OK, c.sign_init());
         // This is the third C_Sign, past the @1 rule. It signs the same bytes with the same key,
         // which is what makes its output comparable with the lost one.
         EXPECT_CKR(CKR_OK, c.sign(kept));
         EXPECT_FALSE(kept.empty());
         EXPECT_EQ(kept, lost) << "the lost answer's signature was written";
     }},
    {"AfterKeepsTheNewSession", "C_OpenSession=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_DEVICE_ERROR, c.open());
         // The handle was written and the session is open, whatever the code says; a caller who
         // trusts the code alone would leave it open.
         EXPECT_EQ(101u, c.session);
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state());
     }},
    {"AfterReplacesAFailureToo", "C_Login=after:CKR_OK", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // The call fails on the wrong PIN, and the plan then turns that failure into CKR_OK. The
         // state tells what really happened.
         EXPECT_CKR(CKR_OK, c.login("wrong"));
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state()) << "the wrong PIN still logged nobody in";
     }},
    {"DelayThenRunsAsUsual", "C_GetInfo@2=delay:60", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         auto start = std::chrono::steady_clock::now();
         // Zeroed first, so the major version 2 below must have been written by the delayed call.
         CK_INFO info = {};
         EXPECT_CKR(CKR_OK, c.info(&info));
         // Only a lower bound is checked, so a slow machine cannot make the row fail.
         EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
         EXPECT_EQ(2, info.cryptokiVersion.major);
     }},
    {"InternalStepsAreNotCalls",
     "C_EncryptUpdate=CKR_DEVICE_ERROR;C_EncryptFinal=CKR_DEVICE_ERROR;C_Encrypt@2=CKR_CANCEL", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         // If the module's own update and final steps were matched against the plan, the first two
         // rules would turn this into CKR_DEVICE_ERROR.
         EXPECT_CKR(CKR_OK, c.encrypt(out)) << "its update and final steps are not entry calls";
         EXPECT_EQ("ABC", out);
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         EXPECT_CKR(CKR_CANCEL, c.encrypt(out)) << "the second C_Encrypt is call 2";
     }},
    {"InitializeFailsAndInitialisesNothing", "C_Initialize@1=CKR_CANT_LOCK", false,
     [](Calls &c) {
         EXPECT_CKR(CKR_CANT_LOCK, c.m->C_Initialize(nullptr));
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.open());
         // Call 2 is past the rule. It succeeds only because call 1 set nothing up; an initialised
         // module answers CKR_CRYPTOKI_ALREADY_INITIALIZED.
         EXPECT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         EXPECT_CKR(CKR_OK, c.open());
     }},
    {"FinalizeAfterStillFinalises", "C_Finalize=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         // The error replaces the code of a C_Finalize that did run, which the next two calls
         // confirm.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_Finalize(nullptr));
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.open());
         EXPECT_CKR(CKR_OK, c.m->C_Initialize(nullptr)) << "no second initialisation";
     }},
    {"RulesForOtherFunctionsChangeNothing", "C_WaitForSlotEvent@1000=CKR_OK", true,
     [](Calls &c) {
         // The plan is accepted and installed, but its only rule names a function the body never
         // calls, so open and login behave as without a plan.
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_OK, c.login());
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state());
     }},
    {"SessionSelectorPicksTheNthOpened", "C_GetSessionInfo[session=2]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second, third;
         ASSERT_CKR(CKR_OK, c.open(&first));
         ASSERT_CKR(CKR_OK, c.open(&second));
         ASSERT_CKR(CKR_OK, c.open(&third));
         // The selector goes by order of opening, not by handle value: only the session opened
         // second matches.
         EXPECT_CKR(CKR_OK, c.session_info(first));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(second));
         EXPECT_CKR(CKR_OK, c.session_info(third));
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(second));
         CK_SESSION_HANDLE fourth;
         ASSERT_CKR(CKR_OK, c.open(&fourth));
         // Sessions one and three are still open here and this one is number 4. Had the closed
         // session's number been reused, it would be 2 and the rule would hit it.
         EXPECT_CKR(CKR_OK, c.session_info(fourth)) << "a closed session's number is not given again";
         // The closed handle leads to no session, so the rule is passed over and the call runs and
         // gives its own code.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(second)) << "no session: no match";
     }},
    {"SessionsCountFromOneAfterInitialize", "C_GetSessionInfo[session=1]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second;
         ASSERT_CKR(CKR_OK, c.open(&first));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(first));
         // Finalize and initialize start the session numbers over but not the handles, so the two
         // must be told apart after this point.
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         ASSERT_CKR(CKR_OK, c.open(&second));
         EXPECT_NE(first, second) << "handles go on";
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(second)) << "but the session is the first again";
     }},
    {"SelectorsCountTheirMatchingCallsOnly", "C_GetSessionInfo[session=2]@2=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second;
         ASSERT_CKR(CKR_OK, c.open(&first));
         ASSERT_CKR(CKR_OK, c.open(&second));
         // First matching call. The two calls on the other session that follow do not advance the
         // count, so the next call on second is match 2 and fails, and the one after it is match 3
         // and passes.
         EXPECT_CKR(CKR_OK, c.session_info(second));
         EXPECT_CKR(CKR_OK, c.session_info(first));
         EXPECT_CKR(CKR_OK, c.session_info(first));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(second));
         EXPECT_CKR(CKR_OK, c.session_info(second));
     }},
    {"HandleSelector", "C_GetSessionInfo[handle=102]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second;
         ASSERT_CKR(CKR_OK, c.open(&first));
         ASSERT_CKR(CKR_OK, c.open(&second));
         // Ties the 102 in the plan to the second session, so a change in how handles start shows
         // here and not as a puzzling selector failure.
         ASSERT_EQ(102u, second);
         EXPECT_CKR(CKR_OK, c.session_info(first));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(second));
     }},
    {"SlotSelectorTakesTheSlotNamedOrTheSessions",
     "C_GetTokenInfo|C_GetSessionInfo[slot=52]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         // C_GetTokenInfo names the slot itself, while C_GetSessionInfo names only a session, so
         // there the slot is the one the session was opened on.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.token_info(TOKEN_SLOT));
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.token_info(EMPTY_SLOT));
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.session_info(c.session));
     }},
    {"ObjectSelectorTakesTheObjectNamed", "C_GetObjectSize[object=5]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // The other key is object 4, so the rule for object 5 does not match and the call runs.
         EXPECT_CKR(CKR_OK, c.object_size(PUBLIC_CAPITALIZE));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.object_size(PRIVATE_PREFIX));
     }},
    {"KeySelectorTakesTheKeyOfTheRunningOperation", "C_Encrypt|C_Sign[key=5]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         // C_Encrypt and C_Sign take no key argument. The selector sees the key that the init call
         // gave to the session's running operation.
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         EXPECT_CKR(CKR_OK, c.encrypt(out)) << "key 4";
         ASSERT_CKR(CKR_OK, c.sign_init());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.sign(out)) << "key 5, named by C_SignInit";
     }},
    {"MechanismSelectorTakesTheInitsOrTheRunningOperations",
     "C_SignInit[mechanism=CKM_MOCK_PREFIX]@2=CKR_MECHANISM_INVALID;C_Encrypt[mechanism=0x80000001]=CKR_"
     "CANCEL",
     true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         ASSERT_CKR(CKR_OK, c.sign_init());
         // Match 2 of the first rule. The helper returns the init's code without its login step.
         // C_SignInit carries the mechanism as an argument; C_Encrypt below does not, so there it
         // comes from the running operation.
         EXPECT_CKR(CKR_MECHANISM_INVALID, c.sign_init());
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         EXPECT_CKR(CKR_CANCEL, c.encrypt(out));
     }},
    {"ThreadSelector", "C_GetInfo[thread=2]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_RV other = CKR_OK;
         // Joining before other is read keeps the access free of a race and puts the two C_GetInfo
         // calls in a fixed order. The test's thread is number 1 because it called C_Initialize
         // before the body, so this one is number 2.
         std::thread([&] { other = c.info(); }).join();
         EXPECT_CKR(CKR_DEVICE_ERROR, other);
         EXPECT_CKR(CKR_OK, c.info()) << "the test's own thread called first";
     }},
    {"SelectorsCombine", "C_Sign[session=2,key=5]=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second;
         ASSERT_CKR(CKR_OK, c.open(&first));
         ASSERT_CKR(CKR_OK, c.open(&second));
         std::string one, two;
         // The handles were opened into locals, so session has to be pointed at each in turn.
         c.session = first;
         ASSERT_CKR(CKR_OK, c.login());
         ASSERT_CKR(CKR_OK, c.sign_init());
         // The key matches but the session is number 1. All selectors in the brackets must hold,
         // so the rule waits for the same key in session 2.
         EXPECT_CKR(CKR_OK, c.sign(one));
         c.session = second;
         ASSERT_CKR(CKR_OK, c.sign_init());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.sign(two));
     }},
    {"StarNumbersEveryCallFromInitialize", "*@5+=CKR_DEVICE_REMOVED", true,
     [](Calls &c) {
         // Counting starts at 2 because the C_Initialize before the body was call 1. Calls 2 to 4
         // pass, and the slot query after the loop is call 5, where the rule begins.
         for (int call = 2; call <= 4; call++) {
             EXPECT_CKR(CKR_OK, c.info()) << "call " << call;
         }
         CK_SLOT_INFO slot;
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.info());
         CK_FUNCTION_LIST *list = nullptr;
         EXPECT_CKR(CKR_OK, c.m->C_GetFunctionList(&list)) << "not a call of \"*\"";
     }},
    {"ListNumbersItsFunctionsTogether", "C_GetInfo|C_GetSlotInfo@3=CKR_CANCEL", true,
     [](Calls &c) {
         CK_SLOT_INFO slot;
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_OK, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
         // The third call of the two functions together, though only the second C_GetSlotInfo. The
         // C_GetInfo after it is the fourth and passes.
         EXPECT_CKR(CKR_CANCEL, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
         EXPECT_CKR(CKR_OK, c.info());
     }},
    {"TimeWindowsFarAwayNeverAndAlwaysMatch",
     "C_GetInfo[after=604800000ms]=CKR_DEVICE_ERROR;C_GetSlotInfo[until=604800000ms]=CKR_CANCEL", true,
     [](Calls &c) {
         CK_SLOT_INFO slot;
         // 604800000 ms is seven days, so within a test run the after window has not opened and
         // the until window has not closed.
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_CANCEL, c.m->C_GetSlotInfo(TOKEN_SLOT, &slot));
     }},
    {"AfterMatchesOnceTheTimeHasPassed", "C_GetInfo[after=2ms]=CKR_DEVICE_REMOVED", true,
     [](Calls &c) {
         let_pass(2);
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.info());
     }},
    {"IdleDropsTheSessionLeftAlone",
     "C_GetSessionInfo[idle=604800000ms]=CKR_DEVICE_ERROR;C_GetSessionInfo[idle=2ms]=CKR_SESSION_HANDLE_"
     "INVALID",
     true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // The session must sit unused for the 2 ms of the second rule. The first rule asks for
         // seven days, does not match and lets the plan go on to the next.
         let_pass(2);
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(c.session));
     }},
    {"DelayThenCode", "C_GetInfo@2=delay:30,CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         auto start = std::chrono::steady_clock::now();
         CK_INFO info;
         memset(&info, 0x5A, sizeof info);
         // The wait comes first, then the code in place of the call, so both the elapsed time and
         // the untouched fill pattern are checked.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info(&info));
         EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
         EXPECT_EQ(0x5A, info.cryptokiVersion.major) << "the call did not run";
     }},
    {"DelayThenAfter", "C_OpenSession=delay:1,after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_DEVICE_ERROR, c.open());
         EXPECT_CKR(CKR_OK, c.session_info(c.session)) << "the call ran";
     }},
    {"CloseSessionClosesItBeforeTheCall", "C_GetSessionInfo[session=1]=close-session", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first, second;
         ASSERT_CKR(CKR_OK, c.open(&first));
         ASSERT_CKR(CKR_OK, c.open(&second));
         // The action closes the session and the call then runs on a handle that is already gone,
         // so the code is the module's own.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(first));
         EXPECT_CKR(CKR_OK, c.session_info(second));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.m->C_CloseSession(first)) << "gone for good";
     }},
    {"CloseSessionThenCode", "C_Login=close-session,CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.login());
         // A plain code would have left the session open. Here the login did not run, but the
         // close before it took effect.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(c.session));
     }},
    {"CloseSessionWithoutASessionChangesNothing", "C_GetInfo=close-session", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         // C_GetInfo names no session, so there is nothing for the action to close, and it must
         // not pick the open one.
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_OK, c.session_info(c.session));
     }},
    {"FinalizeForgetsEverythingUntilTheNextInitialize", "C_GetSessionInfo@1=finalize", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.session_info(c.session));
         CK_SESSION_HANDLE again;
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.open(&again));
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         ASSERT_CKR(CKR_OK, c.open(&again));
         // This is C_GetSessionInfo call 2. Had the count restarted at C_Initialize, it would be
         // call 1 and the module would be finalised again.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(c.session));
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, [&] {
             CK_SESSION_INFO info{};
             c.m->C_GetSessionInfo(again, &info);
             return info.state;
         }()) << "nobody logged in; the numbering went on, so call 3 is not finalised";
     }},
    {"FinalizeThenCode", "C_Sign=finalize,CKR_DEVICE_REMOVED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         ASSERT_CKR(CKR_OK, c.sign_init());
         std::string out;
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.sign(out));
         // Checks two things at once. C_GetInfo must still answer CKR_OK after the finalize, and
         // only then is open tried, which must be refused. If C_GetInfo failed, the fallback
         // CKR_OK would not match the expected code and the row would fail.
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.info() == CKR_OK ? c.open() : CKR_OK);
     }},
    {"RemoveThenCode", "C_GetSessionInfo@1=remove,CKR_DEVICE_REMOVED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_DEVICE_REMOVED, c.session_info(c.session));
         // Call 2 is past the rule, so this code comes from the module: removing the token took
         // its sessions along.
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, c.session_info(c.session)) << "the token went out";
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, c.token_info(TOKEN_SLOT));
     }},
};

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

// A delayed call waits without the module lock: another thread's calls that take it exclusively, as
// a writer does, complete meanwhile. A delay held inside the lock, even shared, would stop every write
// begun during it until the delay ends.
TEST(FaultDelay, OtherThreadsGoOnMeanwhile) {
    using Clock = std::chrono::steady_clock;
    // The plan must be in the environment before the module is fetched and initialised; the last
    // argument replaces a plan that is already set.
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo=delay:400", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Enough reads first that readers count themselves in their slots and pass a shared hold.
    for (int i = 0; i < 10000; i++) {
        CK_SLOT_INFO slot;
        ASSERT_CKR(CKR_OK, m->C_GetSlotInfo(TOKEN_SLOT, &slot));
    }
    // Holds the main thread back until the other one runs and is about to make its delayed call,
    // so begin is close to the start of the delay.
    std::latch started(1);
    std::atomic<bool> delayed_done{false};
    std::thread delayed([&] {
        started.count_down();
        CK_INFO info;
        EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
        delayed_done = true;
    });
    started.wait();
    const Clock::time_point begin = Clock::now();
    // Writes begun well inside the delay that end quickly while it still runs.
    int quick_writes = 0;
    while (!delayed_done.load()) {
        const Clock::time_point write_begin = Clock::now();
        CK_SESSION_HANDLE session = 0;
        // Opening and closing a session both change the module's state, so each round needs the
        // exclusive lock twice. The close also keeps sessions from piling up.
        ASSERT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_CKR(CKR_OK, m->C_CloseSession(session));
        const Clock::time_point write_end = Clock::now();
        // A round counts if it began 100 to 300 ms after begin, took under 50 ms and ended before
        // the delayed call did. The margins keep it inside the 400 ms delay: one begun at 300 ms
        // ends by 350. A round that started at 120 ms and had to wait for the delay's end would
        // take about 280 ms and not count.
        if (!delayed_done.load() && write_begin - begin >= std::chrono::milliseconds(100) &&
            write_begin - begin <= std::chrono::milliseconds(300) &&
            write_end - write_begin < std::chrono::milliseconds(50))
            ++quick_writes;
    }
    delayed.join();
    // One quick round is enough, so single rounds slowed down by a busy machine do not fail the
    // test.
    EXPECT_GT(quick_writes, 0) << "the writes waited for the delayed call";
    m->C_Finalize(nullptr);
}

} // namespace

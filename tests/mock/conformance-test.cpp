// SPDX-License-Identifier: MIT
// Conformance mode through the function table: each row is one rule, run in a fresh process with
// VANTOR_MOCK_CONFORMANCE=1 and again without it. A row states both answers side by side (the rule's
// with the mode on, the token's usual one with it off) and checks the state the call left behind.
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
#include <tuple>

namespace {

// Runs a table of named rules against the module, each rule a function over a Calls helper that
// carries the function table and the mode. The fixture sets the environment first, then fetches
// the table and, unless the row does so itself, initialises the module; the order matters because
// the module reads its environment at the first call into it. A body picks the expected answer by
// mode and then probes sessions, objects or operations to see what the call left behind. The tests
// at the end need no row: they try values of the mode variable itself.
constexpr CK_FLAGS RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
// The flags the token reports in both modes. Rows compare the whole flag word, so what the mode
// adds, CKF_RNG and the PIN counter flags, has to be spelled out beside these.
constexpr CK_FLAGS TOKEN_FLAGS =
    CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_CLOCK_ON_TOKEN | CKF_TOKEN_INITIALIZED;

// What a row's body works with: the table, the mode, and the calls its rules are made of.
struct Calls {
    // The fixture fills this in. It is null until then and stays null if the table cannot be
    // fetched, which TearDown checks before using it.
    CK_FUNCTION_LIST *m;
    bool on;

    // The answer the row expects in the mode it runs in.
    CK_RV pick(CK_RV with_mode, CK_RV without_mode) const { return on ? with_mode : without_mode; }

    CK_SESSION_HANDLE open(CK_FLAGS flags = CKF_SERIAL_SESSION) { return open_session(m, flags); }
    // Both the user and the security officer log in with the initial PIN unless a row passes
    // another. The cast is there because C_Login takes a non-const pointer, and the length leaves
    // out the terminating zero.
    CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user = CKU_USER, const char *pin = MOCK_INITIAL_PIN) {
        return m->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin)),
                          strlen(pin));
    }
    CK_STATE state(CK_SESSION_HANDLE session) {
        // Zeroed, so a failed call yields state 0, the same value as CKS_RO_PUBLIC_SESSION; the
        // failed expectation below is then what tells the two apart.
        CK_SESSION_INFO info{};
        EXPECT_CKR(CKR_OK, m->C_GetSessionInfo(session, &info));
        return info.state;
    }
    CK_FLAGS token_flags() {
        CK_TOKEN_INFO info{};
        EXPECT_CKR(CKR_OK, m->C_GetTokenInfo(52, &info));
        return info.flags;
    }
    CK_RV encrypt_init(CK_SESSION_HANDLE session) {
        CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        return m->C_EncryptInit(session, &mech, PUBLIC_CAPITALIZE);
    }
    // This starts without a login in either mode, although the key is the private one: rows call
    // it on sessions where nobody has logged in.
    CK_RV decrypt_init(CK_SESSION_HANDLE session) {
        CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        return m->C_DecryptInit(session, &mech, PRIVATE_CAPITALIZE);
    }
    // One byte through the encryption (or decryption): whether it is still active.
    CK_RV encrypt_probe(CK_SESSION_HANDLE session) {
        // A probe is not free of effects. It feeds one byte to the operation when it succeeds, and
        // when it fails with the mode on it can end the operation it belongs to.
        CK_BYTE in = 'a', out = 0;
        CK_ULONG len = 1;
        return m->C_EncryptUpdate(session, &in, 1, &out, &len);
    }
    CK_RV decrypt_probe(CK_SESSION_HANDLE session) {
        CK_BYTE in = 'A', out = 0;
        CK_ULONG len = 1;
        return m->C_DecryptUpdate(session, &in, 1, &out, &len);
    }
    CK_RV digest_init(CK_SESSION_HANDLE session) {
        CK_MECHANISM mech = {CKM_MOCK_COUNT, nullptr, 0};
        return m->C_DigestInit(session, &mech);
    }
    // The digest text, or the failure code in its place.
    std::string digest_final(CK_SESSION_HANDLE session) {
        CK_BYTE out[32];
        CK_ULONG len = sizeof out;
        CK_RV rv = m->C_DigestFinal(session, out, &len);
        return rv == CKR_OK ? text(out, len) : ckr_name(rv);
    }
    CK_RV verify_init(CK_SESSION_HANDLE session) {
        CK_MECHANISM mech = {CKM_MOCK_PREFIX, nullptr, 0};
        return m->C_VerifyInit(session, &mech, PUBLIC_PREFIX);
    }
    // An empty template matches any object the session may see, so the search itself has nothing
    // to refuse.
    CK_RV find_init(CK_SESSION_HANDLE session) { return m->C_FindObjectsInit(session, nullptr, 0); }
    // Just the return code matters: a search that is still open answers CKR_OK even when no
    // handles are left, and one that has ended does not.
    CK_RV find_probe(CK_SESSION_HANDLE session) {
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        return m->C_FindObjects(session, found, 8, &count);
    }
    // The new handle goes to the caller's variable if one is given, otherwise to a local that is
    // dropped. Rows that check a refusal set their variable to 0 first, so that a handle written
    // by mistake shows.
    CK_RV create_data(CK_SESSION_HANDLE session, CK_BBOOL token, CK_OBJECT_HANDLE *made = nullptr) {
        CK_OBJECT_CLASS klass = CKO_DATA;
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &klass, sizeof klass}, {CKA_TOKEN, &token, sizeof token}};
        CK_OBJECT_HANDLE local = 0;
        return m->C_CreateObject(session, attrs, 2, made != nullptr ? made : &local);
    }
    CK_RV set_label(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
        CK_ATTRIBUTE attr = text_attr(CKA_LABEL, "changed");
        return m->C_SetAttributeValue(session, object, &attr, 1);
    }
    // Sets the user's PIN through C_InitPIN, which takes no old PIN. With the mode on this needs
    // the security officer logged in; without it, a session with no login can do it.
    CK_RV new_pin(CK_SESSION_HANDLE session) {
        return m->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN)),
                            strlen(MOCK_NEW_PIN));
    }
};

// One rule with its set-up. The name becomes part of a test name, so it has to be unique in the
// table and made of letters, digits and underscores.
struct Row {
    const char *name;
    // Runs on an initialised module unless the row is about initialisation itself.
    bool initialize;
    // Takes the helper by reference and asserts inside; it returns nothing, which the ASSERT
    // macros need.
    std::function<void(Calls &)> body;
    // A fault plan installed from VANTOR_MOCK_FAULTS for the row, or none.
    const char *plan = nullptr;
};
using vantor_test::PrintTo;

// The parameter pairs a row with the mode, so a row's two runs differ in nothing but the
// environment and the flag in calls.
class Conformance : public testing::TestWithParam<std::tuple<Row, bool>> {
  protected:
    void SetUp() override {
        const bool on = std::get<1>(GetParam());
        // The other branch clears the variable instead of leaving it alone, so a value inherited
        // from the shell cannot switch the mode on for a run that expects it off. The fault plan
        // below is handled the same way.
        if (on)
            setenv("VANTOR_MOCK_CONFORMANCE", "1", 1);
        else
            unsetenv("VANTOR_MOCK_CONFORMANCE");
        const char *plan = std::get<0>(GetParam()).plan;
        if (plan != nullptr)
            setenv("VANTOR_MOCK_FAULTS", plan, 1);
        else
            unsetenv("VANTOR_MOCK_FAULTS");
        // This is the first call into the module and the point where it reads its environment, so
        // both variables must be settled above it. Setting them later would have no effect on the
        // run.
        calls.m = module_functions();
        calls.on = on;
        ASSERT_NE(calls.m, nullptr);
        // Rows about initialisation get an untouched module. If the call fails here, the test body
        // is skipped but TearDown still runs.
        if (std::get<0>(GetParam()).initialize) {
            ASSERT_CKR(CKR_OK, calls.m->C_Initialize(nullptr));
        }
    }
    void TearDown() override {
        // The answer is ignored on purpose: a row may have finalised the module itself, or never
        // got it initialised, and then this call is refused.
        if (calls.m != nullptr)
            calls.m->C_Finalize(nullptr);
    }

    Calls calls{nullptr, false};
};

TEST_P(Conformance, Rule) {
    std::get<0>(GetParam()).body(calls);
}

// Calls an entry point with every argument zero or null.
template <typename... Args> CK_RV call_with_nothing(CK_RV (*function)(Args...)) {
    // The argument types are deduced from the function pointer, and Args{} gives zero for a number
    // and null for a pointer. One template therefore fits entries of different signatures.
    return function(Args{}...);
}

// Each row yields two tests, one per mode. The bodies capture nothing and share no state, so a row
// must open its own sessions and log in by itself. Handles in the expectations, such as 102, count
// on the calls made before them in the same row; adding a session or an object earlier shifts
// them.
const Row rows[] = {
    // Initialisation.
    {"InitializeReservedPointer", false,
     [](Calls &c) {
         CK_C_INITIALIZE_ARGS args{};
         // With this flag set, the reserved pointer is the only thing left to object to; without
         // it the lenient run would answer CKR_CANT_LOCK instead.
         args.flags = CKF_OS_LOCKING_OK;
         // Any non-null pointer will do, and the structure's own address is at hand.
         args.pReserved = &args;
         StderrCapture capture;
         EXPECT_CKR(c.pick(CKR_ARGUMENTS_BAD, CKR_OK), c.m->C_Initialize(&args));
         EXPECT_EQ(c.on ? "vantor: C_Initialize: pReserved must be NULL\n" : "", capture.text());
         // Refused, the module stays uninitialised; accepted, it is initialised.
         StderrCapture quiet;
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), c.m->C_Finalize(nullptr));
     }},
    {"InitializeWithoutLockingFlag", false,
     [](Calls &c) {
         // No flag and no callbacks: by the standard the caller then promises not to use the
         // module from several threads. The mode accepts that, while the lenient answer insists on
         // OS locking.
         CK_C_INITIALIZE_ARGS args{};
         StderrCapture capture;
         EXPECT_CKR(c.pick(CKR_OK, CKR_CANT_LOCK), c.m->C_Initialize(&args));
         EXPECT_EQ(c.on ? "" : "can't do without os locking\n", capture.text());
         CK_SESSION_HANDLE session = 0;
         // Opening a session shows whether the call really initialised the module, beyond the code
         // it returned.
         EXPECT_CKR(c.pick(CKR_OK, CKR_CRYPTOKI_NOT_INITIALIZED),
                    c.m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
     }},
    {"CallbacksWithoutLockingFlagStillCannotLock", false,
     [](Calls &c) {
         CK_C_INITIALIZE_ARGS args{};
         // All four callbacks without the flag mean that the module would have to lock through
         // them. Neither mode can do that, so the expected code and message are the same in both.
         args.CreateMutex = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
         args.DestroyMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
         args.LockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
         args.UnlockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
         StderrCapture capture;
         EXPECT_CKR(CKR_CANT_LOCK, c.m->C_Initialize(&args));
         EXPECT_EQ("can't do without os locking\n", capture.text());
     }},
    {"EveryEntryBeforeInitialisation", false,
     [](Calls &c) {
         CK_INFO info;
         CK_ULONG count = 0;
         CK_SLOT_INFO slot;
         CK_TOKEN_INFO token;
         CK_MECHANISM_INFO mech;
         CK_SLOT_ID event = 0;
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), c.m->C_GetInfo(&info));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK),
                    c.m->C_GetSlotList(CK_FALSE, nullptr, &count));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), c.m->C_GetSlotInfo(52, &slot));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), c.m->C_GetTokenInfo(52, &token));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK),
                    c.m->C_GetMechanismList(52, nullptr, &count));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK),
                    c.m->C_GetMechanismInfo(52, CKM_MOCK_CAPITALIZE, &mech));
         // CKF_DONT_BLOCK keeps the lenient run from waiting; with nothing to report it answers
         // CKR_NO_EVENT, not CKR_OK like its neighbours.
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_NO_EVENT),
                    c.m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event, nullptr));
         if (!c.on)
             return;
         // With the mode on every entry but these two answers so before looking at its arguments:
         // nothing is read through the null pointers, and nothing is reported.
         StderrCapture capture;
// Expanded once per name in the entry list, so an entry added there is covered without a change
// here. Three names are left out: Initialize would start the module and spoil the calls after it,
// GetFunctionList works before initialisation, and Finalize reports a line and is checked on its
// own below.
#define CALL_WITH_NOTHING(name, params, args)                                                                \
    if (vantor_mock::Entry::name != vantor_mock::Entry::Initialize &&                                        \
        vantor_mock::Entry::name != vantor_mock::Entry::GetFunctionList &&                                   \
        vantor_mock::Entry::name != vantor_mock::Entry::Finalize) {                                          \
        EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, call_with_nothing(c.m->C_##name)) << #name;                 \
    }
         VANTOR_MOCK_ENTRIES(CALL_WITH_NOTHING)
#undef CALL_WITH_NOTHING
         EXPECT_EQ("", capture.text());
         // A new capture, since Finalize does report its failed check, whereas the calls above
         // must leave standard error empty.
         StderrCapture finalize;
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.m->C_Finalize(nullptr));
         EXPECT_EQ(check_line("pkcs11_initialized", "mock_C_Finalize"), finalize.text());
     }},
    {"EntriesAfterFinalisation", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         CK_INFO info;
         CK_ULONG count = 0;
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), c.m->C_GetInfo(&info));
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK),
                    c.m->C_GetSlotList(CK_TRUE, nullptr, &count));
         CK_SESSION_HANDLE session = 0;
         // Slot 134 is the empty one. The two codes show which check comes first: the mode looks
         // at the initialisation, the lenient run gets as far as finding no token in the slot.
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_TOKEN_NOT_PRESENT),
                    c.m->C_OpenSession(134, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
         // Initialised again, the module answers as usual.
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         EXPECT_CKR(CKR_OK, c.m->C_GetInfo(&info));
     }},

    // Lists that are too small.
    {"SlotListTooSmall", true,
     [](Calls &c) {
         // The 7s are markers: if they survive, the refused call wrote no slot numbers. There are
         // two slots and the count offers room for one.
         CK_SLOT_ID slots[2] = {7, 7};
         CK_ULONG count = 1;
         StderrCapture capture;
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_GetSlotList(CK_FALSE, slots, &count));
         // The mode raises the count to the 2 entries needed, so a caller can allocate and retry.
         // Otherwise the count stays at the 1 passed in and a line is printed instead.
         EXPECT_EQ(c.on ? 2u : 1u, count);
         EXPECT_EQ(c.on ? "" : "vantor: shouldn't be reached at mock_C_GetSlotList\n", capture.text());
         EXPECT_EQ(7u, slots[0]) << "nothing written";
     }},
    {"MechanismListTooSmall", true,
     [](Calls &c) {
         CK_MECHANISM_TYPE types[1] = {7};
         CK_ULONG count = 1;
         StderrCapture capture;
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_GetMechanismList(52, types, &count));
         // Six mechanisms are listed with the mode on, so 6 is the size a retry needs; without the
         // mode the caller's 1 comes back unchanged.
         EXPECT_EQ(c.on ? 6u : 1u, count);
         EXPECT_EQ(c.on ? "" : "vantor: shouldn't be reached at mock_C_GetMechanismList\n", capture.text());
         EXPECT_EQ(7u, types[0]);
     }},
    {"OperationStateTooSmall", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         CK_BYTE state[8] = {};
         // One byte short of the 8 that the state takes. The buffer really has 8, so the refusal
         // rests on the length passed and not on the array.
         CK_ULONG len = 7;
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_GetOperationState(session, state, &len));
         EXPECT_EQ(c.on ? 8u : 7u, len);
     }},

    // Sessions and login.
    {"ClosingTheLastSessionLogsOut", true,
     [](Calls &c) {
         CK_SESSION_HANDLE first = c.open();
         CK_SESSION_HANDLE second = c.open();
         ASSERT_CKR(CKR_OK, c.login(first));
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(first));
         // The login belongs to the token and not to the session it was made through: the second
         // session shows it although the first has been closed.
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state(second)) << "one session is still open";
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(second));
         CK_SESSION_HANDLE third = c.open();
         // The state of a fresh session tells whether the login outlived the last close. The login
         // attempt after it confirms this from the other side, by succeeding or by finding a user
         // already there.
         EXPECT_EQ(c.on ? CKS_RO_PUBLIC_SESSION : CKS_RO_USER_FUNCTIONS, c.state(third));
         EXPECT_CKR(c.pick(CKR_OK, CKR_USER_ALREADY_LOGGED_IN), c.login(third));
     }},
    {"ClosingAllSessionsLogsOut", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         ASSERT_CKR(CKR_OK, c.login(session, CKU_SO));
         ASSERT_CKR(CKR_OK, c.m->C_CloseAllSessions(52));
         CK_SESSION_HANDLE next = c.open();
         // The login was the security officer's, yet without the mode the new session reports the
         // user's state: there the two roles are not told apart.
         EXPECT_EQ(c.on ? CKS_RO_PUBLIC_SESSION : CKS_RO_USER_FUNCTIONS, c.state(next));
         EXPECT_CKR(c.pick(CKR_USER_NOT_LOGGED_IN, CKR_OK), c.m->C_Logout(next));
     }},
    {"SoLoginBesideReadOnlySession", true,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open();
         CK_SESSION_HANDLE rw = c.open(RW);
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY_EXISTS, CKR_OK), c.login(rw, CKU_SO));
         // The read-only session serves as a witness. It stays public when the login was refused,
         // and shows user functions when the lenient run let the officer in beside it.
         EXPECT_EQ(c.on ? CKS_RO_PUBLIC_SESSION : CKS_RO_USER_FUNCTIONS, c.state(ro));
         // Without the read-only session the security officer gets in.
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(ro));
         // In the lenient run the first login still holds, because closing one session did not end
         // it, so a second one is turned away.
         EXPECT_CKR(c.pick(CKR_OK, CKR_USER_ALREADY_LOGGED_IN), c.login(rw, CKU_SO));
         EXPECT_EQ(c.on ? CKS_RW_SO_FUNCTIONS : CKS_RW_USER_FUNCTIONS, c.state(rw));
     }},
    {"ReadOnlySessionBesideSo", true,
     [](Calls &c) {
         CK_SESSION_HANDLE rw = c.open(RW);
         ASSERT_CKR(CKR_OK, c.login(rw, CKU_SO));
         CK_SESSION_HANDLE ro = 0;
         EXPECT_CKR(c.pick(CKR_SESSION_READ_WRITE_SO_EXISTS, CKR_OK),
                    c.m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &ro));
         // The first handle went to the read-write session, and the next in sequence is 102. With
         // the mode on the variable keeps the 0 it started with.
         EXPECT_EQ(c.on ? 0u : 102u, ro) << "no handle written when refused";
         // The security officer sees no private object: that is the user's.
         EXPECT_CKR(c.pick(CKR_USER_NOT_LOGGED_IN, CKR_OK), c.set_label(rw, PRIVATE_CAPITALIZE));
         // A second read-write session is allowed beside the officer and takes on the officer's
         // state at once, without a login of its own.
         CK_SESSION_HANDLE another = c.open(RW);
         EXPECT_EQ(c.on ? CKS_RW_SO_FUNCTIONS : CKS_RW_USER_FUNCTIONS, c.state(another));
     }},
    {"AnotherUserLoggedIn", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         ASSERT_CKR(CKR_OK, c.login(session, CKU_USER));
         // The mode separates two refusals: someone else is logged in, or the same user is.
         // Without it both give CKR_USER_ALREADY_LOGGED_IN. The logout below lets the row repeat
         // the check with the roles swapped.
         EXPECT_CKR(c.pick(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKR_USER_ALREADY_LOGGED_IN),
                    c.login(session, CKU_SO));
         EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, c.login(session, CKU_USER));
         ASSERT_CKR(CKR_OK, c.m->C_Logout(session));
         ASSERT_CKR(CKR_OK, c.login(session, CKU_SO));
         EXPECT_CKR(c.pick(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKR_USER_ALREADY_LOGGED_IN),
                    c.login(session, CKU_USER));
         EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, c.login(session, CKU_SO));
         ASSERT_CKR(CKR_OK, c.m->C_Logout(session));
         EXPECT_EQ(CKS_RW_PUBLIC_SESSION, c.state(session));
     }},

    // Writing.
    {"TokenObjectsInReadOnlySession", true,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open();
         CK_OBJECT_HANDLE made = 0;
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK), c.create_data(ro, CK_TRUE, &made));
         // The session and the object draw on one sequence of handles: the session took the first,
         // so the object made by the lenient run gets 102.
         EXPECT_EQ(c.on ? 0u : 102u, made);
         EXPECT_CKR(CKR_OK, c.create_data(ro, CK_FALSE)) << "a session object may be made";
         CK_BBOOL yes = CK_TRUE;
         CK_ATTRIBUTE token = bool_attr(CKA_TOKEN, &yes);
         CK_OBJECT_HANDLE copy = 0;
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK),
                    c.m->C_CopyObject(ro, PUBLIC_CAPITALIZE, &token, 1, &copy));
         // The same source object with no template copies fine in both modes, so what the mode
         // refuses above is the CKA_TOKEN in the template and not the copying. This call also sets
         // the handle that the label change below needs.
         EXPECT_CKR(CKR_OK, c.m->C_CopyObject(ro, PUBLIC_CAPITALIZE, nullptr, 0, &copy)) << "a session copy";
         EXPECT_CKR(CKR_OK, c.set_label(ro, copy)) << "a session object may be changed";
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK), c.set_label(ro, DATA_OBJECT));
         // The mechanism takes its parameter with the terminating zero: eight letters and the zero
         // make the 9 bytes passed.
         CK_MECHANISM generate = {CKM_MOCK_GENERATE, const_cast<char *>("generate"), 9};
         CK_OBJECT_HANDLE key = 0;
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK),
                    c.m->C_GenerateKey(ro, &generate, &token, 1, &key));
         // This comes after the label change on purpose. In the lenient run it removes the data
         // object, and with the object gone the label could not be tried.
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK), c.m->C_DestroyObject(ro, DATA_OBJECT));
         // The data object is still there with its label exactly when the mode refused both.
         CK_SESSION_HANDLE rw = c.open(RW);
         EXPECT_CKR(c.pick(CKR_OK, CKR_OBJECT_HANDLE_INVALID), c.set_label(rw, DATA_OBJECT));
         // With the mode on, this destroys the object that survived the refusals, so the
         // read-write session is seen both changing and destroying it. Without the mode it was
         // already destroyed above.
         EXPECT_CKR(c.pick(CKR_OK, CKR_OBJECT_HANDLE_INVALID), c.m->C_DestroyObject(rw, DATA_OBJECT));
         EXPECT_CKR(CKR_OK, c.create_data(rw, CK_TRUE)) << "a read-write session may make token objects";
     }},
    {"InitPinNeedsTheSecurityOfficer", true,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open();
         // No one is logged in and the session is read-only, yet the lenient run changes the PIN.
         // The login that follows tries the initial PIN to find out which one holds.
         EXPECT_CKR(c.pick(CKR_USER_NOT_LOGGED_IN, CKR_OK), c.new_pin(ro));
         // The PIN is still the initial one exactly when the mode refused.
         EXPECT_CKR(c.pick(CKR_OK, CKR_PIN_INCORRECT), c.login(ro));
         // With the mode on, this logs the user out and removes the read-only session; either
         // would make the security officer's login below fail. In the lenient run no login
         // succeeded, so there is none to end.
         ASSERT_CKR(CKR_OK, c.m->C_CloseAllSessions(52));
         CK_SESSION_HANDLE rw = c.open(RW);
         // In the lenient run the officer needs the new PIN as well, which shows that C_InitPIN
         // changed a PIN both roles share. With the mode on the initial one still works.
         ASSERT_CKR(CKR_OK, c.login(rw, CKU_SO, c.on ? MOCK_INITIAL_PIN : MOCK_NEW_PIN));
         EXPECT_CKR(CKR_OK, c.new_pin(rw));
     }},
    {"SetPinNeedsReadWriteSession", true,
     [](Calls &c) {
         CK_SESSION_HANDLE ro = c.open();
         auto *old_pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_INITIAL_PIN));
         auto *new_pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN));
         EXPECT_CKR(c.pick(CKR_SESSION_READ_ONLY, CKR_OK),
                    c.m->C_SetPIN(ro, old_pin, strlen(MOCK_INITIAL_PIN), new_pin, strlen(MOCK_NEW_PIN)));
         CK_SESSION_HANDLE rw = c.open(RW);
         // The same call again on a read-write session. In the lenient run the first call already
         // replaced the PIN, so the old one is now wrong; with the mode on nothing had changed and
         // this call does the work.
         EXPECT_CKR(c.pick(CKR_OK, CKR_PIN_INCORRECT),
                    c.m->C_SetPIN(rw, old_pin, strlen(MOCK_INITIAL_PIN), new_pin, strlen(MOCK_NEW_PIN)));
         // Both modes end with the new PIN in force, having got there through different calls.
         EXPECT_CKR(CKR_OK, c.login(rw, CKU_USER, MOCK_NEW_PIN));
     }},
    {"InitTokenWithSessionsOpen", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         auto *pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN));
         CK_UTF8CHAR label[] = TEST_TOKEN_LABEL;
         EXPECT_CKR(c.pick(CKR_SESSION_EXISTS, CKR_OK),
                    c.m->C_InitToken(52, pin, strlen(MOCK_NEW_PIN), label));
         // The open session was the only obstacle. Once it is closed the same arguments are
         // accepted in both modes.
         ASSERT_CKR(CKR_OK, c.m->C_CloseSession(session));
         EXPECT_CKR(CKR_OK, c.m->C_InitToken(52, pin, strlen(MOCK_NEW_PIN), label));
     }},

    // Templates.
    {"CreateWithoutClass", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         CK_ATTRIBUTE label = text_attr(CKA_LABEL, "no class");
         CK_OBJECT_HANDLE made = 0;
         EXPECT_CKR(c.pick(CKR_TEMPLATE_INCOMPLETE, CKR_OK), c.m->C_CreateObject(session, &label, 1, &made));
         // A refused object consumes no handle: the next object gets the first one.
         EXPECT_CKR(CKR_OK, c.create_data(session, CK_FALSE, &made));
         // The session holds the first handle. With the mode on the refused object took none, so
         // this one gets 102; in the lenient run the object without a class took 102 and this one
         // follows with 103.
         EXPECT_EQ(c.on ? 102u : 103u, made);
     }},
    {"ValuesOfTheWrongLength", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         CK_OBJECT_CLASS klass = CKO_DATA;
         // One variable backs both overlong booleans below, passed with lengths 4 and 2 where a
         // CK_BBOOL takes 1. It is at least four bytes wide, so those lengths stay within it.
         CK_ULONG four = CK_TRUE;
         CK_BYTE short_class[4] = {};
         CK_OBJECT_HANDLE made = 0;
         CK_ATTRIBUTE wide_bool[] = {{CKA_CLASS, &klass, sizeof klass}, {CKA_TOKEN, &four, 4}};
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_VALUE_INVALID, CKR_OK),
                    c.m->C_CreateObject(session, wide_bool, 2, &made));
         // The opposite case: four bytes for a class, where a CK_ULONG takes eight on 64-bit
         // Linux.
         CK_ATTRIBUTE narrow_ulong[] = {{CKA_CLASS, short_class, sizeof short_class}};
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_VALUE_INVALID, CKR_OK),
                    c.m->C_CreateObject(session, narrow_ulong, 1, &made));
         CK_ATTRIBUTE wide_private = {CKA_PRIVATE, &four, 2};
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_VALUE_INVALID, CKR_OK),
                    c.m->C_SetAttributeValue(session, PUBLIC_CAPITALIZE, &wide_private, 1));
         CK_OBJECT_HANDLE copy = 0;
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_VALUE_INVALID, CKR_OK),
                    c.m->C_CopyObject(session, PUBLIC_CAPITALIZE, &wide_private, 1, &copy));
         // The public key is still public exactly when the mode refused the change.
         CK_ATTRIBUTE read = {CKA_PRIVATE, nullptr, 0};
         EXPECT_CKR(CKR_OK, c.m->C_GetAttributeValue(session, PUBLIC_CAPITALIZE, &read, 1));
         // The stored length gives the answer without reading the value: 1 is the original
         // boolean, 2 is the value that the lenient run accepted from wide_private.
         EXPECT_EQ(c.on ? 1u : 2u, read.ulValueLen);
     }},
    {"ChangingTheClass", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         CK_OBJECT_CLASS same = CKO_DATA, other = CKO_SECRET_KEY;
         CK_ATTRIBUTE keep = {CKA_CLASS, &same, sizeof same};
         CK_ATTRIBUTE change = {CKA_CLASS, &other, sizeof other};
         // Writing the value that is already there passes in both modes, so the rule concerns a
         // change of class and not the mere presence of CKA_CLASS in a template.
         EXPECT_CKR(CKR_OK, c.m->C_SetAttributeValue(session, DATA_OBJECT, &keep, 1)) << "no change";
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_READ_ONLY, CKR_OK),
                    c.m->C_SetAttributeValue(session, DATA_OBJECT, &change, 1));
         CK_OBJECT_HANDLE copy = 0;
         EXPECT_CKR(c.pick(CKR_ATTRIBUTE_READ_ONLY, CKR_OK),
                    c.m->C_CopyObject(session, DATA_OBJECT, &change, 1, &copy));
         CK_OBJECT_CLASS now = 0;
         CK_ATTRIBUTE read = {CKA_CLASS, &now, sizeof now};
         EXPECT_CKR(CKR_OK, c.m->C_GetAttributeValue(session, DATA_OBJECT, &read, 1));
         // The lenient run changed the object itself through C_SetAttributeValue; the copy is a
         // separate object and has no part in this result.
         EXPECT_EQ(c.on ? CKO_DATA : CKO_SECRET_KEY, now);
     }},

    // Operations.
    {"SecondEncryptInit", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         EXPECT_CKR(c.pick(CKR_OPERATION_ACTIVE, CKR_OK), c.encrypt_init(session));
         // Encryption and decryption exclude each other: the mode refuses the second, while the
         // lenient run lets it take the place of the first. The two probes below must therefore
         // give opposite answers in either mode.
         EXPECT_CKR(c.pick(CKR_OPERATION_ACTIVE, CKR_OK), c.decrypt_init(session));
         // The encryption runs on, or the decryption has replaced it.
         EXPECT_CKR(c.pick(CKR_OK, CKR_OPERATION_NOT_INITIALIZED), c.encrypt_probe(session));
         EXPECT_CKR(c.pick(CKR_OPERATION_NOT_INITIALIZED, CKR_OK), c.decrypt_probe(session));
     }},
    {"SecondDigestOrSignatureInit", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.digest_init(session));
         CK_BYTE data[] = {'a', 'b', 'c'};
         ASSERT_CKR(CKR_OK, c.m->C_DigestUpdate(session, data, 3));
         EXPECT_CKR(c.pick(CKR_OPERATION_ACTIVE, CKR_OK), c.digest_init(session));
         // With the mode on the refused second start leaves the count at the 3 bytes fed in. The
         // lenient run began a new digest, which has seen none and gives \"0\".
         EXPECT_EQ(c.on ? "3" : "0", c.digest_final(session));
         ASSERT_CKR(CKR_OK, c.verify_init(session));
         // A digest and a verification compete for the same place, just as two digests do. The
         // digest before was ended by digest_final, so the verification itself could start in both
         // modes.
         EXPECT_CKR(c.pick(CKR_OPERATION_ACTIVE, CKR_OK), c.digest_init(session));
         EXPECT_CKR(c.pick(CKR_OK, CKR_OPERATION_NOT_INITIALIZED), c.m->C_VerifyUpdate(session, data, 3));
     }},
    {"SecondSearchAndOperationsBesideIt", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.find_init(session));
         EXPECT_CKR(c.pick(CKR_OPERATION_ACTIVE, CKR_OK), c.find_init(session));
         // An encryption started during a search ends it only without the mode.
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         EXPECT_CKR(c.pick(CKR_OK, CKR_OPERATION_NOT_INITIALIZED), c.find_probe(session));
         // With the mode on this really closes the search, which the find_init below depends on:
         // with the search still open it would be refused as a second one.
         EXPECT_CKR(c.pick(CKR_OK, CKR_OPERATION_NOT_INITIALIZED), c.m->C_FindObjectsFinal(session));
         // And a search started during an encryption ends it only without the mode.
         ASSERT_CKR(CKR_OK, c.find_init(session));
         // The encryption started before this search. With the mode on it has lasted through one
         // search's end and another's start; in the lenient run the new search pushed it out.
         EXPECT_CKR(c.pick(CKR_OK, CKR_OPERATION_NOT_INITIALIZED), c.encrypt_probe(session));
     }},
    {"FailedUpdateOrFinalEndsItsOperation", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         CK_ULONG len = 8;
         CK_BYTE out[8];
         StderrCapture capture;
         // A null part fails the entry's own check even with length 0. The code and the line are
         // the same in both modes; just the fate of the operation differs, which the probe after
         // it shows.
         EXPECT_CKR(CKR_DATA_INVALID, c.m->C_EncryptUpdate(session, nullptr, 0, out, &len));
         EXPECT_EQ(check_line("part != NULL", "mock_C_EncryptUpdate"), capture.text());
         EXPECT_CKR(c.pick(CKR_OPERATION_NOT_INITIALIZED, CKR_OK), c.encrypt_probe(session));
         // A failed verification ends it too.
         ASSERT_CKR(CKR_OK, c.verify_init(session));
         CK_BYTE data[] = {'a'};
         CK_BYTE wrong[] = {'x'};
         // The one-byte signature is refused for its length, before its content matters. The
         // update that follows shows whether the verification is still there.
         EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE, c.m->C_Verify(session, data, 1, wrong, 1));
         EXPECT_CKR(c.pick(CKR_OPERATION_NOT_INITIALIZED, CKR_OK), c.m->C_VerifyUpdate(session, data, 1));
         // Another family's operation is not the failed call's: it runs on.
         ASSERT_CKR(CKR_OK, c.decrypt_init(session));
         // The encryption call fails because a decryption is active, not an encryption. If a
         // failure ended whatever ran on the session, the decryption probe next would fail with
         // the mode on.
         EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.encrypt_probe(session));
         EXPECT_CKR(CKR_OK, c.decrypt_probe(session));
     }},
    {"InjectedFailureEndsTheOperation", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         // Each fault in the plan below fires on the first call of its entry, so the second call
         // to that entry answers for itself. An extra call placed earlier in this row would use
         // the fault up and shift the results.
         EXPECT_CKR(CKR_DEVICE_ERROR, c.encrypt_probe(session)) << "the plan's code, nothing done";
         EXPECT_CKR(c.pick(CKR_OPERATION_NOT_INITIALIZED, CKR_OK), c.encrypt_probe(session));
         // after: the call ran, then its answer was lost; the operation ends all the same.
         ASSERT_CKR(CKR_OK, c.digest_init(session));
         CK_BYTE data[] = {'a', 'b', 'c'};
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_DigestUpdate(session, data, 3));
         // The lenient \"3\" proves that the update had counted its bytes before the error
         // replaced its answer. With the mode on the digest is gone, and digest_final returns the
         // code's name instead.
         EXPECT_EQ(c.on ? "CKR_OPERATION_NOT_INITIALIZED" : "3", c.digest_final(session));
         // An injected CKR_BUFFER_TOO_SMALL keeps the operation for the retry.
         ASSERT_CKR(CKR_OK, c.decrypt_init(session));
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.decrypt_probe(session));
         // The retry must succeed in both modes, as a caller who enlarges the buffer expects. This
         // is the one injected code in the row that does not end the operation.
         EXPECT_CKR(CKR_OK, c.decrypt_probe(session));
         // An injected CKR_USER_NOT_LOGGED_IN ends it too while no context-specific login is pending.
         ASSERT_CKR(CKR_OK, c.verify_init(session));
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_VerifyUpdate(session, data, 3));
         EXPECT_CKR(c.pick(CKR_OPERATION_NOT_INITIALIZED, CKR_OK), c.m->C_VerifyUpdate(session, data, 3));
     },
     "C_EncryptUpdate@1=CKR_DEVICE_ERROR;C_DigestUpdate@1=after:CKR_DEVICE_ERROR;"
     "C_DecryptUpdate@1=CKR_BUFFER_TOO_SMALL;C_VerifyUpdate@1=CKR_USER_NOT_LOGGED_IN"},
    {"TooSmallOrWaitingForLoginKeepsTheOperation", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         // Logged in as the user for the sake of the private signing key used further down; the
         // encryption with the public key does not need it.
         ASSERT_CKR(CKR_OK, c.login(session));
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         CK_BYTE data[] = {'a', 'b', 'c'};
         CK_BYTE out[8];
         CK_ULONG len = 2;
         // Three bytes in and room for two: refused, but the encryption stays active, so the same
         // call with 8 bytes of room succeeds without a new C_EncryptInit.
         EXPECT_CKR(CKR_BUFFER_TOO_SMALL, c.m->C_Encrypt(session, data, 3, out, &len));
         len = sizeof out;
         EXPECT_CKR(CKR_OK, c.m->C_Encrypt(session, data, 3, out, &len));
         EXPECT_EQ("ABC", text(out, len));
         CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
         ASSERT_CKR(CKR_OK, c.m->C_SignInit(session, &prefix, PRIVATE_PREFIX));
         len = sizeof out;
         // The user's login is not enough for this key, which wants a context-specific one per
         // signature. The signature takes 21 bytes and only 8 are offered, yet the answer is about
         // the login, so that is checked before the size.
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_Sign(session, data, 3, out, &len));
         ASSERT_CKR(CKR_OK, c.login(session, CKU_CONTEXT_SPECIFIC));
         CK_BYTE signature[64];
         len = sizeof signature;
         // The signature started before the context-specific login completes now without another
         // C_SignInit, which proves that the refused call had kept it.
         EXPECT_CKR(CKR_OK, c.m->C_Sign(session, data, 3, signature, &len));
         EXPECT_EQ(21u, len);
     }},
    {"AFailedSignatureTakesItsPendingLoginWithIt", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.login(session));
         CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
         ASSERT_CKR(CKR_OK, c.m->C_SignInit(session, &prefix, PRIVATE_PREFIX));
         CK_BYTE signature[64];
         StderrCapture capture;
         // A null length pointer fails the entry's check while the signature still waits for its
         // context-specific login. The rest of the row asks what became of that wait.
         EXPECT_CKR(CKR_ARGUMENTS_BAD, c.m->C_SignFinal(session, signature, nullptr));
         EXPECT_EQ(check_line("signature_len", "mock_C_SignFinal"), capture.text());
         // Ended, the signature waits for no login; without the mode it still does, and so does the
         // verification that replaces it.
         ASSERT_CKR(CKR_OK, c.verify_init(session));
         CK_BYTE data[] = {'a'};
         // Verifying with the public key asks for no login of its own, as other rows show. The
         // lenient refusal therefore comes from the wait left behind by the signature.
         EXPECT_CKR(c.pick(CKR_OK, CKR_USER_NOT_LOGGED_IN), c.m->C_VerifyUpdate(session, data, 1));
         // Checked with the mode on only: there nothing waits any more, so a context-specific
         // login has no operation to serve and fails its check. In the lenient run the wait is
         // still pending.
         if (c.on) {
             StderrCapture login;
             EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.login(session, CKU_CONTEXT_SPECIFIC));
             EXPECT_EQ(check_line("sess->want_context_login", "mock_C_Login"), login.text());
         }
     }},
    {"FinalLengthQueryKeepsTheOperation", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         ASSERT_CKR(CKR_OK, c.encrypt_init(session));
         CK_ULONG len = 5;
         // A null buffer asks for the length only. The 5 passed in is replaced by 0, since the
         // updates hold nothing back, and the encryption goes on.
         EXPECT_CKR(CKR_OK, c.m->C_EncryptFinal(session, nullptr, &len));
         EXPECT_EQ(0u, len);
         CK_BYTE last[1];
         len = sizeof last;
         // With a real buffer the same call does finish the encryption, even though it has no
         // bytes to deliver; the probe after it finds no operation.
         EXPECT_CKR(CKR_OK, c.m->C_EncryptFinal(session, last, &len));
         EXPECT_EQ(0u, len);
         EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.encrypt_probe(session));
         ASSERT_CKR(CKR_OK, c.decrypt_init(session));
         len = 5;
         EXPECT_CKR(CKR_OK, c.m->C_DecryptFinal(session, nullptr, &len));
         // The decryption answers one more byte after its length query, so both directions keep to
         // the rule.
         EXPECT_CKR(CKR_OK, c.decrypt_probe(session));
     }},

    // The PIN counter.
    {"WrongPinsLockTheUser", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG : TOKEN_FLAGS, c.token_flags());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         // The counter shows in three steps. One wrong PIN sets COUNT_LOW, the second adds
         // FINAL_TRY, and the third puts LOCKED in place of FINAL_TRY. The lenient flags never
         // move.
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG | CKF_USER_PIN_COUNT_LOW : TOKEN_FLAGS, c.token_flags());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY
                        : TOKEN_FLAGS,
                   c.token_flags());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED : TOKEN_FLAGS,
                   c.token_flags());
         // The right PIN this time: with the mode on the lock wins over a correct PIN, whereas the
         // lenient run has counted nothing and lets the user in.
         EXPECT_CKR(c.pick(CKR_PIN_LOCKED, CKR_OK), c.login(session));
         if (c.on) {
             // Only the security officer's new user PIN unlocks it.
             EXPECT_CKR(CKR_PIN_LOCKED, c.login(session, CKU_USER, MOCK_NEW_PIN));
             // The lock is the user's alone. The security officer still gets in with the initial
             // PIN, sets a new user PIN, and logs out so that the user can log in below.
             ASSERT_CKR(CKR_OK, c.login(session, CKU_SO));
             ASSERT_CKR(CKR_OK, c.new_pin(session));
             ASSERT_CKR(CKR_OK, c.m->C_Logout(session));
             // The new PIN has cleared all the counter flags at once, before any successful login
             // by the user.
             EXPECT_EQ(TOKEN_FLAGS | CKF_RNG, c.token_flags());
             EXPECT_CKR(CKR_OK, c.login(session, CKU_USER, MOCK_NEW_PIN));
         }
     }},
    {"WrongOldPinsOfSetPinCount", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open(RW);
         auto *old_pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_INITIAL_PIN));
         auto *new_pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN));
         CK_UTF8CHAR wrong[] = "nope";
         // Wrong old PINs given to C_SetPIN count like failed logins: three of them lock the user,
         // with the same flags as in the row before.
         for (int i = 0; i < 3; i++)
             EXPECT_CKR(CKR_PIN_INCORRECT, c.m->C_SetPIN(session, wrong, 4, new_pin, strlen(MOCK_NEW_PIN)));
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED : TOKEN_FLAGS,
                   c.token_flags());
         // The right old PIN comes too late with the mode on. In the lenient run it works and the
         // PIN becomes the new one, which matters for the login at the end.
         EXPECT_CKR(c.pick(CKR_PIN_LOCKED, CKR_OK),
                    c.m->C_SetPIN(session, old_pin, strlen(MOCK_INITIAL_PIN), new_pin, strlen(MOCK_NEW_PIN)));
         // A locked PIN serves no context-specific login either.
         CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
         ASSERT_CKR(CKR_OK, c.m->C_VerifyInit(session, &prefix, PUBLIC_PREFIX));
         StderrCapture capture;
         // The initial PIN is tried. With the mode on it meets the lock; in the lenient run it is
         // simply wrong, because the C_SetPIN above has just replaced it.
         EXPECT_CKR(c.pick(CKR_PIN_LOCKED, CKR_PIN_INCORRECT), c.login(session, CKU_CONTEXT_SPECIFIC));
     }},
    {"RightPinResetsTheCount", true,
     [](Calls &c) {
         CK_SESSION_HANDLE session = c.open();
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         // Two wrong PINs leave one try, and this correct one sets the count back to zero. The
         // flags read after the logout show that the reset lasts beyond the login.
         ASSERT_CKR(CKR_OK, c.login(session));
         ASSERT_CKR(CKR_OK, c.m->C_Logout(session));
         EXPECT_EQ(c.on ? TOKEN_FLAGS | CKF_RNG : TOKEN_FLAGS, c.token_flags());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login(session, CKU_USER, "wrong"));
         EXPECT_CKR(CKR_OK, c.login(session)) << "two wrong PINs again, not four";
     }},

    // Mechanisms.
    {"EveryServedMechanismListed", true,
     [](Calls &c) {
         // Room for 8, more than either mode lists, so the call cannot fail for lack of space.
         // Unlisted places keep their zeros.
         CK_MECHANISM_TYPE types[8] = {};
         CK_ULONG count = 8;
         ASSERT_CKR(CKR_OK, c.m->C_GetMechanismList(52, types, &count));
         ASSERT_EQ(c.on ? 6u : 2u, count);
         EXPECT_EQ(CKM_MOCK_CAPITALIZE, types[0]);
         EXPECT_EQ(CKM_MOCK_PREFIX, types[1]);
         struct Expected {
             CK_MECHANISM_TYPE type;
             CK_MECHANISM_INFO on, off;
             CK_RV off_rv;
         };
         // One line per mechanism with the answers of both modes, in the order the mode lists
         // them, since the loop compares by index. For the four that the lenient run does not
         // know, the off values are empty and the code is CKR_MECHANISM_INVALID.
         const Expected expected[] = {
             {CKM_MOCK_CAPITALIZE,
              {0, 0, CKF_ENCRYPT | CKF_DECRYPT},
              {512, 4096, CKF_ENCRYPT | CKF_DECRYPT},
              CKR_OK},
             {CKM_MOCK_PREFIX,
              {1, 128, CKF_SIGN | CKF_SIGN_RECOVER | CKF_VERIFY | CKF_VERIFY_RECOVER},
              {2048, 2048, CKF_SIGN | CKF_VERIFY},
              CKR_OK},
             {CKM_MOCK_GENERATE, {9, 9, CKF_GENERATE | CKF_GENERATE_KEY_PAIR}, {}, CKR_MECHANISM_INVALID},
             {CKM_MOCK_WRAP, {0, 0, CKF_WRAP | CKF_UNWRAP}, {}, CKR_MECHANISM_INVALID},
             {CKM_MOCK_DERIVE, {0, 0, CKF_DERIVE}, {}, CKR_MECHANISM_INVALID},
             {CKM_MOCK_COUNT, {0, 0, CKF_DIGEST}, {}, CKR_MECHANISM_INVALID},
         };
         for (CK_ULONG i = 0; i < 6; i++) {
             const Expected &e = expected[i];
             // The lenient list has only two entries, which were checked above; from index 2 on
             // its places hold no mechanism to compare.
             if (c.on) {
                 EXPECT_EQ(e.type, types[i]);
             }
             // Zeroed for each pass, so that a refused call leaves zeros, which then match the
             // empty off values in the table.
             CK_MECHANISM_INFO info{};
             EXPECT_CKR(c.pick(CKR_OK, e.off_rv), c.m->C_GetMechanismInfo(52, e.type, &info));
             const CK_MECHANISM_INFO &want = c.on ? e.on : e.off;
             EXPECT_EQ(want.ulMinKeySize, info.ulMinKeySize) << e.type;
             EXPECT_EQ(want.ulMaxKeySize, info.ulMaxKeySize) << e.type;
             EXPECT_EQ(want.flags, info.flags) << e.type;
         }
     }},

    // Slot events.
    {"BlockingWaitWaitsForARealEvent", true,
     [](Calls &c) {
         CK_SLOT_ID slot = 0;
         EXPECT_CKR(CKR_NO_EVENT, c.m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
         // The main thread goes on once the other is about to call. The wait may not have begun by
         // then, but the expected answers hold either way: with the mode on, a wait that starts
         // after the finalisation finds the module uninitialised.
         std::latch calling(1);
         // Atomic, because both threads touch it at the same time. The plain variables beside it
         // are written by the waiting thread and read here only after the join.
         std::atomic<bool> finalizing{false};
         bool before_finalize = false;
         CK_RV waited = CKR_GENERAL_ERROR;
         std::thread waiter([&] {
             calling.count_down();
             waited = c.m->C_WaitForSlotEvent(0, &slot, nullptr);
             before_finalize = !finalizing.load();
         });
         calling.wait();
         // Without the mode the wait answers at once with an event on the empty slot that never was;
         // in the mode it waits until the finalisation ends it.
         if (!c.on)
             waiter.join();
         // Set before C_Finalize and not after it, so that a wait ended by the finalisation is
         // sure to see it and record that it did not return early.
         finalizing = true;
         ASSERT_CKR(CKR_OK, c.m->C_Finalize(nullptr));
         // Joining before the finalisation would hang with the mode on, since nothing else ends
         // the wait.
         if (c.on)
             waiter.join();
         EXPECT_EQ(!c.on, before_finalize);
         EXPECT_CKR(c.pick(CKR_CRYPTOKI_NOT_INITIALIZED, CKR_OK), waited);
         // With the mode on no event was delivered and the slot keeps its 0; the lenient answer
         // names the empty slot, 134.
         EXPECT_EQ(c.on ? 0u : 134u, slot);
         ASSERT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
     }},
    {"BlockingWaitReportsTheTokenPulledOut", true,
     [](Calls &c) {
         CK_SLOT_ID slot = 0;
         // Starts as an error that no expectation accepts, so a thread that never stored its
         // result cannot pass for a success.
         CK_RV waited = CKR_GENERAL_ERROR;
         std::latch calling(1);
         std::thread waiter([&] {
             calling.count_down();
             waited = c.m->C_WaitForSlotEvent(0, &slot, nullptr);
         });
         // The event is the same whether the wait begins before the removal or after it.
         calling.wait();
         CK_INFO info;
         // The call matters for its side effect: it is the first C_GetInfo, at which the plan
         // removes the token. The information itself is not looked at.
         EXPECT_CKR(CKR_OK, c.m->C_GetInfo(&info)) << "the plan pulls the token out";
         waiter.join();
         EXPECT_CKR(CKR_OK, waited);
         // The plan's remove makes waits real in either mode; the event is on the token's slot.
         EXPECT_EQ(52u, slot);
     },
     "C_GetInfo@1=remove"},
};

// Gives names such as SlotListTooSmall_On and SlotListTooSmall_Off, so a failure names both its
// rule and its mode.
std::string row_name(const testing::TestParamInfo<std::tuple<Row, bool>> &info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_On" : "_Off");
}

// Combine pairs each row with false and true, so a new row gets both runs without further
// registration.
INSTANTIATE_TEST_SUITE_P(Rules, Conformance, testing::Combine(testing::ValuesIn(rows), testing::Bool()),
                         row_name);

// A bad value in the environment: one line, and C_Initialize fails for the rest of the process.
TEST(ConformanceEnvironment, BadValueFailsInitialisation) {
    // The control byte at the end makes the message prove its escaping: it must appear as the four
    // characters \\x01 and not as a raw byte.
    setenv("VANTOR_MOCK_CONFORMANCE", "yes\x01", 1);
    // The environment is read at the first call into the module, here C_GetFunctionList.
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    EXPECT_EQ("vantor: VANTOR_MOCK_CONFORMANCE: value \"yes\\x01\": expected 0 or 1, or empty or unset\n",
              capture.text());
    // A second try fails in the same way, so the bad value is not forgotten after it has been
    // reported once.
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
}

// Every value but 0, 1 and the empty one is refused with the same line, the value quoted.
class ConformanceRefusedValue : public testing::TestWithParam<const char *> {};

TEST_P(ConformanceRefusedValue, FailsInitialisation) {
    setenv("VANTOR_MOCK_CONFORMANCE", GetParam(), 1);
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    // The values used here are plain printable text, so the expected line can hold them as they
    // are, without the escaping tried above.
    EXPECT_EQ(std::string("vantor: VANTOR_MOCK_CONFORMANCE: value \"") + GetParam() +
                  "\": expected 0 or 1, or empty or unset\n",
              capture.text());
}

// Several values are near misses, such as \"00\", \"0 \" and \" 1\": a module that parsed numbers
// or trimmed blanks would accept them. No name function is given, so the tests are numbered;
// spaces would not be allowed in their names.
INSTANTIATE_TEST_SUITE_P(Values, ConformanceRefusedValue,
                         testing::Values("2", "00", "0 ", " 1", "off", "true"));

// 0 is off, as unset: no line, and the lenient answers (C_GetInfo before initialisation).
TEST(ConformanceEnvironment, ZeroIsOff) {
    setenv("VANTOR_MOCK_CONFORMANCE", "0", 1);
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info)) << "answers before initialisation, as without the mode";
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // A token object in a read-only session: refused only in conformance mode.
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data}, bool_attr(CKA_TOKEN, &yes)};
    CK_OBJECT_HANDLE handle = 0;
    // A second sign of the mode being off, this time after initialisation: the session is
    // read-only and the object is a token object.
    EXPECT_CKR(CKR_OK, m->C_CreateObject(session, object, 2, &handle));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    // One capture spans the whole test, so it also covers the finalisation, called here by hand
    // because no fixture does it.
    EXPECT_EQ("", capture.text());
}

TEST(ConformanceEnvironment, EmptyValueIsOff) {
    setenv("VANTOR_MOCK_CONFORMANCE", "", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info)) << "answers before initialisation, as without the mode";
    // Initialisation must succeed too, since a refused value would show here as CKR_GENERAL_ERROR.
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
}

} // namespace

// SPDX-License-Identifier: MIT
// The table handed out, initialisation and finalisation, the library information, the function
// status calls and handle issuing, as a consumer sees them through the function table.
#include "fixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using vantor_test::PrintTo;

// Reads the whole fixed-width field, because the text fields of CK_INFO are blank-padded and carry
// no terminating zero. Passing the width explicitly also keeps a stray zero byte in the result, so
// a field filled with zeros instead of blanks fails the comparison.
std::string field(const CK_UTF8CHAR *bytes, size_t width) {
    return std::string(reinterpret_cast<const char *>(bytes), width);
}

// The text blank-padded to the field's full width.
std::string padded(const std::string &text, size_t width) {
    // The text must not be longer than the width, since the subtraction is unsigned and would
    // wrap. "MOCK LIBRARY" has 12 characters, so a width of 32 appends 20 blanks.
    return text + std::string(width - text.size(), ' ');
}

// The silence is part of what is checked: a null pointer given to C_GetInfo gets the same code but
// also a line on stderr.
TEST(GetFunctionList, NullPointerIsRefusedWithoutReport) {
    CK_C_GetFunctionList get = module_get_function_list();
    ASSERT_NE(get, nullptr);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, get(nullptr));
    EXPECT_EQ("", capture.text());
}

// Two calls must give the same pointer, so a consumer may keep the table from one call and compare
// it with that of another. Neither call needs C_Initialize first.
TEST(GetFunctionList, HandsOutTheSameTableHoldingItself) {
    CK_C_GetFunctionList get = module_get_function_list();
    ASSERT_NE(get, nullptr);
    CK_FUNCTION_LIST *first = nullptr;
    CK_FUNCTION_LIST *second = nullptr;
    ASSERT_CKR(CKR_OK, get(&first));
    ASSERT_CKR(CKR_OK, get(&second));
    EXPECT_EQ(first, second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(2, first->version.major);
    EXPECT_EQ(40, first->version.minor);
    // The table's own entry must be the very function that handed the table out, so that a
    // consumer holding just the table can reach it again.
    EXPECT_EQ(get, first->C_GetFunctionList);
}

TEST(Initialize, SecondCallInTheSameProcessIsRefused) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The capture starts after the first, successful call, so the text compared below belongs to
    // the second call alone.
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, module->C_Initialize(nullptr));
    EXPECT_EQ("vantor: C_Initialize called twice for same process\n", capture.text());
    // Still initialised by the first call.
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

// Callbacks that only count their calls: the module must never call them.
int callback_calls = 0;
// The four callbacks differ in signature but share this counter. They answer CKR_OK so that a
// module calling one would carry on normally, and the count alone would give the call away.
CK_RV count_call() {
    ++callback_calls;
    return CKR_OK;
}
// Nothing is stored through the argument: a mutex is never really created, which is enough as long
// as the callback is not called.
CK_RV count_create(CK_VOID_PTR_PTR) {
    return count_call();
}
CK_RV count_destroy(CK_VOID_PTR) {
    return count_call();
}
CK_RV count_lock(CK_VOID_PTR) {
    return count_call();
}
CK_RV count_unlock(CK_VOID_PTR) {
    return count_call();
}

// One bit for each callback, so sets are built with | and tested with &. ALL is 1 + 2 + 4 + 8 =
// 15, and DESTROY | LOCK | UNLOCK is 14, the full set without CREATE.
enum Callbacks : unsigned { NONE = 0, CREATE = 1, DESTROY = 2, LOCK = 4, UNLOCK = 8, ALL = 15 };

struct InitCase {
    const char *name;
    unsigned callbacks;
    CK_FLAGS flags;
    // True passes a non-null pReserved, which C_Initialize is expected to accept, unlike the
    // reserved argument of C_Finalize.
    bool reserved;
    CK_RV expected;
    // The complete stderr text of the C_Initialize call, with its newline, or empty when it must
    // stay silent.
    const char *report;
};

// Initialisation arguments with the chosen counting callbacks, flags and reserved pointer.
CK_C_INITIALIZE_ARGS make_args(unsigned callbacks, CK_FLAGS flags, void *reserved) {
    // Value initialisation clears the whole structure first, so a field not set below is zero or
    // null rather than indeterminate.
    CK_C_INITIALIZE_ARGS args = {};
    args.CreateMutex = (callbacks & CREATE) ? count_create : nullptr;
    args.DestroyMutex = (callbacks & DESTROY) ? count_destroy : nullptr;
    args.LockMutex = (callbacks & LOCK) ? count_lock : nullptr;
    args.UnlockMutex = (callbacks & UNLOCK) ? count_unlock : nullptr;
    args.flags = flags;
    args.pReserved = reserved;
    return args;
}

class InitializeArguments : public testing::TestWithParam<InitCase> {};

// Checks the return code and report of one C_Initialize call, then finds out from the outside
// which state it left: a session can be opened and closed after success, while C_Finalize is
// refused after a failure.
TEST_P(InitializeArguments, AnswerAndReport) {
    const InitCase &c = GetParam();
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    int reserved = 0;
    // Just the address of the local matters, as a non-null pointer. It stays valid for the whole
    // test.
    CK_C_INITIALIZE_ARGS args = make_args(c.callbacks, c.flags, c.reserved ? &reserved : nullptr);

    StderrCapture capture;
    EXPECT_CKR(c.expected, module->C_Initialize(&args));
    EXPECT_EQ(c.report, capture.text());

    if (c.expected == CKR_OK) {
        // A working module behind the table, and still no callback called.
        CK_SESSION_HANDLE session = open_session(module);
        EXPECT_CKR(CKR_OK, module->C_CloseSession(session));
        EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    } else {
        // C_Finalize on an uninitialised module writes a report of its own. This second capture
        // takes it, after the text of C_Initialize has already been compared.
        StderrCapture quiet;
        EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
    }
    EXPECT_EQ(0, callback_calls);
}

// These two reports carry no "vantor: " prefix, unlike the others expected in these tests. The
// comparison covers the whole text, so the prefix and the final newline both count.
const char BAD_SET[] = "invalid set of mutex calls supplied\n";
const char NO_LOCKING[] = "can't do without os locking\n";

// The callback set must be empty or complete: 0 and 15 pass, while 1, 7, 8 and 14 are refused.
// That check comes before the locking check, as "only_create_no_flags" breaks both rules and
// expects CKR_ARGUMENTS_BAD. A complete set does not replace OS locking: without CKF_OS_LOCKING_OK
// it still ends in CKR_CANT_LOCK.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitializeArguments,
    testing::Values(InitCase{"no_callbacks_os_locking", NONE, CKF_OS_LOCKING_OK, false, CKR_OK, ""},
                    InitCase{"no_callbacks_os_locking_reserved", NONE, CKF_OS_LOCKING_OK, true, CKR_OK, ""},
                    InitCase{"all_callbacks_os_locking", ALL, CKF_OS_LOCKING_OK, false, CKR_OK, ""},
                    InitCase{"os_locking_among_other_flags", NONE,
                             CKF_OS_LOCKING_OK | CKF_LIBRARY_CANT_CREATE_OS_THREADS, false, CKR_OK, ""},
                    InitCase{"no_callbacks_no_flags", NONE, 0, false, CKR_CANT_LOCK, NO_LOCKING},
                    InitCase{"all_callbacks_no_flags", ALL, 0, false, CKR_CANT_LOCK, NO_LOCKING},
                    InitCase{"only_create_os_locking", CREATE, CKF_OS_LOCKING_OK, false, CKR_ARGUMENTS_BAD,
                             BAD_SET},
                    InitCase{"only_create_no_flags", CREATE, 0, false, CKR_ARGUMENTS_BAD, BAD_SET},
                    InitCase{"all_but_create", DESTROY | LOCK | UNLOCK, CKF_OS_LOCKING_OK, false,
                             CKR_ARGUMENTS_BAD, BAD_SET},
                    InitCase{"all_but_unlock", CREATE | DESTROY | LOCK, CKF_OS_LOCKING_OK, false,
                             CKR_ARGUMENTS_BAD, BAD_SET},
                    InitCase{"only_unlock", UNLOCK, CKF_OS_LOCKING_OK, false, CKR_ARGUMENTS_BAD, BAD_SET}),
    CaseName());

// A refused C_Initialize on a running module (two libraries in one process initialising it with
// different arguments) answers its code and leaves the module exactly as it was.
struct RefusalCase {
    const char *name;
    unsigned callbacks;
    CK_FLAGS flags;
    CK_RV expected;
    const char *report;
};

class RefusedInitialize : public testing::TestWithParam<RefusalCase> {};

// Builds up state worth losing, a session and a login, before the refused call. Afterwards it
// probes both, and then restarts the module to see that the refusal has not disturbed finalisation
// either.
TEST_P(RefusedInitialize, OnARunningModuleChangesNothing) {
    const RefusalCase &c = GetParam();
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(module);
    ASSERT_CKR(CKR_OK, login(module, session));

    CK_C_INITIALIZE_ARGS args = make_args(c.callbacks, c.flags, nullptr);
    {
        // The inner block ends this capture before the next one begins, so each report is compared
        // on its own.
        StderrCapture capture;
        EXPECT_CKR(c.expected, module->C_Initialize(&args));
        EXPECT_EQ(c.report, capture.text());
    }
    // Still initialised, with the same session and the same login.
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(session, &info));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state);
    // The refusal of a second login is the evidence that the first one still holds. Had the module
    // been reset, this call would succeed.
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, login(module, session));
    {
        StderrCapture capture;
        // With a null argument there is nothing to validate, so this call reaches the check for a
        // repeated initialisation, which the call with bad arguments did not.
        EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, module->C_Initialize(nullptr));
        EXPECT_EQ("vantor: C_Initialize called twice for same process\n", capture.text());
    }

    // Finalisation works and ends the login: the next start is clean.
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE fresh = open_session(module);
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(fresh, &info));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, info.state);
    // Success here needs the login to have been cleared by C_Finalize, as a login that survived
    // would give CKR_USER_ALREADY_LOGGED_IN.
    EXPECT_CKR(CKR_OK, login(module, fresh));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_EQ(0, callback_calls);
}

// Neither case expects CKR_CRYPTOKI_ALREADY_INITIALIZED, although the module is running: the
// arguments are judged before the module looks at whether it is already initialised.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedInitialize,
                         testing::Values(RefusalCase{"partial_callbacks", CREATE, CKF_OS_LOCKING_OK,
                                                     CKR_ARGUMENTS_BAD, BAD_SET},
                                         RefusalCase{"no_os_locking", NONE, 0, CKR_CANT_LOCK, NO_LOCKING}),
                         CaseName());

// The report quotes the failed condition and the function that checked it, so renaming either in
// the module changes the text expected here.
TEST(Finalize, BeforeInitializeIsReported) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
    EXPECT_EQ("vantor: 'pkcs11_initialized' not true at mock_C_Finalize\n", capture.text());
}

// The refused call must stop before any teardown. The session opened earlier is still known
// afterwards, and a proper C_Finalize then succeeds exactly once.
TEST(Finalize, ReservedArgumentIsRefusedAndTheModuleStaysInitialised) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(module);
    int reserved = 0;
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_Finalize(&reserved));
        EXPECT_EQ("vantor: 'reserved == NULL' not true at mock_C_Finalize\n", capture.text());
    }
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(session, &info));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    // This capture takes the report of the second C_Finalize, whose text is not compared here.
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
}

TEST(Finalize, EndsEverySessionAndTheLogin) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(module);
    ASSERT_CKR(CKR_OK, login(module, session));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));

    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_INFO info;
    // The old handle is tried before a new session is opened. It must be unknown because
    // C_Finalize dropped the session, even though the module is running again.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(session, &info));
    CK_SESSION_HANDLE fresh = open_session(module);
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(fresh, &info));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, info.state);
    EXPECT_CKR(CKR_OK, login(module, fresh));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

// The counter behind the handles survives C_Finalize, so a handle from an earlier run cannot match
// a session of a later one. The expected 101 also means that no session handle may have been
// issued in the process before this test starts.
TEST(Handles, KeepRisingAcrossFinaliseAndInitialise) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(101u, open_session(module));
    EXPECT_EQ(102u, open_session(module));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(103u, open_session(module));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

// Uses non-fatal checks throughout, so one wrong field does not hide the others. The text fields
// are compared over their full 32 bytes, padding included.
void expect_mock_info(const CK_INFO &info) {
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_EQ(40, info.cryptokiVersion.minor);
    EXPECT_EQ(padded("MOCK MANUFACTURER", 32), field(info.manufacturerID, sizeof info.manufacturerID));
    EXPECT_EQ(0u, info.flags);
    EXPECT_EQ(padded("MOCK LIBRARY", 32), field(info.libraryDescription, sizeof info.libraryDescription));
    EXPECT_EQ(45, info.libraryVersion.major);
    EXPECT_EQ(145, info.libraryVersion.minor);
}

TEST(GetInfo, SameRecordBeforeDuringAndAfterInitialisation) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    CK_INFO info;
    // The 0xa5 fill makes a field that C_GetInfo leaves unwritten show up as wrong. It is repeated
    // before each call, because otherwise the correct values from the previous call would still be
    // there and hide an omission.
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetInfo(&info));
    expect_mock_info(info);

    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetInfo(&info));
    expect_mock_info(info);
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));

    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetInfo(&info));
    expect_mock_info(info);
}

TEST(GetInfo, NullRecordIsReported) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetInfo(nullptr));
    EXPECT_EQ("vantor: 'info' not true at mock_C_GetInfo\n", capture.text());
}

using FunctionStatus = SessionTest;

// A live session is told apart from three kinds of invalid handle: one not yet issued (session +
// 1), zero, and one already closed. None of these answers writes a report.
TEST_F(FunctionStatus, OpenSessionIsNotParallelOthersAreInvalid) {
    StderrCapture capture;
    EXPECT_CKR(CKR_FUNCTION_NOT_PARALLEL, module->C_GetFunctionStatus(session));
    EXPECT_CKR(CKR_FUNCTION_NOT_PARALLEL, module->C_CancelFunction(session));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetFunctionStatus(session + 1));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CancelFunction(session + 1));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetFunctionStatus(0));
    EXPECT_CKR(CKR_OK, module->C_CloseSession(session));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CancelFunction(session));
    EXPECT_EQ("", capture.text());
}

// Entry points that need the session table, called while there is none: their argument checks still
// come first, then they answer CKR_CRYPTOKI_NOT_INITIALIZED and touch nothing.
struct UninitialisedCase {
    const char *name;
    // Receives the function table and returns the code of the one call under test. It may add
    // checks of its own, as the first case does for its output handle.
    std::function<CK_RV(CK_FUNCTION_LIST *)> call;
    CK_RV expected;
};

// The slot and flag checks need no session table, so an empty slot, an invalid slot or a missing
// CKF_SERIAL_SESSION is answered with its own code even now. Handle 101 is the one the
// AfterFinalize phase has opened and lost, so there the calls use a handle that was once valid.
const UninitialisedCase UNINITIALISED_CASES[] = {
    {"OpenSession",
     [](CK_FUNCTION_LIST *m) {
         // A recognisable start value: if it is still 77 after the call, the refused C_OpenSession
         // has not written to its output.
         CK_SESSION_HANDLE handle = 77;
         CK_RV rv = m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
         EXPECT_EQ(77u, handle);
         return rv;
     },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"OpenSessionEmptySlot",
     [](CK_FUNCTION_LIST *m) {
         CK_SESSION_HANDLE handle = 0;
         return m->C_OpenSession(EMPTY_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
     },
     CKR_TOKEN_NOT_PRESENT},
    {"OpenSessionNotSerial",
     [](CK_FUNCTION_LIST *m) {
         CK_SESSION_HANDLE handle = 0;
         return m->C_OpenSession(TOKEN_SLOT, 0, nullptr, nullptr, &handle);
     },
     CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    {"CloseSession", [](CK_FUNCTION_LIST *m) { return m->C_CloseSession(101); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"CloseAllSessions", [](CK_FUNCTION_LIST *m) { return m->C_CloseAllSessions(TOKEN_SLOT); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"CloseAllSessionsEmptySlot", [](CK_FUNCTION_LIST *m) { return m->C_CloseAllSessions(EMPTY_SLOT); },
     CKR_TOKEN_NOT_PRESENT},
    {"CloseAllSessionsInvalidSlot", [](CK_FUNCTION_LIST *m) { return m->C_CloseAllSessions(0); },
     CKR_SLOT_ID_INVALID},
    {"GetSessionInfo",
     [](CK_FUNCTION_LIST *m) {
         CK_SESSION_INFO info;
         return m->C_GetSessionInfo(101, &info);
     },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"Login",
     [](CK_FUNCTION_LIST *m) { return m->C_Login(101, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"Logout", [](CK_FUNCTION_LIST *m) { return m->C_Logout(101); }, CKR_CRYPTOKI_NOT_INITIALIZED},
    {"InitPIN", [](CK_FUNCTION_LIST *m) { return m->C_InitPIN(101, NEW_PIN.data(), NEW_PIN.size()); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"SetPIN",
     [](CK_FUNCTION_LIST *m) {
         return m->C_SetPIN(101, INITIAL_PIN.data(), INITIAL_PIN.size(), NEW_PIN.data(), NEW_PIN.size());
     },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"GetFunctionStatus", [](CK_FUNCTION_LIST *m) { return m->C_GetFunctionStatus(101); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
    {"CancelFunction", [](CK_FUNCTION_LIST *m) { return m->C_CancelFunction(101); },
     CKR_CRYPTOKI_NOT_INITIALIZED},
};

// An uninitialised module can be one that was never started or one that was shut down. The second
// has had a session and a login, so leftovers could show there.
enum class Phase { BeforeInitialize, AfterFinalize };

// GoogleTest finds this overload through the namespace of Phase and prints the word instead of the
// raw value.
void PrintTo(Phase phase, std::ostream *os) {
    *os << (phase == Phase::BeforeInitialize ? "before" : "after");
}

class Uninitialised : public testing::TestWithParam<std::tuple<Phase, UninitialisedCase>> {};

// Makes the refused call in the chosen phase, then starts the module and looks for traces of it:
// the next handle, the session state and the PIN must be as if the call had not been made.
TEST_P(Uninitialised, AnswersWithoutTouchingState) {
    auto [phase, c] = GetParam();
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    if (phase == Phase::AfterFinalize) {
        // Session 101 existed and was logged in before the finalisation.
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
        CK_SESSION_HANDLE session = open_session(module);
        // The case table has 101 written into it, so the test stops here if the handle is
        // different.
        ASSERT_EQ(101u, session);
        ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
        ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    }
    {
        StderrCapture capture;
        EXPECT_CKR(c.expected, c.call(module));
        EXPECT_EQ("", capture.text());
    }
    // No handle was consumed, no PIN or login left behind.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE next = open_session(module);
    // Before any initialisation no handle has been used, so 101 comes next; after the earlier run
    // has used 101, it is 102. A refused C_OpenSession that took a handle would shift either
    // number by one.
    EXPECT_EQ(phase == Phase::BeforeInitialize ? 101u : 102u, next);
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(next, &info));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, info.state);
    // The initial PIN must still be accepted, which shows that the refused C_InitPIN and C_SetPIN
    // calls stored nothing. It also shows that no login was left behind.
    EXPECT_CKR(CKR_OK, module->C_Login(next, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Calls, Uninitialised,
                         testing::Combine(testing::Values(Phase::BeforeInitialize, Phase::AfterFinalize),
                                          testing::ValuesIn(UNINITIALISED_CASES)),
                         [](const testing::TestParamInfo<std::tuple<Phase, UninitialisedCase>> &info) {
                             // Joins phase and case, as in "BeforeLogin" or "AfterLogin". The
                             // phase is needed in the name, because each case runs once per phase
                             // and test names in a suite must be unique.
                             return std::string(std::get<0>(info.param) == Phase::BeforeInitialize
                                                    ? "Before"
                                                    : "After") +
                                    std::get<1>(info.param).name;
                         });

// These calls break an argument rule while the module is uninitialised, and the argument error
// wins. User type 3 lies just past CKU_CONTEXT_SPECIFIC, which is 2.
TEST(UninitialisedArguments, AreCheckedFirst) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetSessionInfo(101, nullptr));
    EXPECT_CKR(CKR_ARGUMENTS_BAD,
               module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
    EXPECT_CKR(CKR_USER_TYPE_INVALID, module->C_Login(101, 3, INITIAL_PIN.data(), INITIAL_PIN.size()));
    // One capture spans the three calls, so their reports appear joined in call order. In the
    // C_OpenSession line, 'session' is the output pointer and not a handle.
    EXPECT_EQ(
        "vantor: 'info != NULL' not true at mock_C_GetSessionInfo\n"
        "vantor: 'session' not true at mock_C_OpenSession\n"
        "vantor: 'user_type == CKU_SO || user_type == CKU_USER || user_type == CKU_CONTEXT_SPECIFIC' not "
        "true at mock_C_Login\n",
        capture.text());
}

} // namespace

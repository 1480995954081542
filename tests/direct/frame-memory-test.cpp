// SPDX-License-Identifier: MIT
// Exhausted memory in the module frame: initialisation, opening a session and installing a new PIN
// either succeed whole or answer CKR_HOST_MEMORY with the module state left consistent.
#include "fixture.h"
#include "failing-alloc.h"
#include "internal.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>

using namespace vantor_mock;

namespace {

using vantor_test::PrintTo;

// The checks run in this order for a reason: a null the_pin must not reach memcmp, and comparing
// lengths first keeps memcmp inside both buffers. A module without a PIN therefore answers false.
bool pin_is(const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    return the_pin != nullptr && n_the_pin == pin_len && memcmp(the_pin, pin, pin_len) == 0;
}

// What an operation allocates when nothing fails.
long allocations_of(const std::function<void()> &operation) {
    // With LONG_MAX allocations granted none is refused, so the hook serves purely as a counter.
    // The count is read before normal allocation is restored.
    vantor_test_fail_allocations_after(LONG_MAX);
    operation();
    long count = vantor_test_allocation_count();
    vantor_test_allocations_normal();
    return count;
}

// Measures what building one table costs instead of fixing a number, so the tests that place a
// failure just behind a table keep working when the dictionary's internals change.
long dict_allocations() {
    return allocations_of([] {
        vantor_dict_free(
            vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, nullptr));
    });
}

// One call under the hook; the result and whether any allocation was refused.
struct Outcome {
    CK_RV rv;
    // Zero means that the chosen allocation lay beyond the last one the call made; the loops over
    // k stop on it.
    long failures;
    std::string report;
};

// Refuses just the k-th allocation, counted from 1, and lets the later ones through, so clean-up
// code that allocates after the failure still gets memory.
Outcome with_allocation_failing(long k, const std::function<CK_RV()> &call) {
    StderrCapture capture;
    // The hook spans the call alone: the capture is set up before it, and the text is collected
    // after normal allocation is back.
    vantor_test_fail_allocation_number(k);
    CK_RV rv = call();
    long failures = vantor_test_allocation_failures();
    vantor_test_allocations_normal();
    return {rv, failures, capture.text()};
}

// Grants the first n allocations and refuses those after them: with n = 0 the very first one
// fails, with n = 1 the second. Unlike a single refused allocation, this models memory that stays
// exhausted.
Outcome with_allocations_after(long n, const std::function<CK_RV()> &call) {
    StderrCapture capture;
    vantor_test_fail_allocations_after(n);
    CK_RV rv = call();
    long failures = vantor_test_allocation_failures();
    vantor_test_allocations_normal();
    return {rv, failures, capture.text()};
}

void expect_catalogue_loaded() {
    // The assertion leaves this function on a null store, so the dictionary calls below do not get
    // one. The calling test carries on after it.
    ASSERT_NE(nullptr, the_objects);
    // Five entries and the five handles 2 to 6 looked up below together show that the store holds
    // these objects and nothing else.
    EXPECT_EQ(5u, vantor_dict_size(the_objects));
    for (uintptr_t handle = 2; handle <= 6; ++handle)
        EXPECT_NE(nullptr, vantor_dict_get(the_objects, reinterpret_cast<void *>(handle))) << handle;
}

TEST(InitializeMemory, FailedPinCopyInAForkedChildKeepsTheInheritedModule) {
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    ASSERT_CKR(CKR_OK, mock_C_SetPIN__specific_args(session, INITIAL_PIN.data(), INITIAL_PIN.size(),
                                                    NEW_PIN.data(), NEW_PIN.size()));
    // The child inherits a module initialised by another process, so its C_Initialize gets to work.
    int code = in_child([&] {
        Outcome outcome = with_allocation_failing(1, [] { return mock_C_Initialize(nullptr); });
        if (outcome.rv != CKR_HOST_MEMORY || outcome.failures != 1)
            return 1;
        // Nothing was replaced: the inherited PIN, session and flag stay.
        if (!pin_is(NEW_PIN.data(), NEW_PIN.size()) || !pkcs11_initialized || the_sessions == nullptr)
            return 2;
        CK_SESSION_INFO info;
        if (mock_C_GetSessionInfo(session, &info) != CKR_OK)
            return 3;
        if (mock_C_Initialize(nullptr) != CKR_OK || !pin_is(INITIAL_PIN.data(), INITIAL_PIN.size()))
            return 4;
        return mock_C_GetSessionInfo(session, &info) == CKR_SESSION_HANDLE_INVALID ? 0 : 5;
    });
    EXPECT_EQ(0, code);
    module_finalize();
}

// What a failed initialisation of a module that was not initialised leaves: nothing at all.
void expect_nothing_built() {
    EXPECT_FALSE(pkcs11_initialized);
    EXPECT_EQ(0, pkcs11_initialized_pid);
    EXPECT_EQ(nullptr, the_sessions);
    EXPECT_EQ(nullptr, the_objects);
    EXPECT_EQ(nullptr, the_pin);
    EXPECT_EQ(0u, n_the_pin);
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED,
               mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
}

TEST(InitializeMemory, MissingSessionTableFailsInitialisationAndBuildsNothing) {
    // The one allocation granted goes to the PIN copy, so the first one for the session table is
    // refused and the copied PIN has to be released again.
    Outcome outcome = with_allocations_after(1, [] { return mock_C_Initialize(nullptr); });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    // This failure is silent, whereas a missing object store writes a report.
    EXPECT_EQ("", outcome.report);
    expect_nothing_built();

    // The next initialisation works.
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    expect_catalogue_loaded();
    module_finalize();
}

TEST(InitializeMemory, MissingObjectStoreIsReportedAndFailsInitialisation) {
    // One for the PIN copy plus a whole session table. If a table took two allocations, this would
    // be 3, and the fourth, the first one of the object store, would be refused.
    long before_store = 1 + dict_allocations();
    Outcome outcome = with_allocations_after(before_store, [] { return mock_C_Initialize(nullptr); });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    EXPECT_EQ("vantor: 'the_objects != NULL' not true at module_reset_objects\n", outcome.report);
    // The session table it had made is gone with it: no session can be opened or logged in.
    expect_nothing_built();

    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    expect_catalogue_loaded();
    module_finalize();
}

// Whichever allocation fails, initialisation either completes whole or fails having built nothing.
TEST(InitializeMemory, EveryAllocationFailureLeavesAConsistentModule) {
    // The number of allocations is not known beforehand: k rises until a run ends with none
    // refused, which means that each one has had its turn. The limit below only stops a loop that
    // would not end.
    for (long k = 1;; ++k) {
        ASSERT_LT(k, 10000) << "initialisation never got through";
        Outcome outcome = with_allocation_failing(k, [] { return mock_C_Initialize(nullptr); });
        // The branch depends on the result and not on the refusal count, so a run that answers
        // CKR_OK despite a refused allocation must still show the complete state.
        if (outcome.rv == CKR_OK) {
            EXPECT_TRUE(pkcs11_initialized) << k;
            EXPECT_NE(nullptr, the_sessions) << k;
            EXPECT_TRUE(pin_is(INITIAL_PIN.data(), INITIAL_PIN.size())) << k;
            expect_catalogue_loaded();
        } else {
            EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv) << k;
            // The helper's own messages do not mention k; the trace adds it to them.
            SCOPED_TRACE(k);
            expect_nothing_built();
        }
        // Runs after failures as well, so the next k starts from a module that is not initialised.
        module_finalize();
        if (outcome.failures == 0)
            break;
    }
}

class OpenSessionMemory : public testing::Test {
  protected:
    // Initialisation runs with normal memory, so the tests' allocation counts start at
    // C_OpenSession.
    void SetUp() override { ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr)); }
    void TearDown() override { module_finalize(); }
};

TEST_F(OpenSessionMemory, MissingRecordIsReported) {
    CK_SESSION_HANDLE session = 77;
    Outcome outcome = with_allocations_after(
        0, [&] { return mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session); });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    EXPECT_EQ("vantor: 'sess != NULL' not true at mock_C_OpenSession\n", outcome.report);
    EXPECT_EQ(77u, session);
    EXPECT_EQ(100u, unique_identifier);
}

TEST_F(OpenSessionMemory, MissingObjectStoreUndoesTheSession) {
    CK_SESSION_HANDLE session = 77;
    Outcome outcome = with_allocations_after(
        1, [&] { return mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session); });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    EXPECT_EQ(77u, session);
    EXPECT_EQ(0u, vantor_dict_size(the_sessions));
    EXPECT_EQ(100u, unique_identifier);
}

TEST_F(OpenSessionMemory, MissingTableEntryUndoesTheSession) {
    CK_SESSION_HANDLE session = 77;
    long before_entry = 1 + dict_allocations();
    Outcome outcome = with_allocations_after(before_entry, [&] {
        return mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    EXPECT_EQ("vantor: shouldn't be reached at vantor_dict_set\n", outcome.report);
    EXPECT_EQ(77u, session);
    EXPECT_EQ(0u, vantor_dict_size(the_sessions));
    EXPECT_EQ(100u, unique_identifier);
}

// Every failure consumes no handle, so the session that finally opens gets the first one.
TEST_F(OpenSessionMemory, EveryAllocationFailureGivesItsHandleBack) {
    for (long k = 1;; ++k) {
        ASSERT_LT(k, 1000);
        CK_SESSION_HANDLE session = 77;
        Outcome outcome = with_allocation_failing(k, [&] {
            return mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        });
        if (outcome.failures == 0) {
            ASSERT_CKR(CKR_OK, outcome.rv);
            EXPECT_EQ(101u, session);
            EXPECT_EQ(1u, vantor_dict_size(the_sessions));
            Session *sess = nullptr;
            ASSERT_CKR(CKR_OK, lookup_session(session, &sess));
            EXPECT_NE(nullptr, sess->objects);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv) << k;
        EXPECT_EQ(77u, session) << k;
        EXPECT_EQ(0u, vantor_dict_size(the_sessions)) << k;
    }
}

struct PinCall {
    // Must be the exact function name: it is compared with the one in the report and also supplies
    // the test's name.
    const char *name;
    std::function<CK_RV(CK_SESSION_HANDLE)> call;
};

class PinCopyMemory : public testing::TestWithParam<PinCall> {
  protected:
    void SetUp() override {
        ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }
    void TearDown() override { module_finalize(); }

    CK_SESSION_HANDLE session = 0;
};

TEST_P(PinCopyMemory, FailedCopyKeepsThePreviousPin) {
    Outcome outcome = with_allocations_after(0, [&] { return GetParam().call(session); });
    EXPECT_CKR(CKR_HOST_MEMORY, outcome.rv);
    EXPECT_EQ(std::string("vantor: 'the_pin != NULL' not true at ") + GetParam().name + "\n", outcome.report);
    EXPECT_TRUE(pin_is(INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_CKR(CKR_OK, mock_C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));

    // With memory back the same call installs the new PIN.
    EXPECT_CKR(CKR_OK, GetParam().call(session));
    EXPECT_TRUE(pin_is(NEW_PIN.data(), NEW_PIN.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PinCopyMemory,
    testing::Values(PinCall{"mock_C_InitToken__specific_args",
                            [](CK_SESSION_HANDLE) {
                                return mock_C_InitToken__specific_args(TOKEN_SLOT, NEW_PIN.data(),
                                                                       NEW_PIN.size(), TOKEN_LABEL);
                            }},
                    PinCall{"mock_C_InitPIN__specific_args",
                            [](CK_SESSION_HANDLE session) {
                                return mock_C_InitPIN__specific_args(session, NEW_PIN.data(), NEW_PIN.size());
                            }},
                    PinCall{"mock_C_SetPIN__specific_args",
                            [](CK_SESSION_HANDLE session) {
                                return mock_C_SetPIN__specific_args(session, INITIAL_PIN.data(),
                                                                    INITIAL_PIN.size(), NEW_PIN.data(),
                                                                    NEW_PIN.size());
                            }}),
    [](const testing::TestParamInfo<PinCall> &info) {
        std::string name = info.param.name;
        return name.substr(strlen("mock_C_"), name.find("__") - strlen("mock_C_"));
    });

} // namespace

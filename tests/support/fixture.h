// SPDX-License-Identifier: MIT
// What the tests share: fixtures that reach the module through a CK_FUNCTION_LIST (so the same test
// body runs against the linked library and against the module loaded with dlopen), the PIN from the
// build, the entry list, session, login and object helpers, attribute and byte helpers, the diagnostic-line
// check, case rows and the fork helper.
#ifndef VANTOR_TEST_FIXTURE_H
#define VANTOR_TEST_FIXTURE_H

#include "capture.h"
#include "ckr.h"
// The entry list: VANTOR_MOCK_ENTRIES(X), vantor_mock::Entry and vantor_mock::entry_names. A test that
// keeps a table of its own per entry checks it against this list, so no entry can slip past it.
#include "entries.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#if !defined(MOCK_INITIAL_PIN) || !defined(MOCK_NEW_PIN)
#error "the build passes MOCK_INITIAL_PIN and MOCK_NEW_PIN to the tests"
#endif

// The function table of the module under test: the linked C_GetFunctionList in linked test binaries,
// the one resolved from the built module in loaded ones.
CK_FUNCTION_LIST *module_functions();
// The module's C_GetFunctionList itself.
CK_C_GetFunctionList module_get_function_list();

// Text as the bytes of a PKCS#11 buffer, and bytes as text.
inline std::vector<CK_BYTE> bytes(const std::string &text) {
    return std::vector<CK_BYTE>(text.begin(), text.end());
}
inline std::string text(const void *data, CK_ULONG len) {
    return std::string(static_cast<const char *>(data), len);
}

// Attribute builders: a text value without its terminating zero, a boolean held by the caller.
inline CK_ATTRIBUTE text_attr(CK_ATTRIBUTE_TYPE type, const char *text) {
    return {type, const_cast<char *>(text), static_cast<CK_ULONG>(strlen(text))};
}
inline CK_ATTRIBUTE bool_attr(CK_ATTRIBUTE_TYPE type, CK_BBOOL *value) {
    return {type, value, sizeof *value};
}

// The text with the byte at `at` changed: wrong, but of the same length.
inline std::string altered(std::string text, size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x20);
    return text;
}

// The fixed values every test takes from here: the slots and the preloaded objects' handles of the
// public header, the token's label, and the PINs of the build.
constexpr CK_SLOT_ID TOKEN_SLOT = MOCK_SLOT_ONE_ID;
constexpr CK_SLOT_ID EMPTY_SLOT = MOCK_SLOT_TWO_ID;
constexpr CK_OBJECT_HANDLE DATA_OBJECT = MOCK_DATA_OBJECT;
constexpr CK_OBJECT_HANDLE PRIVATE_CAPITALIZE = MOCK_PRIVATE_KEY_CAPITALIZE;
constexpr CK_OBJECT_HANDLE PUBLIC_CAPITALIZE = MOCK_PUBLIC_KEY_CAPITALIZE;
constexpr CK_OBJECT_HANDLE PRIVATE_PREFIX = MOCK_PRIVATE_KEY_PREFIX;
constexpr CK_OBJECT_HANDLE PUBLIC_PREFIX = MOCK_PUBLIC_KEY_PREFIX;
// A handle that names no object and no session, left in an output that a refused call must not write.
constexpr CK_ULONG UNTOUCHED = 77;

// The label of the token and of the preloaded data object, unpadded: as text, and as the zero-ended
// bytes that C_InitToken takes.
#define TEST_TOKEN_LABEL "TEST LABEL"
inline CK_UTF8CHAR TOKEN_LABEL[] = TEST_TOKEN_LABEL;

// A PIN of the build as bytes without a terminating zero.
template <size_t N> std::array<CK_UTF8CHAR, N - 1> pin_bytes(const char (&pin)[N]) {
    std::array<CK_UTF8CHAR, N - 1> bytes{};
    for (size_t i = 0; i + 1 < N; i++)
        bytes[i] = static_cast<CK_UTF8CHAR>(pin[i]);
    return bytes;
}
// The PIN every C_Initialize installs and the only new PIN the token accepts, as the build sets them.
inline std::array<CK_UTF8CHAR, sizeof MOCK_INITIAL_PIN - 1> INITIAL_PIN = pin_bytes(MOCK_INITIAL_PIN);
inline std::array<CK_UTF8CHAR, sizeof MOCK_NEW_PIN - 1> NEW_PIN = pin_bytes(MOCK_NEW_PIN);
inline const std::string INITIAL_PIN_TEXT = MOCK_INITIAL_PIN;
inline const std::string NEW_PIN_TEXT = MOCK_NEW_PIN;

// The line a failed precondition writes to standard error.
inline std::string check_line(const std::string &text, const std::string &function) {
    return "vantor: '" + text + "' not true at " + function + "\n";
}

// A session on the token slot (or another), or 0 with a failure recorded.
inline CK_SESSION_HANDLE open_session(CK_FUNCTION_LIST *module, CK_FLAGS flags = CKF_SERIAL_SESSION,
                                      CK_SLOT_ID slot = TOKEN_SLOT) {
    CK_SESSION_HANDLE handle = 0;
    EXPECT_CKR(CKR_OK, module->C_OpenSession(slot, flags, nullptr, nullptr, &handle));
    return handle;
}

// Logs in through the session with the initial PIN.
inline CK_RV login(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session, CK_USER_TYPE user = CKU_USER) {
    return module->C_Login(session, user, INITIAL_PIN.data(), INITIAL_PIN.size());
}

// Creates an object from the template in the session; its handle, or 0 with a failure recorded.
inline CK_OBJECT_HANDLE create(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session,
                               std::vector<CK_ATTRIBUTE> attrs) {
    CK_OBJECT_HANDLE handle = 0;
    EXPECT_CKR(CKR_OK, module->C_CreateObject(session, attrs.data(), attrs.size(), &handle));
    return handle;
}

// Runs body in a forked child and returns its exit code, or -signal when a signal ended it. The
// child reports through _exit; one stuck on a lock it inherited held is ended after 20 seconds.
inline int in_child(const std::function<int()> &body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1000;
    if (pid == 0) {
        alarm(20);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1001;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1002;
}

// Rows of case tables. A row with a `name` prints as that name wherever the file says
// `using vantor_test::PrintTo;` in the row's namespace, and CaseName() names each test after its row.
namespace vantor_test {
template <class Row>
requires requires(const Row &row) {
    std::string(row.name);
}
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

struct CaseName {
    template <class Row> std::string operator()(const testing::TestParamInfo<Row> &info) const {
        return info.param.name;
    }
};
} // namespace vantor_test
using vantor_test::CaseName;

// Fetches the table and initialises the module; finalises it afterwards.
class ModuleTest : public testing::Test {
  protected:
    void SetUp() override {
        module = module_functions();
        ASSERT_NE(module, nullptr);
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    }
    void TearDown() override {
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }

    CK_SESSION_HANDLE open_session(CK_FLAGS flags = CKF_SERIAL_SESSION) {
        return ::open_session(module, flags);
    }

    CK_FUNCTION_LIST *module = nullptr;
};

// Adds a read-only session on the token slot.
class SessionTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }

    // Logs in with the initial PIN through this session, or through another.
    CK_RV login(CK_USER_TYPE user = CKU_USER, CK_SESSION_HANDLE in = 0) {
        return ::login(module, in != 0 ? in : session, user);
    }
    // Creates an object in this session, or in another.
    CK_OBJECT_HANDLE create(std::vector<CK_ATTRIBUTE> attrs, CK_SESSION_HANDLE in = 0) {
        return ::create(module, in != 0 ? in : session, std::move(attrs));
    }

    CK_SESSION_HANDLE session = 0;
};

// Adds a user login with the initial PIN.
class UserSessionTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_CKR(CKR_OK, login());
    }
};

// A row of a table of call sequences that each run under a fault plan: the plan goes into
// VANTOR_MOCK_FAULTS before the module is first called, in the test's own fresh process. Calls is the
// row's helper, built from the function table.
template <class Calls> struct PlanRow {
    const char *name;
    const char *plan;
    // Runs after C_Initialize unless the row tests the time before it.
    bool initialize;
    std::function<void(Calls &)> body;
};

template <class Calls> class PlanTest : public testing::TestWithParam<PlanRow<Calls>> {
  protected:
    void SetUp() override {
        setenv("VANTOR_MOCK_FAULTS", this->GetParam().plan, 1);
        calls.m = module_functions();
        ASSERT_NE(calls.m, nullptr);
        if (this->GetParam().initialize) {
            ASSERT_CKR(CKR_OK, calls.m->C_Initialize(nullptr));
        }
    }
    void TearDown() override {
        if (calls.m != nullptr)
            calls.m->C_Finalize(nullptr);
    }

    Calls calls{nullptr};
};

// A C_WaitForSlotEvent on a thread of its own: its answer and the slot it wrote (7 when none).
using SlotAnswer = std::pair<CK_RV, CK_SLOT_ID>;
constexpr CK_SLOT_ID SLOT_UNWRITTEN = 7;

inline std::future<SlotAnswer> wait_in_thread(CK_FUNCTION_LIST *module, CK_FLAGS flags = 0) {
    return std::async(std::launch::async, [module, flags] {
        CK_SLOT_ID slot = SLOT_UNWRITTEN;
        CK_RV rv = module->C_WaitForSlotEvent(flags, &slot, nullptr);
        return SlotAnswer{rv, slot};
    });
}

// True when the waiting call is still waiting after a tenth of a second, time enough to fall asleep.
inline bool still_waiting(std::future<SlotAnswer> &waiter) {
    return waiter.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
}

// The waiting call's answer once it woke; a call that never wakes ends the test's process, since a
// thread stuck in the module cannot be joined.
inline SlotAnswer woken(std::future<SlotAnswer> &waiter) {
    if (waiter.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the waiting call never woke";
        abort();
    }
    return waiter.get();
}

#endif

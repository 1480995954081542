// SPDX-License-Identifier: MIT
// Fork abuse through the loaded module: a child that inherits sessions, a login and token objects
// starts clean only after fetching the table itself and leaves the parent's token untouched, and a
// child forked while other threads are inside the module can use it at once. Each child reports
// through its exit code: 0 when every step answered as expected, else the number of the first that did not.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

CK_BBOOL TRUE_VALUE = CK_TRUE;
char PARENT_LABEL[] = "made by the parent";

// The handles a search finds in the session, or {0} when the search fails.
std::vector<CK_OBJECT_HANDLE> find_all(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session,
                                       CK_ATTRIBUTE *match, CK_ULONG count) {
    if (module->C_FindObjectsInit(session, match, count) != CKR_OK)
        return {0};
    CK_OBJECT_HANDLE found[32];
    CK_ULONG n = 0;
    CK_RV rv = module->C_FindObjects(session, found, 32, &n);
    if (module->C_FindObjectsFinal(session) != CKR_OK || rv != CKR_OK)
        return {0};
    return std::vector<CK_OBJECT_HANDLE>(found, found + n);
}

class ForkAbuse : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_CKR(CKR_OK,
                   module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &first));
        ASSERT_CKR(CKR_OK, module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                 nullptr, nullptr, &second));
        ASSERT_CKR(CKR_OK, login(module, first));
        CK_ATTRIBUTE token_object[] = {{CKA_LABEL, PARENT_LABEL, sizeof PARENT_LABEL - 1},
                                       {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
        ASSERT_CKR(CKR_OK, module->C_CreateObject(first, token_object, 2, &token));
        CK_ATTRIBUTE session_object[] = {{CKA_LABEL, PARENT_LABEL, sizeof PARENT_LABEL - 1}};
        ASSERT_CKR(CKR_OK, module->C_CreateObject(second, session_object, 1, &own));
    }

    CK_SESSION_HANDLE first = 0, second = 0;
    CK_OBJECT_HANDLE token = 0, own = 0;
};

TEST_F(ForkAbuse, ChildStartsCleanAndParentKeepsItsToken) {
    CK_FUNCTION_LIST *table = module;
    CK_SESSION_HANDLE inherited = first;
    int code = in_child([=] {
        {
            StderrCapture quiet;
            if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
                return 1;
        }
        CK_FUNCTION_LIST *list = nullptr;
        if (module_get_function_list()(&list) != CKR_OK || list != table)
            return 2;
        if (table->C_Initialize(nullptr) != CKR_OK)
            return 3;
        // The inherited sessions are gone, the token holds only the catalogue again.
        CK_SESSION_INFO info;
        if (table->C_GetSessionInfo(inherited, &info) != CKR_SESSION_HANDLE_INVALID)
            return 4;
        CK_SESSION_HANDLE session = 0;
        if (table->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
            return 5;
        if (session <= inherited)
            return 6;
        // The inherited login stays: the catalogue's private keys are visible.
        if (find_all(table, session, nullptr, 0) != std::vector<CK_OBJECT_HANDLE>{2, 3, 4, 5, 6})
            return 7;
        CK_ATTRIBUTE match[] = {{CKA_LABEL, PARENT_LABEL, sizeof PARENT_LABEL - 1}};
        if (!find_all(table, session, match, 1).empty())
            return 8;
        // The PIN is the initial one again, and a second initialisation is refused as usual.
        if (table->C_Logout(session) != CKR_OK ||
            table->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()) != CKR_OK)
            return 9;
        {
            StderrCapture quiet;
            if (table->C_Initialize(nullptr) != CKR_CRYPTOKI_ALREADY_INITIALIZED)
                return 10;
        }
        if (table->C_Finalize(nullptr) != CKR_OK)
            return 11;
        return 0;
    });
    EXPECT_EQ(0, code);

    // The parent's sessions, login and objects are as they were.
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(second, &info));
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, info.state);
    CK_ATTRIBUTE match[] = {{CKA_LABEL, PARENT_LABEL, sizeof PARENT_LABEL - 1}};
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{token}), find_all(module, first, match, 1));
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{token, own}), find_all(module, second, match, 1));
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{2, 3, 4, 5, 6, token}), find_all(module, first, nullptr, 0));
    CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
    EXPECT_CKR(CKR_OK, module->C_SignInit(first, &prefix, MOCK_PRIVATE_KEY_PREFIX));
}

TEST_F(ForkAbuse, ChildThatNeverFetchesTheTableCannotInitialise) {
    CK_FUNCTION_LIST *table = module;
    CK_SESSION_HANDLE inherited = second;
    int code = in_child([=] {
        // The inherited copy still answers for itself until the child finalises it.
        CK_SESSION_INFO info;
        if (table->C_GetSessionInfo(inherited, &info) != CKR_OK)
            return 1;
        if (table->C_Finalize(nullptr) != CKR_OK)
            return 2;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
                return 3;
        }
        if (table->C_GetSessionInfo(inherited, &info) != CKR_CRYPTOKI_NOT_INITIALIZED)
            return 4;
        return 0;
    });
    EXPECT_EQ(0, code);
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(second, &info));
}

// Other threads keep calling into the module while the main thread forks: whatever any of them was
// doing, the child must find the module free and usable.
// What the other threads keep calling while the test forks: sessions and searches, which take the lock
// exclusively, or only reads, which share it and may count themselves in the lock's reader slots.
struct Traffic {
    const char *name;
    void (*call)(CK_FUNCTION_LIST *module);
};

void open_search_close(CK_FUNCTION_LIST *module) {
    CK_SESSION_HANDLE session = 0;
    if (module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK) {
        find_all(module, session, nullptr, 0);
        module->C_CloseSession(session);
    }
}

void read_only(CK_FUNCTION_LIST *module) {
    CK_TOKEN_INFO token;
    CK_INFO info;
    for (int i = 0; i < 100; ++i) {
        module->C_GetTokenInfo(MOCK_SLOT_ONE_ID, &token);
        module->C_GetInfo(&info);
    }
}

class ForkAmidTraffic : public ForkAbuse, public testing::WithParamInterface<Traffic> {};

TEST_P(ForkAmidTraffic, ChildForkedWhileOtherThreadsAreInsideTheModule) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                GetParam().call(module);
                ++calls;
            }
        });
    }
    while (calls.load() < 50)
        std::this_thread::yield();

    CK_FUNCTION_LIST *table = module;
    int failed = 0;
    for (int round = 0; round < 20 && failed == 0; ++round) {
        failed = in_child([=] {
            CK_FUNCTION_LIST *list = nullptr;
            if (module_get_function_list()(&list) != CKR_OK)
                return 1;
            if (table->C_Initialize(nullptr) != CKR_OK)
                return 2;
            CK_SESSION_HANDLE session = 0;
            if (table->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session) !=
                CKR_OK)
                return 3;
            if (find_all(table, session, nullptr, 0).size() != 5)
                return 4;
            if (table->C_Finalize(nullptr) != CKR_OK)
                return 5;
            return 0;
        });
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, failed) << "a child forked mid-call could not use the module (-14: stuck on a lock)";
}

INSTANTIATE_TEST_SUITE_P(Traffic, ForkAmidTraffic,
                         testing::Values(Traffic{"SessionsAndSearches", open_search_close},
                                         Traffic{"ReadsOnly", read_only}),
                         CaseName());

} // namespace

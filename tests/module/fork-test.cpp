// SPDX-License-Identifier: MIT
// The fork guard: a forked child initialises through the table only after fetching the table itself,
// and its initialisation then starts the inherited module afresh. Each child reports through its
// exit code (0 when every step answered as expected, else the number of the first step that did not).
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

class ForkGuard : public testing::Test {
  protected:
    void SetUp() override {
        module = module_functions();
        ASSERT_NE(nullptr, module);
    }

    CK_FUNCTION_LIST *module = nullptr;
};

TEST_F(ForkGuard, ChildInitialisesOnlyAfterFetchingTheTable) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_FUNCTION_LIST *table = module;
    int code = in_child([table] {
        {
            StderrCapture capture;
            if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
                return 1;
            if (!capture.text().empty())
                return 2;
        }
        CK_FUNCTION_LIST *list = nullptr;
        if (module_get_function_list()(&list) != CKR_OK || list != table)
            return 3;
        // The recorded initialisation is the parent's, so this is no second initialisation.
        if (table->C_Initialize(nullptr) != CKR_OK)
            return 4;
        if (table->C_Finalize(nullptr) != CKR_OK)
            return 5;
        return 0;
    });
    EXPECT_EQ(0, code);

    // The parent's module is untouched: still initialised, and its guard still lets it through.
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, module->C_Initialize(nullptr));
    }
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST_F(ForkGuard, FetchWithoutPointerRecordsNoProcess) {
    CK_FUNCTION_LIST *table = module;
    int code = in_child([table] {
        if (module_get_function_list()(nullptr) != CKR_ARGUMENTS_BAD)
            return 1;
        // The refused fetch left the parent's process id in place.
        if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
            return 2;
        return 0;
    });
    EXPECT_EQ(0, code);
}

TEST_F(ForkGuard, RefusalTouchesNoState) {
    CK_FUNCTION_LIST *table = module;
    int code = in_child([table] {
        if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
            return 1;
        // Still uninitialised in the child: a refused initialisation set up nothing.
        CK_SESSION_HANDLE session = 0;
        if (table->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session) !=
            CKR_CRYPTOKI_NOT_INITIALIZED)
            return 2;
        StderrCapture quiet;
        if (table->C_Finalize(nullptr) != CKR_CRYPTOKI_NOT_INITIALIZED)
            return 3;
        return 0;
    });
    EXPECT_EQ(0, code);
    EXPECT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST_F(ForkGuard, ChildStartsAfreshAndKeepsTheLogin) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    ASSERT_EQ(101u, session);
    ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    CK_FUNCTION_LIST *table = module;
    int code = in_child([table, session] {
        CK_FUNCTION_LIST *list = nullptr;
        if (module_get_function_list()(&list) != CKR_OK)
            return 1;
        if (table->C_Initialize(nullptr) != CKR_OK)
            return 2;
        CK_SESSION_INFO info;
        if (table->C_GetSessionInfo(session, &info) != CKR_SESSION_HANDLE_INVALID)
            return 3;
        // The counter goes on from the parent's, and the inherited login holds.
        CK_SESSION_HANDLE fresh = 0;
        if (table->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &fresh) != CKR_OK ||
            fresh != 102)
            return 4;
        if (table->C_GetSessionInfo(fresh, &info) != CKR_OK || info.state != CKS_RO_USER_FUNCTIONS)
            return 5;
        if (table->C_Login(fresh, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()) !=
            CKR_USER_ALREADY_LOGGED_IN)
            return 6;
        if (table->C_Finalize(nullptr) != CKR_OK)
            return 7;
        return 0;
    });
    EXPECT_EQ(0, code);

    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(session, &info));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state);
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST_F(ForkGuard, ChildMayFinaliseItsInheritedModule) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_FUNCTION_LIST *table = module;
    int code = in_child([table] {
        if (table->C_Finalize(nullptr) != CKR_OK)
            return 1;
        // Initialising again still needs the table fetched in this process.
        if (table->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
            return 2;
        return 0;
    });
    EXPECT_EQ(0, code);
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, module->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

} // namespace

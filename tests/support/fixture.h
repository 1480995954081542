// Test fixtures that reach the module through a CK_FUNCTION_LIST, so the same test body runs against
// the linked library and against the module loaded with dlopen.
#ifndef VANTOR_TEST_FIXTURE_H
#define VANTOR_TEST_FIXTURE_H

#include "ckr.h"
#include "vantor-mock/pkcs11.h"

#include <gtest/gtest.h>

// The function table of the module under test: the linked C_GetFunctionList in linked test binaries,
// the one resolved from the built module in loaded ones.
CK_FUNCTION_LIST *module_functions();
// The module's C_GetFunctionList itself.
CK_C_GetFunctionList module_get_function_list();
// True in the binary that loads the module with dlopen.
bool module_is_loaded();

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

    CK_FUNCTION_LIST *module = nullptr;
};

// Adds a read-only session on the token slot.
class SessionTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_CKR(CKR_OK, module->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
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
        CK_UTF8CHAR pin[] = {'g', 'r', 'a', 'l'};
        ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, pin, sizeof pin));
    }
};

#endif

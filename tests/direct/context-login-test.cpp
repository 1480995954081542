// SPDX-License-Identifier: MIT
// The context-specific login against a session whose signature waits for it, set up directly in the
// session record.
#include "fixture.h"
#include "internal.h"

using namespace vantor_mock;

namespace {

// Each test starts with an initialised module, one open session and the waiting flag already set,
// so no key or real signature is needed to reach the context-specific login.
class ContextLogin : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_CKR(CKR_OK, lookup_session(session, &sess));
        // The looked-up pointer leads to the live record, so the tests read through it what the
        // login calls did to the flag.
        sess->want_context_login = true;
    }
    void TearDown() override { module_finalize(); }

    CK_SESSION_HANDLE session = 0;
    Session *sess = nullptr;
};

TEST_F(ContextLogin, ReleasesTheWaitingSignatureOnce) {
    ASSERT_CKR(CKR_OK, mock_C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    // Accepted while logged in, and the login stays as it was.
    EXPECT_CKR(CKR_OK, mock_C_Login(session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_FALSE(sess->want_context_login);
    EXPECT_TRUE(logged_in);
    StderrCapture capture;
    // The accepted login cleared the flag, so the same correct PIN is now refused because nothing
    // waits for it.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               mock_C_Login(session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_EQ("vantor: 'sess->want_context_login' not true at mock_C_Login\n", capture.text());
}

TEST_F(ContextLogin, NeitherNeedsNorSetsTheModuleLogin) {
    // No CKU_USER login comes first, so success here shows that the waiting flag and the PIN
    // suffice.
    EXPECT_CKR(CKR_OK, mock_C_Login(session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_FALSE(logged_in);
}

TEST_F(ContextLogin, WrongPinKeepsTheSignatureWaiting) {
    // The array has no terminating zero, so sizeof gives the PIN length, 4.
    CK_UTF8CHAR wrong[] = {'g', 'r', 'a', 'm'};
    EXPECT_CKR(CKR_PIN_INCORRECT, mock_C_Login(session, CKU_CONTEXT_SPECIFIC, wrong, sizeof wrong));
    EXPECT_TRUE(sess->want_context_login);
}

TEST_F(ContextLogin, LogoutLeavesTheWaitingSignatureAlone) {
    ASSERT_CKR(CKR_OK, mock_C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    ASSERT_CKR(CKR_OK, mock_C_Logout(session));
    EXPECT_TRUE(sess->want_context_login);
}

} // namespace

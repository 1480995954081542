// SPDX-License-Identifier: MIT
// The module-wide login: user and security-officer logins, the PIN check, logout through any
// session and the context-specific login.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

// The PIN as a string, from which the tests build shortened, lengthened and altered variants.
const std::string PIN = MOCK_INITIAL_PIN;

class Login : public SessionTest {
  protected:
    // C_Login takes a non-const pointer, so the PIN is passed as a temporary copy with an explicit
    // length. The order of arguments lets a test vary session, user type and PIN separately.
    CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, const std::string &pin) {
        std::vector<CK_UTF8CHAR> copy = bytes(pin);
        return module->C_Login(handle, user, copy.data(), copy.size());
    }
    // A failed query is recorded as a test failure but does not end the test.
    CK_STATE state(CK_SESSION_HANDLE handle) {
        CK_SESSION_INFO info = {};
        EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(handle, &info));
        return info.state;
    }
};

TEST_F(Login, InitialPinLogsTheUserIn) {
    EXPECT_CKR(CKR_OK, login(session, CKU_USER, PIN));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(session));
}

// There is a single login for both user types: after CKU_SO the session reports the user state,
// not a security-officer state, and a following CKU_USER login counts as a second one.
TEST_F(Login, SecurityOfficerLoginIsTheSameLogin) {
    EXPECT_CKR(CKR_OK, login(session, CKU_SO, PIN));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(session));
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, login(session, CKU_USER, PIN));
}

// Tries a PIN of the wrong length, a missing PIN and a PIN with wrong characters through one
// session, then logs in with the right one to show that the failures have not added up.
TEST_F(Login, WrongPinsAreRefusedWithoutReportAndChangeNothing) {
    StderrCapture capture;
    // The correct PIN with its last character doubled. It begins with the whole PIN, so a
    // comparison that stopped at the PIN's own length would accept it.
    std::string longer = PIN + PIN.back();
    // The bytes are right and just the length is one short, so the length passed must count and
    // not the contents of the buffer behind it.
    EXPECT_CKR(CKR_PIN_INCORRECT, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), PIN.size() - 1));
    EXPECT_CKR(
        CKR_PIN_INCORRECT,
        module->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(longer.data()), longer.size()));
    // A null PIN is treated as a wrong PIN, not as a bad argument, whether its length is the
    // correct one or zero.
    EXPECT_CKR(CKR_PIN_INCORRECT, module->C_Login(session, CKU_USER, nullptr, PIN.size()));
    EXPECT_CKR(CKR_PIN_INCORRECT, module->C_Login(session, CKU_USER, nullptr, 0));
    for (const std::string &pin : {altered(PIN, PIN.size() - 1), altered(PIN, 0),
                                   PIN.substr(0, PIN.size() - 1), std::string(), std::string(MOCK_NEW_PIN)})
        EXPECT_CKR(CKR_PIN_INCORRECT, login(session, CKU_USER, pin)) << pin;
    EXPECT_CKR(CKR_PIN_INCORRECT, login(session, CKU_SO, altered(PIN, PIN.size() - 1)));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(session));
    // Any number of tries: no lock-out.
    EXPECT_CKR(CKR_OK, login(session, CKU_USER, PIN));
}

// The login state is checked before the PIN. A wrong or null PIN therefore gets
// CKR_USER_ALREADY_LOGGED_IN here, where it would get CKR_PIN_INCORRECT while logged out.
TEST_F(Login, SecondLoginIsRefusedWhateverThePin) {
    ASSERT_CKR(CKR_OK, login(session, CKU_USER, PIN));
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, login(session, CKU_USER, PIN));
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, login(session, CKU_USER, "wrong"));
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, login(session, CKU_SO, PIN));
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN, module->C_Login(session, CKU_SO, nullptr, 0));
}

// The session handle is invalid as well, so the answer shows which check comes first. The types
// tried are the first value past the valid ones and the largest.
TEST_F(Login, UnknownUserTypeIsReportedBeforeTheSession) {
    for (CK_USER_TYPE user : {CK_USER_TYPE(3), CK_USER_TYPE(~0ul)}) {
        StderrCapture capture;
        EXPECT_CKR(CKR_USER_TYPE_INVALID, login(session + 1000, user, PIN));
        EXPECT_EQ(
            "vantor: 'user_type == CKU_SO || user_type == CKU_USER || user_type == CKU_CONTEXT_SPECIFIC' "
            "not true at mock_C_Login\n",
            capture.text());
    }
}

TEST_F(Login, UnknownSessionIsRefused) {
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, login(session + 1000, CKU_USER, PIN));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_Logout(session + 1000));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(session));
}

// The login belongs to the module, while read-only or read-write belongs to the session. One login
// therefore shows as CKS_RO_USER_FUNCTIONS in one session and CKS_RW_USER_FUNCTIONS in the other,
// and a logout through either ends it for both.
TEST_F(Login, LoginAndLogoutHoldForEverySession) {
    CK_SESSION_HANDLE other = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                             nullptr, &other));
    ASSERT_CKR(CKR_OK, login(session, CKU_USER, PIN));
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(other));
    EXPECT_CKR(CKR_OK, module->C_Logout(other));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(session));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_Logout(session));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_Logout(other));
}

// No operation is waiting for this login either, yet the wrong PIN decides the answer and nothing
// is reported.
TEST_F(Login, ContextSpecificLoginChecksThePinFirst) {
    StderrCapture capture;
    EXPECT_CKR(CKR_PIN_INCORRECT, login(session, CKU_CONTEXT_SPECIFIC, "wrong"));
    EXPECT_EQ("", capture.text());
}

TEST_F(Login, ContextSpecificLoginWithoutWaitingSignatureIsReported) {
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, login(session, CKU_CONTEXT_SPECIFIC, PIN));
        EXPECT_EQ("vantor: 'sess->want_context_login' not true at mock_C_Login\n", capture.text());
    }
    // It neither needs nor sets the module-wide login, and is not refused while logged in.
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(session));
    // An ordinary login made after the context-specific attempt must succeed, so that attempt
    // cannot have set the module-wide state.
    ASSERT_CKR(CKR_OK, login(session, CKU_USER, PIN));
    // Takes the report of the repeated attempt, whose text was already compared above.
    StderrCapture capture;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, login(session, CKU_CONTEXT_SPECIFIC, PIN));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(session));
}

// The PIN is accepted before the restart, yet the new session starts out public and has no login
// to end.
TEST_F(Login, FinaliseLogsOut) {
    ASSERT_CKR(CKR_OK, login(session, CKU_USER, PIN));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE fresh = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &fresh));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(fresh));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_Logout(fresh));
}

} // namespace

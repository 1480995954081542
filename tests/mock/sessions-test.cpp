// SPDX-License-Identifier: MIT
// Opening, describing and closing sessions: handles, the derived session state, the slot and flag
// checks and closing one or all sessions.
#include "fixture.h"

#include <cstring>
#include <string>

namespace {

using vantor_test::PrintTo;

// The fixture's module hands out predictable handles from 101 up, so tests can compare exact
// numbers as long as they count every session and object made before.
class Sessions : public ModuleTest {
  protected:
    // Asks the module afresh on each call, so a test sees the effect of a login or logout made
    // through another session. A failed query is recorded without ending the test, and the zeroed
    // struct then gives 0, which equals CKS_RO_PUBLIC_SESSION; the recorded failure is what tells
    // the two apart.
    CK_STATE state(CK_SESSION_HANDLE handle) {
        CK_SESSION_INFO info = {};
        EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(handle, &info));
        return info.state;
    }
};

TEST_F(Sessions, HandlesStartAt101) {
    EXPECT_EQ(101u, open_session());
    EXPECT_EQ(102u, open_session());
}

// The object takes 102 between the two sessions, so the second session gets 103. Creating an
// object anywhere in a test therefore shifts the session handles expected after it.
TEST_F(Sessions, ObjectsAndSessionsShareTheHandleCounter) {
    CK_SESSION_HANDLE first = open_session();
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data}};
    CK_OBJECT_HANDLE created = 0;
    ASSERT_CKR(CKR_OK, module->C_CreateObject(first, object, 1, &created));
    EXPECT_EQ(101u, first);
    EXPECT_EQ(102u, created);
    EXPECT_EQ(103u, open_session());
}

// The second session is opened before the first closes and does the lookups afterwards, since the
// closed handle can no longer be used for them.
TEST_F(Sessions, SessionObjectsGoWithTheirSessionTokenObjectsStay) {
    CK_SESSION_HANDLE maker = open_session();
    CK_SESSION_HANDLE other = open_session();
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE session_object[] = {{CKA_CLASS, &data, sizeof data}};
    // CKA_TOKEN set to true is the only difference between the two templates, so it alone decides
    // which object outlives the session.
    CK_ATTRIBUTE token_object[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE in_session = 0;
    CK_OBJECT_HANDLE on_token = 0;
    ASSERT_CKR(CKR_OK, module->C_CreateObject(maker, session_object, 1, &in_session));
    ASSERT_CKR(CKR_OK, module->C_CreateObject(maker, token_object, 2, &on_token));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(maker));

    CK_OBJECT_CLASS read = 0;
    CK_ATTRIBUTE attribute = {CKA_CLASS, &read, sizeof read};
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, module->C_GetAttributeValue(other, in_session, &attribute, 1));
    EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(other, on_token, &attribute, 1));
    EXPECT_EQ(CKO_DATA, read);
}

TEST_F(Sessions, RefusedOpensReportAndConsumeNoHandle) {
    // An arbitrary value that no refused open may overwrite; it is compared again once all the
    // refusals are done.
    CK_SESSION_HANDLE handle = 77;
    {
        // The inner scope ends this capture before the next one starts, so the message expected
        // here does not show up in the later check for silence.
        StderrCapture capture;
        // Slot 0 is itself refused further down with CKR_SLOT_ID_INVALID, so getting
        // CKR_ARGUMENTS_BAD here shows that the null pointer is checked before the slot.
        EXPECT_CKR(CKR_ARGUMENTS_BAD,
                   module->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
        EXPECT_EQ("vantor: 'session' not true at mock_C_OpenSession\n", capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT,
               module->C_OpenSession(EMPTY_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
    // Both a zero flag word and CKF_RW_SESSION alone are refused: the serial bit is required
    // whatever else is set.
    EXPECT_CKR(CKR_SESSION_PARALLEL_NOT_SUPPORTED,
               module->C_OpenSession(TOKEN_SLOT, 0, nullptr, nullptr, &handle));
    EXPECT_CKR(CKR_SESSION_PARALLEL_NOT_SUPPORTED,
               module->C_OpenSession(TOKEN_SLOT, CKF_RW_SESSION, nullptr, nullptr, &handle));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(77u, handle);
    // Still the first handle, so none of the five refused opens advanced the counter.
    EXPECT_EQ(101u, open_session());
}

struct StateCase {
    const char *name;
    CK_FLAGS flags;
    bool login;
    // Read only when login is true; the public cases fill it in just to complete the initializer.
    CK_USER_TYPE user;
    CK_STATE state;
};

class SessionState : public Sessions, public testing::WithParamInterface<StateCase> {};

TEST_P(SessionState, InfoReportsTheDerivedState) {
    const StateCase &c = GetParam();
    CK_SESSION_HANDLE handle = open_session(c.flags);
    if (c.login) {
        ASSERT_CKR(CKR_OK, module->C_Login(handle, c.user, INITIAL_PIN.data(), INITIAL_PIN.size()));
    }
    CK_SESSION_INFO info;
    // A nonzero fill makes a field the module forgets to write fail its comparison. With zeros, a
    // missing state would pass as CKS_RO_PUBLIC_SESSION, which is 0.
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(handle, &info));
    EXPECT_EQ(TOKEN_SLOT, info.slotID);
    EXPECT_EQ(c.state, info.state);
    // The flags must come back unmasked: the OtherFlagBitsKept case opens with 0x4 | 0x100 and
    // expects 0x104.
    EXPECT_EQ(c.flags, info.flags);
    EXPECT_EQ(1414u, info.ulDeviceError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionState,
    testing::Values(
        StateCase{"ReadOnlyPublic", CKF_SERIAL_SESSION, false, CKU_USER, CKS_RO_PUBLIC_SESSION},
        StateCase{"ReadWritePublic", CKF_SERIAL_SESSION | CKF_RW_SESSION, false, CKU_USER,
                  CKS_RW_PUBLIC_SESSION},
        StateCase{"ReadOnlyUser", CKF_SERIAL_SESSION, true, CKU_USER, CKS_RO_USER_FUNCTIONS},
        StateCase{"ReadWriteUser", CKF_SERIAL_SESSION | CKF_RW_SESSION, true, CKU_USER,
                  CKS_RW_USER_FUNCTIONS},
        // A security officer login counts as a user login.
        StateCase{"ReadOnlySecurityOfficer", CKF_SERIAL_SESSION, true, CKU_SO, CKS_RO_USER_FUNCTIONS},
        StateCase{"ReadWriteSecurityOfficer", CKF_SERIAL_SESSION | CKF_RW_SESSION, true, CKU_SO,
                  CKS_RW_USER_FUNCTIONS},
        // Flag bits beyond these two are kept as given and change nothing else.
        StateCase{"OtherFlagBitsKept", CKF_SERIAL_SESSION | 0x100, false, CKU_USER, CKS_RO_PUBLIC_SESSION}),
    CaseName());

// Login goes through the read-only session and logout through the read-write one, showing that
// either handle acts for all sessions while each keeps its own read-only or read-write side.
TEST_F(Sessions, AllSessionsChangeStateTogether) {
    CK_SESSION_HANDLE ro = open_session();
    CK_SESSION_HANDLE rw = open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION);
    ASSERT_CKR(CKR_OK, module->C_Login(ro, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(ro));
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(rw));
    // A session opened later is logged in too.
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION)));
    ASSERT_CKR(CKR_OK, module->C_Logout(rw));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(ro));
    EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(rw));
}

TEST_F(Sessions, GetSessionInfoChecksTheRecordFirst) {
    StderrCapture capture;
    // No session is open, so both arguments are bad; CKR_ARGUMENTS_BAD shows the null check runs
    // before the handle lookup. The second call, with a valid pointer, reaches that lookup.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetSessionInfo(4242, nullptr));
    EXPECT_EQ("vantor: 'info != NULL' not true at mock_C_GetSessionInfo\n", capture.text());
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(4242, &info));
}

TEST_F(Sessions, ClosingTwiceIsRefused) {
    CK_SESSION_HANDLE handle = open_session();
    CK_SESSION_HANDLE other = open_session();
    // Covers both closes: the refused second one must return its error without printing anything,
    // unlike a null argument.
    StderrCapture capture;
    EXPECT_CKR(CKR_OK, module->C_CloseSession(handle));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CloseSession(handle));
    EXPECT_EQ("", capture.text());
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(handle, &info));
    // The neighbouring session must survive both the close and the refused repeat.
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(other, &info));
}

// The login state is held apart from the session records, so it survives a moment with no session
// open, and only a session opened afterwards can show it.
TEST_F(Sessions, ClosingTheLastSessionKeepsTheLogin) {
    CK_SESSION_HANDLE handle = open_session();
    ASSERT_CKR(CKR_OK, module->C_Login(handle, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(handle));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(open_session()));
}

TEST_F(Sessions, CloseAllSessionsNeedsTheTokenSlot) {
    CK_SESSION_HANDLE first = open_session();
    CK_SESSION_HANDLE second = open_session();
    // Both refusals must happen before any session is touched, which the two queries below
    // confirm.
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_CloseAllSessions(EMPTY_SLOT));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_CloseAllSessions(0));
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(first, &info));
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(second, &info));
}

TEST_F(Sessions, CloseAllSessionsClosesEveryOneAndKeepsTheLogin) {
    CK_SESSION_HANDLE first = open_session();
    CK_SESSION_HANDLE second = open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION);
    ASSERT_CKR(CKR_OK, module->C_Login(first, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    ASSERT_CKR(CKR_OK, module->C_CloseAllSessions(TOKEN_SLOT));
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(first, &info));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(second, &info));
    // A handle ended by closing all sessions is refused just like one closed singly.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CloseSession(second));
    // Handles are never reused, and the user is still logged in.
    CK_SESSION_HANDLE next = open_session();
    // With no objects created, the handles run 101, 102, then 103; closing everything does not
    // reset the counter.
    EXPECT_EQ(second + 1, next);
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(next));
    EXPECT_CKR(CKR_OK, module->C_CloseAllSessions(TOKEN_SLOT));
}

} // namespace

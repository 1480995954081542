// SPDX-License-Identifier: MIT
// Saving and restoring the operation state: an 8-byte token that only names its session.
#include "fixture.h"

#include <cstring>
#include <string>

namespace {

// Checks how C_GetOperationState and C_SetOperationState treat lengths, null pointers, foreign
// handles and key handles, on the module and session that SessionTest supplies. A state is saved
// first, through save() where only its bytes matter, and is then offered back to the same session,
// another one or an unknown one. Inputs that are wrong in several ways at once fix the order in
// which the checks are made. StderrCapture separates refusals that write a line to stderr from
// silent ones.
class OperationStateTest : public SessionTest {
  protected:
    // Saves a session's state into 8 bytes.
    void save(CK_SESSION_HANDLE from, CK_BYTE *state) {
        // The length goes in as the room in the buffer and comes back as the bytes written.
        // GoogleTest's ASSERT macros need a function that returns void, so the bytes go back
        // through the pointer.
        CK_ULONG len = 8;
        ASSERT_CKR(CKR_OK, module->C_GetOperationState(from, state, &len));
        ASSERT_EQ(8u, len);
    }
};

TEST_F(OperationStateTest, LengthQueryTooSmallAndWrite) {
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_GetOperationState(session, nullptr, &len));
    EXPECT_EQ(8u, len);

    // Twice the room a state needs, filled with a pattern, so that a write past byte 7 shows.
    CK_BYTE state[16];
    memset(state, 0xEE, sizeof state);
    // One byte short of the 8 needed. The refusal must leave both the length and the buffer as
    // they were: len stays 7 and is not raised to 8.
    len = 7;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_GetOperationState(session, state, &len));
    EXPECT_EQ(7u, len);
    EXPECT_EQ(0xEE, state[0]);

    // All 16 bytes are offered and 8 are used, so state[8], the first byte behind the state, still
    // holds 0xEE.
    len = sizeof state;
    ASSERT_CKR(CKR_OK, module->C_GetOperationState(session, state, &len));
    EXPECT_EQ(8u, len);
    EXPECT_EQ(0xEE, state[8]);
}

TEST_F(OperationStateTest, NullLengthReportsBeforeTheSession) {
    CK_BYTE state[8];
    StderrCapture capture;
    // Two things are wrong here, the handle and the null length. CKR_ARGUMENTS_BAD shows that the
    // length is looked at first; with a length given below, the same handle is what gets refused.
    CK_RV rv = module->C_GetOperationState(session + 1000, state, nullptr);
    EXPECT_EQ("vantor: 'operation_state_len' not true at mock_C_GetOperationState\n", capture.text());
    EXPECT_CKR(CKR_ARGUMENTS_BAD, rv);
    CK_ULONG len = 8;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetOperationState(session + 1000, state, &len));
}

// Setting a state: only the session's own state with the handles 355 and 455 is accepted.
struct SetStateCase {
    const char *name;
    bool other_session; // pass the state to another open session
    bool unknown_session;
    bool null_state;
    // The length told to the call, whatever the 8 bytes that were really saved.
    CK_ULONG len;
    CK_OBJECT_HANDLE encryption_key;
    CK_OBJECT_HANDLE authentication_key;
    CK_RV expected;
};

// GoogleTest prints a parameter with this operator, so a failing case shows its name and not its
// raw bytes.
std::ostream &operator<<(std::ostream &os, const SetStateCase &c) {
    return os << c.name;
}

class SetOperationStateTest : public OperationStateTest, public testing::WithParamInterface<SetStateCase> {};

TEST_P(SetOperationStateTest, AcceptsOnlyItsOwnSession) {
    const SetStateCase &c = GetParam();
    CK_SESSION_HANDLE other = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &other));
    // Nine bytes, because the LengthNine row passes a length of 9 and the buffer must really be
    // that long.
    CK_BYTE state[9] = {0};
    save(session, state);

    // An encryption runs meanwhile and is neither restored nor disturbed.
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_EncryptInit(session, &capitalize, 4));

    // unknown_session wins over other_session; with neither set, the state goes back to the
    // session it came from.
    CK_SESSION_HANDLE target = c.unknown_session ? session + 1000 : c.other_session ? other : session;
    StderrCapture capture;
    CK_RV rv = module->C_SetOperationState(target, c.null_state ? nullptr : state, c.len, c.encryption_key,
                                           c.authentication_key);
    EXPECT_EQ("", capture.text());
    EXPECT_CKR(c.expected, rv);

    CK_BYTE in[1] = {'a'}, out[1];
    CK_ULONG len = 1;
    // The update succeeds in every row, after accepted and refused states alike, so the encryption
    // begun above is still active.
    EXPECT_CKR(CKR_OK, module->C_EncryptUpdate(session, in, 1, out, &len));
}

// Rows with several faults fix the order of checks: session, then pointer and length, then keys,
// then the state's owner. KeysBeforeState, for example, offers a foreign session the keys 1 and 2
// and gets CKR_KEY_HANDLE_INVALID, not CKR_SAVED_STATE_INVALID.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetOperationStateTest,
    testing::Values(
        SetStateCase{"OwnSession", false, false, false, 8, 355, 455, CKR_OK},
        SetStateCase{"OtherSession", true, false, false, 8, 355, 455, CKR_SAVED_STATE_INVALID},
        SetStateCase{"OtherEncryptionKey", false, false, false, 8, 354, 455, CKR_KEY_HANDLE_INVALID},
        SetStateCase{"OtherAuthenticationKey", false, false, false, 8, 355, 0, CKR_KEY_HANDLE_INVALID},
        SetStateCase{"LengthNine", false, false, false, 9, 355, 455, CKR_ARGUMENTS_BAD},
        SetStateCase{"LengthSeven", false, false, false, 7, 355, 455, CKR_ARGUMENTS_BAD},
        SetStateCase{"NullState", false, false, true, 8, 355, 455, CKR_ARGUMENTS_BAD},
        SetStateCase{"LengthBeforeKeys", false, false, false, 9, 1, 2, CKR_ARGUMENTS_BAD},
        SetStateCase{"KeysBeforeState", true, false, false, 8, 1, 2, CKR_KEY_HANDLE_INVALID},
        SetStateCase{"UnknownSessionFirst", false, true, true, 9, 1, 2, CKR_SESSION_HANDLE_INVALID}),
    CaseName());

TEST_F(OperationStateTest, StateOfAClosedSessionDoesNotCarryOver) {
    CK_SESSION_HANDLE other = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &other));
    CK_BYTE state[8];
    save(other, state);
    // The state is accepted once while its session is open, so the refusal of the same call below
    // can only come from closing it.
    EXPECT_CKR(CKR_OK, module->C_SetOperationState(other, state, 8, 355, 455));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(other));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_SetOperationState(other, state, 8, 355, 455));
}

} // namespace

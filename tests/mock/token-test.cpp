// SPDX-License-Identifier: MIT
// Token and PIN administration: C_InitToken, C_InitPIN and C_SetPIN accept only the build's new PIN,
// and the PIN they install is the one C_Login checks until the next initialisation.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;

// The PIN that a newly initialised module accepts, as BuildPins checks.
const std::string &PIN = INITIAL_PIN_TEXT;

// Wraps the PIN calls so that tests can pass strings. The interface takes pointers to non-const
// characters with a length, so each helper copies its PINs into vectors that live until the call
// returns; no terminating zero is counted.
class Token : public SessionTest {
  protected:
    CK_RV login(const std::string &pin) {
        std::vector<CK_UTF8CHAR> copy(pin.begin(), pin.end());
        return module->C_Login(session, CKU_USER, copy.data(), copy.size());
    }
    // Whether pin is the current PIN, leaving the module logged out.
    bool accepts(const std::string &pin) {
        // Call this only while logged out: any answer other than CKR_OK and CKR_PIN_INCORRECT,
        // such as one about an existing login, fails the test. The logout after a success lets a
        // test try several PINs in a row.
        CK_RV rv = login(pin);
        if (rv == CKR_OK) {
            EXPECT_CKR(CKR_OK, module->C_Logout(session));
        } else {
            EXPECT_CKR(CKR_PIN_INCORRECT, rv);
        }
        return rv == CKR_OK;
    }
    // The label is passed exactly as given, without padding and without a length. The
    // BlankPaddedLabel row below depends on that.
    CK_RV init_token(CK_SLOT_ID slot, const std::string &pin, const char *label) {
        std::vector<CK_UTF8CHAR> copy(pin.begin(), pin.end());
        return module->C_InitToken(slot, copy.data(), copy.size(),
                                   reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(label)));
    }
    CK_RV init_pin(CK_SESSION_HANDLE handle, const std::string &pin) {
        std::vector<CK_UTF8CHAR> copy(pin.begin(), pin.end());
        return module->C_InitPIN(handle, copy.data(), copy.size());
    }
    // Both PINs are passed on unchecked, so a test can make either of them wrong.
    CK_RV set_pin(CK_SESSION_HANDLE handle, const std::string &old_pin, const std::string &new_pin) {
        std::vector<CK_UTF8CHAR> old_copy(old_pin.begin(), old_pin.end());
        std::vector<CK_UTF8CHAR> new_copy(new_pin.begin(), new_pin.end());
        return module->C_SetPIN(handle, old_copy.data(), old_copy.size(), new_copy.data(), new_copy.size());
    }
};

// The build's two PINs differ, and only the initial one logs in after initialisation.
TEST_F(Token, BuildPins) {
    EXPECT_NE(PIN, NEW_PIN_TEXT);
    EXPECT_TRUE(accepts(PIN));
    EXPECT_FALSE(accepts(NEW_PIN_TEXT));
}

TEST_F(Token, InitTokenChangesThePinAndNothingElse) {
    // Logged in first, so that the session state checked further down can show the login outliving
    // C_InitToken.
    ASSERT_CKR(CKR_OK, login(PIN));
    // A token object and a session object made before the token is initialised.
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_BBOOL on_token = CK_TRUE;
    CK_ATTRIBUTE token_template[] = {{CKA_CLASS, &data, sizeof data},
                                     {CKA_TOKEN, &on_token, sizeof on_token}};
    CK_OBJECT_HANDLE token_object = 0, session_object = 0;
    // One template serves twice: with a count of 2 it includes CKA_TOKEN and makes a token object,
    // with a count of 1 it stops after the class and makes a session object.
    ASSERT_CKR(CKR_OK, module->C_CreateObject(session, token_template, 2, &token_object));
    ASSERT_CKR(CKR_OK, module->C_CreateObject(session, token_template, 1, &session_object));
    ASSERT_CKR(CKR_OK, init_token(TOKEN_SLOT, NEW_PIN_TEXT, TEST_TOKEN_LABEL));
    // Handle 5 is one of the module's own private objects, so reading it also needs the login to
    // be still in force.
    for (CK_OBJECT_HANDLE object : {token_object, session_object, CK_OBJECT_HANDLE{5}}) {
        CK_ATTRIBUTE value = {CKA_CLASS, nullptr, 0};
        EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, object, &value, 1)) << object;
    }
    // The session and the login survive.
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(session, &info));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state);
    // accepts must start logged out, and the login from the top of the test is still active.
    ASSERT_CKR(CKR_OK, module->C_Logout(session));
    EXPECT_TRUE(accepts(NEW_PIN_TEXT));
    EXPECT_FALSE(accepts(PIN));
}

TEST_F(Token, InitTokenChecksPointersBeforeTheSlot) {
    {
        StderrCapture capture;
        // Slot 999 does not exist and both pointers are null, yet only the PIN is reported. With a
        // PIN given, the label is reported next, and the slot is still not reached.
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_InitToken(999, nullptr, 8, nullptr));
        EXPECT_EQ("vantor: 'pin != NULL' not true at mock_C_InitToken__specific_args\n", capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_InitToken(999, NEW_PIN.data(), NEW_PIN.size(), nullptr));
    EXPECT_EQ("vantor: 'label != NULL' not true at mock_C_InitToken__specific_args\n", capture.text());
}

struct InitTokenCase {
    const char *name;
    CK_SLOT_ID slot;
    std::string pin;
    const char *label;
    CK_RV expected;
};

// Takes the helpers from Token and its rows from InitTokenCase, so every row starts with the
// initial PIN.
class InitTokenRefusals : public Token, public testing::WithParamInterface<InitTokenCase> {};

TEST_P(InitTokenRefusals, RefuseWithoutReportAndKeepThePin) {
    const InitTokenCase &c = GetParam();
    StderrCapture capture;
    EXPECT_CKR(c.expected, init_token(c.slot, c.pin, c.label));
    EXPECT_EQ("", capture.text());
    // A refused call must not have installed anything, so the initial PIN still logs in.
    EXPECT_TRUE(accepts(PIN));
}

// ShortPin has a wrong label too and still gets CKR_PIN_INVALID, which fixes the order. CurrentPin
// shows that the PIN now in force is no substitute for the new one, and BlankPaddedLabel that
// trailing blanks make a label differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitTokenRefusals,
    testing::Values(
        InitTokenCase{"EmptySlot", EMPTY_SLOT, NEW_PIN_TEXT, TEST_TOKEN_LABEL, CKR_TOKEN_NOT_PRESENT},
        InitTokenCase{"InvalidSlot", 999, NEW_PIN_TEXT, TEST_TOKEN_LABEL, CKR_SLOT_ID_INVALID},
        // The PIN is checked before the label.
        InitTokenCase{"ShortPin", TOKEN_SLOT, NEW_PIN_TEXT.substr(0, NEW_PIN_TEXT.size() - 1), "WRONG",
                      CKR_PIN_INVALID},
        InitTokenCase{"WrongPinBytes", TOKEN_SLOT, altered(NEW_PIN_TEXT, NEW_PIN_TEXT.size() - 1),
                      TEST_TOKEN_LABEL, CKR_PIN_INVALID},
        InitTokenCase{"CurrentPin", TOKEN_SLOT, MOCK_INITIAL_PIN, TEST_TOKEN_LABEL, CKR_PIN_INVALID},
        InitTokenCase{"BlankPaddedLabel", TOKEN_SLOT, NEW_PIN_TEXT, TEST_TOKEN_LABEL "                      ",
                      CKR_ARGUMENTS_BAD},
        InitTokenCase{"OtherLabel", TOKEN_SLOT, NEW_PIN_TEXT, "TEST", CKR_ARGUMENTS_BAD}),
    CaseName());

TEST_F(Token, InitPinWorksInAReadOnlySessionWithoutLogin) {
    // Nobody has logged in before this call, neither as the user nor as the security officer.
    ASSERT_CKR(CKR_OK, init_pin(session, NEW_PIN_TEXT));
    EXPECT_TRUE(accepts(NEW_PIN_TEXT));
    EXPECT_FALSE(accepts(PIN));
    // Once the PIN is the new one, installing it again changes nothing.
    EXPECT_CKR(CKR_OK, init_pin(session, NEW_PIN_TEXT));
    EXPECT_TRUE(accepts(NEW_PIN_TEXT));
}

TEST_F(Token, InitPinRefusals) {
    StderrCapture capture;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, init_pin(session + 1000, NEW_PIN_TEXT));
    EXPECT_CKR(CKR_PIN_INVALID, init_pin(session, NEW_PIN_TEXT.substr(0, NEW_PIN_TEXT.size() - 1)));
    EXPECT_CKR(CKR_PIN_INVALID, init_pin(session, "open way"));
    // A null pointer with length 0 is an empty PIN and is refused as a wrong one, without a line
    // on stderr. With length 8 it is an argument error, as the next test shows.
    EXPECT_CKR(CKR_PIN_INVALID, module->C_InitPIN(session, nullptr, 0));
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(accepts(PIN));
}

TEST_F(Token, InitPinNeverReadsThroughANullPin) {
    StderrCapture capture;
    // The length claims 8 bytes behind a null pointer, so the call has to stop before it compares
    // anything.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_InitPIN(session, nullptr, 8));
    EXPECT_EQ("vantor: 'pin != NULL' not true at mock_C_InitPIN__specific_args\n", capture.text());
}

TEST_F(Token, SetPinNeedsTheCurrentPin) {
    // The first call makes NEW_PIN_TEXT the current PIN, so repeating it fails on the old PIN.
    // Going from the new PIN to itself is allowed.
    ASSERT_CKR(CKR_OK, set_pin(session, PIN, NEW_PIN_TEXT));
    EXPECT_CKR(CKR_PIN_INCORRECT, set_pin(session, PIN, NEW_PIN_TEXT));
    EXPECT_CKR(CKR_OK, set_pin(session, NEW_PIN_TEXT, NEW_PIN_TEXT));
    EXPECT_TRUE(accepts(NEW_PIN_TEXT));
    EXPECT_FALSE(accepts(PIN));
}

TEST_F(Token, SetPinRefusals) {
    StderrCapture capture;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, set_pin(session + 1000, PIN, NEW_PIN_TEXT));
    // The old PIN is checked before the new one.
    EXPECT_CKR(CKR_PIN_INCORRECT, set_pin(session, altered(PIN, PIN.size() - 1), "bad"));
    // One character short, and below it one too many, made by doubling the last. Both are refused,
    // so neither a prefix nor a longer text with the right start passes for the PIN.
    EXPECT_CKR(CKR_PIN_INCORRECT, set_pin(session, PIN.substr(0, PIN.size() - 1), NEW_PIN_TEXT));
    EXPECT_CKR(CKR_PIN_INCORRECT, set_pin(session, PIN + PIN.back(), NEW_PIN_TEXT));
    // Both PINs are empty here, and the answer is about the old one.
    EXPECT_CKR(CKR_PIN_INCORRECT, module->C_SetPIN(session, nullptr, 0, nullptr, 0));
    EXPECT_CKR(CKR_PIN_INVALID, set_pin(session, PIN, NEW_PIN_TEXT + "!"));
    // The old PIN is right this time, so the empty new PIN is what gets refused.
    EXPECT_CKR(CKR_PIN_INVALID,
               module->C_SetPIN(session, INITIAL_PIN.data(), INITIAL_PIN.size(), nullptr, 0));
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(accepts(PIN));
}

TEST_F(Token, SetPinNeverReadsThroughNullPins) {
    {
        StderrCapture capture;
        // Each half makes one PIN null with a length above 0 and keeps the other valid, so the
        // line on stderr names exactly the pointer at fault.
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_SetPIN(session, nullptr, 4, NEW_PIN.data(), NEW_PIN.size()));
        EXPECT_EQ("vantor: 'old_pin != NULL' not true at mock_C_SetPIN__specific_args\n", capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD,
               module->C_SetPIN(session, INITIAL_PIN.data(), INITIAL_PIN.size(), nullptr, 8));
    EXPECT_EQ("vantor: 'new_pin != NULL' not true at mock_C_SetPIN__specific_args\n", capture.text());
    EXPECT_TRUE(accepts(PIN));
}

TEST_F(Token, InitialisationInstallsTheInitialPinAgain) {
    ASSERT_CKR(CKR_OK, set_pin(session, PIN, NEW_PIN_TEXT));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The old handle belongs to the time before C_Finalize. The new one is stored in the same
    // member because accepts logs in through it.
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_TRUE(accepts(PIN));
    EXPECT_FALSE(accepts(NEW_PIN_TEXT));
}

// C_InitToken needs only the token slot, so it answers the same while the module is not initialised;
// the next initialisation installs the initial PIN all the same.
TEST(TokenUninitialised, InitTokenNeedsOnlyTheSlot) {
    // Uses no fixture, because C_InitToken has to be called before C_Initialize here.
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(module, nullptr);
    // An array and not a pointer to the literal, since C_InitToken takes a pointer to non-const
    // characters.
    CK_UTF8CHAR label[] = TEST_TOKEN_LABEL;
    EXPECT_CKR(CKR_OK, module->C_InitToken(TOKEN_SLOT, NEW_PIN.data(), NEW_PIN.size(), label));
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_InitToken(EMPTY_SLOT, NEW_PIN.data(), NEW_PIN.size(), label));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // C_InitToken succeeded above with the new PIN, yet the initial one logs in: C_Initialize came
    // later and put it back.
    EXPECT_CKR(CKR_OK, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

} // namespace

// SPDX-License-Identifier: MIT
// mock_module_set_conformance for programs that link the mock: when it may switch the mode, what it
// refuses, and that the environment read at the first call never undoes it.
#include "capture.h"
#include "faults.h"
#include "fixture.h"
#include "internal.h"
#include "vantor-mock/mock.h"

#include <cstdlib>

namespace {

using vantor_mock::slow_path;

// Whether the linked module answers like conformance mode: C_GetInfo before initialisation.
CK_RV info_before_initialisation() {
    // Only the return code matters. Outside the mode the call succeeds even without
    // initialisation; in the mode it succeeds only once the module is initialised.
    CK_INFO info;
    return mock_C_GetInfo(&info);
}

TEST(SetConformance, TurnsTheModeOnAndOffWhileNotInitialised) {
    unsetenv("VANTOR_MOCK_CONFORMANCE");
    unsetenv("VANTOR_MOCK_FAULTS");
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_TRUE));
    EXPECT_TRUE(slow_path.load()) << "the mode rides on the boundary's slow path";
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, info_before_initialisation());
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_FALSE));
    EXPECT_FALSE(slow_path.load()) << "off, the boundary costs one load again";
    EXPECT_CKR(CKR_OK, info_before_initialisation());
}

TEST(SetConformance, RefusedWhileInitialisedAndNothingChanges) {
    unsetenv("VANTOR_MOCK_CONFORMANCE");
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    StderrCapture capture;
    // Unlike a bad value, a call at the wrong time is refused without a line on stderr.
    EXPECT_CKR(CKR_FUNCTION_FAILED, mock_module_set_conformance(CK_TRUE));
    EXPECT_EQ("", capture.text());
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    EXPECT_CKR(CKR_OK, info_before_initialisation()) << "still off";
    // After finalisation the module may be switched again, and the next life runs in the mode.
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_TRUE));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, info_before_initialisation());
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // The refusal works in both directions: the mode cannot be switched off during a life either.
    EXPECT_CKR(CKR_FUNCTION_FAILED, mock_module_set_conformance(CK_FALSE));
    // Says nothing about the mode, as an initialised module answers CKR_OK either way; the check
    // after finalising does.
    EXPECT_CKR(CKR_OK, info_before_initialisation());
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, info_before_initialisation()) << "still on";
}

TEST(SetConformance, AnyOtherValueIsRefusedWithOneLine) {
    unsetenv("VANTOR_MOCK_CONFORMANCE");
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_conformance(2));
    EXPECT_EQ(
        "vantor: VANTOR_MOCK_CONFORMANCE: mock_module_set_conformance(2): expected CK_TRUE or CK_FALSE\n",
        capture.text());
    EXPECT_CKR(CKR_OK, info_before_initialisation()) << "nothing changed";
}

TEST(SetConformance, TheEnvironmentNeverUndoesIt) {
    setenv("VANTOR_MOCK_CONFORMANCE", "1", 1);
    // The setter has to take in the environment before it stores its own value; read later, the
    // "1" would turn the mode back on.
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_FALSE));
    EXPECT_CKR(CKR_OK, info_before_initialisation()) << "the environment was read first";
    // A full life in between gives the module another chance to read the variable.
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    EXPECT_CKR(CKR_OK, info_before_initialisation());
}

TEST(SetConformance, ResetKeepsTheMode) {
    unsetenv("VANTOR_MOCK_CONFORMANCE");
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_TRUE));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    mock_module_reset();
    // One code shows two things: the reset ended the initialisation, and the mode is still on. Had
    // either not held, the answer would be CKR_OK.
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, info_before_initialisation());
}

} // namespace

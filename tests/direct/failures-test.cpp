// SPDX-License-Identifier: MIT
// The loose failure variants through the direct-link interface, each against the main entry point it
// stands in for.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

TEST(InitializeFails, FailsWithoutLookingAtItsArgument) {
    mock_module_init();
    CK_C_INITIALIZE_ARGS no_locking = {}; // mock_C_Initialize would refuse this with CKR_CANT_LOCK
    // The casts give both elements one type, which the braced list of a range-for needs.
    for (CK_VOID_PTR args : {static_cast<CK_VOID_PTR>(nullptr), static_cast<CK_VOID_PTR>(&no_locking)}) {
        StderrCapture capture;
        EXPECT_CKR(CKR_FUNCTION_FAILED, mock_C_Initialize__fails(args));
        EXPECT_CKR(CKR_FUNCTION_FAILED, mock_X_Initialize__fails(&mock_x_module_no_slots, args));
        EXPECT_EQ("", capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, mock_C_Finalize(nullptr)) << "nothing was initialised";
}

TEST(SlotListFailFirst, FailsBeforeWritingAnything) {
    CK_SLOT_ID list[2] = {7, 7};
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_VENDOR_DEFINED, mock_C_GetSlotList__fail_first(CK_FALSE, nullptr, &count));
    EXPECT_CKR(CKR_VENDOR_DEFINED, mock_C_GetSlotList__fail_first(CK_FALSE, list, &count));
    // A null count still gets the vendor code and not CKR_ARGUMENTS_BAD, so the failure comes
    // ahead of the argument checks.
    EXPECT_CKR(CKR_VENDOR_DEFINED, mock_C_GetSlotList__fail_first(CK_TRUE, nullptr, nullptr));
    EXPECT_EQ(9u, count);
    EXPECT_EQ(7u, list[0]);
    EXPECT_EQ(7u, list[1]);
}

TEST(SlotListFailLate, CountQuerySucceedsThenFetchingTheListFails) {
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, mock_C_GetSlotList__fail_late(CK_FALSE, nullptr, &count));
    EXPECT_EQ(2u, count);
    CK_SLOT_ID list[2] = {7, 7};
    // count still holds 2 from the query above and list has room for 2, so a short buffer cannot
    // be the reason for this refusal.
    EXPECT_CKR(CKR_VENDOR_DEFINED, mock_C_GetSlotList__fail_late(CK_FALSE, list, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(7u, list[0]);
    EXPECT_EQ(7u, list[1]);
    // CK_TRUE counts only slots with a token present: one of the two.
    ASSERT_CKR(CKR_OK, mock_C_GetSlotList__fail_late(CK_TRUE, nullptr, &count));
    EXPECT_EQ(1u, count);
}

TEST(SlotListFailLate, CountQueryIsTheMainFunctionsOwn) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_C_GetSlotList__fail_late(CK_FALSE, nullptr, nullptr));
    // The line carries the plain name, so the null count was refused by the main function and not
    // by the variant.
    EXPECT_EQ(check_line("count", "mock_C_GetSlotList"), capture.text());
}

TEST(TokenInfoNotInitialized, ClearsOnlyTheInitialisedFlag) {
    CK_TOKEN_INFO expected, info;
    // Both structures are zeroed first because the memcmp at the end compares padding bytes as
    // well as fields.
    memset(&expected, 0, sizeof expected);
    memset(&info, 0, sizeof info);
    ASSERT_CKR(CKR_OK, mock_C_GetTokenInfo(TOKEN_SLOT, &expected));
    ASSERT_CKR(CKR_OK, mock_C_GetTokenInfo__not_initialized(TOKEN_SLOT, &info));
    EXPECT_EQ(0x44Cu, expected.flags);
    // 0x44C and 0x04C differ in one bit, 0x400, which is CKF_TOKEN_INITIALIZED.
    EXPECT_EQ(0x04Cu, info.flags);
    // With the one expected difference levelled, a plain memcmp can cover the rest of the
    // structure.
    info.flags = expected.flags;
    EXPECT_EQ(0, memcmp(&expected, &info, sizeof info)) << "every other field is the token's own";
}

TEST(TokenInfoNotInitialized, PassesFailuresThroughUntouched) {
    CK_TOKEN_INFO info;
    // A fill byte that is not zero makes a cleared structure show up as a change, as well as a
    // filled one.
    memset(&info, 0x5a, sizeof info);
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, mock_C_GetTokenInfo__not_initialized(EMPTY_SLOT, &info));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_C_GetTokenInfo__not_initialized(0, &info));
    CK_TOKEN_INFO untouched;
    memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(0, memcmp(&untouched, &info, sizeof info));
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_C_GetTokenInfo__not_initialized(TOKEN_SLOT, nullptr));
    EXPECT_EQ(check_line("info != NULL", "mock_C_GetTokenInfo"), capture.text());
}

TEST(OpenSessionFails, ChecksTheHandlePointerUnderItsOwnName) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD,
               mock_C_OpenSession__fails(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
    EXPECT_EQ(check_line("session", "mock_C_OpenSession__fails"), capture.text());
}

using OpenSessionFailsTest = ModuleTest;

TEST_F(OpenSessionFailsTest, FailsWithoutMakingASession) {
    // 77 is a marker: it must survive the failed call, and it differs from the 101 that the real
    // open gives below.
    CK_SESSION_HANDLE session = 77;
    EXPECT_CKR(CKR_DEVICE_ERROR,
               mock_C_OpenSession__fails(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(77u, session);
    // No handle was consumed: the first real session still gets the first handle.
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(101u, session);
}

using AttributeValueFailures = SessionTest;

TEST_F(AttributeValueFailures, FailFirstRejectsEvenASizeQuery) {
    CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 33};
    EXPECT_CKR(CKR_FUNCTION_REJECTED, mock_C_GetAttributeValue__fail_first(session, 2, &label, 1));
    EXPECT_EQ(33u, label.ulValueLen);
    // Session 0 and an empty template change nothing: the answer does not depend on the arguments.
    EXPECT_CKR(CKR_FUNCTION_REJECTED, mock_C_GetAttributeValue__fail_first(0, 0, nullptr, 0));
}

TEST_F(AttributeValueFailures, FailLateAnswersASizeQueryLikeTheMainFunction) {
    CK_ATTRIBUTE expected[] = {{CKA_LABEL, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
    CK_ATTRIBUTE actual[] = {{CKA_LABEL, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
    // The main function's return code is kept and compared, not written out, so the two stay equal
    // whatever the object answers for CKA_VALUE.
    CK_RV main_rv = mock_C_GetAttributeValue(session, 2, expected, 2);
    EXPECT_CKR(main_rv, mock_C_GetAttributeValue__fail_late(session, 2, actual, 2));
    EXPECT_EQ(10u, actual[0].ulValueLen);
    EXPECT_EQ(expected[1].ulValueLen, actual[1].ulValueLen);
    // A handle that is not open gets the main function's error, so a size query is still checked
    // for its session.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, mock_C_GetAttributeValue__fail_late(session + 1000, 2, actual, 2));
    EXPECT_CKR(CKR_OK, mock_C_GetAttributeValue__fail_late(session, 2, nullptr, 0));
}

TEST_F(AttributeValueFailures, FailLateLeavesAMissingTemplateToTheMainFunction) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_C_GetAttributeValue__fail_late(session, 2, nullptr, 3));
    EXPECT_EQ(check_line("template != NULL || count == 0", "mock_C_GetAttributeValue"), capture.text());
}

TEST_F(AttributeValueFailures, FailLateRefusesAnyValueWithoutWriting) {
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    // One entry asks for a size and the other for a value; the single value is enough to have the
    // whole call refused.
    CK_ATTRIBUTE template_[] = {{CKA_CLASS, nullptr, 0}, {CKA_LABEL, buffer, sizeof buffer}};
    EXPECT_CKR(CKR_FUNCTION_FAILED, mock_C_GetAttributeValue__fail_late(session, 2, template_, 2));
    EXPECT_EQ(0u, template_[0].ulValueLen) << "the size query in front is not answered either";
    EXPECT_EQ(sizeof buffer, template_[1].ulValueLen);
    EXPECT_EQ(std::string(sizeof buffer, 'x'), std::string(buffer, sizeof buffer));
}

using FindFailures = SessionTest;

TEST_F(FindFailures, FindObjectsInitFails) {
    CK_OBJECT_CLASS data_class = CKO_DATA;
    CK_ATTRIBUTE match = {CKA_CLASS, &data_class, sizeof data_class};
    EXPECT_CKR(CKR_DEVICE_MEMORY, mock_C_FindObjectsInit__fails(session, &match, 1));
    EXPECT_CKR(CKR_DEVICE_MEMORY, mock_C_FindObjectsInit__fails(0, nullptr, 0));
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    // The real C_FindObjects is asked because only it can tell whether the failed init left a
    // search active on this session.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, found, 4, &count))
        << "no search was started";
}

TEST_F(FindFailures, FindObjectsFailsWithoutWriting) {
    CK_OBJECT_HANDLE found[4] = {9, 9, 9, 9};
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_DEVICE_REMOVED, mock_C_FindObjects__fails(session, found, 4, &count));
    EXPECT_EQ(9u, count);
    EXPECT_EQ(9u, found[0]);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_C_FindObjects__fails(session, found, 4, nullptr));
    EXPECT_EQ(check_line("count", "mock_C_FindObjects__fails"), capture.text());
}

} // namespace

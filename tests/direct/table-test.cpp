// The main function table's contents: every slot at load, and the two slots that C_GetFunctionList
// rewrites, before and after the first fetch.
#include "capture.h"
#include "ckr.h"
#include "internal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct Slot {
    const char *member;
    bool holds_expected;
};

#define SLOT(member, function)                                                                               \
    Slot {                                                                                                   \
#member, mock_module.member == (function)                                                            \
    }

// Every slot against the function it must hold at load, in the standard's order.
std::vector<Slot> slots_at_load() {
    return {
        SLOT(C_Initialize, mock_C_Initialize),
        SLOT(C_Finalize, mock_C_Finalize),
        SLOT(C_GetInfo, mock_C_GetInfo),
        SLOT(C_GetFunctionList, mock_C_GetFunctionList_not_supported),
        SLOT(C_GetSlotList, mock_C_GetSlotList),
        SLOT(C_GetSlotInfo, mock_C_GetSlotInfo),
        SLOT(C_GetTokenInfo, mock_C_GetTokenInfo),
        SLOT(C_GetMechanismList, mock_C_GetMechanismList),
        SLOT(C_GetMechanismInfo, mock_C_GetMechanismInfo),
        SLOT(C_InitToken, mock_C_InitToken__specific_args),
        SLOT(C_InitPIN, mock_C_InitPIN__specific_args),
        SLOT(C_SetPIN, mock_C_SetPIN__specific_args),
        SLOT(C_OpenSession, mock_C_OpenSession),
        SLOT(C_CloseSession, mock_C_CloseSession),
        SLOT(C_CloseAllSessions, mock_C_CloseAllSessions),
        SLOT(C_GetSessionInfo, mock_C_GetSessionInfo),
        SLOT(C_GetOperationState, mock_C_GetOperationState),
        SLOT(C_SetOperationState, mock_C_SetOperationState),
        SLOT(C_Login, mock_C_Login),
        SLOT(C_Logout, mock_C_Logout),
        SLOT(C_CreateObject, mock_C_CreateObject),
        SLOT(C_CopyObject, mock_C_CopyObject),
        SLOT(C_DestroyObject, mock_C_DestroyObject),
        SLOT(C_GetObjectSize, mock_C_GetObjectSize),
        SLOT(C_GetAttributeValue, mock_C_GetAttributeValue),
        SLOT(C_SetAttributeValue, mock_C_SetAttributeValue),
        SLOT(C_FindObjectsInit, mock_C_FindObjectsInit),
        SLOT(C_FindObjects, mock_C_FindObjects),
        SLOT(C_FindObjectsFinal, mock_C_FindObjectsFinal),
        SLOT(C_EncryptInit, mock_C_EncryptInit),
        SLOT(C_Encrypt, mock_C_Encrypt),
        SLOT(C_EncryptUpdate, mock_C_EncryptUpdate),
        SLOT(C_EncryptFinal, mock_C_EncryptFinal),
        SLOT(C_DecryptInit, mock_C_DecryptInit),
        SLOT(C_Decrypt, mock_C_Decrypt),
        SLOT(C_DecryptUpdate, mock_C_DecryptUpdate),
        SLOT(C_DecryptFinal, mock_C_DecryptFinal),
        SLOT(C_DigestInit, mock_C_DigestInit),
        SLOT(C_Digest, mock_C_Digest),
        SLOT(C_DigestUpdate, mock_C_DigestUpdate),
        SLOT(C_DigestKey, mock_C_DigestKey),
        SLOT(C_DigestFinal, mock_C_DigestFinal),
        SLOT(C_SignInit, mock_C_SignInit),
        SLOT(C_Sign, mock_C_Sign),
        SLOT(C_SignUpdate, mock_C_SignUpdate),
        SLOT(C_SignFinal, mock_C_SignFinal),
        SLOT(C_SignRecoverInit, mock_C_SignRecoverInit),
        SLOT(C_SignRecover, mock_C_SignRecover),
        SLOT(C_VerifyInit, mock_C_VerifyInit),
        SLOT(C_Verify, mock_C_Verify),
        SLOT(C_VerifyUpdate, mock_C_VerifyUpdate),
        SLOT(C_VerifyFinal, mock_C_VerifyFinal),
        SLOT(C_VerifyRecoverInit, mock_C_VerifyRecoverInit),
        SLOT(C_VerifyRecover, mock_C_VerifyRecover),
        SLOT(C_DigestEncryptUpdate, mock_C_DigestEncryptUpdate),
        SLOT(C_DecryptDigestUpdate, mock_C_DecryptDigestUpdate),
        SLOT(C_SignEncryptUpdate, mock_C_SignEncryptUpdate),
        SLOT(C_DecryptVerifyUpdate, mock_C_DecryptVerifyUpdate),
        SLOT(C_GenerateKey, mock_C_GenerateKey),
        SLOT(C_GenerateKeyPair, mock_C_GenerateKeyPair),
        SLOT(C_WrapKey, mock_C_WrapKey),
        SLOT(C_UnwrapKey, mock_C_UnwrapKey),
        SLOT(C_DeriveKey, mock_C_DeriveKey),
        SLOT(C_SeedRandom, mock_C_SeedRandom),
        SLOT(C_GenerateRandom, mock_C_GenerateRandom),
        SLOT(C_GetFunctionStatus, mock_C_GetFunctionStatus),
        SLOT(C_CancelFunction, mock_C_CancelFunction),
        SLOT(C_WaitForSlotEvent, mock_C_WaitForSlotEvent),
    };
}

TEST(Table, EverySlotHoldsItsFunctionAtLoad) {
    EXPECT_EQ(2, mock_module.version.major);
    EXPECT_EQ(40, mock_module.version.minor);
    // 68 slots, the first right after the version and the last 67 pointers further on.
    std::vector<Slot> slots = slots_at_load();
    EXPECT_EQ(68u, slots.size());
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_Initialize) + 67 * sizeof(void *),
              offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent));
    for (const Slot &slot : slots)
        EXPECT_TRUE(slot.holds_expected) << slot.member;
}

TEST(Table, FetchWithoutPointerRewritesOnlySlotFour) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, C_GetFunctionList(nullptr));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(&C_GetFunctionList, mock_module.C_GetFunctionList);
    EXPECT_EQ(&mock_C_Initialize, mock_module.C_Initialize);
}

TEST(Table, FetchInstallsTheForkGuardAndKeepsTheOtherSlots) {
    CK_FUNCTION_LIST *list = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&list));
    EXPECT_EQ(&mock_module, list);
    EXPECT_EQ(&C_GetFunctionList, mock_module.C_GetFunctionList);
    EXPECT_NE(&mock_C_Initialize, mock_module.C_Initialize);
    ASSERT_NE(nullptr, mock_module.C_Initialize);
    for (const Slot &slot : slots_at_load()) {
        std::string member = slot.member;
        if (member != "C_Initialize" && member != "C_GetFunctionList") {
            EXPECT_TRUE(slot.holds_expected) << slot.member;
        }
    }
    // In the process that fetched the table the guard passes through to the real initialisation.
    ASSERT_CKR(CKR_OK, list->C_Initialize(nullptr));
    EXPECT_TRUE(vantor_mock::pkcs11_initialized);
    EXPECT_CKR(CKR_OK, list->C_Finalize(nullptr));
}

TEST(Table, SlotFourBeforeTheFirstFetchIsReported) {
    CK_FUNCTION_LIST *list = nullptr;
    StderrCapture capture;
    EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, mock_module.C_GetFunctionList(&list));
    EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetFunctionList_not_supported\n", capture.text());
    EXPECT_EQ(nullptr, list);
}

} // namespace

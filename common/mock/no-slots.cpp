// The no-slot table mock_module_no_slots and its variants: a module that initialises and reports its
// library info like the main table but has no usable slot, session or object.
#include "internal.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/mock.h"

// A guarded variant reports its one checked argument when it is missing and otherwise gives its fixed
// code; a constant variant gives its code at once. None reads or changes module state.

CK_RV mock_C_GetSlotList__no_tokens(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR count) {
    ModuleLock lock;
    vantor_precond_check(count, CKR_ARGUMENTS_BAD);
    *count = 0;
    return CKR_OK;
}

CK_RV mock_C_GetSlotInfo__invalid_slotid(CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_GetTokenInfo__invalid_slotid(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_GetMechanismList__invalid_slotid(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR, CK_ULONG_PTR count) {
    ModuleLock lock;
    vantor_precond_check(count, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_GetMechanismInfo__invalid_slotid(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_InitToken__invalid_slotid(CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
    ModuleLock lock;
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_InitPIN__invalid_handle(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SetPIN__invalid_handle(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_OpenSession__invalid_slotid(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY,
                                         CK_SESSION_HANDLE_PTR session) {
    ModuleLock lock;
    vantor_precond_check(session, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_CloseSession__invalid_handle(CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_CloseAllSessions__invalid_slotid(CK_SLOT_ID) {
    ModuleLock lock;
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_C_GetSessionInfo__invalid_handle(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GetOperationState__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
    ModuleLock lock;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV mock_C_SetOperationState__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE,
                                               CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Login__invalid_handle(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Logout__invalid_handle(CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_CreateObject__invalid_handle(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                          CK_OBJECT_HANDLE_PTR new_object) {
    ModuleLock lock;
    vantor_precond_check(new_object, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_CopyObject__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                        CK_OBJECT_HANDLE_PTR new_object) {
    ModuleLock lock;
    vantor_precond_check(new_object, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DestroyObject__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GetObjectSize__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR size) {
    ModuleLock lock;
    vantor_precond_check(size, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GetAttributeValue__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                               CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SetAttributeValue__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                               CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_FindObjectsInit__invalid_handle(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_FindObjects__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG,
                                         CK_ULONG_PTR count) {
    ModuleLock lock;
    vantor_precond_check(count, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_FindObjectsFinal__invalid_handle(CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_EncryptInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Encrypt__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                     CK_ULONG_PTR encrypted_data_len) {
    ModuleLock lock;
    vantor_precond_check(encrypted_data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_EncryptUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                           CK_ULONG_PTR encrypted_part_len) {
    ModuleLock lock;
    vantor_precond_check(encrypted_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_EncryptFinal__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR last_part_len) {
    ModuleLock lock;
    vantor_precond_check(last_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DecryptInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Decrypt__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                     CK_ULONG_PTR data_len) {
    ModuleLock lock;
    vantor_precond_check(data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DecryptUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                           CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DecryptFinal__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR last_part_len) {
    ModuleLock lock;
    vantor_precond_check(last_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DigestInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Digest__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                    CK_ULONG_PTR digest_len) {
    ModuleLock lock;
    vantor_precond_check(digest_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DigestUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DigestKey__invalid_handle(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DigestFinal__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR digest_len) {
    ModuleLock lock;
    vantor_precond_check(digest_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Sign__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                  CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignFinal__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignRecoverInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignRecover__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                         CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_VerifyInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_Verify__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_VerifyUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_VerifyFinal__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_VerifyRecoverInit__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_VerifyRecover__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                           CK_ULONG_PTR data_len) {
    ModuleLock lock;
    vantor_precond_check(data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DigestEncryptUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                                 CK_ULONG_PTR enc_part_len) {
    ModuleLock lock;
    vantor_precond_check(enc_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DecryptDigestUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                                 CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SignEncryptUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                               CK_ULONG_PTR enc_part_len) {
    ModuleLock lock;
    vantor_precond_check(enc_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DecryptVerifyUpdate__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                                 CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GenerateKey__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                                         CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GenerateKeyPair__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                                             CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR,
                                             CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_WrapKey__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                                     CK_BYTE_PTR, CK_ULONG_PTR wrapped_key_len) {
    ModuleLock lock;
    vantor_precond_check(wrapped_key_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_UnwrapKey__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                                       CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_DeriveKey__invalid_handle(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                       CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_SeedRandom__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GenerateRandom__invalid_handle(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_C_GetFunctionStatus__not_parallel(CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_FUNCTION_NOT_PARALLEL;
}

CK_RV mock_C_CancelFunction__not_parallel(CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_FUNCTION_NOT_PARALLEL;
}

CK_RV mock_C_WaitForSlotEvent__no_event(CK_FLAGS, CK_SLOT_ID_PTR slot, CK_VOID_PTR) {
    ModuleLock lock;
    vantor_precond_check(slot, CKR_ARGUMENTS_BAD);
    return CKR_NO_EVENT;
}

CK_FUNCTION_LIST mock_module_no_slots = {
    .version = {2, 40},
    .C_Initialize = mock_C_Initialize,
    .C_Finalize = mock_C_Finalize,
    .C_GetInfo = mock_C_GetInfo,
    .C_GetFunctionList = mock_C_GetFunctionList_not_supported,
    .C_GetSlotList = mock_C_GetSlotList__no_tokens,
    .C_GetSlotInfo = mock_C_GetSlotInfo__invalid_slotid,
    .C_GetTokenInfo = mock_C_GetTokenInfo__invalid_slotid,
    .C_GetMechanismList = mock_C_GetMechanismList__invalid_slotid,
    .C_GetMechanismInfo = mock_C_GetMechanismInfo__invalid_slotid,
    .C_InitToken = mock_C_InitToken__invalid_slotid,
    .C_InitPIN = mock_C_InitPIN__invalid_handle,
    .C_SetPIN = mock_C_SetPIN__invalid_handle,
    .C_OpenSession = mock_C_OpenSession__invalid_slotid,
    .C_CloseSession = mock_C_CloseSession__invalid_handle,
    .C_CloseAllSessions = mock_C_CloseAllSessions__invalid_slotid,
    .C_GetSessionInfo = mock_C_GetSessionInfo__invalid_handle,
    .C_GetOperationState = mock_C_GetOperationState__invalid_handle,
    .C_SetOperationState = mock_C_SetOperationState__invalid_handle,
    .C_Login = mock_C_Login__invalid_handle,
    .C_Logout = mock_C_Logout__invalid_handle,
    .C_CreateObject = mock_C_CreateObject__invalid_handle,
    .C_CopyObject = mock_C_CopyObject__invalid_handle,
    .C_DestroyObject = mock_C_DestroyObject__invalid_handle,
    .C_GetObjectSize = mock_C_GetObjectSize__invalid_handle,
    .C_GetAttributeValue = mock_C_GetAttributeValue__invalid_handle,
    .C_SetAttributeValue = mock_C_SetAttributeValue__invalid_handle,
    .C_FindObjectsInit = mock_C_FindObjectsInit__invalid_handle,
    .C_FindObjects = mock_C_FindObjects__invalid_handle,
    .C_FindObjectsFinal = mock_C_FindObjectsFinal__invalid_handle,
    .C_EncryptInit = mock_C_EncryptInit__invalid_handle,
    .C_Encrypt = mock_C_Encrypt__invalid_handle,
    .C_EncryptUpdate = mock_C_EncryptUpdate__invalid_handle,
    .C_EncryptFinal = mock_C_EncryptFinal__invalid_handle,
    .C_DecryptInit = mock_C_DecryptInit__invalid_handle,
    .C_Decrypt = mock_C_Decrypt__invalid_handle,
    .C_DecryptUpdate = mock_C_DecryptUpdate__invalid_handle,
    .C_DecryptFinal = mock_C_DecryptFinal__invalid_handle,
    .C_DigestInit = mock_C_DigestInit__invalid_handle,
    .C_Digest = mock_C_Digest__invalid_handle,
    .C_DigestUpdate = mock_C_DigestUpdate__invalid_handle,
    .C_DigestKey = mock_C_DigestKey__invalid_handle,
    .C_DigestFinal = mock_C_DigestFinal__invalid_handle,
    .C_SignInit = mock_C_SignInit__invalid_handle,
    .C_Sign = mock_C_Sign__invalid_handle,
    .C_SignUpdate = mock_C_SignUpdate__invalid_handle,
    .C_SignFinal = mock_C_SignFinal__invalid_handle,
    .C_SignRecoverInit = mock_C_SignRecoverInit__invalid_handle,
    .C_SignRecover = mock_C_SignRecover__invalid_handle,
    .C_VerifyInit = mock_C_VerifyInit__invalid_handle,
    .C_Verify = mock_C_Verify__invalid_handle,
    .C_VerifyUpdate = mock_C_VerifyUpdate__invalid_handle,
    .C_VerifyFinal = mock_C_VerifyFinal__invalid_handle,
    .C_VerifyRecoverInit = mock_C_VerifyRecoverInit__invalid_handle,
    .C_VerifyRecover = mock_C_VerifyRecover__invalid_handle,
    .C_DigestEncryptUpdate = mock_C_DigestEncryptUpdate__invalid_handle,
    .C_DecryptDigestUpdate = mock_C_DecryptDigestUpdate__invalid_handle,
    .C_SignEncryptUpdate = mock_C_SignEncryptUpdate__invalid_handle,
    .C_DecryptVerifyUpdate = mock_C_DecryptVerifyUpdate__invalid_handle,
    .C_GenerateKey = mock_C_GenerateKey__invalid_handle,
    .C_GenerateKeyPair = mock_C_GenerateKeyPair__invalid_handle,
    .C_WrapKey = mock_C_WrapKey__invalid_handle,
    .C_UnwrapKey = mock_C_UnwrapKey__invalid_handle,
    .C_DeriveKey = mock_C_DeriveKey__invalid_handle,
    .C_SeedRandom = mock_C_SeedRandom__invalid_handle,
    .C_GenerateRandom = mock_C_GenerateRandom__invalid_handle,
    .C_GetFunctionStatus = mock_C_GetFunctionStatus__not_parallel,
    .C_CancelFunction = mock_C_CancelFunction__not_parallel,
    .C_WaitForSlotEvent = mock_C_WaitForSlotEvent__no_event,
};

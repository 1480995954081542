/* The mock token for programs that link it directly: the main function table, its entry points,
   and the test-control interface. None of these is exported from the loadable module. */
#ifndef VANTOR_MOCK_MOCK_H
#define VANTOR_MOCK_MOCK_H

#include "pkcs11.h"
#include "attrs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The slot that holds the token and the slot that is always empty. */
#define MOCK_SLOT_ONE_ID 52UL
#define MOCK_SLOT_TWO_ID 134UL

/* The fixed handles of the preloaded token objects. */
#define MOCK_DATA_OBJECT            2UL
#define MOCK_PRIVATE_KEY_CAPITALIZE 3UL
#define MOCK_PUBLIC_KEY_CAPITALIZE  4UL
#define MOCK_PRIVATE_KEY_PREFIX     5UL
#define MOCK_PUBLIC_KEY_PREFIX      6UL

/* The main function table that C_GetFunctionList hands out. */
extern CK_FUNCTION_LIST mock_module;

/* Prepares the module mutex once per process. */
void mock_module_init(void);

/* The main table's entry points, in the standard's order. */
CK_RV mock_C_Initialize(CK_VOID_PTR init_args);
CK_RV mock_C_Finalize(CK_VOID_PTR reserved);
CK_RV mock_C_GetInfo(CK_INFO_PTR info);
CK_RV mock_C_GetSlotList(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count);
CK_RV mock_C_GetSlotInfo(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info);
CK_RV mock_C_GetTokenInfo(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
CK_RV mock_C_GetMechanismList(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count);
CK_RV mock_C_GetMechanismInfo(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
CK_RV mock_C_InitToken__specific_args(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR label);
CK_RV mock_C_InitPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
CK_RV mock_C_SetPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len);
CK_RV mock_C_OpenSession(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session);
CK_RV mock_C_CloseSession(CK_SESSION_HANDLE session);
CK_RV mock_C_CloseAllSessions(CK_SLOT_ID slot_id);
CK_RV mock_C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
CK_RV mock_C_GetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG_PTR operation_state_len);
CK_RV mock_C_SetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key);
CK_RV mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
CK_RV mock_C_Logout(CK_SESSION_HANDLE session);
CK_RV mock_C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR object);
CK_RV mock_C_CopyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object);
CK_RV mock_C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV mock_C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
CK_RV mock_C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
CK_RV mock_C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
CK_RV mock_C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
CK_RV mock_C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count, CK_ULONG_PTR count);
CK_RV mock_C_FindObjectsFinal(CK_SESSION_HANDLE session);
CK_RV mock_C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len);
CK_RV mock_C_EncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
CK_RV mock_C_EncryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part, CK_ULONG_PTR last_encrypted_part_len);
CK_RV mock_C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data, CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
CK_RV mock_C_DecryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_C_DecryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_part, CK_ULONG_PTR last_part_len);
CK_RV mock_C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
CK_RV mock_C_Digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
CK_RV mock_C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);
CK_RV mock_C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
CK_RV mock_C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
CK_RV mock_C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
CK_RV mock_C_SignRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_SignRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
CK_RV mock_C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_C_VerifyRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_VerifyRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
CK_RV mock_C_DigestEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
CK_RV mock_C_DecryptDigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_C_SignEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
CK_RV mock_C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key);
CK_RV mock_C_WrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len);
CK_RV mock_C_UnwrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_DeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len);
CK_RV mock_C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random_data, CK_ULONG random_len);
CK_RV mock_C_GetFunctionStatus(CK_SESSION_HANDLE session);
CK_RV mock_C_CancelFunction(CK_SESSION_HANDLE session);
CK_RV mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);

/* What slot 4 of the main table holds until the first C_GetFunctionList. */
CK_RV mock_C_GetFunctionList_not_supported(CK_FUNCTION_LIST_PTR_PTR list);

/* Test control. */

/* Visitor of the object walker: return CK_FALSE to stop the walk. */
typedef CK_BBOOL (*mock_module_visitor)(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data);

/* True while the module is initialised. */
CK_BBOOL mock_module_initialized(void);
/* Finalises the module and rebuilds the token store with the preloaded objects. */
void mock_module_reset(void);
/* Adds attrs as a new token object; the token store takes ownership. */
void mock_module_take_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs);
/* Adds a copy of attrs as a new token object; the caller keeps attrs. */
void mock_module_add_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs);
/* Visits every token object, then every object of the given session (0 for none). */
void mock_module_enumerate_objects(CK_SESSION_HANDLE session, mock_module_visitor func, void *visit_data);

#ifdef __cplusplus
}
#endif

#endif

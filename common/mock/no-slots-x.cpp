// The no-slot table in the self-passing form, mock_x_module_no_slots: each variant checks what its
// plain twin checks but reports under its own name.
#include "internal.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/mock.h"

// Answers PKCS #11 calls for a module without slots, through a table whose functions take the
// table itself as an ignored first argument. Start-up, shutdown, module information and the slot
// list are handed to plain functions, so the first two act on the module state that the plain
// callers share. The remaining functions end in a fixed code: slot calls refuse the slot ID and
// session calls refuse the handle, except where a comment below says otherwise. No ID or handle is
// looked up to reach those codes. Each function holds a ModuleLock until it returns.
CK_RV mock_X_Initialize(XFunctionList *, CK_VOID_PTR init_args) {
    ModuleLock lock;
    // This starts the one shared module, so a call after mock_C_Initialize has already succeeded
    // in this process gets CKR_CRYPTOKI_ALREADY_INITIALIZED, unless the module was finalized in
    // between. Non-null arguments are checked before that, so a bad set of mutex callbacks gives
    // CKR_ARGUMENTS_BAD either way.
    return mock_C_Initialize(init_args);
}

// Finalizing here ends the module for callers of the plain functions too. Initialisation is tested
// before the argument: a non-null reserved on a module that was not started gives
// CKR_CRYPTOKI_NOT_INITIALIZED, not CKR_ARGUMENTS_BAD.
CK_RV mock_X_Finalize(XFunctionList *, CK_VOID_PTR reserved) {
    ModuleLock lock;
    return mock_C_Finalize(reserved);
}

// The body behind the plain function copies a constant record and asks only that info is not null;
// it does not look at pkcs11_initialized.
CK_RV mock_X_GetInfo(XFunctionList *, CK_INFO_PTR info) {
    ModuleLock lock;
    return mock_C_GetInfo(info);
}

// Forwards, so a missing count is reported under the plain name.
CK_RV mock_X_GetSlotList__no_tokens(XFunctionList *, CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                    CK_ULONG_PTR count) {
    ModuleLock lock;
    // The only slot call here without a code of its own: the result and whatever is stored through
    // the two pointers come from the plain variant.
    return mock_C_GetSlotList__no_tokens(token_present, slot_list, count);
}

// A guarded variant reports its one checked argument when it is missing and otherwise gives its fixed
// code; a constant variant gives its code at once. None reads or changes module state.

CK_RV mock_X_GetSlotInfo__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
    ModuleLock lock;
    // The pointer is tested before the fixed code is given, so a null info yields
    // CKR_ARGUMENTS_BAD whatever the slot ID is. A non-null info is not written to.
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

// The token record stays as the caller left it, so the return code has to be looked at before a
// label or a flag is read from it.
CK_RV mock_X_GetTokenInfo__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

// The list pointer is ignored. A null list, which in PKCS #11 asks for the count alone, gets
// CKR_SLOT_ID_INVALID just as a full request does, and the count is not set.
CK_RV mock_X_GetMechanismList__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_MECHANISM_TYPE_PTR,
                                              CK_ULONG_PTR count) {
    ModuleLock lock;
    vantor_precond_check(count, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

// The mechanism type plays no part, so CKR_MECHANISM_INVALID cannot come from here, even for a
// type that no token knows.
CK_RV mock_X_GetMechanismInfo__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_MECHANISM_TYPE,
                                              CK_MECHANISM_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

// The PIN and the label may be null or of any length, as neither is examined; no token is reset.
CK_RV mock_X_InitToken__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG,
                                       CK_UTF8CHAR_PTR) {
    ModuleLock lock;
    return CKR_SLOT_ID_INVALID;
}

// The login state is not consulted, so the caller sees the handle code and not
// CKR_USER_NOT_LOGGED_IN.
CK_RV mock_X_InitPIN__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// Neither PIN is compared or stored: the_pin keeps its value and pin_failures does not move,
// however often this is called.
CK_RV mock_X_SetPIN__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG,
                                    CK_UTF8CHAR_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The flags and the notify callback are ignored, so even a call without CKF_SERIAL_SESSION gets
// the slot code. A non-null session passes the check but receives no handle.
CK_RV mock_X_OpenSession__invalid_slotid(XFunctionList *, CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY,
                                         CK_SESSION_HANDLE_PTR session) {
    ModuleLock lock;
    vantor_precond_check(session, CKR_ARGUMENTS_BAD);
    return CKR_SLOT_ID_INVALID;
}

// A handle opened through the plain functions is refused like any other number, and that session
// stays open.
CK_RV mock_X_CloseSession__invalid_handle(XFunctionList *, CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// Sessions opened through the plain functions are not closed by this, and nobody is logged out.
CK_RV mock_X_CloseAllSessions__invalid_slotid(XFunctionList *, CK_SLOT_ID) {
    ModuleLock lock;
    return CKR_SLOT_ID_INVALID;
}

CK_RV mock_X_GetSessionInfo__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// The odd one among the session calls: despite its name it answers CKR_FUNCTION_NOT_SUPPORTED, and
// it does so without checking the length pointer.
CK_RV mock_X_GetOperationState__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR,
                                               CK_ULONG_PTR) {
    ModuleLock lock;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// Here the handle code does come back, so saving and restoring a state fail with two different
// errors. The state bytes are not read and the two key handles are not resolved.
CK_RV mock_X_SetOperationState__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                               CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// An unknown user type is not singled out: locked_mock_C_Login would give CKR_USER_TYPE_INVALID
// for it, this gives the handle code. Repeated calls cannot lock the user PIN, as no failure is
// counted.
CK_RV mock_X_Login__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR,
                                   CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// A login made through the plain functions outlasts this call, since log_everybody_out is not
// reached.
CK_RV mock_X_Logout__invalid_handle(XFunctionList *, CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The template goes unread, so a malformed one is not noticed. new_object must be given but stays
// unset, and no handle is drawn from the counter.
CK_RV mock_X_CreateObject__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                          CK_OBJECT_HANDLE_PTR new_object) {
    ModuleLock lock;
    vantor_precond_check(new_object, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_CopyObject__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE,
                                        CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR new_object) {
    ModuleLock lock;
    vantor_precond_check(new_object, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// The object is not looked up, so one that has this handle survives and CKR_OBJECT_HANDLE_INVALID
// cannot come from here.
CK_RV mock_X_DestroyObject__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_GetObjectSize__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE,
                                           CK_ULONG_PTR size) {
    ModuleLock lock;
    vantor_precond_check(size, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// A null template or a count of 0 gets the same answer as a full one. The ulValueLen fields are
// not updated, so a first pass that asks for sizes learns nothing.
CK_RV mock_X_GetAttributeValue__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE,
                                               CK_ATTRIBUTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SetAttributeValue__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE,
                                               CK_ATTRIBUTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_FindObjectsInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The count is not set to 0 on the way out; a loop that tests it without testing the return code
// would read its old value.
CK_RV mock_X_FindObjects__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG,
                                         CK_ULONG_PTR count) {
    ModuleLock lock;
    vantor_precond_check(count, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// Needs no earlier FindObjectsInit: the handle code comes back in any order of the three find
// calls.
CK_RV mock_X_FindObjectsFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The mechanism and the key are ignored and no operation begins, so the encrypt calls below answer
// alike whether or not this was called first.
CK_RV mock_X_EncryptInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                         CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// Only the length pointer is required. A null output buffer, the usual way to ask for the size,
// still gets the handle code and leaves the length as it was.
CK_RV mock_X_Encrypt__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                     CK_ULONG_PTR encrypted_data_len) {
    ModuleLock lock;
    vantor_precond_check(encrypted_data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_EncryptUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                           CK_BYTE_PTR, CK_ULONG_PTR encrypted_part_len) {
    ModuleLock lock;
    vantor_precond_check(encrypted_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_EncryptFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR,
                                          CK_ULONG_PTR last_part_len) {
    ModuleLock lock;
    vantor_precond_check(last_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DecryptInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                         CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_Decrypt__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                     CK_ULONG_PTR data_len) {
    ModuleLock lock;
    vantor_precond_check(data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DecryptUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                           CK_BYTE_PTR, CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DecryptFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR,
                                          CK_ULONG_PTR last_part_len) {
    ModuleLock lock;
    vantor_precond_check(last_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// An unsupported or null mechanism is not told apart from a good one; both end in the handle code.
CK_RV mock_X_DigestInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_Digest__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                    CK_ULONG_PTR digest_len) {
    ModuleLock lock;
    vantor_precond_check(digest_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// A null part or a length of 0 passes unremarked, in contrast to SignUpdate below.
CK_RV mock_X_DigestUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DigestKey__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DigestFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR,
                                         CK_ULONG_PTR digest_len) {
    ModuleLock lock;
    vantor_precond_check(digest_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                      CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_Sign__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                  CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG part_len) {
    ModuleLock lock;
    // The one check here on a number and not on a pointer: a part_len of 0 gives
    // CKR_ARGUMENTS_BAD, while 5 gives CKR_SESSION_HANDLE_INVALID, even with a null part.
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR,
                                       CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignRecoverInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                             CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignRecover__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                         CK_BYTE_PTR, CK_ULONG_PTR signature_len) {
    ModuleLock lock;
    vantor_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_VerifyInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                        CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The signature is input and its length comes by value, so there is no output pointer to require,
// unlike in Sign.
CK_RV mock_X_Verify__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                    CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_VerifyUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_VerifyFinal__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_VerifyRecoverInit__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                               CK_OBJECT_HANDLE) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// Recovery hands data back, so the length pointer is required here although the other verify calls
// check nothing.
CK_RV mock_X_VerifyRecover__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                           CK_BYTE_PTR, CK_ULONG_PTR data_len) {
    ModuleLock lock;
    vantor_precond_check(data_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// In the four combined calls the checked pointer is the length of the output part; the input part
// and its length are ignored.
CK_RV mock_X_DigestEncryptUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                                 CK_BYTE_PTR, CK_ULONG_PTR enc_part_len) {
    ModuleLock lock;
    vantor_precond_check(enc_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DecryptDigestUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                                 CK_BYTE_PTR, CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SignEncryptUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                               CK_BYTE_PTR, CK_ULONG_PTR enc_part_len) {
    ModuleLock lock;
    vantor_precond_check(enc_part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DecryptVerifyUpdate__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                                 CK_BYTE_PTR, CK_ULONG_PTR part_len) {
    ModuleLock lock;
    vantor_precond_check(part_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

// The pointer for the new key's handle is not checked, unlike in CreateObject and CopyObject: a
// null one still gets the handle code.
CK_RV mock_X_GenerateKey__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                         CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_GenerateKeyPair__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR,
                                             CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                                             CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// Neither the wrapping key nor the key to be wrapped is looked up, and the required length is left
// unset.
CK_RV mock_X_WrapKey__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                     CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR wrapped_key_len) {
    ModuleLock lock;
    vantor_precond_check(wrapped_key_len, CKR_ARGUMENTS_BAD);
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_UnwrapKey__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                       CK_BYTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                                       CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_DeriveKey__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                       CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV mock_X_SeedRandom__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The buffer is left untouched, so after this call it holds no random bytes.
CK_RV mock_X_GenerateRandom__invalid_handle(XFunctionList *, CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
    ModuleLock lock;
    return CKR_SESSION_HANDLE_INVALID;
}

// The flags are ignored, so a call without CKF_DONT_BLOCK also returns CKR_NO_EVENT at once
// instead of waiting. The slot pointer is required but not written.
CK_RV mock_X_WaitForSlotEvent__no_event(XFunctionList *, CK_FLAGS, CK_SLOT_ID_PTR slot, CK_VOID_PTR) {
    ModuleLock lock;
    vantor_precond_check(slot, CKR_ARGUMENTS_BAD);
    return CKR_NO_EVENT;
}

// The slots are named, and C++ wants them in the order in which XFunctionList declares them. A
// function pointer left out would be null without an error from the language, so a new slot in the
// type needs a line here before callers may use it.
XFunctionList mock_x_module_no_slots = {
    .version = {2, 40},
    .C_Initialize = mock_X_Initialize,
    .C_Finalize = mock_X_Finalize,
    .C_GetInfo = mock_X_GetInfo,
    .C_GetSlotList = mock_X_GetSlotList__no_tokens,
    .C_GetSlotInfo = mock_X_GetSlotInfo__invalid_slotid,
    .C_GetTokenInfo = mock_X_GetTokenInfo__invalid_slotid,
    .C_GetMechanismList = mock_X_GetMechanismList__invalid_slotid,
    .C_GetMechanismInfo = mock_X_GetMechanismInfo__invalid_slotid,
    .C_InitToken = mock_X_InitToken__invalid_slotid,
    .C_InitPIN = mock_X_InitPIN__invalid_handle,
    .C_SetPIN = mock_X_SetPIN__invalid_handle,
    .C_OpenSession = mock_X_OpenSession__invalid_slotid,
    .C_CloseSession = mock_X_CloseSession__invalid_handle,
    .C_CloseAllSessions = mock_X_CloseAllSessions__invalid_slotid,
    .C_GetSessionInfo = mock_X_GetSessionInfo__invalid_handle,
    .C_GetOperationState = mock_X_GetOperationState__invalid_handle,
    .C_SetOperationState = mock_X_SetOperationState__invalid_handle,
    .C_Login = mock_X_Login__invalid_handle,
    .C_Logout = mock_X_Logout__invalid_handle,
    .C_CreateObject = mock_X_CreateObject__invalid_handle,
    .C_CopyObject = mock_X_CopyObject__invalid_handle,
    .C_DestroyObject = mock_X_DestroyObject__invalid_handle,
    .C_GetObjectSize = mock_X_GetObjectSize__invalid_handle,
    .C_GetAttributeValue = mock_X_GetAttributeValue__invalid_handle,
    .C_SetAttributeValue = mock_X_SetAttributeValue__invalid_handle,
    .C_FindObjectsInit = mock_X_FindObjectsInit__invalid_handle,
    .C_FindObjects = mock_X_FindObjects__invalid_handle,
    .C_FindObjectsFinal = mock_X_FindObjectsFinal__invalid_handle,
    .C_EncryptInit = mock_X_EncryptInit__invalid_handle,
    .C_Encrypt = mock_X_Encrypt__invalid_handle,
    .C_EncryptUpdate = mock_X_EncryptUpdate__invalid_handle,
    .C_EncryptFinal = mock_X_EncryptFinal__invalid_handle,
    .C_DecryptInit = mock_X_DecryptInit__invalid_handle,
    .C_Decrypt = mock_X_Decrypt__invalid_handle,
    .C_DecryptUpdate = mock_X_DecryptUpdate__invalid_handle,
    .C_DecryptFinal = mock_X_DecryptFinal__invalid_handle,
    .C_DigestInit = mock_X_DigestInit__invalid_handle,
    .C_Digest = mock_X_Digest__invalid_handle,
    .C_DigestUpdate = mock_X_DigestUpdate__invalid_handle,
    .C_DigestKey = mock_X_DigestKey__invalid_handle,
    .C_DigestFinal = mock_X_DigestFinal__invalid_handle,
    .C_SignInit = mock_X_SignInit__invalid_handle,
    .C_Sign = mock_X_Sign__invalid_handle,
    .C_SignUpdate = mock_X_SignUpdate__invalid_handle,
    .C_SignFinal = mock_X_SignFinal__invalid_handle,
    .C_SignRecoverInit = mock_X_SignRecoverInit__invalid_handle,
    .C_SignRecover = mock_X_SignRecover__invalid_handle,
    .C_VerifyInit = mock_X_VerifyInit__invalid_handle,
    .C_Verify = mock_X_Verify__invalid_handle,
    .C_VerifyUpdate = mock_X_VerifyUpdate__invalid_handle,
    .C_VerifyFinal = mock_X_VerifyFinal__invalid_handle,
    .C_VerifyRecoverInit = mock_X_VerifyRecoverInit__invalid_handle,
    .C_VerifyRecover = mock_X_VerifyRecover__invalid_handle,
    .C_DigestEncryptUpdate = mock_X_DigestEncryptUpdate__invalid_handle,
    .C_DecryptDigestUpdate = mock_X_DecryptDigestUpdate__invalid_handle,
    .C_SignEncryptUpdate = mock_X_SignEncryptUpdate__invalid_handle,
    .C_DecryptVerifyUpdate = mock_X_DecryptVerifyUpdate__invalid_handle,
    .C_GenerateKey = mock_X_GenerateKey__invalid_handle,
    .C_GenerateKeyPair = mock_X_GenerateKeyPair__invalid_handle,
    .C_WrapKey = mock_X_WrapKey__invalid_handle,
    .C_UnwrapKey = mock_X_UnwrapKey__invalid_handle,
    .C_DeriveKey = mock_X_DeriveKey__invalid_handle,
    .C_SeedRandom = mock_X_SeedRandom__invalid_handle,
    .C_GenerateRandom = mock_X_GenerateRandom__invalid_handle,
    .C_WaitForSlotEvent = mock_X_WaitForSlotEvent__no_event,
};

// SPDX-License-Identifier: MIT
// The no-slot tables mock_module_no_slots and mock_x_module_no_slots: a module that initialises and
// reports its library info like the main table but has no usable slot, session or object. Every
// variant, plain and self-passing, comes from one row below.
#include "internal.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/mock.h"

namespace vantor_mock {

// The one variant with an answer of its own: no slot holds a token, so the list is always empty.
CK_RV locked_mock_C_GetSlotList__no_tokens(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR count)
    REQUIRES(module_mutex) {
    // Only count is looked at. The other two parameters are unnamed, so the caller's buffer is
    // never written and its size does not matter: a count of 5 on entry comes back as 0.
    mock_precond_check(count, CKR_ARGUMENTS_BAD);
    *count = 0;
    // An empty list is a success, and the answer is the same whether the caller asks for the size
    // or passes a buffer.
    return CKR_OK;
}

} // namespace vantor_mock

// ROW(entry, kind, plain variant, self-passing variant, checked argument, code), in the table's order.
// The kinds: guarded reports its checked argument when it is missing and otherwise gives its code;
// constant gives its code at once; plain_constant likewise, without a self-passing form; forward is a
// function defined elsewhere, whose self-passing form forwards to it and so reports under its name;
// existing fills the slot with a function defined elsewhere. None reads or changes module state.
// clang-format off
#define VANTOR_NO_SLOT_ROWS(ROW) \
    ROW(Initialize, forward, mock_C_Initialize, mock_X_Initialize, , ) \
    ROW(Finalize, forward, mock_C_Finalize, mock_X_Finalize, , ) \
    ROW(GetInfo, forward, mock_C_GetInfo, mock_X_GetInfo, , ) \
    ROW(GetFunctionList, existing, mock_C_GetFunctionList_not_supported, , , ) \
    ROW(GetSlotList, forward, mock_C_GetSlotList__no_tokens, mock_X_GetSlotList__no_tokens, , ) \
    ROW(GetSlotInfo, guarded, mock_C_GetSlotInfo__invalid_slotid, mock_X_GetSlotInfo__invalid_slotid, info, CKR_SLOT_ID_INVALID) \
    ROW(GetTokenInfo, guarded, mock_C_GetTokenInfo__invalid_slotid, mock_X_GetTokenInfo__invalid_slotid, info, CKR_SLOT_ID_INVALID) \
    ROW(GetMechanismList, guarded, mock_C_GetMechanismList__invalid_slotid, mock_X_GetMechanismList__invalid_slotid, count, CKR_SLOT_ID_INVALID) \
    ROW(GetMechanismInfo, guarded, mock_C_GetMechanismInfo__invalid_slotid, mock_X_GetMechanismInfo__invalid_slotid, info, CKR_SLOT_ID_INVALID) \
    ROW(InitToken, constant, mock_C_InitToken__invalid_slotid, mock_X_InitToken__invalid_slotid, , CKR_SLOT_ID_INVALID) \
    ROW(InitPIN, constant, mock_C_InitPIN__invalid_handle, mock_X_InitPIN__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(SetPIN, constant, mock_C_SetPIN__invalid_handle, mock_X_SetPIN__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(OpenSession, guarded, mock_C_OpenSession__invalid_slotid, mock_X_OpenSession__invalid_slotid, session, CKR_SLOT_ID_INVALID) \
    ROW(CloseSession, constant, mock_C_CloseSession__invalid_handle, mock_X_CloseSession__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(CloseAllSessions, constant, mock_C_CloseAllSessions__invalid_slotid, mock_X_CloseAllSessions__invalid_slotid, , CKR_SLOT_ID_INVALID) \
    ROW(GetSessionInfo, guarded, mock_C_GetSessionInfo__invalid_handle, mock_X_GetSessionInfo__invalid_handle, info, CKR_SESSION_HANDLE_INVALID) \
    ROW(GetOperationState, constant, mock_C_GetOperationState__invalid_handle, mock_X_GetOperationState__invalid_handle, , CKR_FUNCTION_NOT_SUPPORTED) \
    ROW(SetOperationState, constant, mock_C_SetOperationState__invalid_handle, mock_X_SetOperationState__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Login, constant, mock_C_Login__invalid_handle, mock_X_Login__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Logout, constant, mock_C_Logout__invalid_handle, mock_X_Logout__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(CreateObject, guarded, mock_C_CreateObject__invalid_handle, mock_X_CreateObject__invalid_handle, new_object, CKR_SESSION_HANDLE_INVALID) \
    ROW(CopyObject, guarded, mock_C_CopyObject__invalid_handle, mock_X_CopyObject__invalid_handle, new_object, CKR_SESSION_HANDLE_INVALID) \
    ROW(DestroyObject, constant, mock_C_DestroyObject__invalid_handle, mock_X_DestroyObject__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(GetObjectSize, guarded, mock_C_GetObjectSize__invalid_handle, mock_X_GetObjectSize__invalid_handle, size, CKR_SESSION_HANDLE_INVALID) \
    ROW(GetAttributeValue, constant, mock_C_GetAttributeValue__invalid_handle, mock_X_GetAttributeValue__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(SetAttributeValue, constant, mock_C_SetAttributeValue__invalid_handle, mock_X_SetAttributeValue__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(FindObjectsInit, constant, mock_C_FindObjectsInit__invalid_handle, mock_X_FindObjectsInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(FindObjects, guarded, mock_C_FindObjects__invalid_handle, mock_X_FindObjects__invalid_handle, count, CKR_SESSION_HANDLE_INVALID) \
    ROW(FindObjectsFinal, constant, mock_C_FindObjectsFinal__invalid_handle, mock_X_FindObjectsFinal__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(EncryptInit, constant, mock_C_EncryptInit__invalid_handle, mock_X_EncryptInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Encrypt, guarded, mock_C_Encrypt__invalid_handle, mock_X_Encrypt__invalid_handle, encrypted_data_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(EncryptUpdate, guarded, mock_C_EncryptUpdate__invalid_handle, mock_X_EncryptUpdate__invalid_handle, encrypted_part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(EncryptFinal, guarded, mock_C_EncryptFinal__invalid_handle, mock_X_EncryptFinal__invalid_handle, last_part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DecryptInit, constant, mock_C_DecryptInit__invalid_handle, mock_X_DecryptInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Decrypt, guarded, mock_C_Decrypt__invalid_handle, mock_X_Decrypt__invalid_handle, data_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DecryptUpdate, guarded, mock_C_DecryptUpdate__invalid_handle, mock_X_DecryptUpdate__invalid_handle, part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DecryptFinal, guarded, mock_C_DecryptFinal__invalid_handle, mock_X_DecryptFinal__invalid_handle, last_part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DigestInit, constant, mock_C_DigestInit__invalid_handle, mock_X_DigestInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Digest, guarded, mock_C_Digest__invalid_handle, mock_X_Digest__invalid_handle, digest_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DigestUpdate, constant, mock_C_DigestUpdate__invalid_handle, mock_X_DigestUpdate__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(DigestKey, constant, mock_C_DigestKey__invalid_handle, mock_X_DigestKey__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(DigestFinal, guarded, mock_C_DigestFinal__invalid_handle, mock_X_DigestFinal__invalid_handle, digest_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(SignInit, constant, mock_C_SignInit__invalid_handle, mock_X_SignInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Sign, guarded, mock_C_Sign__invalid_handle, mock_X_Sign__invalid_handle, signature_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(SignUpdate, guarded, mock_C_SignUpdate__invalid_handle, mock_X_SignUpdate__invalid_handle, part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(SignFinal, guarded, mock_C_SignFinal__invalid_handle, mock_X_SignFinal__invalid_handle, signature_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(SignRecoverInit, constant, mock_C_SignRecoverInit__invalid_handle, mock_X_SignRecoverInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(SignRecover, guarded, mock_C_SignRecover__invalid_handle, mock_X_SignRecover__invalid_handle, signature_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(VerifyInit, constant, mock_C_VerifyInit__invalid_handle, mock_X_VerifyInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(Verify, constant, mock_C_Verify__invalid_handle, mock_X_Verify__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(VerifyUpdate, constant, mock_C_VerifyUpdate__invalid_handle, mock_X_VerifyUpdate__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(VerifyFinal, constant, mock_C_VerifyFinal__invalid_handle, mock_X_VerifyFinal__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(VerifyRecoverInit, constant, mock_C_VerifyRecoverInit__invalid_handle, mock_X_VerifyRecoverInit__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(VerifyRecover, guarded, mock_C_VerifyRecover__invalid_handle, mock_X_VerifyRecover__invalid_handle, data_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DigestEncryptUpdate, guarded, mock_C_DigestEncryptUpdate__invalid_handle, mock_X_DigestEncryptUpdate__invalid_handle, enc_part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DecryptDigestUpdate, guarded, mock_C_DecryptDigestUpdate__invalid_handle, mock_X_DecryptDigestUpdate__invalid_handle, part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(SignEncryptUpdate, guarded, mock_C_SignEncryptUpdate__invalid_handle, mock_X_SignEncryptUpdate__invalid_handle, enc_part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(DecryptVerifyUpdate, guarded, mock_C_DecryptVerifyUpdate__invalid_handle, mock_X_DecryptVerifyUpdate__invalid_handle, part_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(GenerateKey, constant, mock_C_GenerateKey__invalid_handle, mock_X_GenerateKey__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(GenerateKeyPair, constant, mock_C_GenerateKeyPair__invalid_handle, mock_X_GenerateKeyPair__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(WrapKey, guarded, mock_C_WrapKey__invalid_handle, mock_X_WrapKey__invalid_handle, wrapped_key_len, CKR_SESSION_HANDLE_INVALID) \
    ROW(UnwrapKey, constant, mock_C_UnwrapKey__invalid_handle, mock_X_UnwrapKey__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(DeriveKey, constant, mock_C_DeriveKey__invalid_handle, mock_X_DeriveKey__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(SeedRandom, constant, mock_C_SeedRandom__invalid_handle, mock_X_SeedRandom__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(GenerateRandom, constant, mock_C_GenerateRandom__invalid_handle, mock_X_GenerateRandom__invalid_handle, , CKR_SESSION_HANDLE_INVALID) \
    ROW(GetFunctionStatus, plain_constant, mock_C_GetFunctionStatus__not_parallel, , , CKR_FUNCTION_NOT_PARALLEL) \
    ROW(CancelFunction, plain_constant, mock_C_CancelFunction__not_parallel, , , CKR_FUNCTION_NOT_PARALLEL) \
    ROW(WaitForSlotEvent, guarded, mock_C_WaitForSlotEvent__no_event, mock_X_WaitForSlotEvent__no_event, slot, CKR_NO_EVENT)
// clang-format on

// The internal functions, each reporting under its public name.
#define VANTOR_NO_SLOT_CHECKED(entry, function, checked, code)                                               \
    CK_RV locked_##function VANTOR_MOCK_PARAMS(entry) REQUIRES(module_mutex) {                               \
        unused VANTOR_MOCK_ARGS(entry);                                                                      \
        mock_precond_check(checked, CKR_ARGUMENTS_BAD);                                                      \
        return code;                                                                                         \
    }
// The form without a check: null pointers and odd lengths make no difference to the answer. The
// parameters are named just to mark them as unused. For InitToken it defines
// locked_mock_C_InitToken__invalid_slotid, which returns CKR_SLOT_ID_INVALID.
#define VANTOR_NO_SLOT_FIXED(entry, function, code)                                                          \
    CK_RV locked_##function VANTOR_MOCK_PARAMS(entry) REQUIRES(module_mutex) {                               \
        unused VANTOR_MOCK_ARGS(entry);                                                                      \
        return code;                                                                                         \
    }
// Defines two functions with the same body, one for each table. The checked argument is pasted in
// as an expression, so a row must spell it as the entry's parameter list does, or the file does
// not compile. GetSlotInfo with a null info gives CKR_ARGUMENTS_BAD; with any other info it gives
// CKR_SLOT_ID_INVALID, whatever the slot.
#define VANTOR_NO_SLOT_INNER_guarded(entry, plain, x, checked, code)                                         \
    VANTOR_NO_SLOT_CHECKED(entry, plain, checked, code) VANTOR_NO_SLOT_CHECKED(entry, x, checked, code)
// The checked column is empty in these rows and is dropped here. The answer comes from the code
// column and not from the function's name: GetOperationState gives CKR_FUNCTION_NOT_SUPPORTED
// although its variant is called __invalid_handle.
#define VANTOR_NO_SLOT_INNER_constant(entry, plain, x, checked, code)                                        \
    VANTOR_NO_SLOT_FIXED(entry, plain, code) VANTOR_NO_SLOT_FIXED(entry, x, code)
// A kind of its own because the self-passing column is empty in these rows. Expanding them as
// constant would also define functions called just locked_, with no name after the prefix.
#define VANTOR_NO_SLOT_INNER_plain_constant(entry, plain, x, checked, code)                                  \
    VANTOR_NO_SLOT_FIXED(entry, plain, code)
// Defines the self-passing function alone, as the plain one already has its body:
// GetSlotList__no_tokens above, the other three in module.cpp. It calls the locked_ form because
// module_mutex is already held at this point; the public function would pass the boundary a second
// time.
#define VANTOR_NO_SLOT_INNER_forward(entry, plain, x, checked, code)                                         \
    CK_RV locked_##x VANTOR_MOCK_PARAMS(entry) REQUIRES(module_mutex) {                                      \
        return locked_##plain VANTOR_MOCK_ARGS(entry);                                                       \
    }
// Expands to nothing on purpose. The row has a function to put in the plain table, but its body is
// in module.cpp, and a second one here would be a duplicate definition.
#define VANTOR_NO_SLOT_INNER_existing(entry, plain, x, checked, code)
// Picks the macro for a row by pasting its kind onto the name, so a misspelt kind ends in a
// compile error and not in a missing function. A new kind needs a macro here and another among the
// X_SLOT ones below.
#define VANTOR_NO_SLOT_INNER(entry, kind, plain, x, checked, code)                                           \
    VANTOR_NO_SLOT_INNER_##kind(entry, plain, x, checked, code)

// The table slots; the self-passing table has no slot for the entries without a self-passing form.
#define VANTOR_NO_SLOT_SLOT(entry, kind, plain, x, checked, code) .C_##entry = plain,
// The comma belongs to the expansion because the rows follow one another with nothing between
// them; the one left after the last row is allowed in an initialiser.
#define VANTOR_NO_SLOT_X_SLOT_guarded(entry, x)                   .C_##entry = x,
// The slot looks the same for guarded and constant rows: whether an argument is checked is settled
// in the function, not in the table.
#define VANTOR_NO_SLOT_X_SLOT_constant(entry, x)                  .C_##entry = x,
// The self-passing function named here is the public one, not the locked_ form that the forward
// macro above defines.
#define VANTOR_NO_SLOT_X_SLOT_forward(entry, x)                   .C_##entry = x,
// Empty because the row has no self-passing name: a slot written from it would read
// .C_GetFunctionStatus = with no value, which does not compile.
#define VANTOR_NO_SLOT_X_SLOT_plain_constant(entry, x)
// Empty for the same reason; the row for GetFunctionList names a plain function and leaves the
// self-passing column blank.
#define VANTOR_NO_SLOT_X_SLOT_existing(entry, x)
// Takes all six columns, as VANTOR_NO_SLOT_ROWS passes them to whichever macro it is given, and
// hands on the two that a slot needs.
#define VANTOR_NO_SLOT_X_SLOT(entry, kind, plain, x, checked, code) VANTOR_NO_SLOT_X_SLOT_##kind(entry, x)

namespace vantor_mock {
// Expands every row into its function bodies: two for guarded and constant rows, one for
// plain_constant and forward, none for existing. It stands inside the namespace, after
// locked_mock_C_GetSlotList__no_tokens, because the forward row for GetSlotList calls that
// function by its unqualified name.
VANTOR_NO_SLOT_ROWS(VANTOR_NO_SLOT_INNER)
} // namespace vantor_mock

// The same rows, now read as designated initialisers. C++ wants these in the order the fields are
// declared, so a row moved out of the table's order breaks the build. A row left out would still
// compile but leave a null pointer in its slot, which a caller using the table would then jump to.
CK_FUNCTION_LIST mock_module_no_slots = {.version = {2, 40}, VANTOR_NO_SLOT_ROWS(VANTOR_NO_SLOT_SLOT)};

// Built from the same rows, so a changed code or checked argument reaches both tables at once. The
// rows skipped here, GetFunctionList, GetFunctionStatus and CancelFunction, leave the order of the
// others as it was, which the designated initialisers rely on.
XFunctionList mock_x_module_no_slots = {.version = {2, 40}, VANTOR_NO_SLOT_ROWS(VANTOR_NO_SLOT_X_SLOT)};

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "no-slots.gen.cpp"

// The list of the 68 standard entry points in CK_FUNCTION_LIST order, with their parameters: the
// tables, the internal declarations and the tests expand it, and scripts/shells.py writes the public
// functions from it, so no entry can be missed by one of them.
#ifndef VANTOR_MOCK_ENTRIES_H
#define VANTOR_MOCK_ENTRIES_H

#include "vantor-mock/pkcs11.h"

// One signature per entry: its parenthesised parameter list, then its parenthesised argument list.
// The parameters carry the names whose checks the no-slot variants report.
// clang-format off
#define VANTOR_MOCK_SIGNATURE_Initialize (CK_VOID_PTR init_args), (init_args)
// A single parameter still gets its own parentheses. The one comma outside parentheses, between
// the two lists, is what later splits the pair, so a signature must hold exactly one such comma.
#define VANTOR_MOCK_SIGNATURE_Finalize (CK_VOID_PTR reserved), (reserved)
#define VANTOR_MOCK_SIGNATURE_GetInfo (CK_INFO_PTR info), (info)
// The result comes back through a pointer to a pointer: the caller passes the address of its own
// CK_FUNCTION_LIST_PTR and receives a table address there.
#define VANTOR_MOCK_SIGNATURE_GetFunctionList (CK_FUNCTION_LIST_PTR_PTR list), (list)
// A null slot_list asks only for the number of slots, a non-null one asks for the slots
// themselves. mock_C_GetSlotList__fail_late depends on this split: it lets the counting call
// through and fails the filling one.
#define VANTOR_MOCK_SIGNATURE_GetSlotList (CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count), (token_present, slot_list, count)
#define VANTOR_MOCK_SIGNATURE_GetSlotInfo (CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info), (slot_id, info)
#define VANTOR_MOCK_SIGNATURE_GetTokenInfo (CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info), (slot_id, info)
#define VANTOR_MOCK_SIGNATURE_GetMechanismList (CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count), (slot_id, mechanism_list, count)
#define VANTOR_MOCK_SIGNATURE_GetMechanismInfo (CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info), (slot_id, type, info)
// The label is the one text here that comes without a length, since PKCS #11 gives it a fixed
// width padded with blanks. The PIN is a pointer with a length and need not end in a null.
#define VANTOR_MOCK_SIGNATURE_InitToken (CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR label), (slot_id, pin, pin_len, label)
#define VANTOR_MOCK_SIGNATURE_InitPIN (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len), (session, pin, pin_len)
// The old and new PIN pairs have the same types, so swapping them in either list would still
// compile. The argument list must repeat the parameter order exactly.
#define VANTOR_MOCK_SIGNATURE_SetPIN (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len), (session, old_pin, old_len, new_pin, new_len)
// The new session handle is returned through the last parameter. The earlier ones only describe
// the request, which is why mock_C_OpenSession__fails checks session and ignores the others.
#define VANTOR_MOCK_SIGNATURE_OpenSession (CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session), (slot_id, flags, application, notify, session)
#define VANTOR_MOCK_SIGNATURE_CloseSession (CK_SESSION_HANDLE session), (session)
// This takes a slot, not a session, unlike CloseSession. Both types are plain CK_ULONG numbers, so
// the compiler won't notice if one is passed for the other.
#define VANTOR_MOCK_SIGNATURE_CloseAllSessions (CK_SLOT_ID slot_id), (slot_id)
#define VANTOR_MOCK_SIGNATURE_GetSessionInfo (CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info), (session, info)
#define VANTOR_MOCK_SIGNATURE_GetOperationState (CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG_PTR operation_state_len), (session, operation_state, operation_state_len)
// The state length goes in by value here, while GetOperationState returns it through a pointer.
// The two key handles share one type, so only their position tells them apart.
#define VANTOR_MOCK_SIGNATURE_SetOperationState (CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key), (session, operation_state, operation_state_len, encryption_key, authentication_key)
#define VANTOR_MOCK_SIGNATURE_Login (CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len), (session, user_type, pin, pin_len)
#define VANTOR_MOCK_SIGNATURE_Logout (CK_SESSION_HANDLE session), (session)
// The trailing underscore in template_ is needed because template is a C++ keyword and this header
// is also expanded in C++ code. The count that follows is the number of attributes, not a size in
// bytes.
#define VANTOR_MOCK_SIGNATURE_CreateObject (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object), (session, template_, count, new_object)
#define VANTOR_MOCK_SIGNATURE_CopyObject (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object), (session, object, template_, count, new_object)
#define VANTOR_MOCK_SIGNATURE_DestroyObject (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object), (session, object)
#define VANTOR_MOCK_SIGNATURE_GetObjectSize (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size), (session, object, size)
// Both lengths and values are returned inside the caller's attribute array, so there is no
// separate output parameter. An attribute with a null pValue asks for its length only, and
// mock_C_GetAttributeValue__fail_late fails as soon as it finds one that isn't null.
#define VANTOR_MOCK_SIGNATURE_GetAttributeValue (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, object, template_, count)
#define VANTOR_MOCK_SIGNATURE_SetAttributeValue (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, object, template_, count)
#define VANTOR_MOCK_SIGNATURE_FindObjectsInit (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, template_, count)
// Here count is an output, the number of handles found, while max_object_count is the room in
// objects. In FindObjectsInit just above, count is an input, so the shared name does not mean a
// shared direction.
#define VANTOR_MOCK_SIGNATURE_FindObjects (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count, CK_ULONG_PTR count), (session, objects, max_object_count, count)
#define VANTOR_MOCK_SIGNATURE_FindObjectsFinal (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_EncryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The input length is passed by value and the output length through a pointer, because the latter
// carries the buffer size in and the result size out. The other entries that produce bytes of
// variable length follow the same pattern.
#define VANTOR_MOCK_SIGNATURE_Encrypt (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len), (session, data, data_len, encrypted_data, encrypted_data_len)
#define VANTOR_MOCK_SIGNATURE_EncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len), (session, part, part_len, encrypted_part, encrypted_part_len)
#define VANTOR_MOCK_SIGNATURE_EncryptFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part, CK_ULONG_PTR last_part_len), (session, last_encrypted_part, last_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The same shape as Encrypt with the roles swapped: encrypted_data is now the input and data the
// output. The types match position by position, so only the names show the difference.
#define VANTOR_MOCK_SIGNATURE_Decrypt (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data, CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len), (session, encrypted_data, encrypted_data_len, data, data_len)
#define VANTOR_MOCK_SIGNATURE_DecryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR last_part, CK_ULONG_PTR last_part_len), (session, last_part, last_part_len)
#define VANTOR_MOCK_SIGNATURE_DigestInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism), (session, mechanism)
#define VANTOR_MOCK_SIGNATURE_Digest (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len), (session, data, data_len, digest, digest_len)
#define VANTOR_MOCK_SIGNATURE_DigestUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
// Feeds a key into a running digest by its handle, so there is no byte pointer or length as in
// DigestUpdate.
#define VANTOR_MOCK_SIGNATURE_DigestKey (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key), (session, key)
#define VANTOR_MOCK_SIGNATURE_DigestFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len), (session, digest, digest_len)
#define VANTOR_MOCK_SIGNATURE_SignInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_Sign (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_SignUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
#define VANTOR_MOCK_SIGNATURE_SignFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_SignRecoverInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_SignRecover (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The signature is an input here, so its length is a plain CK_ULONG. In Sign it is an output and
// the length is a pointer.
#define VANTOR_MOCK_SIGNATURE_Verify (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
#define VANTOR_MOCK_SIGNATURE_VerifyFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyRecoverInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The signature comes first and data is the output, the reverse of Verify, where both are inputs
// and data comes first.
#define VANTOR_MOCK_SIGNATURE_VerifyRecover (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len), (session, signature, signature_len, data, data_len)
// The length is called enc_part_len here but encrypted_part_len in EncryptUpdate. Because
// parameter names end up in reported checks, making them uniform would change what is reported.
#define VANTOR_MOCK_SIGNATURE_DigestEncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len), (session, part, part_len, encrypted_part, enc_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptDigestUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_SignEncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len), (session, part, part_len, encrypted_part, enc_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptVerifyUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_GenerateKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, template_, count, key)
// Each template is followed by its own count, public before private, and the two output handles at
// the end keep that order. Exchanging the public and private halves would still compile.
#define VANTOR_MOCK_SIGNATURE_GenerateKeyPair (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key), (session, mechanism, public_key_template, public_key_count, private_key_template, private_key_count, public_key, private_key)
// The wrapping key comes before the key being wrapped. Both are CK_OBJECT_HANDLE, so a swap would
// go unnoticed by the compiler.
#define VANTOR_MOCK_SIGNATURE_WrapKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len), (session, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len)
// The wrapped bytes are an input with a length by value, the opposite of WrapKey. The template
// describes the key to be created, whose handle is returned through key.
#define VANTOR_MOCK_SIGNATURE_UnwrapKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key)
#define VANTOR_MOCK_SIGNATURE_DeriveKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, base_key, template_, count, key)
#define VANTOR_MOCK_SIGNATURE_SeedRandom (CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len), (session, seed, seed_len)
#define VANTOR_MOCK_SIGNATURE_GenerateRandom (CK_SESSION_HANDLE session, CK_BYTE_PTR random_data, CK_ULONG random_len), (session, random_data, random_len)
#define VANTOR_MOCK_SIGNATURE_GetFunctionStatus (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_CancelFunction (CK_SESSION_HANDLE session), (session)
// This has neither a session nor an input slot: slot is the output that names where the event
// happened.
#define VANTOR_MOCK_SIGNATURE_WaitForSlotEvent (CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved), (flags, slot, reserved)
// clang-format on

// VANTOR_MOCK_ENTRIES(X) calls X(name, (parameters), (arguments)) for every entry, name without C_.
#define VANTOR_MOCK_ROW(X, name)       VANTOR_MOCK_ROW_(X, name, VANTOR_MOCK_SIGNATURE_##name)
// This extra step lets the pasted signature name expand into its two lists before X is called.
// ROW(X, CloseSession) becomes X(CloseSession, (CK_SESSION_HANDLE session), (session)). Calling X
// directly from the row macro would give it two arguments where it expects three.
#define VANTOR_MOCK_ROW_(X, name, ...) X(name, __VA_ARGS__)
// clang-format off
#define VANTOR_MOCK_ENTRIES(X) \
    VANTOR_MOCK_ROW(X, Initialize) \
    VANTOR_MOCK_ROW(X, Finalize) \
    VANTOR_MOCK_ROW(X, GetInfo) \
    VANTOR_MOCK_ROW(X, GetFunctionList) \
    VANTOR_MOCK_ROW(X, GetSlotList) \
    VANTOR_MOCK_ROW(X, GetSlotInfo) \
    VANTOR_MOCK_ROW(X, GetTokenInfo) \
    VANTOR_MOCK_ROW(X, GetMechanismList) \
    VANTOR_MOCK_ROW(X, GetMechanismInfo) \
    VANTOR_MOCK_ROW(X, InitToken) \
    VANTOR_MOCK_ROW(X, InitPIN) \
    VANTOR_MOCK_ROW(X, SetPIN) \
    VANTOR_MOCK_ROW(X, OpenSession) \
    VANTOR_MOCK_ROW(X, CloseSession) \
    VANTOR_MOCK_ROW(X, CloseAllSessions) \
    VANTOR_MOCK_ROW(X, GetSessionInfo) \
    VANTOR_MOCK_ROW(X, GetOperationState) \
    VANTOR_MOCK_ROW(X, SetOperationState) \
    VANTOR_MOCK_ROW(X, Login) \
    VANTOR_MOCK_ROW(X, Logout) \
    VANTOR_MOCK_ROW(X, CreateObject) \
    VANTOR_MOCK_ROW(X, CopyObject) \
    VANTOR_MOCK_ROW(X, DestroyObject) \
    VANTOR_MOCK_ROW(X, GetObjectSize) \
    VANTOR_MOCK_ROW(X, GetAttributeValue) \
    VANTOR_MOCK_ROW(X, SetAttributeValue) \
    VANTOR_MOCK_ROW(X, FindObjectsInit) \
    VANTOR_MOCK_ROW(X, FindObjects) \
    VANTOR_MOCK_ROW(X, FindObjectsFinal) \
    VANTOR_MOCK_ROW(X, EncryptInit) \
    VANTOR_MOCK_ROW(X, Encrypt) \
    VANTOR_MOCK_ROW(X, EncryptUpdate) \
    VANTOR_MOCK_ROW(X, EncryptFinal) \
    VANTOR_MOCK_ROW(X, DecryptInit) \
    VANTOR_MOCK_ROW(X, Decrypt) \
    VANTOR_MOCK_ROW(X, DecryptUpdate) \
    VANTOR_MOCK_ROW(X, DecryptFinal) \
    VANTOR_MOCK_ROW(X, DigestInit) \
    VANTOR_MOCK_ROW(X, Digest) \
    VANTOR_MOCK_ROW(X, DigestUpdate) \
    VANTOR_MOCK_ROW(X, DigestKey) \
    VANTOR_MOCK_ROW(X, DigestFinal) \
    VANTOR_MOCK_ROW(X, SignInit) \
    VANTOR_MOCK_ROW(X, Sign) \
    VANTOR_MOCK_ROW(X, SignUpdate) \
    VANTOR_MOCK_ROW(X, SignFinal) \
    VANTOR_MOCK_ROW(X, SignRecoverInit) \
    VANTOR_MOCK_ROW(X, SignRecover) \
    VANTOR_MOCK_ROW(X, VerifyInit) \
    VANTOR_MOCK_ROW(X, Verify) \
    VANTOR_MOCK_ROW(X, VerifyUpdate) \
    VANTOR_MOCK_ROW(X, VerifyFinal) \
    VANTOR_MOCK_ROW(X, VerifyRecoverInit) \
    VANTOR_MOCK_ROW(X, VerifyRecover) \
    VANTOR_MOCK_ROW(X, DigestEncryptUpdate) \
    VANTOR_MOCK_ROW(X, DecryptDigestUpdate) \
    VANTOR_MOCK_ROW(X, SignEncryptUpdate) \
    VANTOR_MOCK_ROW(X, DecryptVerifyUpdate) \
    VANTOR_MOCK_ROW(X, GenerateKey) \
    VANTOR_MOCK_ROW(X, GenerateKeyPair) \
    VANTOR_MOCK_ROW(X, WrapKey) \
    VANTOR_MOCK_ROW(X, UnwrapKey) \
    VANTOR_MOCK_ROW(X, DeriveKey) \
    VANTOR_MOCK_ROW(X, SeedRandom) \
    VANTOR_MOCK_ROW(X, GenerateRandom) \
    VANTOR_MOCK_ROW(X, GetFunctionStatus) \
    VANTOR_MOCK_ROW(X, CancelFunction) \
    VANTOR_MOCK_ROW(X, WaitForSlotEvent)
// clang-format on

// The parameter list and the argument list of one entry.
#define VANTOR_MOCK_PARAMS(name)         VANTOR_MOCK_FIRST_(VANTOR_MOCK_SIGNATURE_##name)
// VANTOR_MOCK_ARGS(Login) gives (session, user_type, pin, pin_len), with the parentheses kept. It
// can therefore be written straight after a function name to form a call, or be passed to
// VANTOR_MOCK_UNPAREN where a bare list is needed.
#define VANTOR_MOCK_ARGS(name)           VANTOR_MOCK_SECOND_(VANTOR_MOCK_SIGNATURE_##name)
// The variadic step expands the signature first, so that its top-level comma separates two
// arguments. Without it the selector below would see one argument for its two parameters.
#define VANTOR_MOCK_FIRST_(...)          VANTOR_MOCK_FIRST(__VA_ARGS__)
#define VANTOR_MOCK_FIRST(params, args)  params
// The same expansion step as for the parameter list, here on the way to the second half. Commas
// inside either parenthesised list are protected and don't split it further.
#define VANTOR_MOCK_SECOND_(...)         VANTOR_MOCK_SECOND(__VA_ARGS__)
#define VANTOR_MOCK_SECOND(params, args) args
// Strips one pair of parentheses: VANTOR_MOCK_UNPAREN (a, b) is a, b.
#define VANTOR_MOCK_UNPAREN(...) __VA_ARGS__

// The main table's function for an entry: mock_C_<name>, except the four whose names say more.
#define VANTOR_MOCK_MAIN_GetFunctionList       , mock_C_GetFunctionList_not_supported
// The leading comma does the work: when this expands inside VANTOR_MOCK_MAIN, it pushes the
// replacement name into second place, ahead of the default. A replacement added without the comma
// would be ignored and the default name used.
#define VANTOR_MOCK_MAIN_InitToken             , mock_C_InitToken__specific_args
#define VANTOR_MOCK_MAIN_InitPIN               , mock_C_InitPIN__specific_args
#define VANTOR_MOCK_MAIN_SetPIN                , mock_C_SetPIN__specific_args
// Login has no override, so the pick sees (VANTOR_MOCK_MAIN_Login, mock_C_Login, ) and yields
// mock_C_Login. InitPIN expands to an empty first argument followed by
// mock_C_InitPIN__specific_args, which then stands second and wins. The empty last argument makes
// sure the variadic part of the pick always receives something.
#define VANTOR_MOCK_MAIN(name)                 VANTOR_MOCK_PICK_(VANTOR_MOCK_MAIN_##name, mock_C_##name, )
// Expands the probe before the arguments are counted, so that a comma hidden in an override
// becomes a real separator.
#define VANTOR_MOCK_PICK_(...)                 VANTOR_MOCK_PICK(__VA_ARGS__)
// Yields its second argument. The first is either empty or an undefined macro name and is dropped,
// and the rest absorbs a default that was pushed aside.
#define VANTOR_MOCK_PICK(probe, function, ...) function

// The update, final and single-part entries, each with the operation it continues (the method the
// session records): their main-table functions pass enter_operation, which in conformance mode ends
// that operation when the call fails.
#define VANTOR_MOCK_OPERATION_Encrypt       CKA_ENCRYPT
// The Init entries have no row because they start an operation instead of continuing one. The
// combined updates such as DigestEncryptUpdate have none either: each advances two operations, and
// a row names just one.
#define VANTOR_MOCK_OPERATION_EncryptUpdate CKA_ENCRYPT
#define VANTOR_MOCK_OPERATION_EncryptFinal  CKA_ENCRYPT
#define VANTOR_MOCK_OPERATION_Decrypt       CKA_DECRYPT
#define VANTOR_MOCK_OPERATION_DecryptUpdate CKA_DECRYPT
#define VANTOR_MOCK_OPERATION_DecryptFinal  CKA_DECRYPT
// Digesting needs no key, so no key attribute permits it as CKA_ENCRYPT or CKA_SIGN do for theirs.
// That leaves a separate constant to mark the operation.
#define VANTOR_MOCK_OPERATION_Digest        DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestUpdate  DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestKey     DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestFinal   DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_Sign          CKA_SIGN
#define VANTOR_MOCK_OPERATION_SignUpdate    CKA_SIGN
#define VANTOR_MOCK_OPERATION_SignFinal     CKA_SIGN
// Recovery is a distinct operation from plain signing, with its own attribute, so a session
// running one is not in the state the other continues. It has no update or final entry, hence the
// single row.
#define VANTOR_MOCK_OPERATION_SignRecover   CKA_SIGN_RECOVER
#define VANTOR_MOCK_OPERATION_Verify        CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyUpdate  CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyFinal   CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyRecover CKA_VERIFY_RECOVER

// The entries that change nothing, whose main-table functions hold the module lock only shared so
// that they run beside each other: VANTOR_MOCK_IF_READING(name, yes, no) is yes for them, else no.
#define VANTOR_MOCK_READS_GetInfo           , 1
// An entry belongs in this table only while its main-table function leaves shared state alone,
// since several holders of a shared lock can run at once. FindObjects is absent for that reason:
// each call moves the search forward.
#define VANTOR_MOCK_READS_GetSlotList       , 1
#define VANTOR_MOCK_READS_GetSlotInfo       , 1
#define VANTOR_MOCK_READS_GetTokenInfo      , 1
#define VANTOR_MOCK_READS_GetMechanismList  , 1
#define VANTOR_MOCK_READS_GetMechanismInfo  , 1
#define VANTOR_MOCK_READS_GetSessionInfo    , 1
#define VANTOR_MOCK_READS_GetOperationState , 1
// Listed as a reader in spite of its name. If its main-table function is ever made to store state,
// this row has to go, or that write would happen under a shared lock.
#define VANTOR_MOCK_READS_SetOperationState , 1
#define VANTOR_MOCK_READS_GetObjectSize     , 1
// The values are written to the caller's own template, which the module lock does not guard, so a
// shared hold is enough.
#define VANTOR_MOCK_READS_GetAttributeValue , 1
#define VANTOR_MOCK_READS_GetFunctionStatus , 1
#define VANTOR_MOCK_READS_CancelFunction    , 1
// This entry also has a row in the waiting table below, which is a subset of this one. Removing it
// here alone would break that relation.
#define VANTOR_MOCK_READS_WaitForSlotEvent  , 1
// Of those, the entries whose main-table function may go on waiting without the lock.
#define VANTOR_MOCK_WAITS_WaitForSlotEvent , 1
// The lookup uses the same leading-comma probe as VANTOR_MOCK_MAIN, with 0 as the default. GetInfo
// expands to , 1 and picks 1, so the result is yes; Login has no row, picks 0 and gives no.
// Neither choice may contain a comma outside parentheses, as it would be taken for another
// argument.
#define VANTOR_MOCK_IF_READING(name, yes, no)                                                                \
    VANTOR_MOCK_IF_(VANTOR_MOCK_PICK_(VANTOR_MOCK_READS_##name, 0, ), yes, no)
// Expands the pick down to a bare 0 or 1 before the next macro pastes it. Pasting here would join
// the prefix to the unexpanded name VANTOR_MOCK_PICK_ instead.
#define VANTOR_MOCK_IF_(flag, yes, no)  VANTOR_MOCK_IF__(flag, yes, no)
// The flag must be exactly 0 or 1 by now, because pasting forms the name of one of the two
// selectors below. A row with another value would leave an undefined name in the code.
#define VANTOR_MOCK_IF__(flag, yes, no) VANTOR_MOCK_IF_##flag(yes, no)
// The choice that isn't taken disappears during preprocessing, so it is never compiled for that
// entry.
#define VANTOR_MOCK_IF_0(yes, no)       no
#define VANTOR_MOCK_IF_1(yes, no)       yes

// The loose failure variants: X(entry, function) for each single entry point that fails in one fixed
// way and sits in no table of the mock.
#define VANTOR_MOCK_LOOSE_VARIANTS(X)                                                                        \
    X(Initialize, mock_C_Initialize__fails)                                                                  \
    X(GetSlotList, mock_C_GetSlotList__fail_first)                                                           \
    X(GetSlotList, mock_C_GetSlotList__fail_late)                                                            \
    X(GetTokenInfo, mock_C_GetTokenInfo__not_initialized)                                                    \
    X(OpenSession, mock_C_OpenSession__fails)                                                                \
    X(GetAttributeValue, mock_C_GetAttributeValue__fail_first)                                               \
    X(GetAttributeValue, mock_C_GetAttributeValue__fail_late)                                                \
    X(FindObjectsInit, mock_C_FindObjectsInit__fails)                                                        \
    X(FindObjects, mock_C_FindObjects__fails)

#ifdef __cplusplus
namespace vantor_mock {

// The entry points by number, in the table's order.
enum class Entry : unsigned {
// Keeps the name and drops both lists. The comma after each name is also what allows count to
// follow the last one.
#define VANTOR_MOCK_ENTRY_ENUM(name, params, args) name,
    // No values are given, so numbering starts at 0: Initialize is 0, Finalize 1 and
    // WaitForSlotEvent 67. Moving a row in the list renumbers the entries after it, and
    // entry_names moves along because it expands the same list.
    VANTOR_MOCK_ENTRIES(VANTOR_MOCK_ENTRY_ENUM)
#undef VANTOR_MOCK_ENTRY_ENUM
        count
};

// The enumerator count comes right after the last entry, so its value equals the number of
// entries, 68. It is a size and not an entry.
constexpr unsigned entry_count = static_cast<unsigned>(Entry::count);

// "C_Initialize" and so on, indexed by Entry.
constexpr const char *entry_names[entry_count] = {
#define VANTOR_MOCK_ENTRY_NAME(name, params, args) "C_" #name,
    VANTOR_MOCK_ENTRIES(VANTOR_MOCK_ENTRY_NAME)
#undef VANTOR_MOCK_ENTRY_NAME
};

// Accepts real entries only: Entry::count is 68, one past the last index, and there is no range
// check. The returned text is a string literal, so it stays valid for the whole run and must not
// be freed.
constexpr const char *entry_name(Entry entry) {
    // A scoped enum does not convert to an index by itself, hence the cast. Entry::Finalize
    // becomes 1 and selects "C_Finalize".
    return entry_names[static_cast<unsigned>(entry)];
}

// Stops the build when a row is added or lost, for example at 67 after a deletion. It checks the
// number only, so two rows in the wrong order would still pass.
static_assert(entry_count == 68, "the standard table has 68 entries");

} // namespace vantor_mock
#endif

#endif

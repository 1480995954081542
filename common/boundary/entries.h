// SPDX-License-Identifier: MIT
// The list of the 68 standard entry points in CK_FUNCTION_LIST order, then of the 24 that version 3.0
// adds in CK_FUNCTION_LIST_3_0 order, with their parameters: the tables, the internal declarations
// and the tests expand it, and scripts/shells.py writes the public functions from it, so no entry can
// be missed by one of them.
#ifndef VANTOR_MOCK_ENTRIES_H
#define VANTOR_MOCK_ENTRIES_H

#include "vantor-mock/pkcs11.h"

// One signature per entry: its parenthesised parameter list, then its parenthesised argument list.
// The parameters carry the names whose checks the no-slot variants report.
// clang-format off
#define VANTOR_MOCK_SIGNATURE_Initialize (CK_VOID_PTR init_args), (init_args)
// The name after VANTOR_MOCK_SIGNATURE_ must match the name in the entry's row letter for letter:
// the row macros paste the two together, and a mismatch leaves a plain identifier where two
// parenthesised groups are needed.
#define VANTOR_MOCK_SIGNATURE_Finalize (CK_VOID_PTR reserved), (reserved)
// The comma between the two groups stands outside parentheses and those inside them do not count,
// so a signature always splits into two macro arguments, here (CK_INFO_PTR info) and (info),
// however many parameters the entry has.
#define VANTOR_MOCK_SIGNATURE_GetInfo (CK_INFO_PTR info), (info)
// The row pairs this signature with mock_C_GetFunctionList_not_supported, so that function takes
// the same list pointer although its name differs from the entry's.
#define VANTOR_MOCK_SIGNATURE_GetFunctionList (CK_FUNCTION_LIST_PTR_PTR list), (list)
// The results go through slot_list and count into the caller's memory and the module's state stays
// as it is, which is why the row can be a reads row and run beside other readers.
#define VANTOR_MOCK_SIGNATURE_GetSlotList (CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count), (token_present, slot_list, count)
#define VANTOR_MOCK_SIGNATURE_GetSlotInfo (CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info), (slot_id, info)
#define VANTOR_MOCK_SIGNATURE_GetTokenInfo (CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info), (slot_id, info)
#define VANTOR_MOCK_SIGNATURE_GetMechanismList (CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count), (slot_id, mechanism_list, count)
#define VANTOR_MOCK_SIGNATURE_GetMechanismInfo (CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info), (slot_id, type, info)
// The label comes without a length: PKCS #11 fixes it at 32 bytes padded with blanks and without a
// terminating null, so code behind this entry must not read it as a C string.
#define VANTOR_MOCK_SIGNATURE_InitToken (CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR label), (slot_id, pin, pin_len, label)
#define VANTOR_MOCK_SIGNATURE_InitPIN (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len), (session, pin, pin_len)
// Both PINs have the same types, old before new; swapping the pairs in one of the two groups would
// still compile and exchange the PINs.
#define VANTOR_MOCK_SIGNATURE_SetPIN (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len), (session, old_pin, old_len, new_pin, new_len)
// The session is an output here, a pointer, while in the entries that work on an open session it
// is the first parameter and a value.
#define VANTOR_MOCK_SIGNATURE_OpenSession (CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session), (slot_id, flags, application, notify, session)
#define VANTOR_MOCK_SIGNATURE_CloseSession (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_CloseAllSessions (CK_SLOT_ID slot_id), (slot_id)
#define VANTOR_MOCK_SIGNATURE_GetSessionInfo (CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info), (session, info)
// This is a reads row, so its internal function may run beside other readers and must leave the
// operation it saves unchanged. The length is a pointer because it is reported back;
// SetOperationState takes it by value.
#define VANTOR_MOCK_SIGNATURE_GetOperationState (CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG_PTR operation_state_len), (session, operation_state, operation_state_len)
#define VANTOR_MOCK_SIGNATURE_SetOperationState (CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key), (session, operation_state, operation_state_len, encryption_key, authentication_key)
#define VANTOR_MOCK_SIGNATURE_Login (CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len), (session, user_type, pin, pin_len)
#define VANTOR_MOCK_SIGNATURE_Logout (CK_SESSION_HANDLE session), (session)
// The underscore in template_ is needed because template is a C++ keyword and these names become
// parameter names in C++ functions.
#define VANTOR_MOCK_SIGNATURE_CreateObject (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object), (session, template_, count, new_object)
#define VANTOR_MOCK_SIGNATURE_CopyObject (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object), (session, object, template_, count, new_object)
// Session and object handles are both CK_ULONG underneath, so the compiler does not notice when
// the two change places in the argument group; the order must be checked by eye against the
// parameter group.
#define VANTOR_MOCK_SIGNATURE_DestroyObject (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object), (session, object)
#define VANTOR_MOCK_SIGNATURE_GetObjectSize (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size), (session, object, size)
// The template is input and output at once: the caller names the attributes and the values are
// written into the same array. The shared hold of this reads row protects the module's state, not
// that array, so two threads that pass the same one are not kept apart.
#define VANTOR_MOCK_SIGNATURE_GetAttributeValue (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, object, template_, count)
#define VANTOR_MOCK_SIGNATURE_SetAttributeValue (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, object, template_, count)
#define VANTOR_MOCK_SIGNATURE_FindObjectsInit (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count), (session, template_, count)
// A writes row although the caller sees just a list of handles: each call continues the search
// that FindObjectsInit left in the session, so the position it moves on needs the exclusive hold.
#define VANTOR_MOCK_SIGNATURE_FindObjects (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count, CK_ULONG_PTR count), (session, objects, max_object_count, count)
#define VANTOR_MOCK_SIGNATURE_FindObjectsFinal (CK_SESSION_HANDLE session), (session)
// The Init entries have no VANTOR_MOCK_OPERATION_ name below: they start an operation instead of
// continuing one, so there is no running operation of theirs for a failure to end.
#define VANTOR_MOCK_SIGNATURE_EncryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The input length is a value and the output length a pointer, because the caller passes the room
// in the buffer through it and reads the produced length back.
#define VANTOR_MOCK_SIGNATURE_Encrypt (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len), (session, data, data_len, encrypted_data, encrypted_data_len)
#define VANTOR_MOCK_SIGNATURE_EncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len), (session, part, part_len, encrypted_part, encrypted_part_len)
#define VANTOR_MOCK_SIGNATURE_EncryptFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part, CK_ULONG_PTR last_part_len), (session, last_encrypted_part, last_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// Decrypt has the same parameter types in the same order as Encrypt, with the roles of the buffers
// exchanged. The names alone tell them apart, so a line copied from Encrypt with its names left as
// they were compiles and reports the wrong ones.
#define VANTOR_MOCK_SIGNATURE_Decrypt (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data, CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len), (session, encrypted_data, encrypted_data_len, data, data_len)
#define VANTOR_MOCK_SIGNATURE_DecryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR last_part, CK_ULONG_PTR last_part_len), (session, last_part, last_part_len)
#define VANTOR_MOCK_SIGNATURE_DigestInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism), (session, mechanism)
#define VANTOR_MOCK_SIGNATURE_Digest (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len), (session, data, data_len, digest, digest_len)
#define VANTOR_MOCK_SIGNATURE_DigestUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
// The input is a key handle instead of a buffer, yet the call continues the running digest just as
// DigestUpdate does, and it has the same method in the operation list below.
#define VANTOR_MOCK_SIGNATURE_DigestKey (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key), (session, key)
#define VANTOR_MOCK_SIGNATURE_DigestFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len), (session, digest, digest_len)
#define VANTOR_MOCK_SIGNATURE_SignInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_Sign (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_SignUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
#define VANTOR_MOCK_SIGNATURE_SignFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_SignRecoverInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_SignRecover (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The signature is input here, so signature_len is a value; in Sign, with otherwise equal types,
// it is a pointer. Mixing up the two signatures is therefore a type error at the call.
#define VANTOR_MOCK_SIGNATURE_Verify (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len), (session, part, part_len)
#define VANTOR_MOCK_SIGNATURE_VerifyFinal (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyRecoverInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// The order is the reverse of Verify: the signature comes first, as input, and the data it yields
// comes last, with its length as a pointer.
#define VANTOR_MOCK_SIGNATURE_VerifyRecover (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len), (session, signature, signature_len, data, data_len)
// This and the next three entries each continue two operations at once, while enter_operation
// carries a single method; they have no VANTOR_MOCK_OPERATION_ name below. The output length is
// called enc_part_len here and in SignEncryptUpdate, but encrypted_part_len in EncryptUpdate.
#define VANTOR_MOCK_SIGNATURE_DigestEncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len), (session, part, part_len, encrypted_part, enc_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptDigestUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_SignEncryptUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len, CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len), (session, part, part_len, encrypted_part, enc_part_len)
#define VANTOR_MOCK_SIGNATURE_DecryptVerifyUpdate (CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len), (session, encrypted_part, encrypted_part_len, part, part_len)
#define VANTOR_MOCK_SIGNATURE_GenerateKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, template_, count, key)
// Each template has its own count, and public comes before private both among the templates and
// among the resulting handles. With these eight arguments the slow path's values array has nine
// elements, the last being the closing 0, and its journal list has eight.
#define VANTOR_MOCK_SIGNATURE_GenerateKeyPair (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key), (session, mechanism, public_key_template, public_key_count, private_key_template, private_key_count, public_key, private_key)
// The wrapping key comes before the key to be wrapped. Both are object handles, so exchanging them
// compiles and would wrap the wrong key.
#define VANTOR_MOCK_SIGNATURE_WrapKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len), (session, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len)
// wrapped_key_len is a value because the wrapped key is input here, whereas WrapKey takes a
// pointer to report the length it produced.
#define VANTOR_MOCK_SIGNATURE_UnwrapKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key)
#define VANTOR_MOCK_SIGNATURE_DeriveKey (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), (session, mechanism, base_key, template_, count, key)
#define VANTOR_MOCK_SIGNATURE_SeedRandom (CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len), (session, seed, seed_len)
#define VANTOR_MOCK_SIGNATURE_GenerateRandom (CK_SESSION_HANDLE session, CK_BYTE_PTR random_data, CK_ULONG random_len), (session, random_data, random_len)
#define VANTOR_MOCK_SIGNATURE_GetFunctionStatus (CK_SESSION_HANDLE session), (session)
// A reads row like GetFunctionStatus: despite its name the call changes nothing in the module, or
// the shared hold would not be enough.
#define VANTOR_MOCK_SIGNATURE_CancelFunction (CK_SESSION_HANDLE session), (session)
// The last entry of the standard table. Its number is 67, so the entry that follows it,
// GetInterfaceList, gets 68, and entry_count is taken from that; a new standard entry must go
// before the 3.0 rows to keep this true.
#define VANTOR_MOCK_SIGNATURE_WaitForSlotEvent (CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved), (flags, slot, reserved)
// The entries that version 3.0 adds.
#define VANTOR_MOCK_SIGNATURE_GetInterfaceList (CK_INTERFACE_PTR interfaces_list, CK_ULONG_PTR count), (interfaces_list, count)
// GetInterface and GetInterfaceList are writes rows although they look things up. The slow path
// sets fault_only_2_40 around the body, and under a shared hold a lookup on another thread could
// meet the flag of a rule that was not meant for it.
#define VANTOR_MOCK_SIGNATURE_GetInterface (CK_UTF8CHAR_PTR interface_name, CK_VERSION_PTR version, CK_INTERFACE_PTR_PTR interface_, CK_FLAGS flags), (interface_name, version, interface_, flags)
// The first four parameters are those of Login, in the same order; the user name and its length
// are added after them.
#define VANTOR_MOCK_SIGNATURE_LoginUser (CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR username, CK_ULONG username_len), (session, user_type, pin, pin_len, username, username_len)
#define VANTOR_MOCK_SIGNATURE_SessionCancel (CK_SESSION_HANDLE session, CK_FLAGS flags), (session, flags)
#define VANTOR_MOCK_SIGNATURE_MessageEncryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// With DecryptMessage the longest signature of the list, nine arguments. The parameter and its
// length belong to this one message, while the mechanism and key were given once to
// MessageEncryptInit.
#define VANTOR_MOCK_SIGNATURE_EncryptMessage (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR associated_data, CK_ULONG associated_data_len, CK_BYTE_PTR plaintext, CK_ULONG plaintext_len, CK_BYTE_PTR ciphertext, CK_ULONG_PTR ciphertext_len), (session, parameter, parameter_len, associated_data, associated_data_len, plaintext, plaintext_len, ciphertext, ciphertext_len)
// The associated data is handed over here, once for each message, which is why EncryptMessageNext
// has no parameters for it.
#define VANTOR_MOCK_SIGNATURE_EncryptMessageBegin (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR associated_data, CK_ULONG associated_data_len), (session, parameter, parameter_len, associated_data, associated_data_len)
// The flags come last and tell whether this is the message's final part; SignMessageNext and
// VerifyMessageNext have no such parameter.
#define VANTOR_MOCK_SIGNATURE_EncryptMessageNext (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR plaintext_part, CK_ULONG plaintext_part_len, CK_BYTE_PTR ciphertext_part, CK_ULONG_PTR ciphertext_part_len, CK_FLAGS flags), (session, parameter, parameter_len, plaintext_part, plaintext_part_len, ciphertext_part, ciphertext_part_len, flags)
// This ends the series of messages and takes just the session. Unlike EncryptFinal it has no
// output buffer, because the output of each message came from the calls for that message.
#define VANTOR_MOCK_SIGNATURE_MessageEncryptFinal (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_MessageDecryptInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
// Same types and order as EncryptMessage with ciphertext and plaintext exchanged, so here too only
// the names show which buffer is read and which is written.
#define VANTOR_MOCK_SIGNATURE_DecryptMessage (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR associated_data, CK_ULONG associated_data_len, CK_BYTE_PTR ciphertext, CK_ULONG ciphertext_len, CK_BYTE_PTR plaintext, CK_ULONG_PTR plaintext_len), (session, parameter, parameter_len, associated_data, associated_data_len, ciphertext, ciphertext_len, plaintext, plaintext_len)
#define VANTOR_MOCK_SIGNATURE_DecryptMessageBegin (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR associated_data, CK_ULONG associated_data_len), (session, parameter, parameter_len, associated_data, associated_data_len)
#define VANTOR_MOCK_SIGNATURE_DecryptMessageNext (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR ciphertext_part, CK_ULONG ciphertext_part_len, CK_BYTE_PTR plaintext_part, CK_ULONG_PTR plaintext_part_len, CK_FLAGS flags), (session, parameter, parameter_len, ciphertext_part, ciphertext_part_len, plaintext_part, plaintext_part_len, flags)
#define VANTOR_MOCK_SIGNATURE_MessageDecryptFinal (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_MessageSignInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_SignMessage (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, parameter, parameter_len, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_SignMessageBegin (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len), (session, parameter, parameter_len)
// The parameter list is the same as SignMessage's, so the compiler cannot tell the two apart; the
// name in the row decides which function is reached.
#define VANTOR_MOCK_SIGNATURE_SignMessageNext (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len), (session, parameter, parameter_len, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_MessageSignFinal (CK_SESSION_HANDLE session), (session)
#define VANTOR_MOCK_SIGNATURE_MessageVerifyInit (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (session, mechanism, key)
#define VANTOR_MOCK_SIGNATURE_VerifyMessage (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, parameter, parameter_len, data, data_len, signature, signature_len)
#define VANTOR_MOCK_SIGNATURE_VerifyMessageBegin (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len), (session, parameter, parameter_len)
// The signature is input, so its length is a value, unlike the pointer in SignMessageNext.
#define VANTOR_MOCK_SIGNATURE_VerifyMessageNext (CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len), (session, parameter, parameter_len, data, data_len, signature, signature_len)
// The last entry of all, number 91, which gives the enumerator count after it the value 92.
#define VANTOR_MOCK_SIGNATURE_MessageVerifyFinal (CK_SESSION_HANDLE session), (session)
// clang-format on

// The rows of the entry list, R(X, name, mode, main) each: the name without C_; the mode, how the
// main table's function holds the module lock (writes: exclusive; reads: shared, beside the other
// readers; waits: shared, going on without the lock when the internal function answers
// SLOT_WAIT_NEEDED); and the main table's function, mock_C_<name> but for the four whose names say more.
// clang-format off
#define VANTOR_MOCK_ENTRY_ROWS(R, X) \
    R(X, Initialize,          writes, mock_C_Initialize) \
    R(X, Finalize,            writes, mock_C_Finalize) \
    R(X, GetInfo,             reads,  mock_C_GetInfo) \
    R(X, GetFunctionList,     writes, mock_C_GetFunctionList_not_supported) \
    R(X, GetSlotList,         reads,  mock_C_GetSlotList) \
    R(X, GetSlotInfo,         reads,  mock_C_GetSlotInfo) \
    R(X, GetTokenInfo,        reads,  mock_C_GetTokenInfo) \
    R(X, GetMechanismList,    reads,  mock_C_GetMechanismList) \
    R(X, GetMechanismInfo,    reads,  mock_C_GetMechanismInfo) \
    R(X, InitToken,           writes, mock_C_InitToken__specific_args) \
    R(X, InitPIN,             writes, mock_C_InitPIN__specific_args) \
    R(X, SetPIN,              writes, mock_C_SetPIN__specific_args) \
    R(X, OpenSession,         writes, mock_C_OpenSession) \
    R(X, CloseSession,        writes, mock_C_CloseSession) \
    R(X, CloseAllSessions,    writes, mock_C_CloseAllSessions) \
    R(X, GetSessionInfo,      reads,  mock_C_GetSessionInfo) \
    R(X, GetOperationState,   reads,  mock_C_GetOperationState) \
    R(X, SetOperationState,   writes, mock_C_SetOperationState) \
    R(X, Login,               writes, mock_C_Login) \
    R(X, Logout,              writes, mock_C_Logout) \
    R(X, CreateObject,        writes, mock_C_CreateObject) \
    R(X, CopyObject,          writes, mock_C_CopyObject) \
    R(X, DestroyObject,       writes, mock_C_DestroyObject) \
    R(X, GetObjectSize,       reads,  mock_C_GetObjectSize) \
    R(X, GetAttributeValue,   reads,  mock_C_GetAttributeValue) \
    R(X, SetAttributeValue,   writes, mock_C_SetAttributeValue) \
    R(X, FindObjectsInit,     writes, mock_C_FindObjectsInit) \
    R(X, FindObjects,         writes, mock_C_FindObjects) \
    R(X, FindObjectsFinal,    writes, mock_C_FindObjectsFinal) \
    R(X, EncryptInit,         writes, mock_C_EncryptInit) \
    R(X, Encrypt,             writes, mock_C_Encrypt) \
    R(X, EncryptUpdate,       writes, mock_C_EncryptUpdate) \
    R(X, EncryptFinal,        writes, mock_C_EncryptFinal) \
    R(X, DecryptInit,         writes, mock_C_DecryptInit) \
    R(X, Decrypt,             writes, mock_C_Decrypt) \
    R(X, DecryptUpdate,       writes, mock_C_DecryptUpdate) \
    R(X, DecryptFinal,        writes, mock_C_DecryptFinal) \
    R(X, DigestInit,          writes, mock_C_DigestInit) \
    R(X, Digest,              writes, mock_C_Digest) \
    R(X, DigestUpdate,        writes, mock_C_DigestUpdate) \
    R(X, DigestKey,           writes, mock_C_DigestKey) \
    R(X, DigestFinal,         writes, mock_C_DigestFinal) \
    R(X, SignInit,            writes, mock_C_SignInit) \
    R(X, Sign,                writes, mock_C_Sign) \
    R(X, SignUpdate,          writes, mock_C_SignUpdate) \
    R(X, SignFinal,           writes, mock_C_SignFinal) \
    R(X, SignRecoverInit,     writes, mock_C_SignRecoverInit) \
    R(X, SignRecover,         writes, mock_C_SignRecover) \
    R(X, VerifyInit,          writes, mock_C_VerifyInit) \
    R(X, Verify,              writes, mock_C_Verify) \
    R(X, VerifyUpdate,        writes, mock_C_VerifyUpdate) \
    R(X, VerifyFinal,         writes, mock_C_VerifyFinal) \
    R(X, VerifyRecoverInit,   writes, mock_C_VerifyRecoverInit) \
    R(X, VerifyRecover,       writes, mock_C_VerifyRecover) \
    R(X, DigestEncryptUpdate, writes, mock_C_DigestEncryptUpdate) \
    R(X, DecryptDigestUpdate, writes, mock_C_DecryptDigestUpdate) \
    R(X, SignEncryptUpdate,   writes, mock_C_SignEncryptUpdate) \
    R(X, DecryptVerifyUpdate, writes, mock_C_DecryptVerifyUpdate) \
    R(X, GenerateKey,         writes, mock_C_GenerateKey) \
    R(X, GenerateKeyPair,     writes, mock_C_GenerateKeyPair) \
    R(X, WrapKey,             writes, mock_C_WrapKey) \
    R(X, UnwrapKey,           writes, mock_C_UnwrapKey) \
    R(X, DeriveKey,           writes, mock_C_DeriveKey) \
    R(X, SeedRandom,          writes, mock_C_SeedRandom) \
    R(X, GenerateRandom,      writes, mock_C_GenerateRandom) \
    R(X, GetFunctionStatus,   reads,  mock_C_GetFunctionStatus) \
    R(X, CancelFunction,      reads,  mock_C_CancelFunction) \
    R(X, WaitForSlotEvent,    waits,  mock_C_WaitForSlotEvent)
// clang-format on

// The rows of the entries that version 3.0 adds, in CK_FUNCTION_LIST_3_0 order after the 68 of the
// standard table: the 2.40 table and every list built from VANTOR_MOCK_ENTRIES leave them out.
// clang-format off
#define VANTOR_MOCK_ENTRY_ROWS_3_0(R, X) \
    R(X, GetInterfaceList,    writes, mock_C_GetInterfaceList) \
    R(X, GetInterface,        writes, mock_C_GetInterface) \
    R(X, LoginUser,           writes, mock_C_LoginUser) \
    R(X, SessionCancel,       writes, mock_C_SessionCancel) \
    R(X, MessageEncryptInit,  writes, mock_C_MessageEncryptInit) \
    R(X, EncryptMessage,      writes, mock_C_EncryptMessage) \
    R(X, EncryptMessageBegin, writes, mock_C_EncryptMessageBegin) \
    R(X, EncryptMessageNext,  writes, mock_C_EncryptMessageNext) \
    R(X, MessageEncryptFinal, writes, mock_C_MessageEncryptFinal) \
    R(X, MessageDecryptInit,  writes, mock_C_MessageDecryptInit) \
    R(X, DecryptMessage,      writes, mock_C_DecryptMessage) \
    R(X, DecryptMessageBegin, writes, mock_C_DecryptMessageBegin) \
    R(X, DecryptMessageNext,  writes, mock_C_DecryptMessageNext) \
    R(X, MessageDecryptFinal, writes, mock_C_MessageDecryptFinal) \
    R(X, MessageSignInit,     writes, mock_C_MessageSignInit) \
    R(X, SignMessage,         writes, mock_C_SignMessage) \
    R(X, SignMessageBegin,    writes, mock_C_SignMessageBegin) \
    R(X, SignMessageNext,     writes, mock_C_SignMessageNext) \
    R(X, MessageSignFinal,    writes, mock_C_MessageSignFinal) \
    R(X, MessageVerifyInit,   writes, mock_C_MessageVerifyInit) \
    R(X, VerifyMessage,       writes, mock_C_VerifyMessage) \
    R(X, VerifyMessageBegin,  writes, mock_C_VerifyMessageBegin) \
    R(X, VerifyMessageNext,   writes, mock_C_VerifyMessageNext) \
    R(X, MessageVerifyFinal,  writes, mock_C_MessageVerifyFinal)
// clang-format on

// VANTOR_MOCK_ENTRIES(X) calls X(name, (parameters), (arguments)) for every entry of the standard table, and
// VANTOR_MOCK_ENTRIES_WITH_MODE(X) calls X(name, mode, main, (parameters), (arguments)).
#define VANTOR_MOCK_ENTRIES(X)           VANTOR_MOCK_ENTRY_ROWS(VANTOR_MOCK_ROW, X)
// The list takes the row macro R as a parameter, so one set of rows serves both forms. Here R(X,
// GetInfo, reads, mock_C_GetInfo) becomes X(GetInfo, reads, mock_C_GetInfo, (CK_INFO_PTR info),
// (info)).
#define VANTOR_MOCK_ENTRIES_WITH_MODE(X) VANTOR_MOCK_ENTRY_ROWS(VANTOR_MOCK_MODE_ROW, X)
// The same for the 3.0 entries alone, and for all of them: the 68, then the 3.0 ones.
#define VANTOR_MOCK_ENTRIES_3_0(X)           VANTOR_MOCK_ENTRY_ROWS_3_0(VANTOR_MOCK_ROW, X)
// The modes and main functions come from the 3.0 rows; the X given here takes the same five
// arguments as for the standard table, so one macro can be used with both lists.
#define VANTOR_MOCK_ENTRIES_3_0_WITH_MODE(X) VANTOR_MOCK_ENTRY_ROWS_3_0(VANTOR_MOCK_MODE_ROW, X)
// The two expansions stand side by side with nothing between them, as do the rows within each, so
// X must bring its own comma or semicolon. The order is what puts the 3.0 entries at 68 and above.
#define VANTOR_MOCK_ALL_ENTRIES(X)           VANTOR_MOCK_ENTRIES(X) VANTOR_MOCK_ENTRIES_3_0(X)
// Drops the mode and the main function and pastes the signature's name. At this point the
// signature is still one unexpanded argument, so calling X directly would give it two arguments
// instead of three; the second macro gives the preprocessor the step in which it expands.
#define VANTOR_MOCK_ROW(X, name, mode, main) VANTOR_MOCK_ROW_(X, name, VANTOR_MOCK_SIGNATURE_##name)
// By the time X is called the variable part has been expanded to the two groups: for CloseSession
// the result is X(CloseSession, (CK_SESSION_HANDLE session), (session)).
#define VANTOR_MOCK_ROW_(X, name, ...)       X(name, __VA_ARGS__)
// Works in two steps for the same reason as VANTOR_MOCK_ROW, but passes the mode and the main
// function on.
#define VANTOR_MOCK_MODE_ROW(X, name, mode, main)                                                            \
    VANTOR_MOCK_MODE_ROW_(X, name, mode, main, VANTOR_MOCK_SIGNATURE_##name)
// X gets five arguments, the last two being the parenthesised groups that the variable part
// expanded to.
#define VANTOR_MOCK_MODE_ROW_(X, name, mode, main, ...) X(name, mode, main, __VA_ARGS__)

// The parameter list and the argument list of one entry.
#define VANTOR_MOCK_PARAMS(name)         VANTOR_MOCK_FIRST_(VANTOR_MOCK_SIGNATURE_##name)
// VANTOR_MOCK_ARGS(GetSlotInfo) gives (slot_id, info), parentheses included, so it can be written
// straight after a function's name to form a call.
#define VANTOR_MOCK_ARGS(name)           VANTOR_MOCK_SECOND_(VANTOR_MOCK_SIGNATURE_##name)
// Needed as a step of its own: it expands the signature first, so that VANTOR_MOCK_FIRST finds two
// arguments. Without it the whole signature would count as one and the expansion would fail.
#define VANTOR_MOCK_FIRST_(...)          VANTOR_MOCK_FIRST(__VA_ARGS__)
// Keeps the group's parentheses, so the result can follow a function's name as its parameter list
// in a declaration.
#define VANTOR_MOCK_FIRST(params, args)  params
// The same extra step as VANTOR_MOCK_FIRST_, for the argument group.
#define VANTOR_MOCK_SECOND_(...)         VANTOR_MOCK_SECOND(__VA_ARGS__)
#define VANTOR_MOCK_SECOND(params, args) args

// The update, final and single-part entries, each with the operation it continues (the method the
// session records): their main-table functions pass enter_operation, which in conformance mode ends
// that operation when the call fails.
#define VANTOR_MOCK_OPERATION_Encrypt       CKA_ENCRYPT
// In conformance mode a failed EncryptUpdate reaches operation_answered with CKA_ENCRYPT. An
// answer that the fault plan gives in its place goes there as well, even when the body never ran.
#define VANTOR_MOCK_OPERATION_EncryptUpdate CKA_ENCRYPT
#define VANTOR_MOCK_OPERATION_EncryptFinal  CKA_ENCRYPT
// The three entries of one kind must name the same method: they continue one operation, begun by
// DecryptInit, and a different value would aim the ending at an operation of another kind.
#define VANTOR_MOCK_OPERATION_Decrypt       CKA_DECRYPT
#define VANTOR_MOCK_OPERATION_DecryptUpdate CKA_DECRYPT
#define VANTOR_MOCK_OPERATION_DecryptFinal  CKA_DECRYPT
// The other methods are key attributes, but a digest is made without a key and PKCS #11 has no
// such attribute for it, so the project's own DIGEST_METHOD takes the place. The name has to be
// known just where this macro is expanded, not here.
#define VANTOR_MOCK_OPERATION_Digest        DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestUpdate  DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestKey     DIGEST_METHOD
#define VANTOR_MOCK_OPERATION_DigestFinal   DIGEST_METHOD
// A signature's locked part may answer WORK_NEEDED and leave the real work for after the lock. The
// slow path then does not pass that answer to operation_answered; as its comment says, such work
// ends its own operation when it fails.
#define VANTOR_MOCK_OPERATION_Sign          CKA_SIGN
#define VANTOR_MOCK_OPERATION_SignUpdate    CKA_SIGN
#define VANTOR_MOCK_OPERATION_SignFinal     CKA_SIGN
// Signing with recovery has a method of its own, so its failure is not charged to a plain CKA_SIGN
// operation; VerifyRecover is kept apart from Verify in the same way.
#define VANTOR_MOCK_OPERATION_SignRecover   CKA_SIGN_RECOVER
#define VANTOR_MOCK_OPERATION_Verify        CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyUpdate  CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyFinal   CKA_VERIFY
#define VANTOR_MOCK_OPERATION_VerifyRecover CKA_VERIFY_RECOVER

// How a function of each mode holds the module lock, for its internal function's annotation.
#define VANTOR_MOCK_REQUIRES_writes REQUIRES(module_mutex)
// The mode word of the row is pasted onto this prefix, so a mode must be spelled writes, reads or
// waits. With a shared requirement the analysis rejects a write to a field guarded by
// module_mutex, while a caller that holds the lock exclusively still satisfies it, as when a
// plan's change and a read share one hold.
#define VANTOR_MOCK_REQUIRES_reads  REQUIRES_SHARED(module_mutex)
// Covers the checks alone, the part that may answer SLOT_WAIT_NEEDED. The waiting that follows
// runs after the lock is let go and so must not carry this requirement.
#define VANTOR_MOCK_REQUIRES_waits  REQUIRES_SHARED(module_mutex)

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

// The entry points by number, in the 3.0 table's order: the 68 of the standard table first.
enum class Entry : unsigned {
// Uses the name and ignores both groups. The comma belongs to the macro because the rows are
// expanded without separators.
#define VANTOR_MOCK_ENTRY_ENUM(name, params, args) name,
    // Numbers the entries without gaps from 0: Initialize is 0, GetInfo 2, WaitForSlotEvent 67,
    // GetInterfaceList 68 and MessageVerifyFinal 91. The order of the rows is therefore the
    // numbering, and moving a row changes both the number and the place of its name in the arrays
    // below.
    VANTOR_MOCK_ALL_ENTRIES(VANTOR_MOCK_ENTRY_ENUM)
#undef VANTOR_MOCK_ENTRY_ENUM
        count
};

// The entries of the standard (2.40) table, and of all, the 3.0 ones included.
constexpr unsigned entry_count = static_cast<unsigned>(Entry::GetInterfaceList);
// Equals the number of entries because the enumerators start at 0 and count stands last; an
// enumerator with a value of its own, or one placed after count, would break that.
constexpr unsigned all_entry_count = static_cast<unsigned>(Entry::count);

// "C_Initialize" and so on, indexed by Entry: the standard table's, and all of them.
#define VANTOR_MOCK_ENTRY_NAME(name, params, args) "C_" #name,
// The two adjacent literals join into one, so "C_" and "GetInfo" give "C_GetInfo" at index 2. The
// array covers numbers 0 to 67 and must not be indexed with a 3.0 entry.
constexpr const char *entry_names[entry_count] = {VANTOR_MOCK_ENTRIES(VANTOR_MOCK_ENTRY_NAME)};
// Begins with the same 68 names in the same places, so an entry of the standard table has the same
// index in both arrays.
constexpr const char *all_entry_names[all_entry_count] = {VANTOR_MOCK_ALL_ENTRIES(VANTOR_MOCK_ENTRY_NAME)};
#undef VANTOR_MOCK_ENTRY_NAME

// Looks in the larger array, so it answers for standard and 3.0 entries alike. The entry must be a
// real one: Entry::count is 92, one past the last name, and there is no check for it.
constexpr const char *entry_name(Entry entry) {
    // An enum class does not convert to a number by itself, so the cast is what turns the entry
    // into an index.
    return all_entry_names[static_cast<unsigned>(entry)];
}

// Stops the build when a row is lost, added or put on the wrong side of the boundary between the
// two lists; it checks the number, not the order.
static_assert(entry_count == 68, "the standard table has 68 entries");
// The 68 standard entries and the 24 of version 3.0. Together with the check above, it also fixes
// the number of 3.0 rows.
static_assert(all_entry_count == 92, "the 3.0 table has 92 entries");

} // namespace vantor_mock
#endif

#endif

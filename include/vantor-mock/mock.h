/* SPDX-License-Identifier: MIT */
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
/* Slot IDs are opaque numbers, not positions in the slot list. A caller that passes the index 0 or
   1 instead of an ID matches neither 52 nor 134, so IDs must be read from C_GetSlotList and handed
   back unchanged. */
#define MOCK_SLOT_TWO_ID 134UL

/* The fixed handles of the preloaded token objects. */
#define MOCK_DATA_OBJECT            2UL
/* The preloaded objects occupy handles 2 to 6, and each public key sits one above its private key:
   3 with 4, then 5 with 6. Tests may rely on these literal values, so renumbering changes the
   contract of this header. */
#define MOCK_PRIVATE_KEY_CAPITALIZE 3UL
#define MOCK_PUBLIC_KEY_CAPITALIZE  4UL
#define MOCK_PRIVATE_KEY_PREFIX     5UL
/* This is the highest preloaded handle. Objects from a token file are numbered from 7 upwards, so
   a further preloaded object with handle 7 would collide with the first one from the file unless
   that starting number moves as well. */
#define MOCK_PUBLIC_KEY_PREFIX      6UL

/* The main function table that C_GetFunctionList hands out. */
extern CK_FUNCTION_LIST mock_module;

/* Prepares the module mutex once per process. */
void mock_module_init(void);

/* The main table's entry points, in the standard's order. */
CK_RV mock_C_Initialize(CK_VOID_PTR init_args);
/* Ending the module is not the same as restoring it. A test that needs the preloaded objects back
   in their first state has to call mock_module_reset, which finalises and also rebuilds the token
   store. PKCS #11 requires reserved to be null. */
CK_RV mock_C_Finalize(CK_VOID_PTR reserved);
/* This belongs to the main table. The 3.0 table carries mock_C_GetInfo__3_0 in the same position,
   so the version a caller sees depends on the table it called through. */
CK_RV mock_C_GetInfo(CK_INFO_PTR info);
/* Follows the PKCS #11 two-call pattern: a null slot_list asks for the number of slots through
   count, and a second call passes a buffer with its capacity in count. The capacity is counted in
   IDs, not bytes. With token_present true, slot 134 does not qualify because it never holds a
   token. */
CK_RV mock_C_GetSlotList(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count);
CK_RV mock_C_GetSlotInfo(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info);
/* The text fields of CK_TOKEN_INFO are fixed-width and padded with blanks, without a terminating
   NUL, so a caller must compare or print them with an explicit length.
   mock_C_GetTokenInfo__not_initialized below gives the same answer with one flag cleared. */
CK_RV mock_C_GetTokenInfo(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
/* count is both input and output: the capacity of mechanism_list in elements on entry, the number
   of mechanisms on return. A null list makes the call a pure count query. */
CK_RV mock_C_GetMechanismList(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count);
CK_RV mock_C_GetMechanismInfo(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
/* Has the signature of C_InitToken under a longer name, so it fits that entry of the table
   directly. The PIN comes with a length, but label has none: PKCS #11 fixes it at 32 bytes padded
   with blanks, and a shorter C string would be read past its end. */
CK_RV mock_C_InitToken__specific_args(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len,
                                      CK_UTF8CHAR_PTR label);
/* Takes a session where C_InitToken takes a slot, because in PKCS #11 the security officer must
   already be logged in on a read/write session to set the user's PIN. The PIN is counted by
   pin_len and needs no NUL. */
CK_RV mock_C_InitPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
/* Each PIN has its own length, and the order is old pair, then new pair. Both pairs have the same
   types, so the compiler does not notice when a caller swaps them. */
CK_RV mock_C_SetPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len,
                                   CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len);
/* PKCS #11 demands CKF_SERIAL_SESSION in flags, and CKF_RW_SESSION is added for a session that may
   change token objects. application is not interpreted by the library; it is handed back to
   notify, so it must stay valid as long as callbacks can arrive. */
CK_RV mock_C_OpenSession(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                         CK_SESSION_HANDLE_PTR session);
/* Session objects live no longer than their session, so handles obtained for them must not be used
   after this call. Token objects are unaffected. */
CK_RV mock_C_CloseSession(CK_SESSION_HANDLE session);
/* Works on one slot, named by its ID rather than by a session. Sessions on the slots of other
   tokens stay open. */
CK_RV mock_C_CloseAllSessions(CK_SLOT_ID slot_id);
CK_RV mock_C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
/* Uses the length convention of the output calls: a null operation_state asks for the size, and
   operation_state_len carries the capacity in and the used size out. The saved bytes are meant for
   C_SetOperationState, not for interpretation by the caller. */
CK_RV mock_C_GetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                               CK_ULONG_PTR operation_state_len);
/* Here the state length is passed by value, since the state is input. Keys are not part of a saved
   state, so a caller whose operation used one names it again; a handle that is not needed is
   passed as 0. */
CK_RV mock_C_SetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                               CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key,
                               CK_OBJECT_HANDLE authentication_key);
/* In PKCS #11 the login belongs to the token and not to the one session passed in, so every
   session the application has open on that token changes state together. Code that logs in twice
   through two sessions must expect the second call to report that the user is already logged in. */
CK_RV mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
/* Ends the login for all of the application's sessions on the token. Handles to private objects
   become invalid with it, so a caller has to search for such objects again after the next login. */
CK_RV mock_C_Logout(CK_SESSION_HANDLE session);
/* The trailing underscore in template_ is needed: template is a reserved word in C++, and this
   header is also compiled as C++ through its extern "C" block. The same holds for each template_
   parameter further down. */
CK_RV mock_C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                          CK_OBJECT_HANDLE_PTR object);
/* The template lists only the attributes that differ from the source object; the others are taken
   over. The result gets a handle of its own in new_object, and the source keeps its handle. */
CK_RV mock_C_CopyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                        CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object);
/* May be called from a mock_module_enumerate_objects visitor, even on the object being visited. A
   visitor that does so must not use its attrs pointer afterwards, since the walker's contract does
   not promise that the array outlives the object. */
CK_RV mock_C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV mock_C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
/* Each template entry is answered on its own in PKCS #11. A null pValue asks for the length in
   ulValueLen, and an attribute that cannot be given gets the unavailable marker there while the
   rest are still processed. A caller must therefore look at every ulValueLen even when the return
   code is an error. */
CK_RV mock_C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                               CK_ULONG count);
CK_RV mock_C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                               CK_ULONG count);
/* Opens a search that C_FindObjects then drains and C_FindObjectsFinal closes, in that order. A
   session holds one active search, so an early return without the final call blocks the next
   search on it. A count of 0 sets no condition and matches every object visible to the session. */
CK_RV mock_C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* Each call continues where the previous one stopped, and count receives the number of handles
   written, which can be less than max_object_count. Callers loop until it is 0. With 5 matches and
   a buffer for 2, the calls yield 2, 2, 1 and then 0. */
CK_RV mock_C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count,
                         CK_ULONG_PTR count);
CK_RV mock_C_FindObjectsFinal(CK_SESSION_HANDLE session);
/* Selects mechanism and key for the session. What follows is either one mock_C_Encrypt or any
   number of updates ended by mock_C_EncryptFinal; PKCS #11 does not allow the two routes to be
   mixed within one operation. */
CK_RV mock_C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* Completes the operation in one step. A null encrypted_data is a size query that leaves the
   operation active, so the usual size query followed by the real call needs only one
   C_EncryptInit. A buffer that is too small also leaves it active, and the length reports what is
   needed. */
CK_RV mock_C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                     CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len);
/* May produce fewer bytes than it consumes, even none, when a block mechanism holds back an
   incomplete block. The caller has to advance its output position by the returned
   encrypted_part_len, not by part_len. */
CK_RV mock_C_EncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                           CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
/* Delivers whatever the updates held back and ends the operation. It has to be called even when no
   further output is expected, because otherwise the session stays busy with the old operation. */
CK_RV mock_C_EncryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part,
                          CK_ULONG_PTR last_encrypted_part_len);
CK_RV mock_C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* A size query may answer with an upper bound, since padding is removed only by the actual
   decryption. The plaintext length to trust is the one returned together with the data. */
CK_RV mock_C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data, CK_ULONG encrypted_data_len,
                     CK_BYTE_PTR data, CK_ULONG_PTR data_len);
CK_RV mock_C_DecryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                           CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_C_DecryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_part, CK_ULONG_PTR last_part_len);
/* Digests take no key, so there is no object handle here. The operation then ends with one
   mock_C_Digest or with mock_C_DigestFinal after updates. */
CK_RV mock_C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
CK_RV mock_C_Digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR digest,
                    CK_ULONG_PTR digest_len);
CK_RV mock_C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
/* Feeds the value of a secret key into a running digest in the same way as mock_C_DigestUpdate
   feeds bytes. The caller names the key by handle and does not have to read its value. */
CK_RV mock_C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);
CK_RV mock_C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
CK_RV mock_C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* Under a fault plan every call of an entry is counted, size queries included. If a caller asks
   for the length first and then signs, C_Sign@3 hits the length query of its second signature:
   calls 1 and 2 were the query and the result of the first. */
CK_RV mock_C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                  CK_ULONG_PTR signature_len);
/* Returns no signature bytes, which is why it has no output parameters. The signature appears only
   when mock_C_SignFinal ends the operation. */
CK_RV mock_C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
/* Starts signatures from which the data can be recovered. It is a separate kind of operation from
   C_SignInit, and it has no update or final entry because PKCS #11 defines it for a single part
   only. */
CK_RV mock_C_SignRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_SignRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                         CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
CK_RV mock_C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* signature_len is passed by value here and by pointer in mock_C_Sign, because the signature is
   input to a verification. The outcome is the return code alone, and the operation is over after a
   mismatch as well. */
CK_RV mock_C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                    CK_ULONG signature_len);
CK_RV mock_C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_C_VerifyRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* Swaps the roles of mock_C_Verify's arguments: the signature comes first as input, and data is an
   output buffer that follows the size-query convention through data_len. */
CK_RV mock_C_VerifyRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len,
                           CK_BYTE_PTR data, CK_ULONG_PTR data_len);
/* Advances two operations with one pass over the data, so both a digest and an encryption must
   have been started on this session beforehand. Each is still ended by its own final call. */
CK_RV mock_C_DigestEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                 CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
/* The digest covers the decrypted bytes and not the ciphertext passed in. That makes it the
   counterpart of mock_C_DigestEncryptUpdate, which digests the plaintext before it is encrypted. */
CK_RV mock_C_DecryptDigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                 CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_C_SignEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                               CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
/* As with the digest pair, the verification runs over the decrypted part, so it matches a
   signature made through mock_C_SignEncryptUpdate with the same part boundaries. */
CK_RV mock_C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                 CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len);
/* The mechanism decides the key type and the template supplies the remaining attributes, such as
   whether the key is a token object. Without CKA_TOKEN set to true the new key is a session object
   and goes away with the session. */
CK_RV mock_C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR template_,
                         CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
/* The public key comes first in both the templates and the output handles. Both halves use the
   same types, so reversed arguments compile and only show up as keys with the wrong attributes. */
CK_RV mock_C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                             CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count,
                             CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count,
                             CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key);
/* The key that protects is named first and the key being exported second; both are plain object
   handles, so the compiler cannot tell them apart. wrapped_key follows the size-query convention
   through wrapped_key_len. */
CK_RV mock_C_WrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key,
                     CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len);
/* The inverse of mock_C_WrapKey: the wrapped bytes are input, so their length is passed by value,
   and the template describes the object that receives them. Its handle is returned in key. */
CK_RV mock_C_UnwrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key,
                       CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_,
                       CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
/* Uses one handle output even though some mechanisms produce several keys; such mechanisms return
   the further handles through their own parameter structure. */
CK_RV mock_C_DeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key,
                       CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len);
/* Fills exactly random_len bytes. There is no length output and no size query, so random_data must
   point to a buffer of at least that size. */
CK_RV mock_C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random_data, CK_ULONG random_len);
/* A leftover of parallel sessions in PKCS #11, kept so that the table retains its standard layout.
   The self-passing table drops this entry and C_CancelFunction. */
CK_RV mock_C_GetFunctionStatus(CK_SESSION_HANDLE session);
CK_RV mock_C_CancelFunction(CK_SESSION_HANDLE session);
/* Without CKF_DONT_BLOCK the call waits until a slot event arrives. The remove and insert
   functions at the end of this header leave such an event pending, so a test can cause one and
   then collect the slot ID here. PKCS #11 requires reserved to be null. */
CK_RV mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);

/* What slot 4 of the main table holds until the first C_GetFunctionList. */
CK_RV mock_C_GetFunctionList_not_supported(CK_FUNCTION_LIST_PTR_PTR list);

/* Version 3.0: the table of the 3.0 interface (the main table's entries, a C_GetInfo that reports
   3.0, then the 3.0 entries), which C_GetInterface hands out beside the main table. */
extern CK_FUNCTION_LIST_3_0 mock_module_3_0;
/* A separate function is necessary because C_GetInfo receives nothing that tells which table it
   was called through. Only distinct function pointers in the two tables let one module report two
   versions. */
CK_RV mock_C_GetInfo__3_0(CK_INFO_PTR info);
/* A count query with a null interfaces_list comes first, then a call with room for that many
   CK_INTERFACE elements, as with the slot list. */
CK_RV mock_C_GetInterfaceList(CK_INTERFACE_PTR interfaces_list, CK_ULONG_PTR count);
/* A null interface_name asks for the module's default interface and a null version accepts
   whichever version is offered. The result points to a description owned by the module, so the
   caller must not free it. The underscore in interface_ keeps the name clear of the interface
   macro in Windows headers. */
CK_RV mock_C_GetInterface(CK_UTF8CHAR_PTR interface_name, CK_VERSION_PTR version,
                          CK_INTERFACE_PTR_PTR interface_, CK_FLAGS flags);
/* Extends C_Login by a user name with an explicit length. The login state it creates is the same
   kind, so C_Logout ends it too. */
CK_RV mock_C_LoginUser(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                       CK_ULONG pin_len, CK_UTF8CHAR_PTR username, CK_ULONG username_len);
/* flags select the kinds of operation to stop, for example CKF_ENCRYPT or CKF_SIGN, and several
   may be combined. The session itself stays open, which makes this the way out of an operation
   whose final call should not run. */
CK_RV mock_C_SessionCancel(CK_SESSION_HANDLE session, CK_FLAGS flags);
/* Message operations fix mechanism and key once and then process many independent messages until
   mock_C_MessageEncryptFinal. Values that differ per message, such as an initialisation vector,
   travel in the parameter of each message call and not in the mechanism given here. */
CK_RV mock_C_MessageEncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* Handles one whole message. Unlike C_Encrypt it does not end the operation, so the next message
   can follow without another init. */
CK_RV mock_C_EncryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                            CK_BYTE_PTR associated_data, CK_ULONG associated_data_len, CK_BYTE_PTR plaintext,
                            CK_ULONG plaintext_len, CK_BYTE_PTR ciphertext, CK_ULONG_PTR ciphertext_len);
/* Opens one message that is sent in parts. The associated data must be complete at this point
   because mock_C_EncryptMessageNext has no argument for it. */
CK_RV mock_C_EncryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                 CK_BYTE_PTR associated_data, CK_ULONG associated_data_len);
/* flags carries CKF_END_OF_MESSAGE with the last part; nothing else tells the token that the
   message is complete. After that, a new begin or a one-step message may follow under the same
   init. */
CK_RV mock_C_EncryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                CK_BYTE_PTR plaintext_part, CK_ULONG plaintext_part_len,
                                CK_BYTE_PTR ciphertext_part, CK_ULONG_PTR ciphertext_part_len,
                                CK_FLAGS flags);
CK_RV mock_C_MessageEncryptFinal(CK_SESSION_HANDLE session);
CK_RV mock_C_MessageDecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* parameter has to carry the values belonging to this very message, such as the vector and tag
   produced by encryption. Associated data must equal what was given then, or authentication fails. */
CK_RV mock_C_DecryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                            CK_BYTE_PTR associated_data, CK_ULONG associated_data_len, CK_BYTE_PTR ciphertext,
                            CK_ULONG ciphertext_len, CK_BYTE_PTR plaintext, CK_ULONG_PTR plaintext_len);
/* The decryption counterpart of mock_C_EncryptMessageBegin: it yields no plaintext, only sets up
   the message whose parts mock_C_DecryptMessageNext processes. */
CK_RV mock_C_DecryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                 CK_BYTE_PTR associated_data, CK_ULONG associated_data_len);
/* Plaintext from earlier parts reaches the caller before the message as a whole has been
   authenticated. A caller should treat it as provisional until the call with CKF_END_OF_MESSAGE
   succeeds. */
CK_RV mock_C_DecryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                CK_BYTE_PTR ciphertext_part, CK_ULONG ciphertext_part_len,
                                CK_BYTE_PTR plaintext_part, CK_ULONG_PTR plaintext_part_len, CK_FLAGS flags);
CK_RV mock_C_MessageDecryptFinal(CK_SESSION_HANDLE session);
CK_RV mock_C_MessageSignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
/* Signs one complete message under the running message operation, leaving that operation open for
   the next one until mock_C_MessageSignFinal. */
CK_RV mock_C_SignMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                         CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                         CK_ULONG_PTR signature_len);
CK_RV mock_C_SignMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len);
/* There is no flags argument as in encryption. The last part is recognised by a non-null
   signature_len, so passing that pointer too early ends the message, and earlier parts must pass
   null. */
CK_RV mock_C_SignMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                             CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                             CK_ULONG_PTR signature_len);
CK_RV mock_C_MessageSignFinal(CK_SESSION_HANDLE session);
CK_RV mock_C_MessageVerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_C_VerifyMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                           CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                           CK_ULONG signature_len);
CK_RV mock_C_VerifyMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len);
/* Here the length is passed by value, so the last part is marked by a non-null signature instead.
   Passing the signature with each part would make the first one count as the whole message. */
CK_RV mock_C_VerifyMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                               CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                               CK_ULONG signature_len);
/* Ends the operation begun by mock_C_MessageVerifyInit, not a single message. Verdicts on the
   messages have already been returned by the calls that completed them. */
CK_RV mock_C_MessageVerifyFinal(CK_SESSION_HANDLE session);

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
/* Visits every token object, then every object of the given session (0 for none); the visitor may
   call into the module, even to destroy objects, close the session or finalise. A session on a token
   of the token file's has its own token's objects visited instead of slot 52's. */
void mock_module_enumerate_objects(CK_SESSION_HANDLE session, mock_module_visitor func, void *visit_data);

/* ---------------------------------------------------------------------------------------------
   Alternative tables and failure variants, for programs that link the mock directly and hand a
   table or a single entry point to the code under test. Nothing in the module uses them.
   --------------------------------------------------------------------------------------------- */

/* A module without any usable slot: C_Initialize, C_Finalize and C_GetInfo are the main table's,
   C_GetFunctionList is mock_C_GetFunctionList_not_supported, every other entry a no-slot variant.
   Never written; writable only because consumers take a CK_FUNCTION_LIST pointer. */
extern CK_FUNCTION_LIST mock_module_no_slots;

/* The self-passing form of the function table: the standard entries except C_GetFunctionList,
   C_GetFunctionStatus and C_CancelFunction, each taking the table it was called through first. */
typedef struct XFunctionList XFunctionList;

/* A caller passes the table it took the pointer from: table->C_Initialize(table, args). This gives
   an implementation access to state of its own, since C allows a pointer to a structure's first
   member to be converted back to the enclosing structure. The plain table has no such route. */
typedef CK_RV (*CK_X_Initialize)(XFunctionList *self, CK_VOID_PTR init_args);
/* This type is identical to CK_X_Initialize: the table pointer and one void pointer. Exchanging
   the two functions in a table therefore compiles without a diagnostic. */
typedef CK_RV (*CK_X_Finalize)(XFunctionList *self, CK_VOID_PTR reserved);
typedef CK_RV (*CK_X_GetInfo)(XFunctionList *self, CK_INFO_PTR info);
/* Apart from self, the arguments and their order are those of the standard entry. Keeping them in
   step matters because a wrapper between the two table forms only has to add or drop the first
   argument. */
typedef CK_RV (*CK_X_GetSlotList)(XFunctionList *self, CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                  CK_ULONG_PTR count);
typedef CK_RV (*CK_X_GetSlotInfo)(XFunctionList *self, CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info);
typedef CK_RV (*CK_X_GetTokenInfo)(XFunctionList *self, CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
typedef CK_RV (*CK_X_GetMechanismList)(XFunctionList *self, CK_SLOT_ID slot_id,
                                       CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count);
typedef CK_RV (*CK_X_GetMechanismInfo)(XFunctionList *self, CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type,
                                       CK_MECHANISM_INFO_PTR info);
/* Changing one of these types affects the matching member of XFunctionList and the mock_X_
   function that is stored in it. The mock_C_ form does not depend on it. */
typedef CK_RV (*CK_X_InitToken)(XFunctionList *self, CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin,
                                CK_ULONG pin_len, CK_UTF8CHAR_PTR label);
typedef CK_RV (*CK_X_InitPIN)(XFunctionList *self, CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin,
                              CK_ULONG pin_len);
typedef CK_RV (*CK_X_SetPIN)(XFunctionList *self, CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin,
                             CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len);
/* notify stays the ordinary CK_NOTIFY, which does not receive the table. A callback that needs
   context of its own has to get it through application. */
typedef CK_RV (*CK_X_OpenSession)(XFunctionList *self, CK_SLOT_ID slot_id, CK_FLAGS flags,
                                  CK_VOID_PTR application, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session);
typedef CK_RV (*CK_X_CloseSession)(XFunctionList *self, CK_SESSION_HANDLE session);
typedef CK_RV (*CK_X_CloseAllSessions)(XFunctionList *self, CK_SLOT_ID slot_id);
typedef CK_RV (*CK_X_GetSessionInfo)(XFunctionList *self, CK_SESSION_HANDLE session,
                                     CK_SESSION_INFO_PTR info);
typedef CK_RV (*CK_X_GetOperationState)(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_BYTE_PTR operation_state, CK_ULONG_PTR operation_state_len);
typedef CK_RV (*CK_X_SetOperationState)(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_BYTE_PTR operation_state, CK_ULONG operation_state_len,
                                        CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key);
typedef CK_RV (*CK_X_Login)(XFunctionList *self, CK_SESSION_HANDLE session, CK_USER_TYPE user_type,
                            CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
typedef CK_RV (*CK_X_Logout)(XFunctionList *self, CK_SESSION_HANDLE session);
/* Parameter names in a function pointer type are only documentation. The handle output is called
   new_object here and object in mock_C_CreateObject, yet the types still correspond. */
typedef CK_RV (*CK_X_CreateObject)(XFunctionList *self, CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                   CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object);
typedef CK_RV (*CK_X_CopyObject)(XFunctionList *self, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                 CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object);
typedef CK_RV (*CK_X_DestroyObject)(XFunctionList *self, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
typedef CK_RV (*CK_X_GetObjectSize)(XFunctionList *self, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                    CK_ULONG_PTR size);
typedef CK_RV (*CK_X_GetAttributeValue)(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
typedef CK_RV (*CK_X_SetAttributeValue)(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* The three search types keep the required order of init, repeated find and final. self identifies
   the table, not the search; the search state still belongs to the session handle. */
typedef CK_RV (*CK_X_FindObjectsInit)(XFunctionList *self, CK_SESSION_HANDLE session,
                                      CK_ATTRIBUTE_PTR template_, CK_ULONG count);
typedef CK_RV (*CK_X_FindObjects)(XFunctionList *self, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count,
                                  CK_ULONG_PTR count);
typedef CK_RV (*CK_X_FindObjectsFinal)(XFunctionList *self, CK_SESSION_HANDLE session);
typedef CK_RV (*CK_X_EncryptInit)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                  CK_OBJECT_HANDLE key);
/* CK_X_EncryptUpdate below has the same parameter types, so a one-step function stored in the
   update member goes unnoticed by the compiler. The same applies to the decrypt pair. */
typedef CK_RV (*CK_X_Encrypt)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                              CK_ULONG data_len, CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len);
typedef CK_RV (*CK_X_EncryptUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                    CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                    CK_ULONG_PTR encrypted_part_len);
typedef CK_RV (*CK_X_EncryptFinal)(XFunctionList *self, CK_SESSION_HANDLE session,
                                   CK_BYTE_PTR last_encrypted_part, CK_ULONG_PTR last_part_len);
typedef CK_RV (*CK_X_DecryptInit)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                  CK_OBJECT_HANDLE key);
typedef CK_RV (*CK_X_Decrypt)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data,
                              CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
typedef CK_RV (*CK_X_DecryptUpdate)(XFunctionList *self, CK_SESSION_HANDLE session,
                                    CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                    CK_ULONG_PTR part_len);
typedef CK_RV (*CK_X_DecryptFinal)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR last_part,
                                   CK_ULONG_PTR last_part_len);
typedef CK_RV (*CK_X_DigestInit)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
typedef CK_RV (*CK_X_Digest)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                             CK_ULONG data_len, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
/* Shares its parameter types with the sign and verify updates and with the two random calls, where
   only the names and the direction of the data differ. */
typedef CK_RV (*CK_X_DigestUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                   CK_ULONG part_len);
typedef CK_RV (*CK_X_DigestKey)(XFunctionList *self, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);
typedef CK_RV (*CK_X_DigestFinal)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                  CK_ULONG_PTR digest_len);
typedef CK_RV (*CK_X_SignInit)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                               CK_OBJECT_HANDLE key);
/* The pointer form of the length marks the signature as output. In CK_X_Verify the length is a
   value, which is why a sign function cannot be stored in a verify member by mistake without a
   type error. */
typedef CK_RV (*CK_X_Sign)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                           CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
typedef CK_RV (*CK_X_SignUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                 CK_ULONG part_len);
typedef CK_RV (*CK_X_SignFinal)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                CK_ULONG_PTR signature_len);
typedef CK_RV (*CK_X_SignRecoverInit)(XFunctionList *self, CK_SESSION_HANDLE session,
                                      CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
typedef CK_RV (*CK_X_SignRecover)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                  CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
typedef CK_RV (*CK_X_VerifyInit)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                 CK_OBJECT_HANDLE key);
typedef CK_RV (*CK_X_Verify)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                             CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len);
typedef CK_RV (*CK_X_VerifyUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                   CK_ULONG part_len);
typedef CK_RV (*CK_X_VerifyFinal)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                  CK_ULONG signature_len);
typedef CK_RV (*CK_X_VerifyRecoverInit)(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
typedef CK_RV (*CK_X_VerifyRecover)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                    CK_ULONG signature_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
/* All four combined updates, this one included, have the same parameter types. Nothing but the
   name separates encrypting from decrypting directions, so assignments to these members deserve a
   second look. */
typedef CK_RV (*CK_X_DigestEncryptUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                          CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                          CK_ULONG_PTR enc_part_len);
typedef CK_RV (*CK_X_DecryptDigestUpdate)(XFunctionList *self, CK_SESSION_HANDLE session,
                                          CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                                          CK_BYTE_PTR part, CK_ULONG_PTR part_len);
typedef CK_RV (*CK_X_SignEncryptUpdate)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                        CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                        CK_ULONG_PTR enc_part_len);
typedef CK_RV (*CK_X_DecryptVerifyUpdate)(XFunctionList *self, CK_SESSION_HANDLE session,
                                          CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                                          CK_BYTE_PTR part, CK_ULONG_PTR part_len);
typedef CK_RV (*CK_X_GenerateKey)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                  CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
/* Eight arguments follow self. The count of each template directly follows its pointer, and the
   public side precedes the private side as in mock_C_GenerateKeyPair. */
typedef CK_RV (*CK_X_GenerateKeyPair)(XFunctionList *self, CK_SESSION_HANDLE session,
                                      CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template,
                                      CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template,
                                      CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key,
                                      CK_OBJECT_HANDLE_PTR private_key);
typedef CK_RV (*CK_X_WrapKey)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key,
                              CK_ULONG_PTR wrapped_key_len);
typedef CK_RV (*CK_X_UnwrapKey)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key,
                                CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                CK_OBJECT_HANDLE_PTR key);
typedef CK_RV (*CK_X_DeriveKey)(XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                CK_OBJECT_HANDLE_PTR key);
typedef CK_RV (*CK_X_SeedRandom)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR seed,
                                 CK_ULONG seed_len);
typedef CK_RV (*CK_X_GenerateRandom)(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR random_data,
                                     CK_ULONG random_len);
/* No session is involved, because the call concerns the slots of the whole module. slot is an
   output that receives the ID of the slot where the event occurred. */
typedef CK_RV (*CK_X_WaitForSlotEvent)(XFunctionList *self, CK_FLAGS flags, CK_SLOT_ID_PTR slot,
                                       CK_VOID_PTR reserved);

/* Completes the type declared ahead of the function types, which need its name for self while the
   structure needs them for its members. It holds a version and 65 function pointers, the
   standard's 68 minus the three entries left out, so it must not be cast to or from
   CK_FUNCTION_LIST. */
struct XFunctionList {
    /* Stands first, as in CK_FUNCTION_LIST, so the version can be read in the same way from either
       form. The members behind it no longer line up, and their functions take a different first
       argument. */
    CK_VERSION version;
    /* The order of the members is part of the binary layout. Inserting one in the middle moves all
       later pointers for code already compiled against this header, and it shifts any initialiser
       that lists its functions by position. */
    CK_X_Initialize C_Initialize;
    CK_X_Finalize C_Finalize;
    CK_X_GetInfo C_GetInfo;
    /* The two layouts part here. Counting function pointers from 0, C_GetSlotList is number 3 in
       this table and number 4 in CK_FUNCTION_LIST, where C_GetFunctionList comes before it. */
    CK_X_GetSlotList C_GetSlotList;
    CK_X_GetSlotInfo C_GetSlotInfo;
    CK_X_GetTokenInfo C_GetTokenInfo;
    CK_X_GetMechanismList C_GetMechanismList;
    CK_X_GetMechanismInfo C_GetMechanismInfo;
    CK_X_InitToken C_InitToken;
    CK_X_InitPIN C_InitPIN;
    CK_X_SetPIN C_SetPIN;
    /* A session handle is obtained through this entry and is then valid only for the module behind
       the same table. Mixing handles between two tables that stand for different modules addresses
       unrelated sessions. */
    CK_X_OpenSession C_OpenSession;
    CK_X_CloseSession C_CloseSession;
    CK_X_CloseAllSessions C_CloseAllSessions;
    CK_X_GetSessionInfo C_GetSessionInfo;
    CK_X_GetOperationState C_GetOperationState;
    CK_X_SetOperationState C_SetOperationState;
    CK_X_Login C_Login;
    CK_X_Logout C_Logout;
    CK_X_CreateObject C_CreateObject;
    CK_X_CopyObject C_CopyObject;
    CK_X_DestroyObject C_DestroyObject;
    CK_X_GetObjectSize C_GetObjectSize;
    CK_X_GetAttributeValue C_GetAttributeValue;
    CK_X_SetAttributeValue C_SetAttributeValue;
    CK_X_FindObjectsInit C_FindObjectsInit;
    CK_X_FindObjects C_FindObjects;
    CK_X_FindObjectsFinal C_FindObjectsFinal;
    /* From here to C_VerifyRecover the members form groups that start with an init entry. The
       groups keep the standard's order, which makes a side-by-side comparison with the plain table
       practical. */
    CK_X_EncryptInit C_EncryptInit;
    CK_X_Encrypt C_Encrypt;
    CK_X_EncryptUpdate C_EncryptUpdate;
    CK_X_EncryptFinal C_EncryptFinal;
    CK_X_DecryptInit C_DecryptInit;
    CK_X_Decrypt C_Decrypt;
    CK_X_DecryptUpdate C_DecryptUpdate;
    CK_X_DecryptFinal C_DecryptFinal;
    CK_X_DigestInit C_DigestInit;
    CK_X_Digest C_Digest;
    CK_X_DigestUpdate C_DigestUpdate;
    /* Sits between update and final as in the standard, and breaks the regular pattern of the
       digest group. It has a type of its own within the group, since it takes a handle instead of
       bytes. */
    CK_X_DigestKey C_DigestKey;
    CK_X_DigestFinal C_DigestFinal;
    CK_X_SignInit C_SignInit;
    CK_X_Sign C_Sign;
    CK_X_SignUpdate C_SignUpdate;
    CK_X_SignFinal C_SignFinal;
    CK_X_SignRecoverInit C_SignRecoverInit;
    CK_X_SignRecover C_SignRecover;
    CK_X_VerifyInit C_VerifyInit;
    CK_X_Verify C_Verify;
    CK_X_VerifyUpdate C_VerifyUpdate;
    CK_X_VerifyFinal C_VerifyFinal;
    CK_X_VerifyRecoverInit C_VerifyRecoverInit;
    CK_X_VerifyRecover C_VerifyRecover;
    CK_X_DigestEncryptUpdate C_DigestEncryptUpdate;
    CK_X_DecryptDigestUpdate C_DecryptDigestUpdate;
    CK_X_SignEncryptUpdate C_SignEncryptUpdate;
    CK_X_DecryptVerifyUpdate C_DecryptVerifyUpdate;
    CK_X_GenerateKey C_GenerateKey;
    CK_X_GenerateKeyPair C_GenerateKeyPair;
    CK_X_WrapKey C_WrapKey;
    CK_X_UnwrapKey C_UnwrapKey;
    CK_X_DeriveKey C_DeriveKey;
    CK_X_SeedRandom C_SeedRandom;
    CK_X_GenerateRandom C_GenerateRandom;
    /* The last of the 65 pointers, number 64 counted from 0. In CK_FUNCTION_LIST it is number 67,
       because C_GetFunctionStatus and C_CancelFunction precede it there and C_GetFunctionList
       comes earlier. */
    CK_X_WaitForSlotEvent C_WaitForSlotEvent;
};

/* The no-slot table in the self-passing form. Never written; writable because every entry takes a
   non-const XFunctionList pointer. */
extern XFunctionList mock_x_module_no_slots;

/* The no-slot variants in the plain form: a guarded one reports its one checked argument when it is
   null (or, for C_SignUpdate, zero) and otherwise gives its fixed code; a constant one gives its code
   at once. */
CK_RV mock_C_GetSlotList__no_tokens(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count);
/* The suffix follows the first argument: entries that take a slot ID end in __invalid_slotid, and
   those that take a session end in __invalid_handle, except for the two __not_parallel ones. The
   value passed is of no importance, so even 52 is refused here. */
CK_RV mock_C_GetSlotInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info);
CK_RV mock_C_GetTokenInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
/* At most one argument is checked, so a call with several bad arguments does not reveal all of
   them. A test that wants its arguments validated fully needs the main table instead. */
CK_RV mock_C_GetMechanismList__invalid_slotid(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list,
                                              CK_ULONG_PTR count);
CK_RV mock_C_GetMechanismInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type,
                                              CK_MECHANISM_INFO_PTR info);
/* Fits the C_InitToken entry like mock_C_InitToken__specific_args, but does not change any token.
   The PIN and label have no effect on the fixed answer. */
CK_RV mock_C_InitToken__invalid_slotid(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len,
                                       CK_UTF8CHAR_PTR label);
CK_RV mock_C_InitPIN__invalid_handle(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
CK_RV mock_C_SetPIN__invalid_handle(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len,
                                    CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len);
/* Gives its fixed code instead of opening a session, so a consumer of the no-slot table has no way
   to obtain a valid handle. That is why the session entries below can refuse whichever handle they
   are given. */
CK_RV mock_C_OpenSession__invalid_slotid(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application,
                                         CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session);
/* Refuses even a handle that is open in the main module, since the variants do not look at the
   session. Storing this in a copied main table leaves real sessions open behind the caller's back. */
CK_RV mock_C_CloseSession__invalid_handle(CK_SESSION_HANDLE session);
CK_RV mock_C_CloseAllSessions__invalid_slotid(CK_SLOT_ID slot_id);
CK_RV mock_C_GetSessionInfo__invalid_handle(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
CK_RV mock_C_GetOperationState__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                               CK_ULONG_PTR operation_state_len);
/* Takes three kinds of input that a real token would have to match against each other. None of
   that happens here; the answer is fixed apart from the possible argument check. */
CK_RV mock_C_SetOperationState__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                               CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key,
                                               CK_OBJECT_HANDLE authentication_key);
CK_RV mock_C_Login__invalid_handle(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                                   CK_ULONG pin_len);
CK_RV mock_C_Logout__invalid_handle(CK_SESSION_HANDLE session);
/* No object is created, so new_object gives the caller nothing to use and no clean-up is needed
   after the call. */
CK_RV mock_C_CreateObject__invalid_handle(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                          CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object);
CK_RV mock_C_CopyObject__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                        CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                        CK_OBJECT_HANDLE_PTR new_object);
CK_RV mock_C_DestroyObject__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV mock_C_GetObjectSize__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                           CK_ULONG_PTR size);
/* Unlike the real entry, this one does not answer attribute by attribute. Callers must go by the
   return code and not read ulValueLen as a result. */
CK_RV mock_C_GetAttributeValue__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                               CK_ATTRIBUTE_PTR template_, CK_ULONG count);
CK_RV mock_C_SetAttributeValue__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                               CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* Because the search does not start, the matching C_FindObjects and C_FindObjectsFinal variants
   have nothing to continue or close and refuse as well. */
CK_RV mock_C_FindObjectsInit__invalid_handle(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                             CK_ULONG count);
CK_RV mock_C_FindObjects__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                         CK_ULONG max_object_count, CK_ULONG_PTR count);
CK_RV mock_C_FindObjectsFinal__invalid_handle(CK_SESSION_HANDLE session);
CK_RV mock_C_EncryptInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                         CK_OBJECT_HANDLE key);
/* Also refuses a size query with a null output buffer, so a caller that asks for the length first
   meets the failure in its first call and must not allocate from the length variable. */
CK_RV mock_C_Encrypt__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                     CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len);
CK_RV mock_C_EncryptUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                           CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len);
CK_RV mock_C_EncryptFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part,
                                          CK_ULONG_PTR last_part_len);
CK_RV mock_C_DecryptInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                         CK_OBJECT_HANDLE key);
CK_RV mock_C_Decrypt__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data,
                                     CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
CK_RV mock_C_DecryptUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                           CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                           CK_ULONG_PTR part_len);
CK_RV mock_C_DecryptFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR last_part,
                                          CK_ULONG_PTR last_part_len);
CK_RV mock_C_DigestInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
CK_RV mock_C_Digest__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                    CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
/* Its signature is the same as that of the sign and verify updates, but the argument checks are
   not: C_SignUpdate is the one variant that reports a zero. Substituting one for another can
   therefore change the result for an empty part. */
CK_RV mock_C_DigestUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_DigestKey__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);
CK_RV mock_C_DigestFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                         CK_ULONG_PTR digest_len);
CK_RV mock_C_SignInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                      CK_OBJECT_HANDLE key);
CK_RV mock_C_Sign__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                  CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
/* The only guarded variant whose check is for zero instead of null. An empty part is thus reported
   as a precondition failure, and in strict mode such a report aborts the program. */
CK_RV mock_C_SignUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_SignFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                       CK_ULONG_PTR signature_len);
CK_RV mock_C_SignRecoverInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                             CK_OBJECT_HANDLE key);
CK_RV mock_C_SignRecover__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                         CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
CK_RV mock_C_VerifyInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                        CK_OBJECT_HANDLE key);
/* The code returned concerns the session and says nothing about the signature. A caller under test
   should not treat it as a failed verification. */
CK_RV mock_C_Verify__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                    CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_C_VerifyUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len);
CK_RV mock_C_VerifyFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                         CK_ULONG signature_len);
CK_RV mock_C_VerifyRecoverInit__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                               CK_OBJECT_HANDLE key);
CK_RV mock_C_VerifyRecover__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                           CK_ULONG signature_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len);
/* Stands for a call that needs two running operations. With no session to hold them, it fails in
   the same way as the single-operation updates. */
CK_RV mock_C_DigestEncryptUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                 CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                                 CK_ULONG_PTR enc_part_len);
CK_RV mock_C_DecryptDigestUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                                 CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                 CK_ULONG_PTR part_len);
CK_RV mock_C_SignEncryptUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                               CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len);
CK_RV mock_C_DecryptVerifyUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                                 CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                 CK_ULONG_PTR part_len);
CK_RV mock_C_GenerateKey__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                         CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                         CK_OBJECT_HANDLE_PTR key);
/* Neither handle output can be used after the call. A caller that cleans up by destroying both
   keys must skip that step when generation has failed. */
CK_RV mock_C_GenerateKeyPair__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                             CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count,
                                             CK_ATTRIBUTE_PTR private_key_template,
                                             CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key,
                                             CK_OBJECT_HANDLE_PTR private_key);
CK_RV mock_C_WrapKey__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                     CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key,
                                     CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len);
CK_RV mock_C_UnwrapKey__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                       CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key,
                                       CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                       CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_DeriveKey__invalid_handle(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                       CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                       CK_OBJECT_HANDLE_PTR key);
CK_RV mock_C_SeedRandom__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len);
CK_RV mock_C_GenerateRandom__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR random_data,
                                            CK_ULONG random_len);
/* Only the plain form exists for this and for C_CancelFunction, because XFunctionList has no
   members for them. It is the counterpart of an answer that modern modules give even for valid
   sessions. */
CK_RV mock_C_GetFunctionStatus__not_parallel(CK_SESSION_HANDLE session);
CK_RV mock_C_CancelFunction__not_parallel(CK_SESSION_HANDLE session);
/* Gives its answer at once and does not wait, even when the flags ask for blocking. A consumer
   that polls in a loop without a pause would therefore spin. */
CK_RV mock_C_WaitForSlotEvent__no_event(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);

/* The self-passing forms. mock_X_Initialize, mock_X_Finalize and mock_X_GetInfo are the main
   entry points; mock_X_GetSlotList__no_tokens reports under the plain name. */
CK_RV mock_X_Initialize(XFunctionList *self, CK_VOID_PTR init_args);
/* Acts on the same module as mock_C_Finalize, so initialising through one form of the table and
   finalising through the other affects one shared state. mock_module_initialized reflects both. */
CK_RV mock_X_Finalize(XFunctionList *self, CK_VOID_PTR reserved);
CK_RV mock_X_GetInfo(XFunctionList *self, CK_INFO_PTR info);
/* A precondition report contains the name of the function holding the check, and here that is the
   mock_C_ name. A test that compares standard error must not expect the mock_X_ spelling for this
   function. */
CK_RV mock_X_GetSlotList__no_tokens(XFunctionList *self, CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                    CK_ULONG_PTR count);
/* Accepts self to fit the table, in keeping with the fixed answer that the plain variant gives.
   The result does not depend on which table the function was reached through. */
CK_RV mock_X_GetSlotInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info);
CK_RV mock_X_GetTokenInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
CK_RV mock_X_GetMechanismList__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                              CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count);
CK_RV mock_X_GetMechanismInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type,
                                              CK_MECHANISM_INFO_PTR info);
CK_RV mock_X_InitToken__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin,
                                       CK_ULONG pin_len, CK_UTF8CHAR_PTR label);
CK_RV mock_X_InitPIN__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin,
                                     CK_ULONG pin_len);
CK_RV mock_X_SetPIN__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin,
                                    CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len);
/* Matches CK_X_OpenSession, so notify is accepted along with application. With no session opened,
   a caller has no session on which to expect a callback. */
CK_RV mock_X_OpenSession__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id, CK_FLAGS flags,
                                         CK_VOID_PTR application, CK_NOTIFY notify,
                                         CK_SESSION_HANDLE_PTR session);
CK_RV mock_X_CloseSession__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session);
CK_RV mock_X_CloseAllSessions__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id);
CK_RV mock_X_GetSessionInfo__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                            CK_SESSION_INFO_PTR info);
CK_RV mock_X_GetOperationState__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_BYTE_PTR operation_state, CK_ULONG_PTR operation_state_len);
CK_RV mock_X_SetOperationState__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_BYTE_PTR operation_state, CK_ULONG operation_state_len,
                                               CK_OBJECT_HANDLE encryption_key,
                                               CK_OBJECT_HANDLE authentication_key);
CK_RV mock_X_Login__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_USER_TYPE user_type,
                                   CK_UTF8CHAR_PTR pin, CK_ULONG pin_len);
CK_RV mock_X_Logout__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session);
/* As with the other members of this group, the signature must equal its CK_X_ type exactly. A
   mismatch shows up where the function is assigned to the table and not here at the declaration. */
CK_RV mock_X_CreateObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                          CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                          CK_OBJECT_HANDLE_PTR new_object);
CK_RV mock_X_CopyObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                        CK_OBJECT_HANDLE_PTR new_object);
CK_RV mock_X_DestroyObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                           CK_OBJECT_HANDLE object);
CK_RV mock_X_GetObjectSize__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                           CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
CK_RV mock_X_GetAttributeValue__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                                               CK_ULONG count);
CK_RV mock_X_SetAttributeValue__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                                               CK_ULONG count);
CK_RV mock_X_FindObjectsInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                             CK_ATTRIBUTE_PTR template_, CK_ULONG count);
CK_RV mock_X_FindObjects__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                         CK_OBJECT_HANDLE_PTR objects, CK_ULONG max_object_count,
                                         CK_ULONG_PTR count);
CK_RV mock_X_FindObjectsFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session);
/* Refuses before any operation exists, so callers should leave the encryption path at this point.
   The update and final variants below only matter to code that ignores this result. */
CK_RV mock_X_EncryptInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                         CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_Encrypt__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                     CK_ULONG data_len, CK_BYTE_PTR encrypted_data,
                                     CK_ULONG_PTR encrypted_data_len);
CK_RV mock_X_EncryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                           CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                           CK_ULONG_PTR encrypted_part_len);
CK_RV mock_X_EncryptFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                          CK_BYTE_PTR last_encrypted_part, CK_ULONG_PTR last_part_len);
CK_RV mock_X_DecryptInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                         CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_Decrypt__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                     CK_BYTE_PTR encrypted_data, CK_ULONG encrypted_data_len,
                                     CK_BYTE_PTR data, CK_ULONG_PTR data_len);
CK_RV mock_X_DecryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                           CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                                           CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_X_DecryptFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                          CK_BYTE_PTR last_part, CK_ULONG_PTR last_part_len);
CK_RV mock_X_DigestInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_MECHANISM_PTR mechanism);
CK_RV mock_X_Digest__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                    CK_ULONG data_len, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len);
CK_RV mock_X_DigestUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                          CK_ULONG part_len);
CK_RV mock_X_DigestKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);
CK_RV mock_X_DigestFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                         CK_ULONG_PTR digest_len);
CK_RV mock_X_SignInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                      CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_Sign__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                  CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len);
/* Corresponds to mock_C_SignUpdate__invalid_handle, whose check is for zero. Tests of both table
   forms should therefore use a part that is not empty when they want the fixed code. */
CK_RV mock_X_SignUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                        CK_ULONG part_len);
CK_RV mock_X_SignFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                       CK_ULONG_PTR signature_len);
CK_RV mock_X_SignRecoverInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                             CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_SignRecover__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                         CK_ULONG data_len, CK_BYTE_PTR signature,
                                         CK_ULONG_PTR signature_len);
CK_RV mock_X_VerifyInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                        CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_Verify__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                    CK_ULONG data_len, CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_X_VerifyUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                          CK_ULONG part_len);
CK_RV mock_X_VerifyFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                         CK_BYTE_PTR signature, CK_ULONG signature_len);
CK_RV mock_X_VerifyRecoverInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV mock_X_VerifyRecover__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                           CK_BYTE_PTR signature, CK_ULONG signature_len, CK_BYTE_PTR data,
                                           CK_ULONG_PTR data_len);
/* The four combined variants from here on share one parameter list. Place each in the member of
   the same name, since the compiler accepts them in any of the four. */
CK_RV mock_X_DigestEncryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                 CK_BYTE_PTR part, CK_ULONG part_len,
                                                 CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len);
CK_RV mock_X_DecryptDigestUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                 CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                                                 CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_X_SignEncryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                               CK_BYTE_PTR part, CK_ULONG part_len,
                                               CK_BYTE_PTR encrypted_part, CK_ULONG_PTR enc_part_len);
CK_RV mock_X_DecryptVerifyUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                 CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
                                                 CK_BYTE_PTR part, CK_ULONG_PTR part_len);
CK_RV mock_X_GenerateKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                         CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR template_,
                                         CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_X_GenerateKeyPair__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                             CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template,
                                             CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template,
                                             CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key,
                                             CK_OBJECT_HANDLE_PTR private_key);
CK_RV mock_X_WrapKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                     CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key,
                                     CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key,
                                     CK_ULONG_PTR wrapped_key_len);
CK_RV mock_X_UnwrapKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                       CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key,
                                       CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len,
                                       CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_X_DeriveKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                       CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key,
                                       CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV mock_X_SeedRandom__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR seed,
                                        CK_ULONG seed_len);
CK_RV mock_X_GenerateRandom__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                            CK_BYTE_PTR random_data, CK_ULONG random_len);
/* Fills the last member of the self-passing table. slot receives no event that a caller could act
   on, so it must not be read after this answer. */
CK_RV mock_X_WaitForSlotEvent__no_event(XFunctionList *self, CK_FLAGS flags, CK_SLOT_ID_PTR slot,
                                        CK_VOID_PTR reserved);

/* Loose variants: single entry points that fail in one fixed way, in no table. */
CK_RV mock_C_Initialize__fails(CK_VOID_PTR init_args);
/* To use a loose variant, copy a table and replace one member in the copy. Writing into the shared
   table would change it for every other user in the process. A copy of mock_module taken before
   the first C_GetFunctionList also keeps the not-supported entry in position 4. */
CK_RV mock_X_Initialize__fails(XFunctionList *self, CK_VOID_PTR init_args);
/* Fails at the count query already, whereas mock_C_GetSlotList__fail_late lets that succeed.
   Together they exercise both error exits of a caller that uses the two-call pattern, the second
   one after its buffer has been allocated. */
CK_RV mock_C_GetSlotList__fail_first(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count);
/* Answers a count query like mock_C_GetSlotList and fails to fetch the list. */
CK_RV mock_C_GetSlotList__fail_late(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count);
/* mock_C_GetTokenInfo with CKF_TOKEN_INITIALIZED cleared. */
CK_RV mock_C_GetTokenInfo__not_initialized(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info);
/* Has the plain signature, so it can replace the C_OpenSession entry while slots and tokens are
   still reported normally. That separates it from the no-slot variant, which belongs to a table
   without usable slots. */
CK_RV mock_C_OpenSession__fails(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                                CK_SESSION_HANDLE_PTR session);
/* Refuses size queries too, so a caller fails before it allocates any value buffers. The late
   variant below covers the opposite case, in which buffers exist and have to be released. */
CK_RV mock_C_GetAttributeValue__fail_first(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                           CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* Answers a pure size query like mock_C_GetAttributeValue and fails to read any value. */
CK_RV mock_C_GetAttributeValue__fail_late(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                          CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* Fails at the start of the search, so no search is left to close. Combine it with the otherwise
   unchanged main table to test this one error exit. */
CK_RV mock_C_FindObjectsInit__fails(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count);
/* Fails after a search has been started successfully. The caller must still reach
   C_FindObjectsFinal on this path, or the session remains occupied by the search. For a failure at
   a chosen call number only, a fault plan is the better tool. */
CK_RV mock_C_FindObjects__fails(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                CK_ULONG max_object_count, CK_ULONG_PTR count);

/* ---------------------------------------------------------------------------------------------
   The fault plan: rules such as "C_Sign@3=CKR_DEVICE_ERROR;C_Login=after:CKR_PIN_LOCKED" that make
   chosen calls fail, lose their answer or wait. Replaces the plan (the one of VANTOR_MOCK_FAULTS
   included) and numbers every entry's calls from 1 again; NULL or a text without rules clears it.
   A malformed plan is refused whole with one line on standard error and CKR_ARGUMENTS_BAD, and the
   previous plan stays; CKR_HOST_MEMORY when memory ran out. */
CK_RV mock_module_set_faults(const char *plan);

/* Conformance mode on (CK_TRUE) or off (CK_FALSE), as VANTOR_MOCK_CONFORMANCE=1 sets it; only while the
   module is not initialised (otherwise CKR_FUNCTION_FAILED), any other value CKR_ARGUMENTS_BAD. */
CK_RV mock_module_set_conformance(CK_BBOOL on);

/* Pulls the token out of slot 52: every session closes, the user is logged out, an event is left
   pending on the slot. Safe from any thread; CKR_OK, and no change or event when it is already out
   (CKR_HOST_MEMORY, nothing changed, only from a walker's visitor when memory runs out). */
CK_RV mock_module_remove_token(void);
/* Puts the token back into slot 52 with its token objects and PIN, and leaves an event pending on
   the slot. Safe from any thread; CKR_OK, and no change or event when it is already in. */
CK_RV mock_module_insert_token(void);
/* Pulls the token out of slot_id, slot 52's or a token of the token file's: the sessions on that slot
   close (the others stay open), its login ends, an event is left pending on the slot. CKR_OK, and no
   change or event when it is already out; CKR_SLOT_ID_INVALID with a line on standard error when
   no token of the file has that slot. */
CK_RV mock_module_remove_slot(CK_SLOT_ID slot_id);
/* Puts the token back into slot_id, as mock_module_insert_token does for slot 52, with an event
   pending on the slot; answers as mock_module_remove_slot. */
CK_RV mock_module_insert_slot(CK_SLOT_ID slot_id);
/* The call journal: from now on every call of an entry point appends one JSON line to the file at
   path (created with mode 0600, never truncated, a symbolic link refused); NULL stops it. A path that
   cannot be opened gives one line on standard error and CKR_ARGUMENTS_BAD, and the journal before it
   stays; CKR_HOST_MEMORY when memory ran out. */
CK_RV mock_module_set_journal(const char *path);

/* The token file: adds the objects the file at path describes after the catalogue, at handles 7, 8, ...,
   at once and at every C_Initialize and mock_module_reset, in place of an earlier file's (the one of
   VANTOR_MOCK_OBJECTS included); NULL or "" takes them away. A file that cannot be read or is
   malformed is refused whole with one line on standard error and CKR_ARGUMENTS_BAD; CKR_HOST_MEMORY
   when memory ran out. */
CK_RV mock_module_load_objects(const char *path);

#ifdef __cplusplus
}
#endif

#endif

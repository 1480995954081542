// SPDX-License-Identifier: MIT
// The message-based functions of version 3.0 (encryption, decryption, signing and verification of
// messages, whole or in parts) and C_SessionCancel, which ends any operation of a session. A message
// operation is one of its own, beside the session's single- and multi-part operations.
#include "internal.h"
#include "own-messages.h"

namespace vantor_mock {

namespace {

// True when the session runs the message operation of kind (CKF_MESSAGE_ENCRYPT, ...).
bool message_active(const Session *sess, CK_FLAGS kind) REQUIRES_SHARED(module_mutex) {
    // An equality test, not a bit test: message_kind holds a single CKF_MESSAGE_ flag, or 0 when
    // none runs, so a running signature does not pass for a verification.
    return sess->message_kind == kind;
}

// Shared by the Final functions and C_SessionCancel. Both check message_active first, since this
// ends whatever kind is running without asking which.
void end_message_operation(Session *sess) REQUIRES(module_mutex) {
    sess->message_kind = 0;
    own_message_end(sess);
}

// The Init of every family. Slot 52's mechanisms are the mock's own single- and multi-part ones,
// none of which has a message form; a token of one's own serves AES-GCM and its signatures.
CK_RV message_init(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_FLAGS kind)
    REQUIRES(module_mutex) {
    // The handle is looked up before the arguments are checked, so a bad session is reported ahead
    // of a null mechanism.
    FOUND_OR_RETURN(sess, find_session(session));
    if (mechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Any kind blocks every other one: with CKF_MESSAGE_SIGN running, C_MessageEncryptInit is
    // refused too, and the signature goes on undisturbed.
    if (sess->message_kind != 0)
        return CKR_OPERATION_ACTIVE;
    // The session reaches own_message_init with message_kind still 0; this function does not set
    // it. The call's result goes back to the caller as it is.
    if (on_own_token(sess))
        return own_message_init(sess, kind, mechanism, key);
    // message_kind stays 0 here, so a message call made after this refusal gets
    // CKR_OPERATION_NOT_INITIALIZED.
    return CKR_MECHANISM_INVALID;
}

// A message call (whole, Begin or Next) of kind on slot 52: CKR_OPERATION_NOT_INITIALIZED without
// its Init. No mechanism has a message form there, so no Init leaves an operation to serve.
CK_RV message_call(CK_SESSION_HANDLE session, CK_FLAGS kind) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    // A running operation of another kind counts as no Init: the call is refused and that
    // operation stays in place.
    if (!message_active(sess, kind))
        return CKR_OPERATION_NOT_INITIALIZED;
    return CKR_MECHANISM_INVALID;
}

// The Final of every family ends the message operation.
CK_RV message_final(CK_SESSION_HANDLE session, CK_FLAGS kind) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    // A Final of the wrong family ends nothing. With CKF_MESSAGE_ENCRYPT running,
    // C_MessageDecryptFinal gets this error and the encryption can still go on.
    if (!message_active(sess, kind))
        return CKR_OPERATION_NOT_INITIALIZED;
    // Needs no split between slot 52 and a token of one's own, because the kind is kept in the
    // session for both.
    end_message_operation(sess);
    return CKR_OK;
}

// The operations C_SessionCancel can end.
constexpr CK_FLAGS CANCELLABLE = CKF_ENCRYPT | CKF_DECRYPT | CKF_DIGEST | CKF_SIGN | CKF_SIGN_RECOVER |
                                 CKF_VERIFY | CKF_VERIFY_RECOVER | CKF_FIND_OBJECTS | CKF_MESSAGE_ENCRYPT |
                                 CKF_MESSAGE_DECRYPT | CKF_MESSAGE_SIGN | CKF_MESSAGE_VERIFY;

} // namespace

// Works through four groups, each with its own state in the session: ciphers, hash-like
// operations, the object search and messages. One call may name several flags, and flags of 0 pass
// the check, end nothing and give CKR_OK.
CK_RV locked_mock_C_SessionCancel(CK_SESSION_HANDLE session, CK_FLAGS flags) {
    FOUND_OR_RETURN(sess, find_session(session));
    // Checked before anything ends, so a refused call leaves all operations running. CKF_SIGN |
    // CKF_WRAP is 0x20800; masking out the cancellable flags leaves 0x20000, so the call fails and
    // the signature is kept.
    mock_precond_check((flags & ~CANCELLABLE) == 0, CKR_ARGUMENTS_BAD);
    // Each operation a flag names ends if it runs; one that does not run is no failure to cancel.
    struct Crypto {
        // The bit the caller passes in flags.
        CK_FLAGS flag;
        // The value by which crypto_active and hash_active know the same operation. It is a CKA_
        // attribute type, except for digests, which use DIGEST_METHOD.
        CK_ATTRIBUTE_TYPE method;
    };
    for (Crypto c : {Crypto{CKF_ENCRYPT, CKA_ENCRYPT}, Crypto{CKF_DECRYPT, CKA_DECRYPT}}) {
        // The method has to match because end_crypto_operation is not told which one to end. With
        // a decryption running, CKF_ENCRYPT alone must leave it untouched.
        if ((flags & c.flag) != 0 && crypto_active(sess, c.method))
            end_crypto_operation(sess);
    }
    // Digests, signatures and verifications, with their recover forms, are tracked by hash_active
    // and not by crypto_active, hence a second loop with another end function.
    for (Crypto h : {Crypto{CKF_DIGEST, DIGEST_METHOD}, Crypto{CKF_SIGN, CKA_SIGN},
                     Crypto{CKF_SIGN_RECOVER, CKA_SIGN_RECOVER}, Crypto{CKF_VERIFY, CKA_VERIFY},
                     Crypto{CKF_VERIFY_RECOVER, CKA_VERIFY_RECOVER}}) {
        // The flag and the running method must both match, so CKF_VERIFY does not end a running
        // signature, nor clear its wait for a login.
        if ((flags & h.flag) != 0 && hash_active(sess, h.method)) {
            // A signature waiting for its context-specific login takes the wait with it.
            sess->want_context_login = false;
            end_hash_operation(sess);
        }
    }
    // The finding test keeps the array from being freed when no search runs.
    if ((flags & CKF_FIND_OBJECTS) != 0 && sess->finding) {
        sess->finding = false;
        vantor_array_free(sess->matches);
        // Cleared along with finding, so that the session keeps no pointer to the freed array.
        sess->matches = nullptr;
    }
    // At most one pass ends something, as a session has one message_kind. Once it is 0, none of
    // the remaining kinds can match.
    for (CK_FLAGS kind : {CKF_MESSAGE_ENCRYPT, CKF_MESSAGE_DECRYPT, CKF_MESSAGE_SIGN, CKF_MESSAGE_VERIFY}) {
        if ((flags & kind) != 0 && message_active(sess, kind))
            end_message_operation(sess);
    }
    return CKR_OK;
}

// The Init functions go straight to message_init, which itself tells the two sorts of token apart.
// The whole, Begin and Next calls below make that choice first, through own_session.
CK_RV locked_mock_C_MessageEncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                       CK_OBJECT_HANDLE key) {
    return message_init(session, mechanism, key, CKF_MESSAGE_ENCRYPT);
}

CK_RV locked_mock_C_EncryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                   CK_BYTE_PTR associated_data, CK_ULONG associated_data_len,
                                   CK_BYTE_PTR plaintext, CK_ULONG plaintext_len, CK_BYTE_PTR ciphertext,
                                   CK_ULONG_PTR ciphertext_len) {
    // On this path the running kind is not checked here; the kind is passed on with the call. When
    // own_session gives null, message_call looks the handle up again and picks the error code.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message(own, CKF_MESSAGE_ENCRYPT, parameter, parameter_len, associated_data,
                                  associated_data_len, plaintext, plaintext_len, ciphertext, ciphertext_len);
    return message_call(session, CKF_MESSAGE_ENCRYPT);
}

// Takes the associated data but no plaintext or output buffer; those come with the Next calls,
// which in turn carry no associated data.
CK_RV locked_mock_C_EncryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                        CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                        CK_ULONG associated_data_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message_begin(own, CKF_MESSAGE_ENCRYPT, parameter, parameter_len, associated_data,
                                        associated_data_len);
    return message_call(session, CKF_MESSAGE_ENCRYPT);
}

CK_RV locked_mock_C_EncryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                       CK_ULONG parameter_len, CK_BYTE_PTR plaintext_part,
                                       CK_ULONG plaintext_part_len, CK_BYTE_PTR ciphertext_part,
                                       CK_ULONG_PTR ciphertext_part_len, CK_FLAGS flags) {
    // The caller's flags are handed on unread. On slot 52 they play no part, since message_call
    // sees just the session and the kind.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message_next(own, CKF_MESSAGE_ENCRYPT, parameter, parameter_len, plaintext_part,
                                       plaintext_part_len, ciphertext_part, ciphertext_part_len, flags);
    return message_call(session, CKF_MESSAGE_ENCRYPT);
}

// Ends the operation that C_MessageEncryptInit began, not a single message; another encryption
// then needs a new Init.
CK_RV locked_mock_C_MessageEncryptFinal(CK_SESSION_HANDLE session) {
    return message_final(session, CKF_MESSAGE_ENCRYPT);
}

CK_RV locked_mock_C_MessageDecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                       CK_OBJECT_HANDLE key) {
    return message_init(session, mechanism, key, CKF_MESSAGE_DECRYPT);
}

CK_RV locked_mock_C_DecryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                   CK_BYTE_PTR associated_data, CK_ULONG associated_data_len,
                                   CK_BYTE_PTR ciphertext, CK_ULONG ciphertext_len, CK_BYTE_PTR plaintext,
                                   CK_ULONG_PTR plaintext_len) {
    // Shares own_cipher_message with encryption: the kind gives the direction, and the arguments
    // stay in the order input, then output, so the ciphertext comes first here.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message(own, CKF_MESSAGE_DECRYPT, parameter, parameter_len, associated_data,
                                  associated_data_len, ciphertext, ciphertext_len, plaintext, plaintext_len);
    return message_call(session, CKF_MESSAGE_DECRYPT);
}

CK_RV locked_mock_C_DecryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                        CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                        CK_ULONG associated_data_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message_begin(own, CKF_MESSAGE_DECRYPT, parameter, parameter_len, associated_data,
                                        associated_data_len);
    return message_call(session, CKF_MESSAGE_DECRYPT);
}

CK_RV locked_mock_C_DecryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                       CK_ULONG parameter_len, CK_BYTE_PTR ciphertext_part,
                                       CK_ULONG ciphertext_part_len, CK_BYTE_PTR plaintext_part,
                                       CK_ULONG_PTR plaintext_part_len, CK_FLAGS flags) {
    // Input before output as in C_DecryptMessage: the ciphertext part takes the place the
    // plaintext part has when encrypting.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_cipher_message_next(own, CKF_MESSAGE_DECRYPT, parameter, parameter_len, ciphertext_part,
                                       ciphertext_part_len, plaintext_part, plaintext_part_len, flags);
    return message_call(session, CKF_MESSAGE_DECRYPT);
}

CK_RV locked_mock_C_MessageDecryptFinal(CK_SESSION_HANDLE session) {
    return message_final(session, CKF_MESSAGE_DECRYPT);
}

CK_RV locked_mock_C_MessageSignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                    CK_OBJECT_HANDLE key) {
    return message_init(session, mechanism, key, CKF_MESSAGE_SIGN);
}

CK_RV locked_mock_C_SignMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                                CK_ULONG_PTR signature_len) {
    // own_signature_message serves signing and verifying and has two length arguments at its end.
    // Signing passes the caller's pointer, through which a length can be returned, and 0 for the
    // length by value.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message(own, CKF_MESSAGE_SIGN, parameter, parameter_len, data, data_len,
                                     signature, signature_len, 0);
    return message_call(session, CKF_MESSAGE_SIGN);
}

CK_RV locked_mock_C_SignMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                     CK_ULONG parameter_len) {
    // Begin carries the parameter alone; data and signature buffer arrive with C_SignMessageNext.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message_begin(own, CKF_MESSAGE_SIGN, parameter, parameter_len);
    return message_call(session, CKF_MESSAGE_SIGN);
}

CK_RV locked_mock_C_SignMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                    CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                                    CK_ULONG_PTR signature_len) {
    // signature and signature_len go on as the caller gave them, null included, with 0 again for
    // the length by value.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message_next(own, CKF_MESSAGE_SIGN, parameter, parameter_len, data, data_len,
                                          signature, signature_len, 0);
    return message_call(session, CKF_MESSAGE_SIGN);
}

CK_RV locked_mock_C_MessageSignFinal(CK_SESSION_HANDLE session) {
    return message_final(session, CKF_MESSAGE_SIGN);
}

CK_RV locked_mock_C_MessageVerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                      CK_OBJECT_HANDLE key) {
    return message_init(session, mechanism, key, CKF_MESSAGE_VERIFY);
}

CK_RV locked_mock_C_VerifyMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                  CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR signature,
                                  CK_ULONG signature_len) {
    // The reverse of signing: the signature is input, so its length goes by value in the last
    // argument and the length pointer is nullptr.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message(own, CKF_MESSAGE_VERIFY, parameter, parameter_len, data, data_len,
                                     signature, nullptr, signature_len);
    return message_call(session, CKF_MESSAGE_VERIFY);
}

CK_RV locked_mock_C_VerifyMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                       CK_ULONG parameter_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message_begin(own, CKF_MESSAGE_VERIFY, parameter, parameter_len);
    return message_call(session, CKF_MESSAGE_VERIFY);
}

CK_RV locked_mock_C_VerifyMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                      CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len,
                                      CK_BYTE_PTR signature, CK_ULONG signature_len) {
    // Same argument pattern as C_VerifyMessage, with nullptr for the length pointer and the
    // signature's length last.
    if (Session *own = own_session(session)) [[unlikely]]
        return own_signature_message_next(own, CKF_MESSAGE_VERIFY, parameter, parameter_len, data, data_len,
                                          signature, nullptr, signature_len);
    return message_call(session, CKF_MESSAGE_VERIFY);
}

// Gives no verdict on a signature: it answers CKR_OK whenever a message verification was running,
// whatever the earlier calls returned.
CK_RV locked_mock_C_MessageVerifyFinal(CK_SESSION_HANDLE session) {
    return message_final(session, CKF_MESSAGE_VERIFY);
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "messages.gen.cpp"

// SPDX-License-Identifier: MIT
// Message-based operations on the sessions of tokens of one's own (own-messages.cpp): AES-GCM
// encryption and decryption of messages, and a signature or verification per message. Each message
// is one fresh operation of the cryptography layer, made and run after the module lock is let go.
// Only files of the mock include this header.
#ifndef VANTOR_MOCK_OWN_MESSAGES_H
#define VANTOR_MOCK_OWN_MESSAGES_H

#include "own-operations.h"

#include <stdint.h>

namespace vantor_mock {

// The message operation of a session on a token of one's own. The session holds one reference while
// the operation is its own, and a call working on it without the lock holds another.
struct OwnMessage {
    std::atomic<unsigned> references;
    crypto::Key *key;
    CK_MECHANISM_TYPE mechanism;
    CK_FLAGS kind; // CKF_MESSAGE_ENCRYPT, _DECRYPT, _SIGN or _VERIFY
    CK_SLOT_ID slot;
    // The Init's mechanism parameter, copied: a signature's messages without a parameter of their own
    // take it.
    CK_BYTE *parameter;
    CK_ULONG parameter_len;
    // The message that Begin started and the last Next has not ended (only the call that set busy
    // works on it, without the lock; freed with the operation), the bytes it was given so far, and
    // its tag's length in bits (GCM), which the last part's parameter must repeat.
    crypto::Operation *current;
    CK_ULONG received GUARDED_BY(module_mutex);
    CK_ULONG tag_bits GUARDED_BY(module_mutex);
    bool busy GUARDED_BY(module_mutex);
    bool in_message GUARDED_BY(module_mutex);
    // The key asked for the context-specific login when the operation began: its messages wait for it.
    bool asks_login GUARDED_BY(module_mutex);
    // CKG_GENERATE_COUNTER: the next counter value (from a random start, so that operations on the same
    // key do not repeat each other's IVs) and the messages counted so far.
    uint64_t counter GUARDED_BY(module_mutex);
    uint64_t counted GUARDED_BY(module_mutex);
};

// Drops a reference; the last frees the operation with its key reference and current message.
void own_message_release(OwnMessage *message);
// The session's message operation ends: its reference goes, and a context-specific login it waited
// for is no longer wanted.
void own_message_end(Session *sess) REQUIRES(module_mutex);

// The parts under the lock of the message entry points on a session of a token of one's own; a part
// that leaves work for after the lock answers WORK_NEEDED. kind is the family's flag.
CK_RV own_message_init(Session *sess, CK_FLAGS kind, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
    REQUIRES(module_mutex);
// AES-GCM: a whole message (C_EncryptMessage, C_DecryptMessage), the start of one with its
// associated data, and a part (the last with CKF_END_OF_MESSAGE).
CK_RV own_cipher_message(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                         const CK_BYTE *associated_data, CK_ULONG associated_data_len, const CK_BYTE *in,
                         CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) REQUIRES(module_mutex);
CK_RV own_cipher_message_begin(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                               const CK_BYTE *associated_data, CK_ULONG associated_data_len)
    REQUIRES(module_mutex);
CK_RV own_cipher_message_next(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                              const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len,
                              CK_FLAGS flags) REQUIRES(module_mutex);
// Signatures: a whole message, the start of one, and a part. Signing writes to signature with the
// output-buffer rule (a part without signature_len is not the last); verification reads
// signature_len bytes (a part without signature is not the last).
CK_RV own_signature_message(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                            const CK_BYTE *data, CK_ULONG data_len, CK_BYTE *signature,
                            CK_ULONG_PTR signature_out_len, CK_ULONG signature_len) REQUIRES(module_mutex);
CK_RV own_signature_message_begin(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len)
    REQUIRES(module_mutex);
CK_RV own_signature_message_next(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                                 const CK_BYTE *data, CK_ULONG data_len, CK_BYTE *signature,
                                 CK_ULONG_PTR signature_out_len, CK_ULONG signature_len)
    REQUIRES(module_mutex);

} // namespace vantor_mock

#endif

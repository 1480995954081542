// SPDX-License-Identifier: MIT
// Real operations on the sessions of tokens of one's own (own-operations.cpp): the entry points'
// parts under the module lock check and set up, and the cryptography layer's work runs after the
// lock is let go. Only files of the mock include this header.
#ifndef VANTOR_MOCK_OWN_OPERATIONS_H
#define VANTOR_MOCK_OWN_OPERATIONS_H

#include "crypto.h"
#include "tokens.h"

namespace vantor_mock {

// A running operation of a session on a token of one's own. The session holds one reference while
// the operation is its own, and a call working on it without the lock holds another, so that closing
// the session, ending the operation or pulling the token out frees nothing the work still uses.
struct OwnOperation {
    std::atomic<unsigned> references;
    crypto::Operation *work;
    crypto::Method method;
    CK_SLOT_ID slot;
    // A call works on it now, without the lock; a second call of the session meanwhile answers
    // CKR_OPERATION_ACTIVE.
    bool busy GUARDED_BY(module_mutex);
    // The key asked for the context-specific login when the operation began.
    bool asks_login GUARDED_BY(module_mutex);
};

// Drops a reference; the last frees the operation (and with it its key reference).
void own_operation_release(OwnOperation *operation);

// The session of handle when it is on a token of one's own, else null (slot 52's sessions, and a
// handle that names no session, go on to slot 52's code, which answers for them).
inline Session *own_session(CK_SESSION_HANDLE handle) REQUIRES_SHARED(module_mutex) {
    if (own_token_sessions == 0) [[likely]]
        return nullptr;
    Session *sess = nullptr;
    return lookup_session(handle, &sess) == CKR_OK && on_own_token(sess) ? sess : nullptr;
}

// The mechanisms that every token of one's own serves: the cryptography layer's, once libcrypto is
// started; none when it could not be.
const crypto::Mechanism *own_mechanisms(CK_ULONG *count);

// Starts libcrypto for a token file with token blocks, outside the module lock.
void own_crypto_start(bool has_tokens);

// The cached libcrypto key of an object goes: the object was destroyed or its attributes changed.
void own_key_dropped(Session *session, vantor_dict *store, CK_OBJECT_HANDLE object) REQUIRES(module_mutex);
// The cache of a store's keys, handle to crypto::Key (each holding one reference); freed with it.
vantor_dict *new_key_cache(void);

// The entry points on a session of a token of one's own: their parts under the lock. A part that
// leaves work for after the lock answers WORK_NEEDED.
CK_RV own_operation_init(Session *sess, crypto::Method method, CK_MECHANISM_PTR mechanism,
                         CK_OBJECT_HANDLE key) REQUIRES(module_mutex);
CK_RV own_once(Session *sess, crypto::Method method, const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out,
               CK_ULONG_PTR out_len) REQUIRES(module_mutex);
CK_RV own_update(Session *sess, crypto::Method method, const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out,
                 CK_ULONG_PTR out_len) REQUIRES(module_mutex);
CK_RV own_final(Session *sess, crypto::Method method, CK_BYTE *out, CK_ULONG_PTR out_len)
    REQUIRES(module_mutex);
CK_RV own_verify(Session *sess, const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *signature,
                 CK_ULONG signature_len) REQUIRES(module_mutex);
CK_RV own_verify_final(Session *sess, const CK_BYTE *signature, CK_ULONG signature_len)
    REQUIRES(module_mutex);
CK_RV own_digest_key(Session *sess, CK_OBJECT_HANDLE key) REQUIRES(module_mutex);
// The dual functions: the encrypt or decrypt update, then the digest, sign or verify update over
// the plaintext.
CK_RV own_dual_update(Session *sess, crypto::Method cipher, crypto::Method hash, const CK_BYTE *in,
                      CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) REQUIRES(module_mutex);
CK_RV own_get_operation_state(Session *sess, CK_BYTE *state, CK_ULONG_PTR state_len)
    REQUIRES_SHARED(module_mutex);
CK_RV own_set_operation_state(Session *sess, const CK_BYTE *state, CK_ULONG state_len,
                              CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key)
    REQUIRES(module_mutex);
CK_RV own_generate_random(Session *sess, CK_BYTE *out, CK_ULONG len) REQUIRES(module_mutex);
// The key of an operation of method with mechanism on the session's token: the token serves the
// mechanism for method and the key's usage allows it; *made gets a reference of its own, and
// *asks_login says whether the key wants the context-specific login.
CK_RV own_operation_key(Session *sess, crypto::Method method, CK_MECHANISM_TYPE mechanism,
                        CK_OBJECT_HANDLE key, crypto::Key **made, bool *asks_login) REQUIRES(module_mutex);

} // namespace vantor_mock

#endif

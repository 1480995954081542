// SPDX-License-Identifier: MIT
// Real operations on the sessions of tokens of one's own, under the standard's rules: the part under
// the module lock checks the call, finds the key (built once per object and cached beside its store)
// and leaves the cryptographic work for after the lock, on references of its own; the work's end takes
// the lock again to end the operation as the call's answer asks.
#include "own-operations.h"
#include "key-rules.h"
#include "libcrypto.h"

#include <errno.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

namespace vantor_mock {

void own_operation_release(OwnOperation *operation) {
    if (operation == nullptr || operation->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete operation->work;
    operation->~OwnOperation();
    free(operation);
}

const crypto::Mechanism *own_mechanisms(CK_ULONG *count) {
    if (crypto::lib == nullptr) {
        *count = 0;
        return nullptr;
    }
    *count = crypto::n_mechanisms;
    return crypto::mechanisms;
}

void own_crypto_start(bool has_tokens) {
    if (has_tokens)
        (void)crypto::start();
}

namespace {

void free_cached_key(void *key) {
    crypto::key_unref(static_cast<crypto::Key *>(key));
}

} // namespace

vantor_dict *new_key_cache(void) {
    return vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, free_cached_key);
}

namespace {

// Where the keys of a store's objects are cached: beside the session's own store, or its token's.
vantor_dict **key_cache_of(Session *sess, vantor_dict *store) REQUIRES(module_mutex) {
    if (store == sess->objects)
        return &sess->own_keys;
    Token *token = session_token(sess);
    return token != nullptr && store == token->objects ? &token->keys : nullptr;
}

} // namespace

void own_key_dropped(Session *session, vantor_dict *store, CK_OBJECT_HANDLE object) {
    vantor_dict **cache = key_cache_of(session, store);
    if (cache != nullptr && *cache != nullptr)
        vantor_dict_remove(*cache, handle_key(object));
}

namespace {

using crypto::Method;

bool hash_family(Method method) {
    return method != Method::encrypt && method != Method::decrypt;
}

// The session's field for operations of method: one encrypt/decrypt and one digest/sign/verify.
OwnOperation *&slot_of(Session *sess, Method method) REQUIRES(module_mutex) {
    return hash_family(method) ? sess->own_hash : sess->own_crypto;
}

// The attribute type the session's shared fields mark an operation of method with.
CK_ATTRIBUTE_TYPE marked_method(Method method) {
    switch (method) {
    case Method::digest:
        return DIGEST_METHOD;
    case Method::sign:
        return CKA_SIGN;
    case Method::verify:
        return CKA_VERIFY;
    case Method::sign_recover:
        return CKA_SIGN_RECOVER;
    case Method::verify_recover:
        return CKA_VERIFY_RECOVER;
    case Method::encrypt:
        return CKA_ENCRYPT;
    case Method::decrypt:
        return CKA_DECRYPT;
    }
    return 0;
}

// The flag of C_GetMechanismInfo that allows method.
CK_FLAGS method_flag(Method method) {
    switch (method) {
    case Method::digest:
        return CKF_DIGEST;
    case Method::sign:
        return CKF_SIGN;
    case Method::verify:
        return CKF_VERIFY;
    case Method::sign_recover:
        return CKF_SIGN_RECOVER;
    case Method::verify_recover:
        return CKF_VERIFY_RECOVER;
    case Method::encrypt:
        return CKF_ENCRYPT;
    case Method::decrypt:
        return CKF_DECRYPT;
    }
    return 0;
}

// Ends the session's operation of method's family: its reference goes, and a context-specific login
// it waited for is no longer wanted (end_hash_operation, end_crypto_operation).
void end_own(Session *sess, Method method) REQUIRES(module_mutex) {
    if (hash_family(method))
        end_hash_operation(sess);
    else
        end_crypto_operation(sess);
}

// The running operation of method on the session: CKR_OPERATION_NOT_INITIALIZED when there is none of
// that method, CKR_OPERATION_ACTIVE while another call works on it, CKR_USER_NOT_LOGGED_IN while
// it waits for the context-specific login.
CK_RV running(Session *sess, Method method, OwnOperation **operation) REQUIRES(module_mutex) {
    OwnOperation *found = slot_of(sess, method);
    if (found == nullptr || found->method != method)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (found->busy)
        return CKR_OPERATION_ACTIVE;
    if (found->asks_login && sess->want_context_login)
        return CKR_USER_NOT_LOGGED_IN;
    *operation = found;
    return CKR_OK;
}

// The key of an object as libcrypto uses it, built once and cached beside its store; *key gets a
// reference of its own.
CK_RV cached_key(Session *sess, CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE *attrs, vantor_dict *store,
                 crypto::Key **key) REQUIRES(module_mutex) {
    vantor_dict **cache = key_cache_of(sess, store);
    if (cache != nullptr && *cache != nullptr) {
        auto *held = static_cast<crypto::Key *>(vantor_dict_get(*cache, handle_key(handle)));
        if (held != nullptr) {
            *key = crypto::key_ref(held);
            return CKR_OK;
        }
    }
    crypto::Key *made = nullptr;
    CK_RV rv = crypto::key_from_object(attrs, &made);
    if (rv != CKR_OK)
        return rv;
    if (cache != nullptr) {
        if (*cache == nullptr)
            *cache = new_key_cache();
        if (*cache == nullptr || !vantor_dict_set(*cache, handle_key(handle), made)) {
            crypto::key_unref(made);
            return CKR_HOST_MEMORY;
        }
        crypto::key_ref(made);
    }
    *key = made;
    return CKR_OK;
}

// The usage attribute an operation of method needs on its key.
CK_ATTRIBUTE_TYPE usage_of(Method method) {
    return method == Method::digest ? 0 : marked_method(method);
}

// Makes the session's operation of method from the layer's operation.
CK_RV install(Session *sess, Method method, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
              crypto::Operation *work, bool asks_login) REQUIRES(module_mutex) {
    auto *operation = static_cast<OwnOperation *>(malloc(sizeof(OwnOperation)));
    if (operation == nullptr) {
        delete work;
        return CKR_HOST_MEMORY;
    }
    new (operation) OwnOperation{{1}, work, method, sess->info.slotID, false, asks_login};
    slot_of(sess, method) = operation;
    if (hash_family(method)) {
        sess->hash_mechanism = mechanism;
        sess->hash_method = marked_method(method);
        sess->hash_key = key;
        sess->hash_count = 0;
    } else {
        sess->crypto_mechanism = mechanism;
        sess->crypto_method = marked_method(method);
        sess->crypto_key = key;
    }
    if (asks_login)
        sess->want_context_login = true;
    return CKR_OK;
}

// What a call left for after the lock: which step, on which operations, with the caller's buffers.
enum class Step { once, update, final, verify_once, verify_final, dual, random };

struct PendingCall {
    Step step;
    CK_SESSION_HANDLE session;
    OwnOperation *operation; // the call's reference
    OwnOperation *second;    // the dual functions' digest, sign or verify; the call's reference
    const CK_BYTE *in;
    CK_ULONG in_len;
    CK_BYTE *out;
    CK_ULONG_PTR out_len;
    const CK_BYTE *signature;
    CK_ULONG signature_len;
    bool plaintext_out; // dual: the second update reads what the first wrote (decryption)
};

thread_local PendingCall pending_call;

// True when an answer ends the operation under the standard's rules: any error but a buffer too
// small, and success except for a length query (out null) of a step with output. A verification
// always ends.
bool ends_operation(Step step, CK_RV rv, const CK_BYTE *out) {
    if (step == Step::verify_once || step == Step::verify_final)
        return true;
    if (rv == CKR_BUFFER_TOO_SMALL)
        return false;
    if (rv != CKR_OK)
        return true;
    switch (step) {
    case Step::once:
    case Step::final:
        return out != nullptr;
    default:
        return false;
    }
}

// The answer of a call whose session went while its work ran.
CK_RV session_gone(CK_RV lookup, CK_SLOT_ID slot) REQUIRES(module_mutex) {
    if (lookup == CKR_CRYPTOKI_NOT_INITIALIZED || lookup == CKR_DEVICE_REMOVED)
        return lookup;
    const Token *token = token_record(slot);
    return token != nullptr && !token->present ? CKR_DEVICE_REMOVED : CKR_SESSION_CLOSED;
}

// The cryptographic work of a call, on the thread that made it, after the module lock was let go.
CK_RV run_pending() {
    PendingCall call = pending_call;
    pending_call = PendingCall{};
    crypto::Operation *work = call.operation->work;
    CK_RV rv = CKR_OK;
    switch (call.step) {
    case Step::once:
        rv = work->once(call.in, call.in_len, call.out, call.out_len);
        break;
    case Step::update:
        rv = work->update(call.in, call.in_len, call.out, call.out_len);
        break;
    case Step::final:
        rv = work->final(call.out, call.out_len);
        break;
    case Step::verify_once:
        rv = work->verify_once(call.in, call.in_len, call.signature, call.signature_len);
        break;
    case Step::verify_final:
        rv = work->verify_final(call.signature, call.signature_len);
        break;
    case Step::dual:
        rv = work->update(call.in, call.in_len, call.out, call.out_len);
        // The second update follows a real first one only, not a length query or a buffer too small.
        if (rv == CKR_OK && call.out != nullptr) {
            const CK_BYTE *plain = call.plaintext_out ? call.out : call.in;
            const CK_ULONG plain_len = call.plaintext_out ? *call.out_len : call.in_len;
            rv = call.second->work->update(plain, plain_len, nullptr, nullptr);
        }
        break;
    case Step::random:
        break;
    }
    return enter_unnumbered([&]() REQUIRES(module_mutex) {
        call.operation->busy = false;
        if (call.second != nullptr)
            call.second->busy = false;
        Session *sess = nullptr;
        CK_RV lookup = lookup_session(call.session, &sess);
        if (lookup != CKR_OK) {
            rv = session_gone(lookup, call.operation->slot);
        } else if (call.step == Step::dual ? rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL
                                           : ends_operation(call.step, rv, call.out)) {
            // The operation may have ended meanwhile (a fault plan's answer): only its own is ended.
            if (slot_of(sess, call.operation->method) == call.operation)
                end_own(sess, call.operation->method);
            if (call.second != nullptr && slot_of(sess, call.second->method) == call.second)
                end_own(sess, call.second->method);
        }
        own_operation_release(call.operation);
        own_operation_release(call.second);
        return rv;
    });
}

// Leaves the step on operation for after the lock.
CK_RV leave(const PendingCall &call) REQUIRES(module_mutex) {
    call.operation->references.fetch_add(1, std::memory_order_relaxed);
    call.operation->busy = true;
    if (call.second != nullptr) {
        call.second->references.fetch_add(1, std::memory_order_relaxed);
        call.second->busy = true;
    }
    pending_call = call;
    pending_work = run_pending;
    return WORK_NEEDED;
}

} // namespace

CK_RV own_operation_init(Session *sess, Method method, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    if (slot_of(sess, method) != nullptr)
        return CKR_OPERATION_ACTIVE;
    Token *token = session_token(sess);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    CK_RV rv = token_present(token);
    if (rv != CKR_OK)
        return CKR_DEVICE_REMOVED;
    const crypto::Mechanism *row = nullptr;
    for (CK_ULONG i = 0; i < token->n_mechanisms; i++) {
        if (token->mechanisms[i].type == mechanism->mechanism)
            row = &token->mechanisms[i];
    }
    if (row == nullptr || (row->flags & method_flag(method)) == 0)
        return CKR_MECHANISM_INVALID;

    crypto::Key *made = nullptr;
    bool asks_login = false;
    if (method != Method::digest) {
        vantor_dict *store = nullptr;
        CK_ATTRIBUTE *attrs = nullptr;
        rv = lookup_object(sess, key, &attrs, &store);
        if (rv == CKR_OBJECT_HANDLE_INVALID)
            return CKR_KEY_HANDLE_INVALID;
        if (rv != CKR_OK)
            return rv;
        rv = own_key_usage(attrs, usage_of(method));
        if (rv != CKR_OK)
            return rv;
        rv = cached_key(sess, key, attrs, store, &made);
        if (rv != CKR_OK)
            return rv;
        // A private key that must be authenticated for each use waits for the context-specific login.
        asks_login = made->object_class == CKO_PRIVATE_KEY && attribute_true(attrs, CKA_ALWAYS_AUTHENTICATE);
    }
    crypto::Operation *work = nullptr;
    rv = crypto::make_operation(mechanism, method, made, &work);
    crypto::key_unref(made);
    if (rv != CKR_OK)
        return rv;
    return install(sess, method, mechanism->mechanism, method == Method::digest ? 0 : key, work, asks_login);
}

CK_RV own_once(Session *sess, Method method, const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out,
               CK_ULONG_PTR out_len) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, method, &operation);
    if (rv != CKR_OK)
        return rv;
    return leave({Step::once, sess->handle, operation, nullptr, in, in_len, out, out_len, nullptr, 0, false});
}

CK_RV own_update(Session *sess, Method method, const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out,
                 CK_ULONG_PTR out_len) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, method, &operation);
    if (rv != CKR_OK)
        return rv;
    return leave(
        {Step::update, sess->handle, operation, nullptr, in, in_len, out, out_len, nullptr, 0, false});
}

CK_RV own_final(Session *sess, Method method, CK_BYTE *out, CK_ULONG_PTR out_len) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, method, &operation);
    if (rv != CKR_OK)
        return rv;
    return leave(
        {Step::final, sess->handle, operation, nullptr, nullptr, 0, out, out_len, nullptr, 0, false});
}

CK_RV own_verify(Session *sess, const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *signature,
                 CK_ULONG signature_len) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, Method::verify, &operation);
    if (rv != CKR_OK)
        return rv;
    return leave({Step::verify_once, sess->handle, operation, nullptr, data, data_len, nullptr, nullptr,
                  signature, signature_len, false});
}

CK_RV own_verify_final(Session *sess, const CK_BYTE *signature, CK_ULONG signature_len) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, Method::verify, &operation);
    if (rv != CKR_OK)
        return rv;
    return leave({Step::verify_final, sess->handle, operation, nullptr, nullptr, 0, nullptr, nullptr,
                  signature, signature_len, false});
}

CK_RV own_digest_key(Session *sess, CK_OBJECT_HANDLE key) {
    OwnOperation *operation = nullptr;
    CK_RV rv = running(sess, Method::digest, &operation);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE *attrs = nullptr;
    rv = lookup_object(sess, key, &attrs, nullptr);
    if (rv != CKR_OK) {
        end_own(sess, Method::digest);
        return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_KEY_HANDLE_INVALID : rv;
    }
    // Only a secret key's value can be digested; a key's value is short, so it is fed under the lock.
    CK_ULONG object_class = 0;
    const CK_ATTRIBUTE *value = vantor_attrs_find_valid(attrs, CKA_VALUE);
    if (!vantor_attrs_find_ulong(attrs, CKA_CLASS, &object_class) || object_class != CKO_SECRET_KEY ||
        value == nullptr) {
        end_own(sess, Method::digest);
        return CKR_KEY_INDIGESTIBLE;
    }
    rv = operation->work->update(static_cast<const CK_BYTE *>(value->pValue), value->ulValueLen, nullptr,
                                 nullptr);
    if (rv != CKR_OK)
        end_own(sess, Method::digest);
    return rv;
}

CK_RV own_dual_update(Session *sess, Method cipher, Method hash, const CK_BYTE *in, CK_ULONG in_len,
                      CK_BYTE *out, CK_ULONG_PTR out_len) {
    OwnOperation *first = nullptr;
    OwnOperation *second = nullptr;
    CK_RV rv = running(sess, cipher, &first);
    if (rv != CKR_OK)
        return rv;
    rv = running(sess, hash, &second);
    if (rv != CKR_OK)
        return rv;
    return leave({Step::dual, sess->handle, first, second, in, in_len, out, out_len, nullptr, 0,
                  cipher == Method::decrypt});
}

CK_RV own_get_operation_state(Session *sess, CK_BYTE *state, CK_ULONG_PTR state_len) {
    if (sess->own_crypto != nullptr)
        return CKR_STATE_UNSAVEABLE;
    if (sess->own_hash == nullptr)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (sess->own_hash->busy)
        return CKR_OPERATION_ACTIVE;
    // A digest's state is a few hundred bytes: saved under the lock.
    return sess->own_hash->work->save_state(state, state_len);
}

CK_RV own_set_operation_state(Session *sess, const CK_BYTE *state, CK_ULONG state_len,
                              CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key) {
    if (state == nullptr)
        return CKR_ARGUMENTS_BAD;
    // A digest's state needs no key.
    if (encryption_key != CK_INVALID_HANDLE || authentication_key != CK_INVALID_HANDLE)
        return CKR_KEY_NOT_NEEDED;
    if ((sess->own_hash != nullptr && sess->own_hash->busy) ||
        (sess->own_crypto != nullptr && sess->own_crypto->busy))
        return CKR_OPERATION_ACTIVE;
    crypto::Operation *work = nullptr;
    CK_RV rv = crypto::restore_digest(state, state_len, &work);
    if (rv != CKR_OK)
        return rv;
    // The saved digest replaces whatever operations the session had.
    if (sess->own_crypto != nullptr)
        end_own(sess, Method::encrypt);
    if (sess->own_hash != nullptr)
        end_own(sess, Method::digest);
    // The saved bytes do not say which digest to the session's fields, so none is named there.
    return install(sess, Method::digest, CK_UNAVAILABLE_INFORMATION, 0, work, false);
}

namespace {

// The system's generator fills the buffer; a large one in several reads.
CK_RV fill_random() {
    PendingCall call = pending_call;
    pending_call = PendingCall{};
    CK_ULONG done = 0;
    while (done < call.out_len[0]) {
        ssize_t n = getrandom(call.out + done, call.out_len[0] - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CKR_FUNCTION_FAILED;
        done += static_cast<CK_ULONG>(n);
    }
    return CKR_OK;
}

thread_local CK_ULONG random_len;

} // namespace

CK_RV own_generate_random(Session *, CK_BYTE *out, CK_ULONG len) {
    if (len == 0)
        return CKR_OK;
    random_len = len;
    pending_call =
        PendingCall{Step::random, 0, nullptr, nullptr, nullptr, 0, out, &random_len, nullptr, 0, false};
    pending_work = fill_random;
    return WORK_NEEDED;
}

} // namespace vantor_mock

namespace vantor_mock {

CK_RV own_operation_key(Session *sess, Method method, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                        crypto::Key **made, bool *asks_login) {
    Token *token = session_token(sess);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    if (token_present(token) != CKR_OK)
        return CKR_DEVICE_REMOVED;
    const crypto::Mechanism *row = nullptr;
    for (CK_ULONG i = 0; i < token->n_mechanisms; i++) {
        if (token->mechanisms[i].type == mechanism)
            row = &token->mechanisms[i];
    }
    if (row == nullptr || (row->flags & method_flag(method)) == 0)
        return CKR_MECHANISM_INVALID;
    vantor_dict *store = nullptr;
    CK_ATTRIBUTE *attrs = nullptr;
    CK_RV rv = lookup_object(sess, key, &attrs, &store);
    if (rv == CKR_OBJECT_HANDLE_INVALID)
        return CKR_KEY_HANDLE_INVALID;
    if (rv != CKR_OK)
        return rv;
    rv = own_key_usage(attrs, usage_of(method));
    if (rv != CKR_OK)
        return rv;
    rv = cached_key(sess, key, attrs, store, made);
    if (rv == CKR_OK)
        *asks_login =
            (*made)->object_class == CKO_PRIVATE_KEY && attribute_true(attrs, CKA_ALWAYS_AUTHENTICATE);
    return rv;
}

} // namespace vantor_mock

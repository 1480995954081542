// SPDX-License-Identifier: MIT
// Message-based operations on the sessions of tokens of one's own: the part under the module lock
// checks the call and its parameter (and takes a counter IV), the work after the lock makes the
// message's operation from its parameter, runs it, and takes the lock again to keep or end the
// message as the answer asks.
#include "own-messages.h"
#include "libcrypto.h"

#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

namespace vantor_mock {

void own_message_release(OwnMessage *message) {
    if (message == nullptr || message->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete message->current;
    crypto::key_unref(message->key);
    free(message->parameter);
    message->~OwnMessage();
    free(message);
}

void own_message_end(Session *sess) {
    if (sess->own_message != nullptr && sess->own_message->asks_login)
        sess->want_context_login = false;
    own_message_release(sess->own_message);
    sess->own_message = nullptr;
}

namespace {

using crypto::Method;

constexpr CK_ULONG GCM_MAX_IV = 128;

Method method_of(CK_FLAGS kind) {
    switch (kind) {
    case CKF_MESSAGE_ENCRYPT:
        return Method::encrypt;
    case CKF_MESSAGE_DECRYPT:
        return Method::decrypt;
    case CKF_MESSAGE_SIGN:
        return Method::sign;
    default:
        return Method::verify;
    }
}

// The tag lengths libcrypto's GCM takes: 4, 8 and 12 to 16 bytes.
bool tag_bits_valid(CK_ULONG bits) {
    return bits == 32 || bits == 64 || (bits >= 96 && bits <= 128 && bits % 8 == 0);
}

// The session's message operation of kind, free for a call: CKR_OPERATION_NOT_INITIALIZED without
// it, CKR_OPERATION_ACTIVE while another call works on it, CKR_USER_NOT_LOGGED_IN while it waits for
// the context-specific login.
CK_RV running(Session *sess, CK_FLAGS kind, OwnMessage **message) REQUIRES(module_mutex) {
    OwnMessage *found = sess->own_message;
    if (sess->message_kind != kind || found == nullptr)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (found->busy)
        return CKR_OPERATION_ACTIVE;
    if (found->asks_login && sess->want_context_login)
        return CKR_USER_NOT_LOGGED_IN;
    *message = found;
    return CKR_OK;
}

// What a call left for after the lock.
enum class Step { whole, begin, next };

struct PendingMessage {
    Step step;
    CK_SESSION_HANDLE session;
    OwnMessage *message;        // the call's reference
    CK_MECHANISM mechanism;     // signatures: the message's mechanism with its parameter
    CK_GCM_MESSAGE_PARAMS *gcm; // GCM: the caller's parameter
    bool random_iv;             // GCM: the IV's free bits come from the generator
    const CK_BYTE *associated_data;
    CK_ULONG associated_data_len;
    const CK_BYTE *in;
    CK_ULONG in_len;
    CK_BYTE *out;
    CK_ULONG_PTR out_len;
    CK_ULONG signature_len; // verification: the signature's length
    bool last;              // next: the part ends the message
};

thread_local PendingMessage pending_message;

// Writes source's bits into iv past its leading fixed bits.
void set_free_bits(CK_BYTE *iv, CK_ULONG iv_len, CK_ULONG fixed_bits, const CK_BYTE *source) {
    for (CK_ULONG i = 0; i < iv_len; i++) {
        const CK_ULONG start = i * 8;
        if (start + 8 <= fixed_bits)
            continue;
        const CK_BYTE mask = start >= fixed_bits ? 0xff : CK_BYTE(0xff >> (fixed_bits - start));
        iv[i] = CK_BYTE((iv[i] & ~mask) | (source[i] & mask));
    }
}

// Makes the message's operation: GCM from the message's IV, associated data and tag length, a
// signature from the message's mechanism.
CK_RV make_message_operation(const PendingMessage &call, crypto::Operation **operation) {
    OwnMessage *message = call.message;
    const Method method = method_of(message->kind);
    if (call.gcm == nullptr)
        return crypto::make_operation(&call.mechanism, method, message->key, operation);
    CK_GCM_MESSAGE_PARAMS *gcm = call.gcm;
    if (call.random_iv) {
        CK_BYTE drawn[GCM_MAX_IV];
        // The consumer's errors on the thread's queue stay; libcrypto's own go.
        crypto::ErrorMark mark;
        if (crypto::lib->RAND_bytes_ex(crypto::context, drawn, gcm->ulIvLen, 0) != 1)
            return CKR_FUNCTION_FAILED;
        set_free_bits(gcm->pIv, gcm->ulIvLen, gcm->ulIvFixedBits, drawn);
    }
    CK_GCM_PARAMS params = {gcm->pIv,
                            gcm->ulIvLen,
                            gcm->ulIvLen * 8,
                            const_cast<CK_BYTE *>(call.associated_data),
                            call.associated_data_len,
                            gcm->ulTagBits};
    CK_MECHANISM mechanism = {CKM_AES_GCM, &params, sizeof params};
    return crypto::make_operation(&mechanism, method, message->key, operation);
}

// Feeds a GCM decryption bytes it keeps until its final.
CK_RV keep(crypto::Operation *work, const CK_BYTE *in, CK_ULONG in_len) {
    CK_BYTE none = 0;
    CK_ULONG none_len = 0;
    return work->update(in, in_len, &none, &none_len);
}

// The end of a GCM message: encryption writes the tag into the parameter, decryption checks it and
// writes the plaintext it kept.
CK_RV cipher_end(const PendingMessage &call, crypto::Operation *work) {
    CK_GCM_MESSAGE_PARAMS *gcm = call.gcm;
    CK_ULONG tag_len = gcm->ulTagBits / 8;
    if (call.message->kind == CKF_MESSAGE_ENCRYPT)
        return work->final(gcm->pTag, &tag_len);
    CK_RV rv = keep(work, gcm->pTag, tag_len);
    return rv == CKR_OK ? work->final(call.out, call.out_len) : rv;
}

// The call's step on the message's operation; *ended when the message is over.
CK_RV run_step(const PendingMessage &call, crypto::Operation *work, bool *ended) {
    const CK_FLAGS kind = call.message->kind;
    const bool last = call.step == Step::whole || call.last;
    *ended = last;
    CK_RV rv = CKR_OK;
    switch (kind) {
    case CKF_MESSAGE_ENCRYPT:
        rv = work->update(call.in, call.in_len, call.out, call.out_len);
        return rv == CKR_OK && last ? cipher_end(call, work) : rv;
    case CKF_MESSAGE_DECRYPT:
        rv = keep(work, call.in, call.in_len);
        if (rv == CKR_OK && !last)
            *call.out_len = 0;
        return rv == CKR_OK && last ? cipher_end(call, work) : rv;
    case CKF_MESSAGE_SIGN:
        if (call.step == Step::whole)
            return work->once(call.in, call.in_len, call.out, call.out_len);
        if (last) {
            // The length first, so that a length query or too small a buffer feeds nothing.
            const CK_ULONG given = *call.out_len;
            rv = work->final(nullptr, call.out_len);
            if (rv != CKR_OK)
                return rv;
            if (call.out == nullptr || given < *call.out_len) {
                *ended = false;
                return call.out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
            }
            *call.out_len = given;
        }
        rv = work->update(call.in, call.in_len, nullptr, nullptr);
        return rv == CKR_OK && last ? work->final(call.out, call.out_len) : rv;
    default:
        if (call.step == Step::whole)
            return work->verify_once(call.in, call.in_len, call.out, call.signature_len);
        rv = work->update(call.in, call.in_len, nullptr, nullptr);
        return rv == CKR_OK && last ? work->verify_final(call.out, call.signature_len) : rv;
    }
}

// The answer of a call whose session went while its work ran.
CK_RV session_gone(CK_RV lookup, CK_SLOT_ID slot) REQUIRES(module_mutex) {
    if (lookup == CKR_CRYPTOKI_NOT_INITIALIZED || lookup == CKR_DEVICE_REMOVED)
        return lookup;
    const Token *token = token_record(slot);
    return token != nullptr && !token->present ? CKR_DEVICE_REMOVED : CKR_SESSION_CLOSED;
}

// The cryptographic work of a message call, on the thread that made it, after the lock was let go.
CK_RV run_message() {
    PendingMessage call = pending_message;
    pending_message = PendingMessage{};
    OwnMessage *message = call.message;
    crypto::Operation *work = nullptr;
    CK_RV rv = CKR_OK;
    if (call.step == Step::next) {
        work = message->current;
        rv = work != nullptr ? CKR_OK : CKR_GENERAL_ERROR;
    } else {
        rv = make_message_operation(call, &work);
    }
    bool ended = true;
    if (rv == CKR_OK && call.step != Step::begin)
        rv = run_step(call, work, &ended);
    if (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL)
        ended = true;
    return enter_unnumbered([&]() REQUIRES(module_mutex) {
        message->busy = false;
        Session *sess = nullptr;
        CK_RV lookup = lookup_session(call.session, &sess);
        const bool own = lookup == CKR_OK && sess->own_message == message;
        if (lookup != CKR_OK)
            rv = session_gone(lookup, message->slot);
        if (call.step == Step::begin) {
            // The message begins only on the operation that is still the session's.
            if (rv == CKR_OK && own) {
                message->current = work;
                message->received = 0;
                message->in_message = true;
                work = nullptr;
            }
            delete work;
        } else if (call.step == Step::next) {
            if (own && ended) {
                message->current = nullptr;
                message->in_message = false;
                delete work;
            } else if (own && rv == CKR_OK) {
                message->received += call.in_len;
            }
        } else {
            delete work;
        }
        own_message_release(message);
        return rv;
    });
}

CK_RV leave(const PendingMessage &call) REQUIRES(module_mutex) {
    call.message->references.fetch_add(1, std::memory_order_relaxed);
    call.message->busy = true;
    pending_message = call;
    pending_work = run_message;
    return WORK_NEEDED;
}

// Checks a GCM message's parameter and, for a counter IV, writes the IV's free bits.
CK_RV check_gcm(OwnMessage *message, CK_VOID_PTR parameter, CK_ULONG parameter_len, bool *random_iv)
    REQUIRES(module_mutex) {
    if (parameter == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (parameter_len != sizeof(CK_GCM_MESSAGE_PARAMS))
        return CKR_MECHANISM_PARAM_INVALID;
    auto *gcm = static_cast<CK_GCM_MESSAGE_PARAMS *>(parameter);
    if (gcm->pIv == nullptr || gcm->ulIvLen == 0 || gcm->ulIvLen > GCM_MAX_IV || gcm->pTag == nullptr ||
        !tag_bits_valid(gcm->ulTagBits) || gcm->ulIvFixedBits > gcm->ulIvLen * 8)
        return CKR_MECHANISM_PARAM_INVALID;
    *random_iv = false;
    switch (gcm->ivGenerator) {
    case CKG_NO_GENERATE:
        return CKR_OK;
    case CKG_GENERATE:
    case CKG_GENERATE_RANDOM:
        // Decryption takes the IV that encryption generated.
        if (message->kind != CKF_MESSAGE_ENCRYPT || gcm->ulIvFixedBits == gcm->ulIvLen * 8)
            return CKR_MECHANISM_PARAM_INVALID;
        *random_iv = true;
        return CKR_OK;
    case CKG_GENERATE_COUNTER: {
        const CK_ULONG free_bits = gcm->ulIvLen * 8 - gcm->ulIvFixedBits;
        if (message->kind != CKF_MESSAGE_ENCRYPT || free_bits == 0)
            return CKR_MECHANISM_PARAM_INVALID;
        // A counter that has run through its free bits would repeat an IV.
        if (free_bits < 64 && message->counted >= (uint64_t(1) << free_bits))
            return CKR_MECHANISM_PARAM_INVALID;
        CK_BYTE source[GCM_MAX_IV] = {};
        const uint64_t value = message->counter;
        for (CK_ULONG i = 0; i < 8 && i < gcm->ulIvLen; i++)
            source[gcm->ulIvLen - 1 - i] = CK_BYTE(value >> (8 * i));
        set_free_bits(gcm->pIv, gcm->ulIvLen, gcm->ulIvFixedBits, source);
        message->counter++;
        message->counted++;
        return CKR_OK;
    }
    default:
        return CKR_MECHANISM_PARAM_INVALID;
    }
}

// The length a GCM call writes: encryption gives as many bytes as it is given; decryption holds its
// plaintext back until the last part has checked the tag.
CK_ULONG cipher_output(const OwnMessage *message, bool last, CK_ULONG in_len) REQUIRES_SHARED(module_mutex) {
    if (message->kind == CKF_MESSAGE_ENCRYPT)
        return in_len;
    return last ? message->received + in_len : 0;
}

// The output-buffer rule under the lock: CKR_OK with out null answers the length (done) and too
// small a buffer CKR_BUFFER_TOO_SMALL, leaving the message as it was.
CK_RV output_room(CK_BYTE *out, CK_ULONG_PTR out_len, CK_ULONG need, bool *done) {
    const CK_ULONG given = *out_len;
    *out_len = need;
    *done = out == nullptr || given < need;
    return out != nullptr && given < need ? CKR_BUFFER_TOO_SMALL : CKR_OK;
}

} // namespace

CK_RV own_message_init(Session *sess, CK_FLAGS kind, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    if (sess->message_kind != 0)
        return CKR_OPERATION_ACTIVE;
    const bool cipher = kind == CKF_MESSAGE_ENCRYPT || kind == CKF_MESSAGE_DECRYPT;
    // AES-GCM is the one cipher with a message form; every signature mechanism has one.
    if (cipher && mechanism->mechanism != CKM_AES_GCM)
        return CKR_MECHANISM_INVALID;
    if (mechanism->pParameter == nullptr && mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    crypto::Key *made = nullptr;
    bool asks_login = false;
    CK_RV rv = own_operation_key(sess, method_of(kind), mechanism->mechanism, key, &made, &asks_login);
    if (rv != CKR_OK)
        return rv;
    // The key must suit the mechanism: a probe operation says so. GCM's is made with a placeholder IV;
    // a signature's parameter may come with each message instead of here.
    crypto::Operation *probe = nullptr;
    if (cipher) {
        CK_BYTE iv[12] = {};
        CK_GCM_PARAMS params = {iv, sizeof iv, sizeof iv * 8, nullptr, 0, 128};
        CK_MECHANISM gcm = {CKM_AES_GCM, &params, sizeof params};
        rv = crypto::make_operation(&gcm, method_of(kind), made, &probe);
    } else {
        rv = crypto::make_operation(mechanism, method_of(kind), made, &probe);
        if (rv == CKR_MECHANISM_PARAM_INVALID)
            rv = CKR_OK;
    }
    delete probe;
    auto *message = static_cast<OwnMessage *>(malloc(sizeof(OwnMessage)));
    CK_BYTE *parameter = nullptr;
    if (rv == CKR_OK && !cipher && mechanism->ulParameterLen != 0) {
        parameter = static_cast<CK_BYTE *>(malloc(mechanism->ulParameterLen));
        if (parameter != nullptr)
            memcpy(parameter, mechanism->pParameter, mechanism->ulParameterLen);
        else
            rv = CKR_HOST_MEMORY;
    }
    if (rv == CKR_OK && message == nullptr)
        rv = CKR_HOST_MEMORY;
    if (rv != CKR_OK) {
        free(message);
        free(parameter);
        crypto::key_unref(made);
        return rv;
    }
    uint64_t start = 0;
    if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start)
        start = 0;
    new (message) OwnMessage{{1},
                             made,
                             mechanism->mechanism,
                             kind,
                             sess->info.slotID,
                             parameter,
                             parameter != nullptr ? mechanism->ulParameterLen : 0,
                             nullptr,
                             0,
                             0,
                             false,
                             false,
                             asks_login,
                             start,
                             0};
    sess->own_message = message;
    // A key that must be authenticated for each use waits for the context-specific login once the
    // operation has begun; the login serves all its messages.
    if (asks_login)
        sess->want_context_login = true;
    sess->message_kind = kind;
    return CKR_OK;
}

CK_RV own_cipher_message(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                         const CK_BYTE *associated_data, CK_ULONG associated_data_len, const CK_BYTE *in,
                         CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (message->in_message)
        return CKR_OPERATION_ACTIVE;
    if (out_len == nullptr || (in == nullptr && in_len != 0) ||
        (associated_data == nullptr && associated_data_len != 0))
        return CKR_ARGUMENTS_BAD;
    bool done = false;
    rv = output_room(out, out_len, in_len, &done);
    if (done)
        return rv;
    bool random_iv = false;
    rv = check_gcm(message, parameter, parameter_len, &random_iv);
    if (rv != CKR_OK)
        return rv;
    return leave({Step::whole,
                  sess->handle,
                  message,
                  {},
                  static_cast<CK_GCM_MESSAGE_PARAMS *>(parameter),
                  random_iv,
                  associated_data,
                  associated_data_len,
                  in,
                  in_len,
                  out,
                  out_len,
                  0,
                  true});
}

CK_RV own_cipher_message_begin(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                               const CK_BYTE *associated_data, CK_ULONG associated_data_len) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (message->in_message)
        return CKR_OPERATION_ACTIVE;
    if (associated_data == nullptr && associated_data_len != 0)
        return CKR_ARGUMENTS_BAD;
    bool random_iv = false;
    rv = check_gcm(message, parameter, parameter_len, &random_iv);
    if (rv != CKR_OK)
        return rv;
    message->tag_bits = static_cast<CK_GCM_MESSAGE_PARAMS *>(parameter)->ulTagBits;
    return leave({Step::begin,
                  sess->handle,
                  message,
                  {},
                  static_cast<CK_GCM_MESSAGE_PARAMS *>(parameter),
                  random_iv,
                  associated_data,
                  associated_data_len,
                  nullptr,
                  0,
                  nullptr,
                  nullptr,
                  0,
                  false});
}

CK_RV own_cipher_message_next(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                              const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len,
                              CK_FLAGS flags) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (!message->in_message)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (out_len == nullptr || (in == nullptr && in_len != 0) || (flags & ~CKF_END_OF_MESSAGE) != 0)
        return CKR_ARGUMENTS_BAD;
    const bool last = (flags & CKF_END_OF_MESSAGE) != 0;
    bool done = false;
    rv = output_room(out, out_len, cipher_output(message, last, in_len), &done);
    if (done)
        return rv;
    // The last part reads or writes the tag through the parameter.
    auto *gcm = static_cast<CK_GCM_MESSAGE_PARAMS *>(parameter);
    if (last) {
        if (parameter == nullptr)
            return CKR_ARGUMENTS_BAD;
        if (parameter_len != sizeof(CK_GCM_MESSAGE_PARAMS) || gcm->pTag == nullptr ||
            gcm->ulTagBits != message->tag_bits)
            return CKR_MECHANISM_PARAM_INVALID;
    }
    return leave(
        {Step::next, sess->handle, message, {}, gcm, false, nullptr, 0, in, in_len, out, out_len, 0, last});
}

namespace {

// A signature message's mechanism: its own parameter, else the Init's.
CK_MECHANISM signature_mechanism(const OwnMessage *message, CK_VOID_PTR parameter, CK_ULONG parameter_len) {
    if (parameter != nullptr && parameter_len != 0)
        return {message->mechanism, parameter, parameter_len};
    return {message->mechanism, message->parameter, message->parameter_len};
}

} // namespace

CK_RV own_signature_message(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter, CK_ULONG parameter_len,
                            const CK_BYTE *data, CK_ULONG data_len, CK_BYTE *signature,
                            CK_ULONG_PTR signature_out_len, CK_ULONG signature_len) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (message->in_message)
        return CKR_OPERATION_ACTIVE;
    const bool sign = kind == CKF_MESSAGE_SIGN;
    if ((data == nullptr && data_len != 0) || (sign ? signature_out_len == nullptr : signature == nullptr) ||
        (parameter == nullptr && parameter_len != 0))
        return CKR_ARGUMENTS_BAD;
    return leave({Step::whole, sess->handle, message, signature_mechanism(message, parameter, parameter_len),
                  nullptr, false, nullptr, 0, data, data_len, signature, signature_out_len, signature_len,
                  true});
}

CK_RV own_signature_message_begin(Session *sess, CK_FLAGS kind, CK_VOID_PTR parameter,
                                  CK_ULONG parameter_len) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (message->in_message)
        return CKR_OPERATION_ACTIVE;
    if (parameter == nullptr && parameter_len != 0)
        return CKR_ARGUMENTS_BAD;
    return leave({Step::begin, sess->handle, message, signature_mechanism(message, parameter, parameter_len),
                  nullptr, false, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, false});
}

CK_RV own_signature_message_next(Session *sess, CK_FLAGS kind, CK_VOID_PTR, CK_ULONG, const CK_BYTE *data,
                                 CK_ULONG data_len, CK_BYTE *signature, CK_ULONG_PTR signature_out_len,
                                 CK_ULONG signature_len) {
    OwnMessage *message = nullptr;
    CK_RV rv = running(sess, kind, &message);
    if (rv != CKR_OK)
        return rv;
    if (!message->in_message)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (data == nullptr && data_len != 0)
        return CKR_ARGUMENTS_BAD;
    const bool last = kind == CKF_MESSAGE_SIGN ? signature_out_len != nullptr : signature != nullptr;
    return leave({Step::next,
                  sess->handle,
                  message,
                  {},
                  nullptr,
                  false,
                  nullptr,
                  0,
                  data,
                  data_len,
                  signature,
                  signature_out_len,
                  signature_len,
                  last});
}

} // namespace vantor_mock

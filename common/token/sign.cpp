// SPDX-License-Identifier: MIT
// Signatures with the prefix mechanism: a signature is a prefix, the key's value and the decimal count
// of the signed bytes (or the data itself with recovery). Defines the Sign and Verify families.
#include "internal.h"
#include "own-operations.h"
#include "tokens.h"

#include <stdio.h>
#include <string.h>

namespace vantor_mock {

namespace {

// The prefix used when the mechanism has no parameter; its trailing zero byte belongs to it (15 bytes).
constexpr CK_BYTE DEFAULT_PREFIX[] = "inrwia-tbswxq:";
static_assert(sizeof DEFAULT_PREFIX == 15);

// Count text as the signatures carry it: unsigned decimal, no terminating zero in the result.
struct CountText {
    char text[32];
    CK_ULONG len;
};

CountText count_text(CK_ULONG count) {
    CountText out;
    out.len = static_cast<CK_ULONG>(snprintf(out.text, sizeof out.text, "%lu", count));
    return out;
}

bool signing_method(CK_ATTRIBUTE_TYPE method) {
    return method == CKA_SIGN || method == CKA_SIGN_RECOVER;
}

CK_RV prefix_mechanism_init(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, CK_MECHANISM_PTR mechanism,
                            CK_OBJECT_HANDLE key) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    // The standard keeps a running operation.
    if (conformant() && sess->hash_mechanism != 0)
        return CKR_OPERATION_ACTIVE;
    if (mechanism->mechanism != CKM_MOCK_PREFIX || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (key != (signing_method(method) ? MOCK_PRIVATE_KEY_PREFIX : MOCK_PUBLIC_KEY_PREFIX))
        return CKR_KEY_HANDLE_INVALID;

    FOUND_OR_RETURN(attrs, find_object(sess, key));
    const CK_ATTRIBUTE *value = vantor_attrs_find_valid(attrs, CKA_VALUE);
    if (value == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;

    const CK_BYTE *prefix = DEFAULT_PREFIX;
    CK_ULONG prefix_len = sizeof DEFAULT_PREFIX;
    if (mechanism->pParameter != nullptr) {
        prefix = static_cast<const CK_BYTE *>(mechanism->pParameter);
        prefix_len = mechanism->ulParameterLen;
    }
    // Written so that no sum can wrap around.
    if (prefix_len > sizeof sess->sign_prefix || value->ulValueLen > sizeof sess->sign_prefix - prefix_len)
        return CKR_KEY_SIZE_RANGE;

    // Conformance mode lets a search run beside the operation.
    if (!conformant())
        sess->finding = false;
    sess->hash_mechanism = CKM_MOCK_PREFIX;
    sess->hash_method = method;
    sess->hash_key = key;
    sess->hash_count = 0;
    if (prefix_len > 0)
        memcpy(sess->sign_prefix, prefix, prefix_len);
    memcpy(sess->sign_prefix + prefix_len, value->pValue, value->ulValueLen);
    sess->n_sign_prefix = prefix_len + value->ulValueLen;
    // Signing always asks for a context-specific login, even when the user is logged in.
    if (signing_method(method))
        sess->want_context_login = true;
    return CKR_OK;
}

// The session whose prefix operation of this method may go on: no session, not active, or a
// context-specific login still pending refuse it, in that order.
Found<Session> continue_prefix(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (sess->hash_mechanism != CKM_MOCK_PREFIX || sess->hash_method != method)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (sess->want_context_login)
        return CKR_USER_NOT_LOGGED_IN;
    return sess;
}

CK_RV prefix_update(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, CK_ULONG part_len)
    REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, continue_prefix(session, method));
    sess->hash_count += part_len;
    return CKR_OK;
}

} // namespace

CK_RV locked_mock_C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::sign, mechanism, key);
    return prefix_mechanism_init(session, CKA_SIGN, mechanism, key);
}

CK_RV locked_mock_C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                         CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(signature_len != NULL, CKR_ARGUMENTS_BAD);
        return own_once(own, crypto::Method::sign, data, data_len, signature, signature_len);
    }
    FOUND_OR_RETURN(sess, continue_prefix(session, CKA_SIGN));
    // A length query or a buffer too small answers for the data without counting it, so the
    // retry with room counts it once. A null length pointer is left to the final to report.
    if (signature_len != nullptr) {
        const CK_ULONG len = sess->n_sign_prefix + count_text(sess->hash_count + data_len).len;
        if (signature == nullptr || *signature_len < len) {
            *signature_len = len;
            return signature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        }
    }
    CK_RV rv = locked_mock_C_SignUpdate(session, data, data_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_SignFinal(session, signature, signature_len);
}

CK_RV locked_mock_C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_update(own, crypto::Method::sign, part, part_len, nullptr, nullptr);
    (void)part; // only the length counts
    return prefix_update(session, CKA_SIGN, part_len);
}

CK_RV locked_mock_C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    mock_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_final(own, crypto::Method::sign, signature, signature_len);
    FOUND_OR_RETURN(sess, continue_prefix(session, CKA_SIGN));

    const CountText count = count_text(sess->hash_count);
    const CK_ULONG len = sess->n_sign_prefix + count.len;
    CK_RV answer = CKR_OK;
    if (!output_fits(signature, signature_len, len, &answer))
        return answer;
    memcpy(signature, sess->sign_prefix, sess->n_sign_prefix);
    memcpy(signature + sess->n_sign_prefix, count.text, count.len);
    end_hash_operation(sess);
    return CKR_OK;
}

CK_RV locked_mock_C_SignRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                    CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::sign_recover, mechanism, key);
    return prefix_mechanism_init(session, CKA_SIGN_RECOVER, mechanism, key);
}

CK_RV locked_mock_C_SignRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    mock_precond_check(data, CKR_DATA_INVALID);
    mock_precond_check(signature_len, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_once(own, crypto::Method::sign_recover, data, data_len, signature, signature_len);
    FOUND_OR_RETURN(sess, continue_prefix(session, CKA_SIGN_RECOVER));

    const CK_ULONG len = sess->n_sign_prefix + data_len;
    CK_RV answer = CKR_OK;
    if (!output_fits(signature, signature_len, len, &answer))
        return answer;
    memcpy(signature, sess->sign_prefix, sess->n_sign_prefix);
    memcpy(signature + sess->n_sign_prefix, data, data_len);
    end_hash_operation(sess);
    return CKR_OK;
}

CK_RV locked_mock_C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::verify, mechanism, key);
    return prefix_mechanism_init(session, CKA_VERIFY, mechanism, key);
}

CK_RV locked_mock_C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                           CK_BYTE_PTR signature, CK_ULONG signature_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(signature != NULL, CKR_ARGUMENTS_BAD);
        return own_verify(own, data, data_len, signature, signature_len);
    }
    CK_RV rv = locked_mock_C_VerifyUpdate(session, data, data_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_VerifyFinal(session, signature, signature_len);
}

CK_RV locked_mock_C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_update(own, crypto::Method::verify, part, part_len, nullptr, nullptr);
    (void)part; // only the length counts
    return prefix_update(session, CKA_VERIFY, part_len);
}

CK_RV locked_mock_C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len) {
    mock_precond_check(signature, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_verify_final(own, signature, signature_len);
    FOUND_OR_RETURN(sess, continue_prefix(session, CKA_VERIFY));

    // A failed comparison keeps the operation, so the caller can try another signature.
    const CountText count = count_text(sess->hash_count);
    if (signature_len != sess->n_sign_prefix + count.len)
        return CKR_SIGNATURE_LEN_RANGE;
    if (memcmp(signature, sess->sign_prefix, sess->n_sign_prefix) != 0 ||
        memcmp(signature + sess->n_sign_prefix, count.text, count.len) != 0)
        return CKR_SIGNATURE_INVALID;
    end_hash_operation(sess);
    return CKR_OK;
}

CK_RV locked_mock_C_VerifyRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                      CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::verify_recover, mechanism, key);
    return prefix_mechanism_init(session, CKA_VERIFY_RECOVER, mechanism, key);
}

CK_RV locked_mock_C_VerifyRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_len,
                                  CK_BYTE_PTR data, CK_ULONG_PTR data_len) {
    mock_precond_check(signature, CKR_ARGUMENTS_BAD);
    mock_precond_check(data_len, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_once(own, crypto::Method::verify_recover, signature, signature_len, data, data_len);
    FOUND_OR_RETURN(sess, continue_prefix(session, CKA_VERIFY_RECOVER));

    if (signature_len < sess->n_sign_prefix)
        return CKR_SIGNATURE_LEN_RANGE;
    if (memcmp(signature, sess->sign_prefix, sess->n_sign_prefix) != 0)
        return CKR_SIGNATURE_INVALID;
    const CK_ULONG recovered = signature_len - sess->n_sign_prefix;
    CK_RV answer = CKR_OK;
    if (!output_fits(data, data_len, recovered, &answer))
        return answer;
    memcpy(data, signature + sess->n_sign_prefix, recovered);
    end_hash_operation(sess);
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "sign.gen.cpp"

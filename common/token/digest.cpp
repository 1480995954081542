// SPDX-License-Identifier: MIT
// Digesting with the count mechanism: the digest is the decimal count of the bytes (and key handle
// numbers) fed. Defines C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey and C_DigestFinal.
#include "internal.h"
#include "own-operations.h"
#include "tokens.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

namespace vantor_mock {

namespace {

// The session's digest, or CKR_SESSION_HANDLE_INVALID / CKR_OPERATION_NOT_INITIALIZED.
Found<Session> active_digest(CK_SESSION_HANDLE session) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (!hash_active(sess, DIGEST_METHOD))
        return CKR_OPERATION_NOT_INITIALIZED;
    assert(sess->hash_mechanism == CKM_MOCK_COUNT);
    return sess;
}

// The number of characters of the digest text of count, as "%lu" writes it.
CK_ULONG decimal_length(CK_ULONG count) {
    CK_ULONG n = 1;
    for (; count >= 10; count /= 10)
        n++;
    return n;
}

} // namespace

CK_RV locked_mock_C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::digest, mechanism, 0);
    FOUND_OR_RETURN(sess, find_session(session));

    if (conformant()) {
        // The standard keeps a running operation and lets a search run beside it.
        if (sess->hash_mechanism != 0)
            return CKR_OPERATION_ACTIVE;
    } else {
        // A failed init still ends the search, so clear it before the mechanism check.
        sess->finding = false;
    }
    if (mechanism->mechanism != CKM_MOCK_COUNT || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;

    sess->hash_mechanism = CKM_MOCK_COUNT;
    sess->hash_method = DIGEST_METHOD;
    sess->hash_key = 0;
    sess->hash_count = 0;
    return CKR_OK;
}

CK_RV locked_mock_C_Digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len, CK_BYTE_PTR digest,
                           CK_ULONG_PTR digest_len) {
    mock_precond_check(digest_len, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_once(own, crypto::Method::digest, data, data_len, digest, digest_len);
    FOUND_OR_RETURN(sess, active_digest(session));
    // A length query or a buffer too small answers for the data without counting it, so the
    // retry with room counts it once.
    const CK_ULONG n = decimal_length(sess->hash_count + data_len);
    if (digest == nullptr || *digest_len < n) {
        *digest_len = n;
        return digest == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    CK_RV rv = locked_mock_C_DigestUpdate(session, data, data_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_DigestFinal(session, digest, digest_len);
}

CK_RV locked_mock_C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_update(own, crypto::Method::digest, part, part_len, nullptr, nullptr);
    (void)part; // only the length counts
    FOUND_OR_RETURN(sess, active_digest(session));
    sess->hash_count += part_len;
    return CKR_OK;
}

CK_RV locked_mock_C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    if (Session *own = own_session(session)) [[unlikely]]
        return own_digest_key(own, key);
    FOUND_OR_RETURN(sess, active_digest(session));
    // The handle number itself is counted; no object need exist under it.
    sess->hash_count += key;
    return CKR_OK;
}

CK_RV locked_mock_C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len) {
    mock_precond_check(digest_len != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_final(own, crypto::Method::digest, digest, digest_len);
    FOUND_OR_RETURN(sess, active_digest(session));

    char text[32];
    const CK_ULONG n = static_cast<CK_ULONG>(snprintf(text, sizeof text, "%lu", sess->hash_count));
    CK_RV answer = CKR_OK;
    if (!output_fits(digest, digest_len, n, &answer))
        return answer;
    memcpy(digest, text, n);
    end_hash_operation(sess);
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "digest.gen.cpp"

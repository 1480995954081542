// Digesting with the count mechanism: the digest is the decimal count of the bytes (and key handle
// numbers) fed. Defines C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey and C_DigestFinal.
#include "internal.h"
#include "tokens.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

namespace vantor_mock {

namespace {

// The session's digest, or CKR_SESSION_HANDLE_INVALID / CKR_OPERATION_NOT_INITIALIZED.
CK_RV active_digest(CK_SESSION_HANDLE session, Session **sess) REQUIRES(module_mutex) {
    CK_RV rv = lookup_session(session, sess);
    if (rv != CKR_OK)
        return rv;
    if (!hash_active(*sess, DIGEST_METHOD))
        return CKR_OPERATION_NOT_INITIALIZED;
    assert((*sess)->hash_mechanism == CKM_MOCK_COUNT);
    return CKR_OK;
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
    Session *sess = nullptr;
    CK_RV rv = lookup_session(session, &sess);
    if (rv != CKR_OK)
        return rv;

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
    Session *sess = nullptr;
    CK_RV rv = active_digest(session, &sess);
    if (rv != CKR_OK)
        return rv;
    // A length query or a buffer too small answers for the data without counting it, so the
    // retry with room counts it once.
    const CK_ULONG n = decimal_length(sess->hash_count + data_len);
    if (digest == nullptr || *digest_len < n) {
        *digest_len = n;
        return digest == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    rv = locked_mock_C_DigestUpdate(session, data, data_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_DigestFinal(session, digest, digest_len);
}

CK_RV locked_mock_C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len) {
    (void)part; // only the length counts
    Session *sess = nullptr;
    CK_RV rv = active_digest(session, &sess);
    if (rv != CKR_OK)
        return rv;
    sess->hash_count += part_len;
    return CKR_OK;
}

CK_RV locked_mock_C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    Session *sess = nullptr;
    CK_RV rv = active_digest(session, &sess);
    if (rv != CKR_OK)
        return rv;
    // The handle number itself is counted; no object need exist under it.
    sess->hash_count += key;
    return CKR_OK;
}

CK_RV locked_mock_C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digest_len) {
    mock_precond_check(digest_len != NULL, CKR_ARGUMENTS_BAD);
    Session *sess = nullptr;
    CK_RV rv = active_digest(session, &sess);
    if (rv != CKR_OK)
        return rv;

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

// The public functions, each passing the boundary once: written by scripts/shells.py, do not edit.
VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestInit(session, mechanism);
        },
        session, mechanism);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                        CK_BYTE_PTR digest, CK_ULONG_PTR digest_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::Digest, session, vantor_mock::DIGEST_METHOD,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Digest(session, data, data_len, digest, digest_len);
        },
        session, data, data_len, digest, digest_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                              CK_ULONG part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::DigestUpdate, session, vantor_mock::DIGEST_METHOD,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestUpdate(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::DigestKey, session, vantor_mock::DIGEST_METHOD,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestKey(session, key);
        },
        session, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                             CK_ULONG_PTR digest_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::DigestFinal, session, vantor_mock::DIGEST_METHOD,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestFinal(session, digest, digest_len);
        },
        session, digest, digest_len);
}
// End of the public functions written by scripts/shells.py.

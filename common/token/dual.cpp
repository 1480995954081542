// SPDX-License-Identifier: MIT
// Dual-function updates: one encrypt or decrypt update followed by a digest, sign or verify update
// over the same bytes. Defines C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate
// and C_DecryptVerifyUpdate.
#include "internal.h"
#include "own-operations.h"

namespace vantor_mock {

// Runs two operations of one session over the same plaintext: the cipher update goes first, and
// its success lets the digest, sign or verify update follow. When encrypting, the second step
// takes the caller's input; when decrypting, it takes the output just produced. Both operations
// must have been started beforehand, since neither is started here. Sessions that own_session
// recognises leave this path early and hand both methods to own_dual_update in a single call.
CK_RV locked_mock_C_DigestEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                        CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        // Checked here because this branch never reaches locked_mock_C_EncryptUpdate, which makes
        // the same check for the other sessions.
        mock_precond_check(encrypted_part_len != NULL, CKR_ARGUMENTS_BAD);
        return own_dual_update(own, crypto::Method::encrypt, crypto::Method::digest, part, part_len,
                               encrypted_part, encrypted_part_len);
    }
    CK_RV rv = locked_mock_C_EncryptUpdate(session, part, part_len, encrypted_part, encrypted_part_len);
    // Stopping here keeps a refused part out of the digest, so repeating the call does not count
    // its bytes twice.
    if (rv != CKR_OK)
        return rv;
    // Only the length matters to this digest: a count of 10 and a part of 5 bytes give 15.
    return locked_mock_C_DigestUpdate(session, part, part_len);
}

CK_RV locked_mock_C_DecryptDigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                        CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                        CK_ULONG_PTR part_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(part_len != NULL, CKR_ARGUMENTS_BAD);
        return own_dual_update(own, crypto::Method::decrypt, crypto::Method::digest, encrypted_part,
                               encrypted_part_len, part, part_len);
    }
    CK_RV rv = locked_mock_C_DecryptUpdate(session, encrypted_part, encrypted_part_len, part, part_len);
    // After a failure *part_len need not describe any plaintext, so it must not reach the digest.
    if (rv != CKR_OK)
        return rv;
    // The decrypt update has just stored the plaintext length, also for a length query.
    return locked_mock_C_DigestUpdate(session, part, *part_len);
}

// The signature covers the plaintext, so the sign update gets part and not encrypted_part.
CK_RV locked_mock_C_SignEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                      CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(encrypted_part_len != NULL, CKR_ARGUMENTS_BAD);
        return own_dual_update(own, crypto::Method::encrypt, crypto::Method::sign, part, part_len,
                               encrypted_part, encrypted_part_len);
    }
    CK_RV rv = locked_mock_C_EncryptUpdate(session, part, part_len, encrypted_part, encrypted_part_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_SignUpdate(session, part, part_len);
}

CK_RV locked_mock_C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                        CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                        CK_ULONG_PTR part_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(part_len != NULL, CKR_ARGUMENTS_BAD);
        return own_dual_update(own, crypto::Method::decrypt, crypto::Method::verify, encrypted_part,
                               encrypted_part_len, part, part_len);
    }
    CK_RV rv = locked_mock_C_DecryptUpdate(session, encrypted_part, encrypted_part_len, part, part_len);
    if (rv != CKR_OK)
        return rv;
    // Decryption has to come first, because it fills the bytes verified here. It also replaces the
    // capacity in *part_len with the plaintext length: with room for 64 bytes and 5 decrypted, 5
    // are verified.
    return locked_mock_C_VerifyUpdate(session, part, *part_len);
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "dual.gen.cpp"

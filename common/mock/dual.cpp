// Dual-function updates: one encrypt or decrypt update followed by a digest, sign or verify update
// over the same bytes. Defines C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate
// and C_DecryptVerifyUpdate.
#include "internal.h"

namespace vantor_mock {

CK_RV locked_mock_C_DigestEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                        CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    CK_RV rv = locked_mock_C_EncryptUpdate(session, part, part_len, encrypted_part, encrypted_part_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_DigestUpdate(session, part, part_len);
}

CK_RV locked_mock_C_DecryptDigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                        CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                        CK_ULONG_PTR part_len) {
    CK_RV rv = locked_mock_C_DecryptUpdate(session, encrypted_part, encrypted_part_len, part, part_len);
    if (rv != CKR_OK)
        return rv;
    // The decrypt update has just stored the plaintext length, also for a length query.
    return locked_mock_C_DigestUpdate(session, part, *part_len);
}

CK_RV locked_mock_C_SignEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                      CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    CK_RV rv = locked_mock_C_EncryptUpdate(session, part, part_len, encrypted_part, encrypted_part_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_SignUpdate(session, part, part_len);
}

CK_RV locked_mock_C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                        CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                        CK_ULONG_PTR part_len) {
    CK_RV rv = locked_mock_C_DecryptUpdate(session, encrypted_part, encrypted_part_len, part, part_len);
    if (rv != CKR_OK)
        return rv;
    return locked_mock_C_VerifyUpdate(session, part, *part_len);
}

} // namespace vantor_mock

// The public functions, each passing the boundary once: written by scripts/shells.py, do not edit.
VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                     CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                                     CK_ULONG_PTR enc_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestEncryptUpdate(session, part, part_len, encrypted_part,
                                                                  enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptDigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                                     CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                     CK_ULONG_PTR part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptDigestUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptDigestUpdate(session, encrypted_part, encrypted_part_len,
                                                                  part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignEncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                   CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                                   CK_ULONG_PTR enc_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignEncryptUpdate(session, part, part_len, encrypted_part,
                                                                enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                                     CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                     CK_ULONG_PTR part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptVerifyUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptVerifyUpdate(session, encrypted_part, encrypted_part_len,
                                                                  part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}
// End of the public functions written by scripts/shells.py.

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/dual.cpp, which includes this file at its end.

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

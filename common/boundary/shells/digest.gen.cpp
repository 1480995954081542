// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/digest.cpp, which includes this file at its end.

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

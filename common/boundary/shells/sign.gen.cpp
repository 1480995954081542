// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/sign.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                          CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                      CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::Sign, session, CKA_SIGN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Sign(session, data, data_len, signature, signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::SignUpdate, session, CKA_SIGN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignUpdate(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                           CK_ULONG_PTR signature_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::SignFinal, session, CKA_SIGN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignFinal(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                 CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignRecoverInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                             CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::SignRecover, session, CKA_SIGN_RECOVER,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignRecover(session, data, data_len, signature, signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                            CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                        CK_BYTE_PTR signature, CK_ULONG signature_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::Verify, session, CKA_VERIFY,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Verify(session, data, data_len, signature, signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                              CK_ULONG part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::VerifyUpdate, session, CKA_VERIFY,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyUpdate(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                             CK_ULONG signature_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::VerifyFinal, session, CKA_VERIFY,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyFinal(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                   CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyRecoverInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyRecover(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                               CK_ULONG signature_len, CK_BYTE_PTR data,
                                               CK_ULONG_PTR data_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::VerifyRecover, session, CKA_VERIFY_RECOVER,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyRecover(session, signature, signature_len, data,
                                                            data_len);
        },
        session, signature, signature_len, data, data_len);
}

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/encrypt.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                             CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                                         CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::Encrypt, session, CKA_ENCRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Encrypt(session, data, data_len, encrypted_data,
                                                      encrypted_data_len);
        },
        session, data, data_len, encrypted_data, encrypted_data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                               CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::EncryptUpdate, session, CKA_ENCRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptUpdate(session, part, part_len, encrypted_part,
                                                            encrypted_part_len);
        },
        session, part, part_len, encrypted_part, encrypted_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part,
                                              CK_ULONG_PTR last_part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::EncryptFinal, session, CKA_ENCRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptFinal(session, last_encrypted_part, last_part_len);
        },
        session, last_encrypted_part, last_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                             CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data,
                                         CK_ULONG encrypted_data_len, CK_BYTE_PTR data,
                                         CK_ULONG_PTR data_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::Decrypt, session, CKA_DECRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Decrypt(session, encrypted_data, encrypted_data_len, data,
                                                      data_len);
        },
        session, encrypted_data, encrypted_data_len, data, data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                               CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                               CK_ULONG_PTR part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::DecryptUpdate, session, CKA_DECRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptUpdate(session, encrypted_part, encrypted_part_len, part,
                                                            part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_part,
                                              CK_ULONG_PTR last_part_len) {
    return vantor_mock::enter_operation(
        vantor_mock::Entry::DecryptFinal, session, CKA_DECRYPT,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptFinal(session, last_part, last_part_len);
        },
        session, last_part, last_part_len);
}

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/messages.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_SessionCancel(CK_SESSION_HANDLE session, CK_FLAGS flags) {
    return vantor_mock::enter(
        vantor_mock::Entry::SessionCancel,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SessionCancel(session, flags);
        },
        session, flags);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageEncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                    CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageEncryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageEncryptInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                                CK_ULONG associated_data_len, CK_BYTE_PTR plaintext,
                                                CK_ULONG plaintext_len, CK_BYTE_PTR ciphertext,
                                                CK_ULONG_PTR ciphertext_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptMessage,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptMessage(session, parameter, parameter_len,
                                                             associated_data, associated_data_len, plaintext,
                                                             plaintext_len, ciphertext, ciphertext_len);
        },
        session, parameter, parameter_len, associated_data, associated_data_len, plaintext, plaintext_len,
        ciphertext, ciphertext_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                     CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                                     CK_ULONG associated_data_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptMessageBegin,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptMessageBegin(session, parameter, parameter_len,
                                                                  associated_data, associated_data_len);
        },
        session, parameter, parameter_len, associated_data, associated_data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                    CK_ULONG parameter_len, CK_BYTE_PTR plaintext_part,
                                                    CK_ULONG plaintext_part_len, CK_BYTE_PTR ciphertext_part,
                                                    CK_ULONG_PTR ciphertext_part_len, CK_FLAGS flags) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptMessageNext,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptMessageNext(session, parameter, parameter_len,
                                                                 plaintext_part, plaintext_part_len,
                                                                 ciphertext_part, ciphertext_part_len, flags);
        },
        session, parameter, parameter_len, plaintext_part, plaintext_part_len, ciphertext_part,
        ciphertext_part_len, flags);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageEncryptFinal(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageEncryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageEncryptFinal(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageDecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                    CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageDecryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageDecryptInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                                CK_ULONG associated_data_len, CK_BYTE_PTR ciphertext,
                                                CK_ULONG ciphertext_len, CK_BYTE_PTR plaintext,
                                                CK_ULONG_PTR plaintext_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptMessage,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptMessage(session, parameter, parameter_len,
                                                             associated_data, associated_data_len, ciphertext,
                                                             ciphertext_len, plaintext, plaintext_len);
        },
        session, parameter, parameter_len, associated_data, associated_data_len, ciphertext, ciphertext_len,
        plaintext, plaintext_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                     CK_ULONG parameter_len, CK_BYTE_PTR associated_data,
                                                     CK_ULONG associated_data_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptMessageBegin,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptMessageBegin(session, parameter, parameter_len,
                                                                  associated_data, associated_data_len);
        },
        session, parameter, parameter_len, associated_data, associated_data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                    CK_ULONG parameter_len, CK_BYTE_PTR ciphertext_part,
                                                    CK_ULONG ciphertext_part_len, CK_BYTE_PTR plaintext_part,
                                                    CK_ULONG_PTR plaintext_part_len, CK_FLAGS flags) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptMessageNext,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptMessageNext(session, parameter, parameter_len,
                                                                 ciphertext_part, ciphertext_part_len,
                                                                 plaintext_part, plaintext_part_len, flags);
        },
        session, parameter, parameter_len, ciphertext_part, ciphertext_part_len, plaintext_part,
        plaintext_part_len, flags);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageDecryptFinal(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageDecryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageDecryptFinal(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageSignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                 CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageSignInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageSignInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                             CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len,
                                             CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignMessage,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignMessage(session, parameter, parameter_len, data, data_len,
                                                          signature, signature_len);
        },
        session, parameter, parameter_len, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                  CK_ULONG parameter_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignMessageBegin,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignMessageBegin(session, parameter, parameter_len);
        },
        session, parameter, parameter_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                 CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len,
                                                 CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignMessageNext,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignMessageNext(session, parameter, parameter_len, data,
                                                              data_len, signature, signature_len);
        },
        session, parameter, parameter_len, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageSignFinal(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageSignFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageSignFinal(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageVerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                   CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageVerifyInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageVerifyInit(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyMessage(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                               CK_ULONG parameter_len, CK_BYTE_PTR data, CK_ULONG data_len,
                                               CK_BYTE_PTR signature, CK_ULONG signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyMessage,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyMessage(session, parameter, parameter_len, data, data_len,
                                                            signature, signature_len);
        },
        session, parameter, parameter_len, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyMessageBegin(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                    CK_ULONG parameter_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyMessageBegin,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyMessageBegin(session, parameter, parameter_len);
        },
        session, parameter, parameter_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyMessageNext(CK_SESSION_HANDLE session, CK_VOID_PTR parameter,
                                                   CK_ULONG parameter_len, CK_BYTE_PTR data,
                                                   CK_ULONG data_len, CK_BYTE_PTR signature,
                                                   CK_ULONG signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyMessageNext,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyMessageNext(session, parameter, parameter_len, data,
                                                                data_len, signature, signature_len);
        },
        session, parameter, parameter_len, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_MessageVerifyFinal(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::MessageVerifyFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_MessageVerifyFinal(session);
        },
        session);
}

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/keys.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                             CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                             CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateKey(session, mechanism, template_, count, key);
        },
        session, mechanism, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                                 CK_ATTRIBUTE_PTR public_key_template,
                                                 CK_ULONG public_key_count,
                                                 CK_ATTRIBUTE_PTR private_key_template,
                                                 CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key,
                                                 CK_OBJECT_HANDLE_PTR private_key) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKeyPair,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateKeyPair(session, mechanism, public_key_template,
                                                              public_key_count, private_key_template,
                                                              private_key_count, public_key, private_key);
        },
        session, mechanism, public_key_template, public_key_count, private_key_template, private_key_count,
        public_key, private_key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_WrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                         CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key,
                                         CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::WrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_WrapKey(session, mechanism, wrapping_key, key, wrapped_key,
                                                      wrapped_key_len);
        },
        session, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_UnwrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                           CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key,
                                           CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_,
                                           CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::UnwrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_UnwrapKey(session, mechanism, unwrapping_key, wrapped_key,
                                                        wrapped_key_len, template_, count, key);
        },
        session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                           CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_,
                                           CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::DeriveKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DeriveKey(session, mechanism, base_key, template_, count, key);
        },
        session, mechanism, base_key, template_, count, key);
}

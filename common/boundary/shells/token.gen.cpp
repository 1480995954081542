// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/token.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_InitToken__specific_args(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin,
                                                          CK_ULONG pin_len, CK_UTF8CHAR_PTR label) {
    return vantor_mock::enter(
        vantor_mock::Entry::InitToken,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_InitToken__specific_args(slot_id, pin, pin_len, label);
        },
        slot_id, pin, pin_len, label);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_InitPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin,
                                                        CK_ULONG pin_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::InitPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_InitPIN__specific_args(session, pin, pin_len);
        },
        session, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin,
                                                       CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin,
                                                       CK_ULONG new_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetPIN__specific_args(session, old_pin, old_len, new_pin,
                                                                    new_len);
        },
        session, old_pin, old_len, new_pin, new_len);
}

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/login.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                                       CK_ULONG pin_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Login,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Login(session, user_type, pin, pin_len);
        },
        session, user_type, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_LoginUser(CK_SESSION_HANDLE session, CK_USER_TYPE user_type,
                                           CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR username,
                                           CK_ULONG username_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::LoginUser,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_LoginUser(session, user_type, pin, pin_len, username,
                                                        username_len);
        },
        session, user_type, pin, pin_len, username, username_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Logout(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::Logout,
        [&]() REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_Logout(session); },
        session);
}

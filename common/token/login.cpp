// SPDX-License-Identifier: MIT
// The module-wide login: C_Login (user, security officer and context-specific) and C_Logout.
#include "internal.h"
#include "tokens.h"

#include <cstring>

namespace vantor_mock {

bool logged_in GUARDED_BY(module_mutex) = false;
bool so_logged_in GUARDED_BY(module_mutex) = false;
CK_ULONG pin_failures GUARDED_BY(module_mutex) = 0;

namespace {

// Byte for byte over the given length; a wrong length fails before any byte is compared.
bool pin_matches(const CK_UTF8CHAR *pin, CK_ULONG pin_len) REQUIRES(module_mutex) {
    if (pin == nullptr || pin_len != n_the_pin)
        return false;
    return pin_len == 0 || memcmp(pin, the_pin, pin_len) == 0;
}

// True when a read-only session is open; the security officer cannot log in beside one.
bool read_only_session_open() REQUIRES(module_mutex) {
    vantor_dict_iter iter;
    vantor_dict_iterate(the_sessions, &iter);
    void *value = nullptr;
    while (vantor_dict_next(&iter, nullptr, &value)) {
        if (read_only(static_cast<Session *>(value)) && !on_own_token(static_cast<Session *>(value)))
            return true;
    }
    return false;
}

// The standard's login rules, checked before the PIN: who is logged in already, the read-only
// sessions an SO login meets, and a locked user PIN.
CK_RV check_conformant_login(CK_USER_TYPE user_type) REQUIRES(module_mutex) {
    if (user_type == CKU_CONTEXT_SPECIFIC)
        return pin_locked() ? CKR_PIN_LOCKED : CKR_OK;
    bool so = user_type == CKU_SO;
    if (so ? so_logged_in : logged_in)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (so ? logged_in : so_logged_in)
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    if (so && read_only_session_open())
        return CKR_SESSION_READ_ONLY_EXISTS;
    if (!so && pin_locked())
        return CKR_PIN_LOCKED;
    return CKR_OK;
}

} // namespace

bool user_pin_accepted(const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    bool right = pin_matches(pin, pin_len);
    if (conformant())
        pin_failures = right ? 0 : pin_failures + 1;
    return right;
}

} // namespace vantor_mock

namespace vantor_mock {

CK_RV locked_mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                          CK_ULONG pin_len) {
    // clang-format off
    mock_precond_check(user_type == CKU_SO || user_type == CKU_USER || user_type == CKU_CONTEXT_SPECIFIC, CKR_USER_TYPE_INVALID);
    // clang-format on
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_login(sess, user_type, pin, pin_len);
    if (conformant()) {
        CK_RV rv = check_conformant_login(user_type);
        if (rv != CKR_OK)
            return rv;
    } else if (logged_in && user_type != CKU_CONTEXT_SPECIFIC) {
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    // The security officer's wrong PINs do not count: a locked SO could not be unlocked.
    if (user_type == CKU_SO ? !pin_matches(pin, pin_len) : !user_pin_accepted(pin, pin_len))
        return CKR_PIN_INCORRECT;

    // A context-specific login only releases a waiting signature; the module-wide login stays as it is.
    if (user_type == CKU_CONTEXT_SPECIFIC) {
        mock_precond_check(sess->want_context_login, CKR_OPERATION_NOT_INITIALIZED);
        sess->want_context_login = false;
        return CKR_OK;
    }
    if (conformant() && user_type == CKU_SO)
        so_logged_in = true;
    else
        logged_in = true;
    return CKR_OK;
}

// C_Login with a user name: slot 52 has no user names and ignores the one given; a token of one's
// own whose token file gives one asks it of the user, any other name answering CKR_PIN_INCORRECT.
CK_RV locked_mock_C_LoginUser(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                              CK_ULONG pin_len, CK_UTF8CHAR_PTR username, CK_ULONG username_len) {
    mock_precond_check(username != NULL || username_len == 0, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess) && user_type == CKU_USER) {
        const Token *token = session_token(sess);
        if (token != nullptr && !own_user_name_accepted(token, username, username_len))
            return CKR_PIN_INCORRECT;
    }
    return locked_mock_C_Login(session, user_type, pin, pin_len);
}

CK_RV locked_mock_C_Logout(CK_SESSION_HANDLE session) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_logout(sess);
    if (!logged_in && !so_logged_in)
        return CKR_USER_NOT_LOGGED_IN;
    log_everybody_out();
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "login.gen.cpp"

// The module-wide login: C_Login (user, security officer and context-specific) and C_Logout.
#include "internal.h"

#include <cstring>

namespace vantor_mock {

bool logged_in GUARDED_BY(module_mutex) = false;

namespace {

// Byte for byte over the given length; a wrong length fails before any byte is compared.
bool pin_matches(const CK_UTF8CHAR *pin, CK_ULONG pin_len) REQUIRES(module_mutex) {
    if (pin == nullptr || pin_len != n_the_pin)
        return false;
    return pin_len == 0 || memcmp(pin, the_pin, pin_len) == 0;
}

} // namespace
} // namespace vantor_mock

namespace vantor_mock {

CK_RV locked_mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                          CK_ULONG pin_len) {
    // clang-format off
    mock_precond_check(user_type == CKU_SO || user_type == CKU_USER || user_type == CKU_CONTEXT_SPECIFIC, CKR_USER_TYPE_INVALID);
    // clang-format on
    Session *sess = nullptr;
    CK_RV rv = lookup_session(session, &sess);
    if (rv != CKR_OK)
        return rv;
    if (logged_in && user_type != CKU_CONTEXT_SPECIFIC)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (!pin_matches(pin, pin_len))
        return CKR_PIN_INCORRECT;

    // A context-specific login only releases a waiting signature; the module-wide login stays as it is.
    if (user_type == CKU_CONTEXT_SPECIFIC) {
        mock_precond_check(sess->want_context_login, CKR_OPERATION_NOT_INITIALIZED);
        sess->want_context_login = false;
        return CKR_OK;
    }
    logged_in = true;
    return CKR_OK;
}

CK_RV locked_mock_C_Logout(CK_SESSION_HANDLE session) {
    Session *sess = nullptr;
    CK_RV rv = lookup_session(session, &sess);
    if (rv != CKR_OK)
        return rv;
    if (!logged_in)
        return CKR_USER_NOT_LOGGED_IN;
    logged_in = false;
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions, each passing the boundary once: written by scripts/shells.py, do not edit.
VANTOR_MOCK_FLATTEN CK_RV mock_C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                                       CK_ULONG pin_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Login,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Login(session, user_type, pin, pin_len);
        },
        session, user_type, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Logout(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::Logout,
        [&]() REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_Logout(session); },
        session);
}
// End of the public functions written by scripts/shells.py.

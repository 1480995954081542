// SPDX-License-Identifier: MIT
// Token and PIN administration: C_InitToken, C_InitPIN and C_SetPIN, which accept only the one new
// PIN of the build (and the token's own label), and the token's single PIN.
#include "internal.h"
#include "tokens.h"
#include "vantor-mock/compat.h"

#include <cstdlib>
#include <cstring>

namespace vantor_mock {

CK_UTF8CHAR *the_pin GUARDED_BY(module_mutex) = nullptr;
CK_ULONG n_the_pin GUARDED_BY(module_mutex) = 0;

} // namespace vantor_mock

namespace vantor_mock {

namespace {

constexpr char MOCK_TOKEN_LABEL[] = "TEST LABEL";

bool is_new_pin(const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    return pin_len == sizeof MOCK_NEW_PIN - 1 && memcmp(pin, MOCK_NEW_PIN, pin_len) == 0;
}

bool is_current_pin(const CK_UTF8CHAR *pin, CK_ULONG pin_len) REQUIRES(module_mutex) {
    if (pin_len != n_the_pin)
        return false;
    return pin_len == 0 || memcmp(pin, the_pin, pin_len) == 0;
}

// The copy is made before the old PIN goes, so a failed copy leaves the previous PIN whole.
CK_UTF8CHAR *copy_pin(const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    return static_cast<CK_UTF8CHAR *>(memdup(pin, pin_len));
}

void install_pin(CK_UTF8CHAR *copy, CK_ULONG pin_len) REQUIRES(module_mutex) {
    free(the_pin);
    the_pin = copy;
    n_the_pin = pin_len;
}

} // namespace

CK_RV locked_mock_C_InitToken__specific_args(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len,
                                             CK_UTF8CHAR_PTR label) {
    mock_precond_check(pin != NULL, CKR_ARGUMENTS_BAD);
    mock_precond_check(label != NULL, CKR_ARGUMENTS_BAD);
    if (Token *own = live_token(slot_id))
        return own_init_token(own, pin, pin_len, label);
    CK_RV rv = check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;
    if (!is_new_pin(pin, pin_len))
        return CKR_PIN_INVALID;
    if (strcmp(reinterpret_cast<const char *>(label), MOCK_TOKEN_LABEL) != 0)
        return CKR_ARGUMENTS_BAD;
    // A token is initialised only while no application has a session with it.
    if (conformant() && slot_one_sessions() > 0)
        return CKR_SESSION_EXISTS;

    // Named for the report; it becomes the module's PIN once installed.
    CK_UTF8CHAR *the_pin = copy_pin(pin, pin_len);
    mock_precond_check(the_pin != NULL, CKR_HOST_MEMORY);
    install_pin(the_pin, pin_len);
    pin_failures = 0;
    return CKR_OK;
}

CK_RV locked_mock_C_InitPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
    // A PIN of some length must be there to read.
    if (pin_len != 0)
        mock_precond_check(pin != NULL, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_init_pin(sess, pin, pin_len);
    // Only the security officer sets the user's PIN, and only in a read-write session.
    if (conformant() && (!so_logged_in || read_only(sess)))
        return CKR_USER_NOT_LOGGED_IN;
    if (!is_new_pin(pin, pin_len))
        return CKR_PIN_INVALID;

    // Named for the report; it becomes the module's PIN once installed.
    CK_UTF8CHAR *the_pin = copy_pin(pin, pin_len);
    mock_precond_check(the_pin != NULL, CKR_HOST_MEMORY);
    install_pin(the_pin, pin_len);
    // The new PIN unlocks the user.
    pin_failures = 0;
    return CKR_OK;
}

CK_RV locked_mock_C_SetPIN__specific_args(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin,
                                          CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len) {
    // A PIN of some length must be there to read.
    if (old_len != 0)
        mock_precond_check(old_pin != NULL, CKR_ARGUMENTS_BAD);
    if (new_len != 0)
        mock_precond_check(new_pin != NULL, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_set_pin(sess, old_pin, old_len, new_pin, new_len);
    if (conformant()) {
        // A PIN changes only in a read-write session; a wrong old user PIN counts.
        if (read_only(sess))
            return CKR_SESSION_READ_ONLY;
        if (!so_logged_in && pin_locked())
            return CKR_PIN_LOCKED;
        if (!so_logged_in && !user_pin_accepted(old_pin, old_len))
            return CKR_PIN_INCORRECT;
    }
    if (!is_current_pin(old_pin, old_len))
        return CKR_PIN_INCORRECT;
    if (!is_new_pin(new_pin, new_len))
        return CKR_PIN_INVALID;

    // Named for the report; it becomes the module's PIN once installed.
    CK_UTF8CHAR *the_pin = copy_pin(new_pin, new_len);
    mock_precond_check(the_pin != NULL, CKR_HOST_MEMORY);
    install_pin(the_pin, new_len);
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "token.gen.cpp"

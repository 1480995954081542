// SPDX-License-Identifier: MIT
// Saving and restoring the operation state: the saved state only names the session it was taken
// from and restores nothing. Defines C_GetOperationState and C_SetOperationState.
#include "internal.h"
#include "own-operations.h"

#include <string.h>

namespace vantor_mock {

namespace {

// The saved state: the address of the session's record, as 8 bytes in host byte order.
constexpr CK_ULONG STATE_LEN = sizeof(uint64_t);

// The only key handles C_SetOperationState accepts; they name no object.
constexpr CK_OBJECT_HANDLE STATE_ENCRYPTION_KEY = 355;
constexpr CK_OBJECT_HANDLE STATE_AUTHENTICATION_KEY = 455;

uint64_t state_of(const Session *sess) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sess));
}

} // namespace

CK_RV locked_mock_C_GetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                      CK_ULONG_PTR operation_state_len) {
    mock_precond_check(operation_state_len, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_get_operation_state(sess, operation_state, operation_state_len);
    if (operation_state == nullptr) {
        *operation_state_len = STATE_LEN;
        return CKR_OK;
    }
    // Too small leaves the caller's length as it was; conformance mode gives the length needed.
    if (*operation_state_len < STATE_LEN) {
        if (conformant())
            *operation_state_len = STATE_LEN;
        return CKR_BUFFER_TOO_SMALL;
    }
    const uint64_t state = state_of(sess);
    memcpy(operation_state, &state, STATE_LEN);
    *operation_state_len = STATE_LEN;
    return CKR_OK;
}

CK_RV locked_mock_C_SetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                      CK_ULONG operation_state_len, CK_OBJECT_HANDLE encryption_key,
                                      CK_OBJECT_HANDLE authentication_key) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_set_operation_state(sess, operation_state, operation_state_len, encryption_key,
                                       authentication_key);
    if (operation_state == nullptr || operation_state_len != STATE_LEN)
        return CKR_ARGUMENTS_BAD;
    if (encryption_key != STATE_ENCRYPTION_KEY || authentication_key != STATE_AUTHENTICATION_KEY)
        return CKR_KEY_HANDLE_INVALID;
    const uint64_t state = state_of(sess);
    if (memcmp(operation_state, &state, STATE_LEN) != 0)
        return CKR_SAVED_STATE_INVALID;
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "operation-state.gen.cpp"

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/operation-state.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                                   CK_ULONG_PTR operation_state_len) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetOperationState,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetOperationState(session, operation_state,
                                                                operation_state_len);
        },
        session, operation_state, operation_state_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetOperationState(CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state,
                                                   CK_ULONG operation_state_len,
                                                   CK_OBJECT_HANDLE encryption_key,
                                                   CK_OBJECT_HANDLE authentication_key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetOperationState,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetOperationState(session, operation_state, operation_state_len,
                                                                encryption_key, authentication_key);
        },
        session, operation_state, operation_state_len, encryption_key, authentication_key);
}

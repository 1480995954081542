// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/sessions.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_OpenSession(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR application,
                                             CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session) {
    return vantor_mock::enter(
        vantor_mock::Entry::OpenSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_OpenSession(slot_id, flags, application, notify, session);
        },
        slot_id, flags, application, notify, session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CloseSession(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::CloseSession,
        [&]()
            REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_CloseSession(session); },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CloseAllSessions(CK_SLOT_ID slot_id) {
    return vantor_mock::enter(
        vantor_mock::Entry::CloseAllSessions,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CloseAllSessions(slot_id);
        },
        slot_id);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetSessionInfo,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSessionInfo(session, info);
        },
        session, info);
}

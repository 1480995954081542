// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/find.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                                 CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjectsInit(session, template_, count);
        },
        session, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                             CK_ULONG max_object_count, CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjects,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjects(session, objects, max_object_count, count);
        },
        session, objects, max_object_count, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjectsFinal(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjectsFinal(session);
        },
        session);
}

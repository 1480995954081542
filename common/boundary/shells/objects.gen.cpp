// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/objects.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                              CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object) {
    return vantor_mock::enter(
        vantor_mock::Entry::CreateObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CreateObject(session, template_, count, new_object);
        },
        session, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CopyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                            CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                            CK_OBJECT_HANDLE_PTR new_object) {
    return vantor_mock::enter(
        vantor_mock::Entry::CopyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CopyObject(session, object, template_, count, new_object);
        },
        session, object, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
    return vantor_mock::enter(
        vantor_mock::Entry::DestroyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DestroyObject(session, object);
        },
        session, object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                               CK_ULONG_PTR size) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetObjectSize,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetObjectSize(session, object, size);
        },
        session, object, size);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                   CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetAttributeValue,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetAttributeValue(session, object, template_, count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                   CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetAttributeValue(session, object, template_, count);
        },
        session, object, template_, count);
}

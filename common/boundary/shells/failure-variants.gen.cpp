// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/failure-variants.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_Initialize__fails(CK_VOID_PTR init_args) {
    return vantor_mock::enter(
        vantor_mock::Entry::Initialize,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Initialize__fails(init_args);
        },
        init_args);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Initialize__fails(XFunctionList *self, CK_VOID_PTR init_args) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Initialize,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Initialize__fails(init_args);
        },
        init_args);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotList__fail_first(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                                         CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotList__fail_first(token_present, slot_list, count);
        },
        token_present, slot_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotList__fail_late(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                                        CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotList__fail_late(token_present, slot_list, count);
        },
        token_present, slot_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetTokenInfo__not_initialized(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetTokenInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetTokenInfo__not_initialized(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_OpenSession__fails(CK_SLOT_ID slot_id, CK_FLAGS flags,
                                                    CK_VOID_PTR application, CK_NOTIFY notify,
                                                    CK_SESSION_HANDLE_PTR session) {
    return vantor_mock::enter(
        vantor_mock::Entry::OpenSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_OpenSession__fails(slot_id, flags, application, notify,
                                                                 session);
        },
        slot_id, flags, application, notify, session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetAttributeValue__fail_first(CK_SESSION_HANDLE session,
                                                               CK_OBJECT_HANDLE object,
                                                               CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetAttributeValue__fail_first(session, object, template_,
                                                                            count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetAttributeValue__fail_late(CK_SESSION_HANDLE session,
                                                              CK_OBJECT_HANDLE object,
                                                              CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetAttributeValue__fail_late(session, object, template_, count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjectsInit__fails(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_,
                                                        CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjectsInit__fails(session, template_, count);
        },
        session, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjects__fails(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                                    CK_ULONG max_object_count, CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjects,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjects__fails(session, objects, max_object_count, count);
        },
        session, objects, max_object_count, count);
}

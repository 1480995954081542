// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/no-slots.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotList__no_tokens(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                                        CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotList__no_tokens(token_present, slot_list, count);
        },
        token_present, slot_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Initialize(XFunctionList *self, CK_VOID_PTR init_args) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Initialize,
        [&]()
            REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_X_Initialize(init_args); },
        init_args);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Finalize(XFunctionList *self, CK_VOID_PTR reserved) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Finalize,
        [&]() REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_X_Finalize(reserved); },
        reserved);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetInfo(XFunctionList *self, CK_INFO_PTR info) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_X_GetInfo(info); }, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetSlotList__no_tokens(XFunctionList *self, CK_BBOOL token_present,
                                                        CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetSlotList__no_tokens(token_present, slot_list, count);
        },
        token_present, slot_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotInfo__invalid_slotid(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetSlotInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                             CK_SLOT_INFO_PTR info) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetSlotInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetSlotInfo__invalid_slotid(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetTokenInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetTokenInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetTokenInfo__invalid_slotid(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetTokenInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                              CK_TOKEN_INFO_PTR info) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetTokenInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetTokenInfo__invalid_slotid(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetMechanismList__invalid_slotid(CK_SLOT_ID slot_id,
                                                                  CK_MECHANISM_TYPE_PTR mechanism_list,
                                                                  CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetMechanismList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetMechanismList__invalid_slotid(slot_id, mechanism_list,
                                                                               count);
        },
        slot_id, mechanism_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetMechanismList__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                                  CK_MECHANISM_TYPE_PTR mechanism_list,
                                                                  CK_ULONG_PTR count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetMechanismList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetMechanismList__invalid_slotid(slot_id, mechanism_list,
                                                                               count);
        },
        slot_id, mechanism_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetMechanismInfo__invalid_slotid(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type,
                                                                  CK_MECHANISM_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetMechanismInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetMechanismInfo__invalid_slotid(slot_id, type, info);
        },
        slot_id, type, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetMechanismInfo__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                                  CK_MECHANISM_TYPE type,
                                                                  CK_MECHANISM_INFO_PTR info) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetMechanismInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetMechanismInfo__invalid_slotid(slot_id, type, info);
        },
        slot_id, type, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_InitToken__invalid_slotid(CK_SLOT_ID slot_id, CK_UTF8CHAR_PTR pin,
                                                           CK_ULONG pin_len, CK_UTF8CHAR_PTR label) {
    return vantor_mock::enter(
        vantor_mock::Entry::InitToken,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_InitToken__invalid_slotid(slot_id, pin, pin_len, label);
        },
        slot_id, pin, pin_len, label);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_InitToken__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                           CK_UTF8CHAR_PTR pin, CK_ULONG pin_len,
                                                           CK_UTF8CHAR_PTR label) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::InitToken,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_InitToken__invalid_slotid(slot_id, pin, pin_len, label);
        },
        slot_id, pin, pin_len, label);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_InitPIN__invalid_handle(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin,
                                                         CK_ULONG pin_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::InitPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_InitPIN__invalid_handle(session, pin, pin_len);
        },
        session, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_InitPIN__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                         CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::InitPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_InitPIN__invalid_handle(session, pin, pin_len);
        },
        session, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetPIN__invalid_handle(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR old_pin,
                                                        CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin,
                                                        CK_ULONG new_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetPIN__invalid_handle(session, old_pin, old_len, new_pin,
                                                                     new_len);
        },
        session, old_pin, old_len, new_pin, new_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SetPIN__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                        CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len,
                                                        CK_UTF8CHAR_PTR new_pin, CK_ULONG new_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SetPIN,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SetPIN__invalid_handle(session, old_pin, old_len, new_pin,
                                                                     new_len);
        },
        session, old_pin, old_len, new_pin, new_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_OpenSession__invalid_slotid(CK_SLOT_ID slot_id, CK_FLAGS flags,
                                                             CK_VOID_PTR application, CK_NOTIFY notify,
                                                             CK_SESSION_HANDLE_PTR session) {
    return vantor_mock::enter(
        vantor_mock::Entry::OpenSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_OpenSession__invalid_slotid(slot_id, flags, application, notify,
                                                                          session);
        },
        slot_id, flags, application, notify, session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_OpenSession__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id,
                                                             CK_FLAGS flags, CK_VOID_PTR application,
                                                             CK_NOTIFY notify,
                                                             CK_SESSION_HANDLE_PTR session) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::OpenSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_OpenSession__invalid_slotid(slot_id, flags, application, notify,
                                                                          session);
        },
        slot_id, flags, application, notify, session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CloseSession__invalid_handle(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::CloseSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CloseSession__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_CloseSession__invalid_handle(XFunctionList *self,
                                                              CK_SESSION_HANDLE session) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::CloseSession,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_CloseSession__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CloseAllSessions__invalid_slotid(CK_SLOT_ID slot_id) {
    return vantor_mock::enter(
        vantor_mock::Entry::CloseAllSessions,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CloseAllSessions__invalid_slotid(slot_id);
        },
        slot_id);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_CloseAllSessions__invalid_slotid(XFunctionList *self, CK_SLOT_ID slot_id) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::CloseAllSessions,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_CloseAllSessions__invalid_slotid(slot_id);
        },
        slot_id);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSessionInfo__invalid_handle(CK_SESSION_HANDLE session,
                                                                CK_SESSION_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetSessionInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSessionInfo__invalid_handle(session, info);
        },
        session, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetSessionInfo__invalid_handle(XFunctionList *self,
                                                                CK_SESSION_HANDLE session,
                                                                CK_SESSION_INFO_PTR info) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetSessionInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetSessionInfo__invalid_handle(session, info);
        },
        session, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetOperationState__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_BYTE_PTR operation_state,
                                                                   CK_ULONG_PTR operation_state_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetOperationState,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetOperationState__invalid_handle(session, operation_state,
                                                                                operation_state_len);
        },
        session, operation_state, operation_state_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetOperationState__invalid_handle(XFunctionList *self,
                                                                   CK_SESSION_HANDLE session,
                                                                   CK_BYTE_PTR operation_state,
                                                                   CK_ULONG_PTR operation_state_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetOperationState,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetOperationState__invalid_handle(session, operation_state,
                                                                                operation_state_len);
        },
        session, operation_state, operation_state_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetOperationState__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_BYTE_PTR operation_state,
                                                                   CK_ULONG operation_state_len,
                                                                   CK_OBJECT_HANDLE encryption_key,
                                                                   CK_OBJECT_HANDLE authentication_key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetOperationState,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetOperationState__invalid_handle(
                session, operation_state, operation_state_len, encryption_key, authentication_key);
        },
        session, operation_state, operation_state_len, encryption_key, authentication_key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SetOperationState__invalid_handle(
    XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR operation_state, CK_ULONG operation_state_len,
    CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SetOperationState,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SetOperationState__invalid_handle(
                session, operation_state, operation_state_len, encryption_key, authentication_key);
        },
        session, operation_state, operation_state_len, encryption_key, authentication_key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Login__invalid_handle(CK_SESSION_HANDLE session, CK_USER_TYPE user_type,
                                                       CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Login,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Login__invalid_handle(session, user_type, pin, pin_len);
        },
        session, user_type, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Login__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                       CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin,
                                                       CK_ULONG pin_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Login,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Login__invalid_handle(session, user_type, pin, pin_len);
        },
        session, user_type, pin, pin_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Logout__invalid_handle(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::Logout,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Logout__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Logout__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Logout,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Logout__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CreateObject__invalid_handle(CK_SESSION_HANDLE session,
                                                              CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                              CK_OBJECT_HANDLE_PTR new_object) {
    return vantor_mock::enter(
        vantor_mock::Entry::CreateObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CreateObject__invalid_handle(session, template_, count,
                                                                           new_object);
        },
        session, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_CreateObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                              CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                              CK_OBJECT_HANDLE_PTR new_object) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::CreateObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_CreateObject__invalid_handle(session, template_, count,
                                                                           new_object);
        },
        session, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CopyObject__invalid_handle(CK_SESSION_HANDLE session,
                                                            CK_OBJECT_HANDLE object,
                                                            CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                            CK_OBJECT_HANDLE_PTR new_object) {
    return vantor_mock::enter(
        vantor_mock::Entry::CopyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CopyObject__invalid_handle(session, object, template_, count,
                                                                         new_object);
        },
        session, object, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_CopyObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                            CK_OBJECT_HANDLE object,
                                                            CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                            CK_OBJECT_HANDLE_PTR new_object) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::CopyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_CopyObject__invalid_handle(session, object, template_, count,
                                                                         new_object);
        },
        session, object, template_, count, new_object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DestroyObject__invalid_handle(CK_SESSION_HANDLE session,
                                                               CK_OBJECT_HANDLE object) {
    return vantor_mock::enter(
        vantor_mock::Entry::DestroyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DestroyObject__invalid_handle(session, object);
        },
        session, object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DestroyObject__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                               CK_OBJECT_HANDLE object) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DestroyObject,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DestroyObject__invalid_handle(session, object);
        },
        session, object);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetObjectSize__invalid_handle(CK_SESSION_HANDLE session,
                                                               CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetObjectSize,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetObjectSize__invalid_handle(session, object, size);
        },
        session, object, size);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetObjectSize__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                               CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetObjectSize,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetObjectSize__invalid_handle(session, object, size);
        },
        session, object, size);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetAttributeValue__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_OBJECT_HANDLE object,
                                                                   CK_ATTRIBUTE_PTR template_,
                                                                   CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetAttributeValue__invalid_handle(session, object, template_,
                                                                                count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GetAttributeValue__invalid_handle(XFunctionList *self,
                                                                   CK_SESSION_HANDLE session,
                                                                   CK_OBJECT_HANDLE object,
                                                                   CK_ATTRIBUTE_PTR template_,
                                                                   CK_ULONG count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GetAttributeValue__invalid_handle(session, object, template_,
                                                                                count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SetAttributeValue__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_OBJECT_HANDLE object,
                                                                   CK_ATTRIBUTE_PTR template_,
                                                                   CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::SetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SetAttributeValue__invalid_handle(session, object, template_,
                                                                                count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SetAttributeValue__invalid_handle(XFunctionList *self,
                                                                   CK_SESSION_HANDLE session,
                                                                   CK_OBJECT_HANDLE object,
                                                                   CK_ATTRIBUTE_PTR template_,
                                                                   CK_ULONG count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SetAttributeValue,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SetAttributeValue__invalid_handle(session, object, template_,
                                                                                count);
        },
        session, object, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjectsInit__invalid_handle(CK_SESSION_HANDLE session,
                                                                 CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjectsInit__invalid_handle(session, template_, count);
        },
        session, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_FindObjectsInit__invalid_handle(XFunctionList *self,
                                                                 CK_SESSION_HANDLE session,
                                                                 CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_FindObjectsInit__invalid_handle(session, template_, count);
        },
        session, template_, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjects__invalid_handle(CK_SESSION_HANDLE session,
                                                             CK_OBJECT_HANDLE_PTR objects,
                                                             CK_ULONG max_object_count, CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjects,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjects__invalid_handle(session, objects, max_object_count,
                                                                          count);
        },
        session, objects, max_object_count, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_FindObjects__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_OBJECT_HANDLE_PTR objects,
                                                             CK_ULONG max_object_count, CK_ULONG_PTR count) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjects,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_FindObjects__invalid_handle(session, objects, max_object_count,
                                                                          count);
        },
        session, objects, max_object_count, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_FindObjectsFinal__invalid_handle(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_FindObjectsFinal__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_FindObjectsFinal__invalid_handle(XFunctionList *self,
                                                                  CK_SESSION_HANDLE session) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::FindObjectsFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_FindObjectsFinal__invalid_handle(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptInit__invalid_handle(CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_EncryptInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_EncryptInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Encrypt__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                                         CK_ULONG data_len, CK_BYTE_PTR encrypted_data,
                                                         CK_ULONG_PTR encrypted_data_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Encrypt,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Encrypt__invalid_handle(session, data, data_len, encrypted_data,
                                                                      encrypted_data_len);
        },
        session, data, data_len, encrypted_data, encrypted_data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Encrypt__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                         CK_BYTE_PTR data, CK_ULONG data_len,
                                                         CK_BYTE_PTR encrypted_data,
                                                         CK_ULONG_PTR encrypted_data_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Encrypt,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Encrypt__invalid_handle(session, data, data_len, encrypted_data,
                                                                      encrypted_data_len);
        },
        session, data, data_len, encrypted_data, encrypted_data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                               CK_ULONG part_len, CK_BYTE_PTR encrypted_part,
                                                               CK_ULONG_PTR encrypted_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptUpdate__invalid_handle(
                session, part, part_len, encrypted_part, encrypted_part_len);
        },
        session, part, part_len, encrypted_part, encrypted_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_EncryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                               CK_BYTE_PTR part, CK_ULONG part_len,
                                                               CK_BYTE_PTR encrypted_part,
                                                               CK_ULONG_PTR encrypted_part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_EncryptUpdate__invalid_handle(
                session, part, part_len, encrypted_part, encrypted_part_len);
        },
        session, part, part_len, encrypted_part, encrypted_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_EncryptFinal__invalid_handle(CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR last_encrypted_part,
                                                              CK_ULONG_PTR last_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_EncryptFinal__invalid_handle(session, last_encrypted_part,
                                                                           last_part_len);
        },
        session, last_encrypted_part, last_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_EncryptFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR last_encrypted_part,
                                                              CK_ULONG_PTR last_part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::EncryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_EncryptFinal__invalid_handle(session, last_encrypted_part,
                                                                           last_part_len);
        },
        session, last_encrypted_part, last_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptInit__invalid_handle(CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DecryptInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DecryptInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Decrypt__invalid_handle(CK_SESSION_HANDLE session,
                                                         CK_BYTE_PTR encrypted_data,
                                                         CK_ULONG encrypted_data_len, CK_BYTE_PTR data,
                                                         CK_ULONG_PTR data_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Decrypt,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Decrypt__invalid_handle(session, encrypted_data,
                                                                      encrypted_data_len, data, data_len);
        },
        session, encrypted_data, encrypted_data_len, data, data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Decrypt__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                         CK_BYTE_PTR encrypted_data,
                                                         CK_ULONG encrypted_data_len, CK_BYTE_PTR data,
                                                         CK_ULONG_PTR data_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Decrypt,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Decrypt__invalid_handle(session, encrypted_data,
                                                                      encrypted_data_len, data, data_len);
        },
        session, encrypted_data, encrypted_data_len, data, data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptUpdate__invalid_handle(CK_SESSION_HANDLE session,
                                                               CK_BYTE_PTR encrypted_part,
                                                               CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                               CK_ULONG_PTR part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DecryptUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                               CK_BYTE_PTR encrypted_part,
                                                               CK_ULONG encrypted_part_len, CK_BYTE_PTR part,
                                                               CK_ULONG_PTR part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DecryptUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptFinal__invalid_handle(CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR last_part,
                                                              CK_ULONG_PTR last_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptFinal__invalid_handle(session, last_part, last_part_len);
        },
        session, last_part, last_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DecryptFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR last_part,
                                                              CK_ULONG_PTR last_part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DecryptFinal__invalid_handle(session, last_part, last_part_len);
        },
        session, last_part, last_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestInit__invalid_handle(CK_SESSION_HANDLE session,
                                                            CK_MECHANISM_PTR mechanism) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestInit__invalid_handle(session, mechanism);
        },
        session, mechanism);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DigestInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                            CK_MECHANISM_PTR mechanism) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DigestInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DigestInit__invalid_handle(session, mechanism);
        },
        session, mechanism);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Digest__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                                        CK_ULONG data_len, CK_BYTE_PTR digest,
                                                        CK_ULONG_PTR digest_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Digest,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Digest__invalid_handle(session, data, data_len, digest,
                                                                     digest_len);
        },
        session, data, data_len, digest, digest_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Digest__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                        CK_BYTE_PTR data, CK_ULONG data_len,
                                                        CK_BYTE_PTR digest, CK_ULONG_PTR digest_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Digest,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Digest__invalid_handle(session, data, data_len, digest,
                                                                     digest_len);
        },
        session, data, data_len, digest, digest_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                              CK_ULONG part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DigestUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR part, CK_ULONG part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DigestUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DigestUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestKey__invalid_handle(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestKey__invalid_handle(session, key);
        },
        session, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DigestKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                           CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DigestKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DigestKey__invalid_handle(session, key);
        },
        session, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                                             CK_ULONG_PTR digest_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestFinal__invalid_handle(session, digest, digest_len);
        },
        session, digest, digest_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DigestFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_BYTE_PTR digest, CK_ULONG_PTR digest_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DigestFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DigestFinal__invalid_handle(session, digest, digest_len);
        },
        session, digest, digest_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignInit__invalid_handle(CK_SESSION_HANDLE session,
                                                          CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                          CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Sign__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                                      CK_ULONG data_len, CK_BYTE_PTR signature,
                                                      CK_ULONG_PTR signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Sign,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Sign__invalid_handle(session, data, data_len, signature,
                                                                   signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Sign__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                      CK_BYTE_PTR data, CK_ULONG data_len,
                                                      CK_BYTE_PTR signature, CK_ULONG_PTR signature_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Sign,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Sign__invalid_handle(session, data, data_len, signature,
                                                                   signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                            CK_ULONG part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                            CK_BYTE_PTR part, CK_ULONG part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                                           CK_ULONG_PTR signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignFinal__invalid_handle(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                           CK_BYTE_PTR signature,
                                                           CK_ULONG_PTR signature_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignFinal__invalid_handle(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignRecoverInit__invalid_handle(CK_SESSION_HANDLE session,
                                                                 CK_MECHANISM_PTR mechanism,
                                                                 CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignRecoverInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignRecoverInit__invalid_handle(XFunctionList *self,
                                                                 CK_SESSION_HANDLE session,
                                                                 CK_MECHANISM_PTR mechanism,
                                                                 CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignRecoverInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignRecover__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                                             CK_ULONG data_len, CK_BYTE_PTR signature,
                                                             CK_ULONG_PTR signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignRecover,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignRecover__invalid_handle(session, data, data_len, signature,
                                                                          signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignRecover__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_BYTE_PTR data, CK_ULONG data_len,
                                                             CK_BYTE_PTR signature,
                                                             CK_ULONG_PTR signature_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignRecover,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignRecover__invalid_handle(session, data, data_len, signature,
                                                                          signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyInit__invalid_handle(CK_SESSION_HANDLE session,
                                                            CK_MECHANISM_PTR mechanism,
                                                            CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_VerifyInit__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                            CK_MECHANISM_PTR mechanism,
                                                            CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_VerifyInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_Verify__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR data,
                                                        CK_ULONG data_len, CK_BYTE_PTR signature,
                                                        CK_ULONG signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::Verify,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_Verify__invalid_handle(session, data, data_len, signature,
                                                                     signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_Verify__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                        CK_BYTE_PTR data, CK_ULONG data_len,
                                                        CK_BYTE_PTR signature, CK_ULONG signature_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::Verify,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_Verify__invalid_handle(session, data, data_len, signature,
                                                                     signature_len);
        },
        session, data, data_len, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyUpdate__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                                              CK_ULONG part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_VerifyUpdate__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                              CK_BYTE_PTR part, CK_ULONG part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_VerifyUpdate__invalid_handle(session, part, part_len);
        },
        session, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyFinal__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                                             CK_ULONG signature_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyFinal__invalid_handle(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_VerifyFinal__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_BYTE_PTR signature, CK_ULONG signature_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyFinal,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_VerifyFinal__invalid_handle(session, signature, signature_len);
        },
        session, signature, signature_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyRecoverInit__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_MECHANISM_PTR mechanism,
                                                                   CK_OBJECT_HANDLE key) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyRecoverInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_VerifyRecoverInit__invalid_handle(XFunctionList *self,
                                                                   CK_SESSION_HANDLE session,
                                                                   CK_MECHANISM_PTR mechanism,
                                                                   CK_OBJECT_HANDLE key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyRecoverInit,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_VerifyRecoverInit__invalid_handle(session, mechanism, key);
        },
        session, mechanism, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_VerifyRecover__invalid_handle(CK_SESSION_HANDLE session,
                                                               CK_BYTE_PTR signature, CK_ULONG signature_len,
                                                               CK_BYTE_PTR data, CK_ULONG_PTR data_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyRecover,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_VerifyRecover__invalid_handle(session, signature, signature_len,
                                                                            data, data_len);
        },
        session, signature, signature_len, data, data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_VerifyRecover__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                               CK_BYTE_PTR signature, CK_ULONG signature_len,
                                                               CK_BYTE_PTR data, CK_ULONG_PTR data_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::VerifyRecover,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_VerifyRecover__invalid_handle(session, signature, signature_len,
                                                                            data, data_len);
        },
        session, signature, signature_len, data, data_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DigestEncryptUpdate__invalid_handle(CK_SESSION_HANDLE session,
                                                                     CK_BYTE_PTR part, CK_ULONG part_len,
                                                                     CK_BYTE_PTR encrypted_part,
                                                                     CK_ULONG_PTR enc_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DigestEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DigestEncryptUpdate__invalid_handle(
                session, part, part_len, encrypted_part, enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DigestEncryptUpdate__invalid_handle(XFunctionList *self,
                                                                     CK_SESSION_HANDLE session,
                                                                     CK_BYTE_PTR part, CK_ULONG part_len,
                                                                     CK_BYTE_PTR encrypted_part,
                                                                     CK_ULONG_PTR enc_part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DigestEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DigestEncryptUpdate__invalid_handle(
                session, part, part_len, encrypted_part, enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptDigestUpdate__invalid_handle(CK_SESSION_HANDLE session,
                                                                     CK_BYTE_PTR encrypted_part,
                                                                     CK_ULONG encrypted_part_len,
                                                                     CK_BYTE_PTR part,
                                                                     CK_ULONG_PTR part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptDigestUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptDigestUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DecryptDigestUpdate__invalid_handle(
    XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
    CK_BYTE_PTR part, CK_ULONG_PTR part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptDigestUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DecryptDigestUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SignEncryptUpdate__invalid_handle(CK_SESSION_HANDLE session,
                                                                   CK_BYTE_PTR part, CK_ULONG part_len,
                                                                   CK_BYTE_PTR encrypted_part,
                                                                   CK_ULONG_PTR enc_part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SignEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SignEncryptUpdate__invalid_handle(session, part, part_len,
                                                                                encrypted_part, enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SignEncryptUpdate__invalid_handle(XFunctionList *self,
                                                                   CK_SESSION_HANDLE session,
                                                                   CK_BYTE_PTR part, CK_ULONG part_len,
                                                                   CK_BYTE_PTR encrypted_part,
                                                                   CK_ULONG_PTR enc_part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SignEncryptUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SignEncryptUpdate__invalid_handle(session, part, part_len,
                                                                                encrypted_part, enc_part_len);
        },
        session, part, part_len, encrypted_part, enc_part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DecryptVerifyUpdate__invalid_handle(CK_SESSION_HANDLE session,
                                                                     CK_BYTE_PTR encrypted_part,
                                                                     CK_ULONG encrypted_part_len,
                                                                     CK_BYTE_PTR part,
                                                                     CK_ULONG_PTR part_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptVerifyUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DecryptVerifyUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DecryptVerifyUpdate__invalid_handle(
    XFunctionList *self, CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part, CK_ULONG encrypted_part_len,
    CK_BYTE_PTR part, CK_ULONG_PTR part_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DecryptVerifyUpdate,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DecryptVerifyUpdate__invalid_handle(
                session, encrypted_part, encrypted_part_len, part, part_len);
        },
        session, encrypted_part, encrypted_part_len, part, part_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateKey__invalid_handle(CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                             CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateKey__invalid_handle(session, mechanism, template_,
                                                                          count, key);
        },
        session, mechanism, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GenerateKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                             CK_MECHANISM_PTR mechanism,
                                                             CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                             CK_OBJECT_HANDLE_PTR key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GenerateKey__invalid_handle(session, mechanism, template_,
                                                                          count, key);
        },
        session, mechanism, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateKeyPair__invalid_handle(
    CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_key_template,
    CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count,
    CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKeyPair,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateKeyPair__invalid_handle(
                session, mechanism, public_key_template, public_key_count, private_key_template,
                private_key_count, public_key, private_key);
        },
        session, mechanism, public_key_template, public_key_count, private_key_template, private_key_count,
        public_key, private_key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GenerateKeyPair__invalid_handle(
    XFunctionList *self, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
    CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count, CK_ATTRIBUTE_PTR private_key_template,
    CK_ULONG private_key_count, CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateKeyPair,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GenerateKeyPair__invalid_handle(
                session, mechanism, public_key_template, public_key_count, private_key_template,
                private_key_count, public_key, private_key);
        },
        session, mechanism, public_key_template, public_key_count, private_key_template, private_key_count,
        public_key, private_key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_WrapKey__invalid_handle(CK_SESSION_HANDLE session,
                                                         CK_MECHANISM_PTR mechanism,
                                                         CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key,
                                                         CK_BYTE_PTR wrapped_key,
                                                         CK_ULONG_PTR wrapped_key_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::WrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_WrapKey__invalid_handle(session, mechanism, wrapping_key, key,
                                                                      wrapped_key, wrapped_key_len);
        },
        session, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_WrapKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                         CK_MECHANISM_PTR mechanism,
                                                         CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key,
                                                         CK_BYTE_PTR wrapped_key,
                                                         CK_ULONG_PTR wrapped_key_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::WrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_WrapKey__invalid_handle(session, mechanism, wrapping_key, key,
                                                                      wrapped_key, wrapped_key_len);
        },
        session, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_UnwrapKey__invalid_handle(CK_SESSION_HANDLE session,
                                                           CK_MECHANISM_PTR mechanism,
                                                           CK_OBJECT_HANDLE unwrapping_key,
                                                           CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len,
                                                           CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                           CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::UnwrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_UnwrapKey__invalid_handle(
                session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key);
        },
        session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_UnwrapKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                           CK_MECHANISM_PTR mechanism,
                                                           CK_OBJECT_HANDLE unwrapping_key,
                                                           CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len,
                                                           CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                           CK_OBJECT_HANDLE_PTR key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::UnwrapKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_UnwrapKey__invalid_handle(
                session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key);
        },
        session, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_DeriveKey__invalid_handle(CK_SESSION_HANDLE session,
                                                           CK_MECHANISM_PTR mechanism,
                                                           CK_OBJECT_HANDLE base_key,
                                                           CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                           CK_OBJECT_HANDLE_PTR key) {
    return vantor_mock::enter(
        vantor_mock::Entry::DeriveKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_DeriveKey__invalid_handle(session, mechanism, base_key,
                                                                        template_, count, key);
        },
        session, mechanism, base_key, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_DeriveKey__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                           CK_MECHANISM_PTR mechanism,
                                                           CK_OBJECT_HANDLE base_key,
                                                           CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                                           CK_OBJECT_HANDLE_PTR key) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::DeriveKey,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_DeriveKey__invalid_handle(session, mechanism, base_key,
                                                                        template_, count, key);
        },
        session, mechanism, base_key, template_, count, key);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_SeedRandom__invalid_handle(CK_SESSION_HANDLE session, CK_BYTE_PTR seed,
                                                            CK_ULONG seed_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SeedRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SeedRandom__invalid_handle(session, seed, seed_len);
        },
        session, seed, seed_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_SeedRandom__invalid_handle(XFunctionList *self, CK_SESSION_HANDLE session,
                                                            CK_BYTE_PTR seed, CK_ULONG seed_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::SeedRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_SeedRandom__invalid_handle(session, seed, seed_len);
        },
        session, seed, seed_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateRandom__invalid_handle(CK_SESSION_HANDLE session,
                                                                CK_BYTE_PTR random_data,
                                                                CK_ULONG random_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateRandom__invalid_handle(session, random_data,
                                                                             random_len);
        },
        session, random_data, random_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_GenerateRandom__invalid_handle(XFunctionList *self,
                                                                CK_SESSION_HANDLE session,
                                                                CK_BYTE_PTR random_data,
                                                                CK_ULONG random_len) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_GenerateRandom__invalid_handle(session, random_data,
                                                                             random_len);
        },
        session, random_data, random_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetFunctionStatus__not_parallel(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetFunctionStatus,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetFunctionStatus__not_parallel(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CancelFunction__not_parallel(CK_SESSION_HANDLE session) {
    return vantor_mock::enter(
        vantor_mock::Entry::CancelFunction,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CancelFunction__not_parallel(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_WaitForSlotEvent__no_event(CK_FLAGS flags, CK_SLOT_ID_PTR slot,
                                                            CK_VOID_PTR reserved) {
    return vantor_mock::enter(
        vantor_mock::Entry::WaitForSlotEvent,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_WaitForSlotEvent__no_event(flags, slot, reserved);
        },
        flags, slot, reserved);
}

VANTOR_MOCK_FLATTEN CK_RV mock_X_WaitForSlotEvent__no_event(XFunctionList *self, CK_FLAGS flags,
                                                            CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    (void)self;
    return vantor_mock::enter(
        vantor_mock::Entry::WaitForSlotEvent,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_X_WaitForSlotEvent__no_event(flags, slot, reserved);
        },
        flags, slot, reserved);
}

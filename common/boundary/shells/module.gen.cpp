// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/module.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_Initialize(CK_VOID_PTR init_args) {
    return vantor_mock::enter(
        vantor_mock::Entry::Initialize,
        [&]()
            REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_Initialize(init_args); },
        init_args);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetInfo(CK_INFO_PTR info) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetInfo,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_GetInfo(info); },
        info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetFunctionList_not_supported(CK_FUNCTION_LIST_PTR_PTR list) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetFunctionList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetFunctionList_not_supported(list);
        },
        list);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetFunctionStatus(CK_SESSION_HANDLE session) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetFunctionStatus,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetFunctionStatus(session);
        },
        session);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_CancelFunction(CK_SESSION_HANDLE session) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::CancelFunction,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_CancelFunction(session);
        },
        session);
}

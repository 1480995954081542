// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/slots.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotList(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                             CK_ULONG_PTR count) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetSlotList,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotList(token_present, slot_list, count);
        },
        token_present, slot_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetSlotInfo(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetSlotInfo,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetSlotInfo(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetTokenInfo(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetTokenInfo,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetTokenInfo(slot_id, info);
        },
        slot_id, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetMechanismList(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list,
                                                  CK_ULONG_PTR count) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetMechanismList,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetMechanismList(slot_id, mechanism_list, count);
        },
        slot_id, mechanism_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetMechanismInfo(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type,
                                                  CK_MECHANISM_INFO_PTR info) {
    return vantor_mock::enter_reading(
        vantor_mock::Entry::GetMechanismInfo,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetMechanismInfo(slot_id, type, info);
        },
        slot_id, type, info);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    return vantor_mock::enter_waiting(
        vantor_mock::Entry::WaitForSlotEvent,
        [&]() REQUIRES_SHARED(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_WaitForSlotEvent(flags, slot, reserved);
        },
        [&] { return vantor_mock::waiting_mock_C_WaitForSlotEvent(flags, slot, reserved); }, flags, slot,
        reserved);
}

// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/interface.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetInterfaceList(CK_INTERFACE_PTR interfaces_list, CK_ULONG_PTR count) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetInterfaceList,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetInterfaceList(interfaces_list, count);
        },
        interfaces_list, count);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetInterface(CK_UTF8CHAR_PTR interface_name, CK_VERSION_PTR version,
                                              CK_INTERFACE_PTR_PTR interface_, CK_FLAGS flags) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetInterface,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GetInterface(interface_name, version, interface_, flags);
        },
        interface_name, version, interface_, flags);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GetInfo__3_0(CK_INFO_PTR info) {
    return vantor_mock::enter(
        vantor_mock::Entry::GetInfo,
        [&]() REQUIRES(vantor_mock::module_mutex) { return vantor_mock::locked_mock_C_GetInfo__3_0(info); },
        info);
}

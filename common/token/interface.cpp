// SPDX-License-Identifier: MIT
// The 3.0 interface: the table of CK_FUNCTION_LIST_3_0, the module's two interfaces ("PKCS 11" in
// versions 3.0 and 2.40), C_GetInterfaceList, C_GetInterface and the C_GetInfo of the 3.0 table.
#include "internal.h"
#include "padded.h"

#include <cstring>

namespace vantor_mock {

bool fault_only_2_40 GUARDED_BY(module_mutex) = false;

namespace {

constexpr CK_VERSION VERSION_3_0 = {3, 0};

// The name both interfaces carry; the record's field is not const, so the text is an array of ours.
CK_CHAR interface_name[] = "PKCS 11";

// The module keeps no promise across fork: a child's C_Initialize through a table its parent
// fetched fails (the fork guard) and the child forgets the parent's control socket, so no interface
// says CKF_INTERFACE_FORK_SAFE.
constexpr CK_FLAGS INTERFACE_FLAGS = 0;

// Version 3.0 first: it is the default interface, which a lookup without name and version gets.
CK_INTERFACE interfaces[] = {
    {interface_name, &mock_module_3_0, INTERFACE_FLAGS},
    {interface_name, &mock_module, INTERFACE_FLAGS},
};
constexpr CK_ULONG INTERFACE_COUNT = sizeof interfaces / sizeof interfaces[0];

// The interfaces the running call may see: without the 3.0 one under the fault plan's only-2.40.
const CK_INTERFACE *visible_interfaces(CK_ULONG *count) REQUIRES(module_mutex) {
    if (fault_only_2_40) [[unlikely]] {
        *count = 1;
        return &interfaces[1];
    }
    *count = INTERFACE_COUNT;
    return interfaces;
}

const CK_VERSION &version_of(const CK_INTERFACE &interface) {
    return static_cast<const CK_FUNCTION_LIST *>(interface.pFunctionList)->version;
}

bool same_name(const CK_UTF8CHAR *name) {
    return strcmp(reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(interface_name)) == 0;
}

constexpr CK_INFO make_info_3_0() {
    CK_INFO info{};
    info.cryptokiVersion = VERSION_3_0;
    pad_field(info.manufacturerID, "MOCK MANUFACTURER");
    info.flags = 0;
    pad_field(info.libraryDescription, "MOCK LIBRARY");
    info.libraryVersion = {45, 145};
    return info;
}

constexpr CK_INFO MOCK_INFO_3_0 = make_info_3_0();

} // namespace

CK_RV hand_out_interfaces(CK_C_GetFunctionList get_function_list, CK_C_GetInterfaceList get_interface_list,
                          CK_C_GetInterface get_interface, CK_C_Initialize fork_guard) {
    CK_FUNCTION_LIST *list = nullptr;
    CK_RV rv = hand_out_table(&mock_module, &list, get_function_list, fork_guard);
    // As hand_out_table does: a slot is written only when it changes.
    if (mock_module_3_0.C_GetFunctionList != get_function_list)
        mock_module_3_0.C_GetFunctionList = get_function_list;
    if (mock_module_3_0.C_GetInterfaceList != get_interface_list)
        mock_module_3_0.C_GetInterfaceList = get_interface_list;
    if (mock_module_3_0.C_GetInterface != get_interface)
        mock_module_3_0.C_GetInterface = get_interface;
    if (mock_module_3_0.C_Initialize != fork_guard)
        mock_module_3_0.C_Initialize = fork_guard;
    return rv;
}

CK_RV locked_mock_C_GetInterfaceList(CK_INTERFACE_PTR interfaces_list, CK_ULONG_PTR count) {
    mock_precond_check(count, CKR_ARGUMENTS_BAD);
    CK_ULONG n = 0;
    const CK_INTERFACE *visible = visible_interfaces(&n);
    if (interfaces_list == nullptr) {
        *count = n;
        return CKR_OK;
    }
    if (*count < n) {
        *count = n;
        return CKR_BUFFER_TOO_SMALL;
    }
    memcpy(interfaces_list, visible, n * sizeof *visible);
    *count = n;
    return CKR_OK;
}

CK_RV locked_mock_C_GetInterface(CK_UTF8CHAR_PTR interface_name, CK_VERSION_PTR version,
                                 CK_INTERFACE_PTR_PTR interface_, CK_FLAGS flags) {
    mock_precond_check(interface_, CKR_ARGUMENTS_BAD);
    CK_ULONG n = 0;
    const CK_INTERFACE *visible = visible_interfaces(&n);
    // The first interface, in the list's order, of the name, version and flags asked for.
    for (CK_ULONG i = 0; i < n; i++) {
        const CK_INTERFACE &candidate = visible[i];
        if (interface_name != nullptr && !same_name(interface_name))
            continue;
        if (version != nullptr &&
            (version->major != version_of(candidate).major || version->minor != version_of(candidate).minor))
            continue;
        if ((candidate.flags & flags) != flags)
            continue;
        *interface_ = const_cast<CK_INTERFACE *>(&candidate);
        return CKR_OK;
    }
    // Consumers probe for interfaces the module may lack (NSS asks for a fork-safe one and for its
    // own FIPS interface first): a lookup that finds none is an answer, not a caller's mistake.
    return CKR_ARGUMENTS_BAD;
}

CK_RV locked_mock_C_GetInfo__3_0(CK_INFO_PTR info) {
    mock_precond_check(info, CKR_ARGUMENTS_BAD);
    *info = MOCK_INFO_3_0;
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

namespace {

// The main table's entries, then the 3.0 ones; the C_GetInfo of this table reports 3.0.
constexpr CK_FUNCTION_LIST_3_0 make_table_3_0() {
    CK_FUNCTION_LIST_3_0 table = {.version = VERSION_3_0,
#define VANTOR_MOCK_MAIN_SLOT(name, mode, main, params, args) .C_##name = main,
                                  VANTOR_MOCK_ENTRIES_WITH_MODE(VANTOR_MOCK_MAIN_SLOT)
                                      VANTOR_MOCK_ENTRIES_3_0_WITH_MODE(VANTOR_MOCK_MAIN_SLOT)
#undef VANTOR_MOCK_MAIN_SLOT
    };
    table.C_GetInfo = mock_C_GetInfo__3_0;
    return table;
}

} // namespace

CK_FUNCTION_LIST_3_0 mock_module_3_0 = make_table_3_0();

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "interface.gen.cpp"

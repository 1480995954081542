// SPDX-License-Identifier: MIT
// The 3.0 module's three exported symbols, C_GetInterfaceList, C_GetInterface and C_GetFunctionList,
// and the fork guard they install in both tables' C_Initialize slot.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

using namespace vantor_mock;

namespace {

// Initialisation through either table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    return enter(
        Entry::Initialize,
        [&]() REQUIRES(module_mutex) { return fork_guarded_initialize(locked_mock_C_Initialize, init_args); },
        init_args);
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
extern "C" __attribute__((visibility("default"))) CK_RV C_GetInterfaceList(CK_INTERFACE_PTR interfaces_list,
                                                                           CK_ULONG_PTR count);
extern "C" __attribute__((visibility("default"))) CK_RV C_GetInterface(CK_UTF8CHAR_PTR interface_name,
                                                                       CK_VERSION_PTR version,
                                                                       CK_INTERFACE_PTR_PTR interface,
                                                                       CK_FLAGS flags);

namespace {

// Every lookup hands out both tables with the module's own slots, as C_GetFunctionList does.
void hand_out() REQUIRES(module_mutex) {
    hand_out_interfaces(C_GetFunctionList, C_GetInterfaceList, C_GetInterface, override_initialize);
}

} // namespace

// C_GetFunctionList hands out the 2.40 table.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(
        Entry::GetFunctionList,
        [&]() REQUIRES(module_mutex) {
            hand_out();
            return hand_out_table(&mock_module, list, C_GetFunctionList, override_initialize);
        },
        list);
}

CK_RV C_GetInterfaceList(CK_INTERFACE_PTR interfaces_list, CK_ULONG_PTR count) {
    return enter(
        Entry::GetInterfaceList,
        [&]() REQUIRES(module_mutex) {
            hand_out();
            return locked_mock_C_GetInterfaceList(interfaces_list, count);
        },
        interfaces_list, count);
}

CK_RV C_GetInterface(CK_UTF8CHAR_PTR interface_name, CK_VERSION_PTR version, CK_INTERFACE_PTR_PTR interface,
                     CK_FLAGS flags) {
    return enter(
        Entry::GetInterface,
        [&]() REQUIRES(module_mutex) {
            hand_out();
            return locked_mock_C_GetInterface(interface_name, version, interface, flags);
        },
        interface_name, version, interface, flags);
}

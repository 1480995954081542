// SPDX-License-Identifier: MIT
// The loadable module's one exported symbol, C_GetFunctionList, and the fork guard it installs in
// the table's C_Initialize slot.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

using namespace vantor_mock;

namespace {

// Initialisation through the table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    return enter(
        Entry::Initialize,
        [&]() REQUIRES(module_mutex) { return fork_guarded_initialize(locked_mock_C_Initialize, init_args); },
        init_args);
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(
        Entry::GetFunctionList,
        [&]() REQUIRES(module_mutex) {
            return hand_out_table(&mock_module, list, C_GetFunctionList, override_initialize);
        },
        list);
}

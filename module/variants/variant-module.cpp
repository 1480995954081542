// SPDX-License-Identifier: MIT
// The exported entry point of a failure-variant module: a copy of the main table with one entry
// replaced, handed out with the fork guard in its C_Initialize slot.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#if !defined(VANTOR_VARIANT_ENTRY) || !defined(VANTOR_VARIANT_FUNCTION)
#error "VANTOR_VARIANT_ENTRY and VANTOR_VARIANT_FUNCTION name the entry this module replaces and with what"
#endif
// What the fork guard lets through to: the internal form of the table's C_Initialize, which is the
// replacement when the variant replaces C_Initialize.
#ifndef VANTOR_VARIANT_INITIALIZE
#define VANTOR_VARIANT_INITIALIZE mock_C_Initialize
#endif
#define VANTOR_VARIANT_LOCKED_INITIALIZE  VANTOR_VARIANT_LOCKED_(VANTOR_VARIANT_INITIALIZE)
#define VANTOR_VARIANT_LOCKED_(function)  VANTOR_VARIANT_LOCKED__(function)
#define VANTOR_VARIANT_LOCKED__(function) locked_##function

using namespace vantor_mock;

namespace {

CK_FUNCTION_LIST variant_table GUARDED_BY(module_mutex);
bool variant_built GUARDED_BY(module_mutex) = false;

// Initialisation through the table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    return enter(
        Entry::Initialize,
        [&]() REQUIRES(module_mutex) {
            return fork_guarded_initialize(VANTOR_VARIANT_LOCKED_INITIALIZE, init_args);
        },
        init_args);
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(
        Entry::GetFunctionList,
        [&]() REQUIRES(module_mutex) {
            if (!variant_built) {
                variant_table = mock_module;
                variant_table.VANTOR_VARIANT_ENTRY = VANTOR_VARIANT_FUNCTION;
                variant_built = true;
            }
            return hand_out_table(&variant_table, list, C_GetFunctionList, override_initialize);
        },
        list);
}

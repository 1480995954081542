// The exported entry point of a failure-variant module: a copy of the main table with one entry
// replaced, handed out with this module's own fork guard in its C_Initialize slot.
#include "mock/internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <sys/types.h>
#include <unistd.h>

#if !defined(VANTOR_VARIANT_ENTRY) || !defined(VANTOR_VARIANT_FUNCTION)
#error "VANTOR_VARIANT_ENTRY and VANTOR_VARIANT_FUNCTION name the entry this module replaces and with what"
#endif
// What the fork guard lets through to: the internal form of the table's C_Initialize, which is the
// replaced entry when the variant replaces C_Initialize.
#ifndef VANTOR_VARIANT_INITIALIZE
#define VANTOR_VARIANT_INITIALIZE mock_C_Initialize
#endif

using namespace vantor_mock;

namespace {

CK_FUNCTION_LIST variant_table GUARDED_BY(module_mutex);
bool variant_built GUARDED_BY(module_mutex) = false;

// The process that last received the table, as in the main module.
pid_t init_pid GUARDED_BY(module_mutex) = 0;

// Initialisation through the table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    return enter(Entry::Initialize, [&]() REQUIRES(module_mutex) {
        if (getpid() != init_pid)
            return CKR_GENERAL_ERROR;
        return locked::VANTOR_VARIANT_INITIALIZE(init_args);
    });
}

CK_RV hand_out_table(CK_FUNCTION_LIST_PTR_PTR list) REQUIRES(module_mutex) {
    if (!variant_built) {
        variant_table = mock_module;
        variant_table.VANTOR_VARIANT_ENTRY = VANTOR_VARIANT_FUNCTION;
        variant_built = true;
    }
    // Written only when they change, so callers already using the table never race with a fetch.
    if (variant_table.C_GetFunctionList != C_GetFunctionList)
        variant_table.C_GetFunctionList = C_GetFunctionList;
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    init_pid = getpid();
    if (variant_table.C_Initialize != override_initialize)
        variant_table.C_Initialize = override_initialize;
    *list = &variant_table;
    return CKR_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(Entry::GetFunctionList, [&]() REQUIRES(module_mutex) { return hand_out_table(list); });
}

// The exported entry point of a failure-variant module: a copy of the main table with one entry
// replaced, handed out with this module's own fork guard in its C_Initialize slot.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#if !defined(VANTOR_VARIANT_ENTRY) || !defined(VANTOR_VARIANT_FUNCTION)
#error "VANTOR_VARIANT_ENTRY and VANTOR_VARIANT_FUNCTION name the entry this module replaces and with what"
#endif

namespace {

CK_FUNCTION_LIST variant_table;
pthread_once_t variant_once = PTHREAD_ONCE_INIT;

// What the fork guard lets through to: the table's C_Initialize, which may be the replaced entry.
decltype(CK_FUNCTION_LIST::C_Initialize) variant_initialize = nullptr;

// The process that last received the table, as in the main module.
pid_t init_pid = 0;

void build_table() {
    variant_table = mock_module;
    variant_table.VANTOR_VARIANT_ENTRY = VANTOR_VARIANT_FUNCTION;
    variant_initialize = variant_table.C_Initialize;
}

// Initialisation through the table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    ModuleLock lock;
    if (getpid() != init_pid)
        return CKR_GENERAL_ERROR;
    return variant_initialize(init_args);
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    ModuleLock lock;
    mock_module_init();
    pthread_once(&variant_once, build_table);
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

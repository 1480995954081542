// The loadable module's one exported symbol, C_GetFunctionList, and the fork guard it installs in
// the table's C_Initialize slot.
#include "mock/internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <sys/types.h>
#include <unistd.h>

using namespace vantor_mock;

namespace {

// The process that last received the table; after a fork only the parent matches until the child
// fetches the table itself.
pid_t init_pid GUARDED_BY(module_mutex) = 0;

// Initialisation through the table succeeds only in the process that fetched it.
CK_RV override_initialize(CK_VOID_PTR init_args) {
    return enter(Entry::Initialize, [&]() REQUIRES(module_mutex) {
        if (getpid() != init_pid)
            return CKR_GENERAL_ERROR;
        return locked::mock_C_Initialize(init_args);
    });
}

CK_RV hand_out_table(CK_FUNCTION_LIST_PTR_PTR list) REQUIRES(module_mutex) {
    // The slots are written only when they change, so callers already using the table never race
    // with a later fetch.
    if (mock_module.C_GetFunctionList != C_GetFunctionList)
        mock_module.C_GetFunctionList = C_GetFunctionList;
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    init_pid = getpid();
    if (mock_module.C_Initialize != override_initialize)
        mock_module.C_Initialize = override_initialize;
    *list = &mock_module;
    return CKR_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(Entry::GetFunctionList, [&]() REQUIRES(module_mutex) { return hand_out_table(list); });
}

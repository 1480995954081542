// The exported entry point of the no-slot module: it hands out mock_module_no_slots, which nothing
// patches, so the table keeps its own C_Initialize and C_GetFunctionList entries.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    // The table's C_Initialize and C_Finalize take the module mutex.
    ModuleLock lock;
    mock_module_init();
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    *list = &mock_module_no_slots;
    return CKR_OK;
}

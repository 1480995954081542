// SPDX-License-Identifier: MIT
// The exported entry point of the no-slot module: it hands out mock_module_no_slots, which nothing
// patches, so the table keeps its own C_Initialize and C_GetFunctionList entries.
#include "internal.h"
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

using namespace vantor_mock;

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return enter(
        Entry::GetFunctionList,
        [&] {
            if (list == nullptr)
                return CKR_ARGUMENTS_BAD;
            *list = &mock_module_no_slots;
            return CKR_OK;
        },
        list);
}

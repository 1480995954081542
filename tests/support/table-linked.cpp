// SPDX-License-Identifier: MIT
// The linked test binaries reach the mock through the statically linked C_GetFunctionList.
#include "fixture.h"

CK_C_GetFunctionList module_get_function_list() {
    return C_GetFunctionList;
}

CK_FUNCTION_LIST *module_functions() {
    CK_FUNCTION_LIST *list = nullptr;
    return C_GetFunctionList(&list) == CKR_OK ? list : nullptr;
}

// SPDX-License-Identifier: MIT
// The loaded test binaries reach the mock as a consumer does: dlopen the built module and resolve
// C_GetFunctionList.
#include "fixture.h"

#include <dlfcn.h>

CK_C_GetFunctionList module_get_function_list() {
    static void *handle = dlopen(VANTOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
}

CK_FUNCTION_LIST *module_functions() {
    CK_C_GetFunctionList get = module_get_function_list();
    CK_FUNCTION_LIST *list = nullptr;
    if (get == nullptr || get(&list) != CKR_OK)
        return nullptr;
    return list;
}

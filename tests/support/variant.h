// SPDX-License-Identifier: MIT
// The variant modules as a consumer loads them, for the test binaries that the build tells where they
// are (VANTOR_VARIANT_MODULE_DIR).
#ifndef VANTOR_TEST_VARIANT_H
#define VANTOR_TEST_VARIANT_H

#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>

#include <string>

#ifndef VANTOR_VARIANT_MODULE_DIR
#error "the build names the directory of the variant modules"
#endif

// Loads the variant module of that file name and fetches its table; null when either fails.
inline CK_FUNCTION_LIST *load_variant(const char *file) {
    std::string path = std::string(VANTOR_VARIANT_MODULE_DIR) + "/" + file;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST *list = nullptr;
    return get != nullptr && get(&list) == CKR_OK ? list : nullptr;
}

#endif

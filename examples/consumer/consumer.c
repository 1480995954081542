/* SPDX-License-Identifier: MIT */
/* Uses an installed vantor-mock both ways: the module loaded by path, as any PKCS#11 consumer does,
   and the linked static library's direct interfaces. */
#include <vantor-mock/mock.h>
#include <vantor-mock/pkcs11.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int report(const char *what, CK_RV rv) {
    printf("%-40s rv=0x%lx\n", what, (unsigned long)rv);
    return rv == CKR_OK ? 0 : 1;
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : VANTOR_MOCK_MODULE;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(handle, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR loaded = NULL;
    int failures = report("loaded C_GetFunctionList", get ? get(&loaded) : CKR_GENERAL_ERROR);
    if (loaded == NULL)
        return 1;
    failures += report("loaded C_Initialize", loaded->C_Initialize(NULL));
    CK_INFO info;
    failures += report("loaded C_GetInfo", loaded->C_GetInfo(&info));
    printf("manufacturer: %.32s\n", (const char *)info.manufacturerID);
    failures += report("loaded C_Finalize", loaded->C_Finalize(NULL));

    /* The linked copy of the mock is independent of the loaded one. */
    CK_ULONG count = 0;
    failures += report("linked mock_C_GetSlotList", mock_C_GetSlotList(CK_FALSE, NULL, &count));
    printf("linked slots: %lu\n", (unsigned long)count);
    return failures == 0 ? 0 : 1;
}

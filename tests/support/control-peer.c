/* SPDX-License-Identifier: MIT */
/* Another process for the control socket's tests: loads the module, initialises it and reports.
     control-peer MODULE init   prints the C_Initialize result, finalises after a success and exits
     control-peer MODULE hold   prints it as "ready 0x..." and keeps the module until its standard
                                input closes, then exits without C_Finalize
     control-peer MODULE unload prints it, unloads the module without C_Finalize and says whether
                                the socket of VANTOR_MOCK_CONTROL is still there */
#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3 ||
        (strcmp(argv[2], "init") != 0 && strcmp(argv[2], "hold") != 0 && strcmp(argv[2], "unload") != 0)) {
        fprintf(stderr, "usage: control-peer MODULE init|hold|unload\n");
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    CK_C_GetFunctionList get =
        module != NULL ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
    CK_FUNCTION_LIST *list = NULL;
    if (get == NULL || get(&list) != CKR_OK) {
        fprintf(stderr, "control-peer: cannot load %s\n", argv[1]);
        return 2;
    }
    CK_RV rv = list->C_Initialize(NULL);
    if (strcmp(argv[2], "init") == 0) {
        printf("C_Initialize: 0x%lX\n", rv);
        if (rv == CKR_OK)
            list->C_Finalize(NULL);
        return 0;
    }
    if (strcmp(argv[2], "unload") == 0) {
        const char *path = getenv("VANTOR_MOCK_CONTROL");
        struct stat st;
        int before = path != NULL && lstat(path, &st) == 0;
        dlclose(module);
        int after = path != NULL && lstat(path, &st) == 0;
        printf("C_Initialize: 0x%lX, socket before dlclose: %s, after: %s\n", rv, before ? "yes" : "no",
               after ? "yes" : "no");
        fflush(stdout);
        return 0;
    }
    printf("ready 0x%lX\n", rv);
    fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

// SPDX-License-Identifier: MIT
/* A PKCS#11 module that does nothing: the floor of the load cycle (dlopen, C_GetFunctionList,
 * C_Initialize, C_GetSlotList, C_Finalize, dlclose) that the benchmark compares the mock with. It
 * answers the four calls of the cycle and leaves every other entry empty. */
#include "vantor-mock/pkcs11.h"

#include <stddef.h>

static CK_RV null_initialize(CK_VOID_PTR args) {
    (void)args;
    return CKR_OK;
}

static CK_RV null_finalize(CK_VOID_PTR reserved) {
    (void)reserved;
    return CKR_OK;
}

/* One slot, number 1, with a token. */
static CK_RV null_get_slot_list(CK_BBOOL token_present, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    (void)token_present;
    if (count == NULL)
        return CKR_ARGUMENTS_BAD;
    if (slots != NULL) {
        if (*count < 1) {
            *count = 1;
            return CKR_BUFFER_TOO_SMALL;
        }
        slots[0] = 1;
    }
    *count = 1;
    return CKR_OK;
}

static CK_FUNCTION_LIST null_functions;

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == NULL)
        return CKR_ARGUMENTS_BAD;
    null_functions.version.major = 2;
    null_functions.version.minor = 40;
    null_functions.C_Initialize = null_initialize;
    null_functions.C_Finalize = null_finalize;
    null_functions.C_GetSlotList = null_get_slot_list;
    *list = &null_functions;
    return CKR_OK;
}

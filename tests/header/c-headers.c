/* SPDX-License-Identifier: MIT */
/* Includes every public header from C11, so that each stays valid C with C linkage. */

#include "public-headers.h"

int main(void) {
    CK_FUNCTION_LIST_PTR list = NULL_PTR;
    return list == NULL_PTR ? 0 : 1;
}

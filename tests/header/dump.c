/* SPDX-License-Identifier: MIT */
/* Prints every PKCS#11 constant both headers define and the layout of the core records, one per line.
 * Built once against NSS's headers (VANTOR_DUMP_NSS) and once against ours; the outputs must match. */

#include <stddef.h>
#include <stdio.h>

#ifdef VANTOR_DUMP_NSS
#include <pkcs11.h>
#else
#include "vantor-mock/pkcs11.h"
#endif

/* The macro dump that picks the shared names is taken before that list exists. */
#ifndef VANTOR_MACROS_ONLY

int main(void) {
#define VANTOR_VALUE(name) printf("%s 0x%llx\n", #name, (unsigned long long)(name));
#include "common-names.h"
#undef VANTOR_VALUE

#define VANTOR_SCALAR(type)                                                                                  \
    printf("sizeof(%s) %zu %s\n", #type, sizeof(type), (type)-1 > (type)0 ? "unsigned" : "signed");
#define VANTOR_RECORD(type) printf("sizeof(%s) %zu\n", #type, sizeof(type));
#define VANTOR_FIELD(type, field)                                                                            \
    printf("%s.%s offset %zu size %zu\n", #type, #field, offsetof(type, field), sizeof(((type *)0)->field));
#include "records.h"
#undef VANTOR_FIELD
#undef VANTOR_RECORD
#undef VANTOR_SCALAR

    return 0;
}

#endif

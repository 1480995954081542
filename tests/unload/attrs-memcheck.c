// SPDX-License-Identifier: MIT
// The support library's attribute arrays under memcheck: building, copying, taking away and freeing
// an array read no byte that was never written (the free looks at the terminator for a packed mark).
#include <vantor-mock/attrs.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    CK_ULONG class_value = CKO_DATA;
    char label[] = "memcheck";
    CK_ATTRIBUTE add[] = {
        {CKA_CLASS, &class_value, sizeof class_value},
        {CKA_LABEL, label, sizeof label - 1},
        {CKA_VALUE, label, 4},
    };
    CK_ATTRIBUTE *built = vantor_attrs_buildn(NULL, add, 3);
    CK_ATTRIBUTE *copy = vantor_attrs_dup(built);
    if (built == NULL || copy == NULL || vantor_attrs_packed(built) || vantor_attrs_packed(copy)) {
        fprintf(stderr, "expected two plain arrays\n");
        return 1;
    }
    vantor_attrs_remove(copy, CKA_LABEL);
    copy[0].ulValueLen = CK_UNAVAILABLE_INFORMATION;
    vantor_attrs_purge(copy);
    CK_ATTRIBUTE *packed = vantor_attrs_packn(add, 3, false);
    if (packed == NULL || !vantor_attrs_packed(packed) || vantor_attrs_count(copy) != 1) {
        fprintf(stderr, "expected a packed array and one attribute left in the copy\n");
        return 1;
    }
    vantor_attrs_free(built);
    vantor_attrs_free(copy);
    vantor_attrs_free(packed);
    return 0;
}

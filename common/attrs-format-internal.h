// SPDX-License-Identifier: MIT
// What the attribute formatter shows of a value, for code that must show no more than it does.
#ifndef VANTOR_COMMON_ATTRS_FORMAT_INTERNAL_H
#define VANTOR_COMMON_ATTRS_FORMAT_INTERNAL_H

#include "vantor-mock/constants.h"
#include "vantor-mock/pkcs11.h"

// True for the types whose values are harmless to show; every other value may be key material and is
// shown only by its length. klass is the object's class, or (CK_ULONG)-1 when unknown.
bool attribute_is_printable(CK_ATTRIBUTE_TYPE type, CK_OBJECT_CLASS klass);

// The constant table that names the attribute's value (object classes for CKA_CLASS, key types for
// CKA_KEY_TYPE, ...), when the attribute holds a CK_ULONG of such a type; otherwise null.
const vantor_constant *attribute_constant_table(const CK_ATTRIBUTE *attr);

#endif

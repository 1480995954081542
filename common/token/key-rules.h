// SPDX-License-Identifier: MIT
// The standard's attribute rules for the objects of tokens of one's own (key-rules.cpp): templates
// checked per class and key type, defaults filled in, sensitive values hidden, usage attributes and
// the changes an object allows. Slot 52 keeps its own lenient rules; only files of the mock include
// this header.
#ifndef VANTOR_MOCK_KEY_RULES_H
#define VANTOR_MOCK_KEY_RULES_H

#include "vantor-mock/pkcs11.h"

namespace vantor_mock {

// How a new object comes to be; some attributes follow from it (CKA_LOCAL, CKA_KEY_GEN_MECHANISM,
// CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE).
enum class Origin { created, generated, unwrapped, derived, copied };

// A new key or object: its template, and what a mechanism computed (the material attributes of
// crypto.h's conventions; null for C_CreateObject). mechanism is the one that generated or derived it,
// CK_UNAVAILABLE_INFORMATION otherwise.
struct NewObject {
    Origin origin;
    CK_OBJECT_CLASS object_class; // the class the call makes; 0 to take it from the template
    const CK_ATTRIBUTE *templ;
    CK_ULONG count;
    const CK_ATTRIBUTE *material;
    CK_MECHANISM_TYPE mechanism;
    // A derived key's base key, whose CKA_ALWAYS_SENSITIVE and CKA_NEVER_EXTRACTABLE it inherits.
    const CK_ATTRIBUTE *base = nullptr;
    // The security officer is logged in: only then may a template set CKA_TRUSTED.
    bool security_officer = false;
};

// The attributes of a new object as an array for the store: the template checked against its class's
// rules (CKR_TEMPLATE_INCOMPLETE, CKR_TEMPLATE_INCONSISTENT, CKR_ATTRIBUTE_READ_ONLY,
// CKR_ATTRIBUTE_VALUE_INVALID, CKR_ATTRIBUTE_TYPE_INVALID), the standard's defaults filled in, the
// material added; CKR_HOST_MEMORY.
CK_RV own_object_attributes(const NewObject &object, CK_ATTRIBUTE **attrs);

// The attributes of an object of a token file's token block as the token holds it: the file's lines
// as written, and the standard's defaults for what they leave out (CKA_TOKEN true and CKA_PRIVATE
// false unless written, as such objects always were), for the classes and types the rules know; an
// object of another class is copied as it is. A packed array with room for its store entry;
// CKR_HOST_MEMORY.
CK_RV own_file_object(const CK_ATTRIBUTE *given, CK_ATTRIBUTE **attrs);

// CKR_ATTRIBUTE_SENSITIVE when reading the attribute of object is refused (a sensitive or
// unextractable key's secret parts), else CKR_OK.
CK_RV own_attribute_readable(const CK_ATTRIBUTE *object, CK_ATTRIBUTE_TYPE type);

// Whether the template may change object (C_SetAttributeValue, or C_CopyObject's template when
// copying): CKR_ACTION_PROHIBITED for an unmodifiable or uncopyable object, CKR_ATTRIBUTE_READ_ONLY,
// CKR_ATTRIBUTE_VALUE_INVALID, or CKR_OK.
CK_RV own_object_changeable(const CK_ATTRIBUTE *object, const CK_ATTRIBUTE *templ, CK_ULONG count,
                            bool copying);

// CKR_ACTION_PROHIBITED when object is not destroyable, else CKR_OK.
CK_RV own_object_destroyable(const CK_ATTRIBUTE *object);

// CKR_KEY_FUNCTION_NOT_PERMITTED unless the key's usage attribute (CKA_SIGN, CKA_DECRYPT, CKA_WRAP,
// CKA_DERIVE, ...) is true; CKR_KEY_TYPE_INCONSISTENT for an object that is no key.
CK_RV own_key_usage(const CK_ATTRIBUTE *key, CK_ATTRIBUTE_TYPE usage);

// Whether key may be wrapped by wrapping_key: CKR_KEY_UNEXTRACTABLE when CKA_EXTRACTABLE is false,
// CKR_KEY_NOT_WRAPPABLE when CKA_WRAP_WITH_TRUSTED asks for a trusted wrapping key it is not.
CK_RV own_key_wrappable(const CK_ATTRIBUTE *key, const CK_ATTRIBUTE *wrapping_key);

} // namespace vantor_mock

#endif

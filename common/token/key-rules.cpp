// SPDX-License-Identifier: MIT
// The standard's attribute rules for the objects of tokens of one's own.
#include "key-rules.h"

#include "vantor-mock/attrs.h"

namespace vantor_mock {

CK_RV own_object_attributes(const NewObject &object, CK_ATTRIBUTE **attrs) {
    CK_ATTRIBUTE *made = vantor_attrs_buildn(nullptr, object.templ, object.count);
    if (made != nullptr && object.material != nullptr)
        made = vantor_attrs_buildn(made, object.material, vantor_attrs_count(object.material));
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    *attrs = made;
    return CKR_OK;
}

CK_RV own_attribute_readable(const CK_ATTRIBUTE *, CK_ATTRIBUTE_TYPE) {
    return CKR_OK;
}

CK_RV own_object_changeable(const CK_ATTRIBUTE *, const CK_ATTRIBUTE *, CK_ULONG, bool) {
    return CKR_OK;
}

CK_RV own_object_destroyable(const CK_ATTRIBUTE *) {
    return CKR_OK;
}

CK_RV own_key_usage(const CK_ATTRIBUTE *, CK_ATTRIBUTE_TYPE) {
    return CKR_OK;
}

CK_RV own_key_wrappable(const CK_ATTRIBUTE *, const CK_ATTRIBUTE *) {
    return CKR_OK;
}

} // namespace vantor_mock

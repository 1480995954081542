// SPDX-License-Identifier: MIT
// Encoded keys and certificates: PEM and DER files, PKCS #8 for wrapped private keys.
#include "families.h"

namespace vantor_mock::crypto {

CK_RV private_key_to_pkcs8(const Key *, CK_BYTE **, CK_ULONG *) {
    return CKR_KEY_NOT_WRAPPABLE;
}

CK_RV private_key_from_pkcs8(const CK_BYTE *, CK_ULONG, CK_ATTRIBUTE **) {
    return CKR_WRAPPED_KEY_INVALID;
}

CK_RV material_from_encoded(CK_OBJECT_CLASS, const CK_BYTE *, CK_ULONG, CK_ATTRIBUTE **) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
}

} // namespace vantor_mock::crypto

// SPDX-License-Identifier: MIT
// RSA: PKCS #1 v1.5, raw, OAEP and PSS, with and without a digest, and key pair generation.
#include "families.h"

namespace vantor_mock::crypto {

CK_RV make_rsa_operation(const CK_MECHANISM *, Method, Key *, Operation **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV rsa_key_from_object(const CK_ATTRIBUTE *, CK_OBJECT_CLASS, Key **) {
    return CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV generate_rsa_key_pair(const CK_ATTRIBUTE *, CK_ULONG, CK_ATTRIBUTE **, CK_ATTRIBUTE **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV rsa_material(EVP_PKEY *, CK_OBJECT_CLASS, CK_ATTRIBUTE **) {
    return CKR_KEY_TYPE_INCONSISTENT;
}

} // namespace vantor_mock::crypto

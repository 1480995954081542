// SPDX-License-Identifier: MIT
// Elliptic curves P-256, P-384, P-521 (ECDSA, ECDH) and Ed25519 (EdDSA), and their key pairs.
#include "families.h"

namespace vantor_mock::crypto {

CK_RV make_ec_operation(const CK_MECHANISM *, Method, Key *, Operation **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV ec_key_from_object(const CK_ATTRIBUTE *, CK_OBJECT_CLASS, CK_KEY_TYPE, Key **) {
    return CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV generate_ec_key_pair(const CK_MECHANISM *, const CK_ATTRIBUTE *, CK_ULONG, CK_ATTRIBUTE **,
                           CK_ATTRIBUTE **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV ec_material(EVP_PKEY *, CK_OBJECT_CLASS, CK_ATTRIBUTE **) {
    return CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV ecdh_derive(const Key *, const CK_ECDH1_DERIVE_PARAMS *, CK_BYTE **, CK_ULONG *) {
    return CKR_MECHANISM_INVALID;
}

} // namespace vantor_mock::crypto

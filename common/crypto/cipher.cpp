// SPDX-License-Identifier: MIT
// Block ciphers: AES (ECB, CBC, CBC with padding, CTR, GCM, key wrap, CMAC), DES and triple DES; and
// the generation of secret keys.
#include "families.h"

namespace vantor_mock::crypto {

CK_RV make_cipher_operation(const CK_MECHANISM *, Method, Key *, Operation **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV generate_secret_key(const CK_MECHANISM *, const CK_ATTRIBUTE *, CK_ULONG, CK_ATTRIBUTE **) {
    return CKR_MECHANISM_INVALID;
}

} // namespace vantor_mock::crypto

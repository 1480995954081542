// SPDX-License-Identifier: MIT
// What every operation and key share: the answers of the calls a mechanism does not have, and the
// references that keep a key alive while operations use it.
#include "crypto.h"
#include "libcrypto.h"

#include <stdlib.h>

namespace vantor_mock::crypto {

CK_RV Operation::verify_once(const CK_BYTE *, CK_ULONG, const CK_BYTE *, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV Operation::verify_final(const CK_BYTE *, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV Operation::save_state(CK_BYTE *, CK_ULONG_PTR) {
    return CKR_STATE_UNSAVEABLE;
}

Key *key_ref(Key *key) {
    key->references.fetch_add(1, std::memory_order_relaxed);
    return key;
}

void key_unref(Key *key) {
    if (key == nullptr || key->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (key->pkey != nullptr)
        lib->EVP_PKEY_free(key->pkey);
    if (key->secret != nullptr) {
        lib->OPENSSL_cleanse(key->secret, key->n_secret);
        free(key->secret);
    }
    key->~Key();
    free(key);
}

} // namespace vantor_mock::crypto

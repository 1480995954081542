// SPDX-License-Identifier: MIT
// Digests and HMAC: CKM_MD5, CKM_SHA_1, CKM_SHA224 ... CKM_SHA512 and their _HMAC forms.
#include "families.h"

namespace vantor_mock::crypto {

CK_RV make_digest_operation(const CK_MECHANISM *, Method, Key *, Operation **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV restore_digest_operation(const CK_BYTE *, CK_ULONG, Operation **) {
    return CKR_SAVED_STATE_INVALID;
}

} // namespace vantor_mock::crypto

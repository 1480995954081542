// SPDX-License-Identifier: MIT
// What every operation and key share: the answers of the calls a mechanism does not have, and the
// references that keep a key alive while operations use it.
#include "crypto.h"
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

// Each call of the token's runs the family's work inside a mark of the thread's error queue.
CK_RV Operation::once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
    // The mark is a local, so it is destroyed only after run_once has returned and its answer is
    // held. The other wrappers rely on the same order.
    ErrorMark mark;
    return run_once(in, in_len, out, out_len);
}

CK_RV Operation::update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
    ErrorMark mark;
    return run_update(in, in_len, out, out_len);
}

CK_RV Operation::final(CK_BYTE *out, CK_ULONG_PTR out_len) {
    ErrorMark mark;
    return run_final(out, out_len);
}

CK_RV Operation::verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig, CK_ULONG sig_len) {
    ErrorMark mark;
    return run_verify_once(data, data_len, sig, sig_len);
}

CK_RV Operation::verify_final(const CK_BYTE *sig, CK_ULONG sig_len) {
    ErrorMark mark;
    return run_verify_final(sig, sig_len);
}

CK_RV Operation::save_state(CK_BYTE *out, CK_ULONG_PTR out_len) {
    ErrorMark mark;
    return run_save_state(out, out_len);
}

// A family that verifies overrides this call and the next. RsaOperation does so, and still gives
// this same answer when it was made for a method other than verify.
CK_RV Operation::run_verify_once(const CK_BYTE *, CK_ULONG, const CK_BYTE *, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV Operation::run_verify_final(const CK_BYTE *, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// RsaOperation does not override this, so saving the state of an RSA operation ends here, with out
// and out_len untouched.
CK_RV Operation::run_save_state(CK_BYTE *, CK_ULONG_PTR) {
    return CKR_STATE_UNSAVEABLE;
}

// The caller must already hold a reference: that one keeps the count above zero, which is why a
// relaxed increment is enough. The pointer comes back so that the call can sit in an initializer,
// as in RsaOperation's constructor.
Key *key_ref(Key *key) {
    key->references.fetch_add(1, std::memory_order_relaxed);
    return key;
}

// Drops one owner, and accepts null. fetch_sub gives the count before the subtraction: 1 means the
// last owner has gone and the key is freed, while 3 leaves two owners and returns. The
// acquire-release order makes other threads' earlier use of the key happen before the frees below.
void key_unref(Key *key) {
    if (key == nullptr || key->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (key->pkey != nullptr)
        lib->EVP_PKEY_free(key->pkey);
    // A secret key has these bytes and a null pkey, an RSA key the reverse, so each part is tested
    // by itself. The bytes are wiped while they still belong to the key.
    if (key->secret != nullptr) {
        lib->OPENSSL_cleanse(key->secret, key->n_secret);
        free(key->secret);
    }
    // The key was built by placement new in malloc'd memory, so it is destroyed by hand and then
    // freed; delete would not match malloc.
    key->~Key();
    free(key);
}

void free_material(CK_ATTRIBUTE *material) {
    for (CK_ATTRIBUTE *attr = material; !vantor_attrs_terminator(attr); attr++) {
        // CK_UNAVAILABLE_INFORMATION in the length is a marker with all bits set, not a byte
        // count; wiping by it would run far past the value.
        if (attr->pValue != nullptr && attr->ulValueLen != CK_UNAVAILABLE_INFORMATION)
            lib->OPENSSL_cleanse(attr->pValue, attr->ulValueLen);
    }
    vantor_attrs_free(material);
}

bool digest_family(CK_MECHANISM_TYPE type) {
    switch (type) {
    case CKM_MD5:
    case CKM_MD5_HMAC:
    case CKM_SHA_1:
    case CKM_SHA_1_HMAC:
    case CKM_SHA224:
    case CKM_SHA224_HMAC:
    case CKM_SHA256:
    case CKM_SHA256_HMAC:
    case CKM_SHA384:
    case CKM_SHA384_HMAC:
    case CKM_SHA512:
    case CKM_SHA512_HMAC:
        return true;
    default:
        return false;
    }
}

// A mechanism added here also needs a row in rsa.cpp's ROWS, or make_rsa_operation refuses it.
bool rsa_family(CK_MECHANISM_TYPE type) {
    switch (type) {
    case CKM_RSA_PKCS:
    case CKM_RSA_X_509:
    case CKM_RSA_PKCS_OAEP:
    case CKM_RSA_PKCS_PSS:
    case CKM_SHA1_RSA_PKCS:
    case CKM_SHA224_RSA_PKCS:
    case CKM_SHA256_RSA_PKCS:
    case CKM_SHA384_RSA_PKCS:
    case CKM_SHA512_RSA_PKCS:
    case CKM_SHA1_RSA_PKCS_PSS:
    case CKM_SHA224_RSA_PKCS_PSS:
    case CKM_SHA256_RSA_PKCS_PSS:
    case CKM_SHA384_RSA_PKCS_PSS:
    case CKM_SHA512_RSA_PKCS_PSS:
        return true;
    default:
        return false;
    }
}

bool ec_family(CK_MECHANISM_TYPE type) {
    switch (type) {
    case CKM_ECDSA:
    case CKM_ECDSA_SHA1:
    case CKM_ECDSA_SHA224:
    case CKM_ECDSA_SHA256:
    case CKM_ECDSA_SHA384:
    case CKM_ECDSA_SHA512:
    case CKM_EDDSA:
        return true;
    default:
        return false;
    }
}

bool cipher_family(CK_MECHANISM_TYPE type) {
    switch (type) {
    case CKM_AES_ECB:
    case CKM_AES_CBC:
    case CKM_AES_CBC_PAD:
    case CKM_AES_CTR:
    case CKM_AES_GCM:
    case CKM_AES_CMAC:
    case CKM_AES_KEY_WRAP:
    case CKM_AES_KEY_WRAP_PAD:
    case CKM_DES_ECB:
    case CKM_DES_CBC:
    case CKM_DES_CBC_PAD:
    case CKM_DES3_ECB:
    case CKM_DES3_CBC:
    case CKM_DES3_CBC_PAD:
        return true;
    default:
        return false;
    }
}

// Picks the family by mechanism type. The four tests have no mechanism in common, so their order
// does not matter. The mechanism must not be null; the key is passed on unchecked, and the RSA
// family tests it for null itself.
CK_RV make_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    // start() must succeed before anything below, because the families call libcrypto through lib.
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    if (digest_family(type))
        return make_digest_operation(mechanism, method, key, operation);
    if (rsa_family(type))
        return make_rsa_operation(mechanism, method, key, operation);
    if (ec_family(type))
        return make_ec_operation(mechanism, method, key, operation);
    if (cipher_family(type))
        return make_cipher_operation(mechanism, method, key, operation);
    return CKR_MECHANISM_INVALID;
}

CK_RV restore_digest(const CK_BYTE *state, CK_ULONG state_len, Operation **operation) {
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    return restore_digest_operation(state, state_len, operation);
}

namespace {

// A secret key: its value, as CKA_VALUE holds it.
CK_RV secret_key_from_object(const CK_ATTRIBUTE *attrs, CK_KEY_TYPE key_type, Key **key) {
    const CK_ATTRIBUTE *value = vantor_attrs_find_valid(attrs, CKA_VALUE);
    if (value == nullptr || value->ulValueLen == 0)
        return CKR_KEY_TYPE_INCONSISTENT;
    auto *made = static_cast<Key *>(malloc(sizeof(Key)));
    auto *secret = static_cast<CK_BYTE *>(malloc(value->ulValueLen));
    // Both allocations are tested together. free accepts null, so whichever one succeeded is
    // released without a separate case.
    if (made == nullptr || secret == nullptr) {
        free(made);
        free(secret);
        return CKR_HOST_MEMORY;
    }
    memcpy(secret, value->pValue, value->ulValueLen);
    // The count starts at 1, and that reference belongs to the caller, who gives it back with
    // key_unref. The size is kept in bits: a 16-byte value is recorded as 128.
    new (made) Key{{1}, CKO_SECRET_KEY, key_type, value->ulValueLen * 8, nullptr, secret, value->ulValueLen};
    *key = made;
    return CKR_OK;
}

} // namespace

CK_RV key_from_object(const CK_ATTRIBUTE *attrs, Key **key) {
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    CK_ULONG object_class = 0;
    CK_ULONG key_type = 0;
    if (!vantor_attrs_find_ulong(attrs, CKA_CLASS, &object_class) ||
        !vantor_attrs_find_ulong(attrs, CKA_KEY_TYPE, &key_type))
        return CKR_KEY_TYPE_INCONSISTENT;
    // The class decides which key types are allowed: CKK_AES is taken as a secret key but refused
    // as a private or public one. Private and public keys share a branch, and the class goes along
    // so that the family knows which half to build.
    switch (object_class) {
    case CKO_SECRET_KEY:
        switch (key_type) {
        case CKK_GENERIC_SECRET:
        case CKK_AES:
        case CKK_DES:
        case CKK_DES2:
        case CKK_DES3:
            return secret_key_from_object(attrs, key_type, key);
        default:
            return CKR_KEY_TYPE_INCONSISTENT;
        }
    case CKO_PRIVATE_KEY:
    case CKO_PUBLIC_KEY:
        switch (key_type) {
        case CKK_RSA:
            return rsa_key_from_object(attrs, object_class, key);
        case CKK_EC:
        case CKK_EC_EDWARDS:
            return ec_key_from_object(attrs, object_class, key_type, key);
        default:
            return CKR_KEY_TYPE_INCONSISTENT;
        }
    default:
        return CKR_KEY_TYPE_INCONSISTENT;
    }
}

CK_RV generate_key(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *templ, CK_ULONG count,
                   CK_ATTRIBUTE **material) {
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    return generate_secret_key(mechanism, templ, count, material);
}

CK_RV generate_key_pair(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                        const CK_ATTRIBUTE *private_templ, CK_ULONG n_private, CK_ATTRIBUTE **public_material,
                        CK_ATTRIBUTE **private_material) {
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    (void)private_templ; // the material follows from the public template and the mechanism
    (void)n_private;
    switch (mechanism->mechanism) {
    case CKM_RSA_PKCS_KEY_PAIR_GEN:
        // RSA generation takes no mechanism parameter, so one that is present is refused. The EC
        // branch passes the whole mechanism on instead.
        if (mechanism->ulParameterLen != 0)
            return CKR_MECHANISM_PARAM_INVALID;
        return generate_rsa_key_pair(public_templ, n_public, public_material, private_material);
    case CKM_EC_KEY_PAIR_GEN:
    case CKM_EC_EDWARDS_KEY_PAIR_GEN:
        return generate_ec_key_pair(mechanism, public_templ, n_public, public_material, private_material);
    default:
        return CKR_MECHANISM_INVALID;
    }
}

} // namespace vantor_mock::crypto

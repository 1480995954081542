// SPDX-License-Identifier: MIT
// RSA: PKCS #1 v1.5, raw, OAEP and PSS, with and without a digest, and key pair generation.
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <memory>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

namespace {

struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

struct BnFree {
    void operator()(BIGNUM *bn) const { lib->BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Appends a malloc'd value that the array adopts; false, the value freed and attrs kept, when memory
// runs out. (Adopting never copies, so a failure leaves the array as it was.)
bool add_taken(Attrs &attrs, CK_ATTRIBUTE_TYPE type, void *value, CK_ULONG length) {
    CK_ATTRIBUTE *grown = value != nullptr ? vantor_attrs_take(attrs.get(), type, value, length) : nullptr;
    if (grown == nullptr) {
        if (value != nullptr)
            lib->OPENSSL_cleanse(value, length);
        free(value);
        return false;
    }
    (void)attrs.release();
    attrs.reset(grown);
    return true;
}

bool add_ulong(Attrs &attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    auto *copy = static_cast<CK_ULONG *>(malloc(sizeof value));
    if (copy != nullptr)
        *copy = value;
    return add_taken(attrs, type, copy, sizeof value);
}

// Appends a big number, big-endian without leading zeros (zero itself as one zero byte).
bool add_bn(Attrs &attrs, CK_ATTRIBUTE_TYPE type, const BIGNUM *bn) {
    const int bytes = (lib->BN_num_bits(bn) + 7) / 8;
    const size_t length = bytes > 0 ? size_t(bytes) : 1;
    auto *value = static_cast<CK_BYTE *>(calloc(1, length));
    if (value != nullptr && bytes > 0)
        lib->BN_bn2bin(bn, value);
    return add_taken(attrs, type, value, length);
}

// The key's parameter as a big number, or null when the key lacks it.
Bn key_bn(EVP_PKEY *pkey, const char *name) {
    BIGNUM *bn = nullptr;
    if (lib->EVP_PKEY_get_bn_param(pkey, name, &bn) != 1)
        return nullptr;
    return Bn(bn);
}

} // namespace

CK_RV rsa_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material) {
    if (pkey == nullptr || lib->EVP_PKEY_is_a(pkey, "RSA") != 1 ||
        (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY))
        return CKR_KEY_TYPE_INCONSISTENT;
    Bn n = key_bn(pkey, OSSL_PKEY_PARAM_RSA_N);
    Bn e = key_bn(pkey, OSSL_PKEY_PARAM_RSA_E);
    if (n == nullptr || e == nullptr) {
        lib->ERR_clear_error();
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    Attrs attrs;
    if (!add_ulong(attrs, CKA_KEY_TYPE, CKK_RSA) || !add_bn(attrs, CKA_MODULUS, n.get()) ||
        !add_bn(attrs, CKA_PUBLIC_EXPONENT, e.get()))
        return CKR_HOST_MEMORY;
    if (object_class == CKO_PUBLIC_KEY) {
        if (!add_ulong(attrs, CKA_MODULUS_BITS, CK_ULONG(lib->BN_num_bits(n.get()))))
            return CKR_HOST_MEMORY;
        *material = attrs.release();
        return CKR_OK;
    }
    Bn d = key_bn(pkey, OSSL_PKEY_PARAM_RSA_D);
    if (d == nullptr) {
        lib->ERR_clear_error();
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    if (!add_bn(attrs, CKA_PRIVATE_EXPONENT, d.get()))
        return CKR_HOST_MEMORY;
    // The CRT parts, when the key has them all (a key built from n, e and d alone has none).
    static constexpr struct {
        CK_ATTRIBUTE_TYPE type;
        const char *name;
    } crt[] = {
        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},          {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
        {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},     {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
        {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    };
    Bn parts[5];
    for (size_t i = 0; i < 5; i++) {
        parts[i] = key_bn(pkey, crt[i].name);
        if (parts[i] == nullptr) {
            lib->ERR_clear_error();
            *material = attrs.release();
            return CKR_OK;
        }
    }
    for (size_t i = 0; i < 5; i++) {
        if (!add_bn(attrs, crt[i].type, parts[i].get()))
            return CKR_HOST_MEMORY;
    }
    *material = attrs.release();
    return CKR_OK;
}

CK_RV make_rsa_operation(const CK_MECHANISM *, Method, Key *, Operation **) {
    return CKR_MECHANISM_INVALID;
}

CK_RV rsa_key_from_object(const CK_ATTRIBUTE *, CK_OBJECT_CLASS, Key **) {
    return CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV generate_rsa_key_pair(const CK_ATTRIBUTE *, CK_ULONG, CK_ATTRIBUTE **, CK_ATTRIBUTE **) {
    return CKR_MECHANISM_INVALID;
}

} // namespace vantor_mock::crypto

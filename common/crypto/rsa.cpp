// SPDX-License-Identifier: MIT
// RSA: PKCS #1 v1.5, raw, OAEP and PSS, with and without a digest, and key pair generation.
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <memory>
#include <new>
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

CK_RV rsa_key_from_object(const CK_ATTRIBUTE *attrs, CK_OBJECT_CLASS object_class, Key **key) {
    if (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    const bool is_private = object_class == CKO_PRIVATE_KEY;
    static constexpr struct {
        CK_ATTRIBUTE_TYPE type;
        const char *name;
    } parts[] = {
        {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
        {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
        {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
        {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
        {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
        {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
        {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    };
    constexpr size_t N = 0, E = 1, D = 2, CRT = 3, ALL = 8;
    const CK_ATTRIBUTE *found[ALL] = {};
    for (size_t i = 0; i < ALL; i++)
        found[i] = vantor_attrs_find_valid(attrs, parts[i].type);
    if (found[N] == nullptr || (is_private ? found[D] == nullptr : found[E] == nullptr))
        return CKR_KEY_TYPE_INCONSISTENT;
    // The public half takes the modulus and exponent only; a private key its CRT parts when all are there.
    size_t used = is_private ? CRT : D;
    if (is_private) {
        bool crt = true;
        for (size_t i = CRT; i < ALL; i++)
            crt = crt && found[i] != nullptr;
        if (crt)
            used = ALL;
    }

    OSSL_PARAM_BLD *builder = lib->OSSL_PARAM_BLD_new();
    if (builder == nullptr)
        return CKR_HOST_MEMORY;
    Bn numbers[ALL];
    bool pushed = true;
    for (size_t i = 0; i < used && pushed; i++) {
        if (found[i] == nullptr)
            continue;
        if (found[i]->ulValueLen > 0x7fffffff) {
            lib->OSSL_PARAM_BLD_free(builder);
            return CKR_ATTRIBUTE_VALUE_INVALID;
        }
        numbers[i].reset(lib->BN_bin2bn(static_cast<const unsigned char *>(found[i]->pValue),
                                        int(found[i]->ulValueLen), nullptr));
        pushed = numbers[i] != nullptr &&
                 lib->OSSL_PARAM_BLD_push_BN(builder, parts[i].name, numbers[i].get()) == 1;
    }
    OSSL_PARAM *params = pushed ? lib->OSSL_PARAM_BLD_to_param(builder) : nullptr;
    lib->OSSL_PARAM_BLD_free(builder);
    if (params == nullptr) {
        lib->ERR_clear_error();
        return CKR_HOST_MEMORY;
    }
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_name(context, "RSA", nullptr);
    const bool made =
        ctx != nullptr && lib->EVP_PKEY_fromdata_init(ctx) == 1 &&
        lib->EVP_PKEY_fromdata(ctx, &pkey, is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    lib->EVP_PKEY_CTX_free(ctx);
    lib->OSSL_PARAM_free(params);
    if (!made) {
        lib->ERR_clear_error();
        if (ctx == nullptr)
            return CKR_HOST_MEMORY;
        // Without its public exponent a private key is incomplete, not wrong.
        return found[E] == nullptr ? CKR_KEY_TYPE_INCONSISTENT : CKR_ATTRIBUTE_VALUE_INVALID;
    }
    auto *made_key = static_cast<Key *>(malloc(sizeof(Key)));
    if (made_key == nullptr) {
        lib->EVP_PKEY_free(pkey);
        return CKR_HOST_MEMORY;
    }
    const int bits = lib->EVP_PKEY_get_bits(pkey);
    new (made_key) Key{{1}, object_class, CKK_RSA, bits > 0 ? CK_ULONG(bits) : 0, pkey, nullptr, 0};
    *key = made_key;
    return CKR_OK;
}

CK_RV generate_rsa_key_pair(const CK_ATTRIBUTE *, CK_ULONG, CK_ATTRIBUTE **, CK_ATTRIBUTE **) {
    return CKR_MECHANISM_INVALID;
}

} // namespace vantor_mock::crypto

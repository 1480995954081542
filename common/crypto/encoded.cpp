// SPDX-License-Identifier: MIT
// Encoded keys and certificates: PEM and DER files (material_from_encoded), PKCS #8 for wrapped
// private keys (private_key_to_pkcs8, private_key_from_pkcs8).
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <memory>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

namespace {

struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { lib->EVP_PKEY_free(pkey); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct X509Free {
    void operator()(X509 *certificate) const { lib->X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Encrypted keys are not read: no passphrase is asked for, from the terminal or elsewhere.
int no_passphrase(char *, int, int, void *) {
    return -1;
}

bool is_pem(const CK_BYTE *bytes, CK_ULONG len) {
    static constexpr char begin[] = "-----BEGIN ";
    const size_t n = sizeof begin - 1;
    for (CK_ULONG i = 0; i + n <= len; i++) {
        if (memcmp(bytes + i, begin, n) == 0)
            return true;
    }
    return false;
}

// A memory BIO over the bytes, for the PEM readers; they look through every block for one they take.
struct BioFree {
    void operator()(BIO *bio) const { lib->BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bio bio_of(const CK_BYTE *bytes, CK_ULONG len) {
    return Bio(len > INT32_MAX ? nullptr : lib->BIO_new_mem_buf(bytes, static_cast<int>(len)));
}

EVP_PKEY *read_private_key(const CK_BYTE *bytes, CK_ULONG len) {
    if (is_pem(bytes, len)) {
        Bio bio = bio_of(bytes, len);
        return bio ? lib->PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, no_passphrase, nullptr, context,
                                                     nullptr)
                   : nullptr;
    }
    // The decoder takes PKCS #8 and the traditional forms alike (d2i_AutoPrivateKey would clear the
    // thread's error queue, the program's errors with it).
    EVP_PKEY *pkey = nullptr;
    OSSL_DECODER_CTX *decoder = lib->OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", nullptr, nullptr,
                                                                   EVP_PKEY_KEYPAIR, context, nullptr);
    const unsigned char *at = bytes;
    size_t left = len;
    const bool read = decoder != nullptr && lib->OSSL_DECODER_from_data(decoder, &at, &left) == 1;
    lib->OSSL_DECODER_CTX_free(decoder);
    if (pkey != nullptr && (!read || left != 0)) {
        lib->EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

EVP_PKEY *read_public_key(const CK_BYTE *bytes, CK_ULONG len) {
    if (is_pem(bytes, len)) {
        Bio bio = bio_of(bytes, len);
        return bio ? lib->PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, no_passphrase, nullptr, context, nullptr)
                   : nullptr;
    }
    const unsigned char *at = bytes;
    EVP_PKEY *pkey = lib->d2i_PUBKEY_ex(nullptr, &at, static_cast<long>(len), context, nullptr);
    if (pkey != nullptr && at != bytes + len) {
        lib->EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

X509 *read_certificate(const CK_BYTE *bytes, CK_ULONG len) {
    // Made in the module's context first, so that what the certificate computes stays in it.
    X509 *certificate = lib->X509_new_ex(context, nullptr);
    if (certificate == nullptr)
        return nullptr;
    if (is_pem(bytes, len)) {
        Bio bio = bio_of(bytes, len);
        if (bio && lib->PEM_read_bio_X509(bio.get(), &certificate, no_passphrase, nullptr) != nullptr)
            return certificate;
    } else {
        const unsigned char *at = bytes;
        if (lib->d2i_X509(&certificate, &at, static_cast<long>(len)) != nullptr && at == bytes + len)
            return certificate;
    }
    lib->X509_free(certificate);
    return nullptr;
}

// The material of a key for object_class, by the family that knows its type.
CK_RV key_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material) {
    if (lib->EVP_PKEY_is_a(pkey, "RSA"))
        return rsa_material(pkey, object_class, material);
    if (lib->EVP_PKEY_is_a(pkey, "EC") || lib->EVP_PKEY_is_a(pkey, "ED25519"))
        return ec_material(pkey, object_class, material);
    return CKR_ATTRIBUTE_VALUE_INVALID;
}

// Appends the DER of an object as attribute type, in memory of the malloc family.
template <typename T>
bool add_der(Attrs &attrs, CK_ATTRIBUTE_TYPE type, const T *object,
             int (*encode)(const T *, unsigned char **)) {
    const int len = encode(object, nullptr);
    if (len <= 0)
        return false;
    auto *der = static_cast<unsigned char *>(malloc(static_cast<size_t>(len)));
    if (der == nullptr)
        return false;
    unsigned char *at = der;
    if (encode(object, &at) != len) {
        free(der);
        return false;
    }
    CK_ATTRIBUTE *grown = vantor_attrs_take(attrs.get(), type, der, static_cast<CK_ULONG>(len));
    if (grown == nullptr) {
        free(der);
        return false;
    }
    static_cast<void>(attrs.release());
    attrs.reset(grown);
    return true;
}

CK_RV certificate_material(X509 *certificate, CK_ATTRIBUTE **material) {
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_ATTRIBUTE type_attr = {CKA_CERTIFICATE_TYPE, &type, sizeof type};
    Attrs attrs(vantor_attrs_build(nullptr, &type_attr, nullptr));
    if (!attrs)
        return CKR_HOST_MEMORY;
    // The two-call i2d functions write into memory of the module's own malloc.
    auto i2d_certificate = [](const X509 *x, unsigned char **out) { return lib->i2d_X509(x, out); };
    auto i2d_name = [](const X509_NAME *name, unsigned char **out) { return lib->i2d_X509_NAME(name, out); };
    auto i2d_integer = [](const ASN1_INTEGER *n, unsigned char **out) {
        return lib->i2d_ASN1_INTEGER(n, out);
    };
    if (!add_der<X509>(attrs, CKA_VALUE, certificate, i2d_certificate) ||
        !add_der<X509_NAME>(attrs, CKA_SUBJECT, lib->X509_get_subject_name(certificate), i2d_name) ||
        !add_der<X509_NAME>(attrs, CKA_ISSUER, lib->X509_get_issuer_name(certificate), i2d_name) ||
        !add_der<ASN1_INTEGER>(attrs, CKA_SERIAL_NUMBER, lib->X509_get_serialNumber(certificate),
                               i2d_integer))
        return CKR_HOST_MEMORY;
    *material = attrs.release();
    return CKR_OK;
}

} // namespace

namespace {

bool encode_pkcs8(EVP_PKEY *pkey, unsigned char **encoded, size_t *len) {
    OSSL_ENCODER_CTX *encoder =
        lib->OSSL_ENCODER_CTX_new_for_pkey(pkey, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr);
    const bool made = encoder != nullptr && lib->OSSL_ENCODER_to_data(encoder, encoded, len) == 1;
    lib->OSSL_ENCODER_CTX_free(encoder);
    return made;
}

// A PrivateKeyInfo opens SEQUENCE { INTEGER 0 or 1, SEQUENCE (the algorithm) ...; the traditional
// RSAPrivateKey and ECPrivateKey, which libcrypto's decoder also takes, follow the version otherwise.
bool private_key_info_shape(const CK_BYTE *der, CK_ULONG len) {
    if (len < 2 || der[0] != 0x30)
        return false;
    CK_ULONG at = 2;
    if (der[1] & 0x80)
        at += der[1] & 0x7f;
    return len >= at + 4 && der[at] == 0x02 && der[at + 1] == 0x01 && der[at + 2] <= 1 && der[at + 3] == 0x30;
}

} // namespace

CK_RV private_key_to_pkcs8(const Key *key, CK_BYTE **der, CK_ULONG *der_len) {
    if (key == nullptr || key->object_class != CKO_PRIVATE_KEY || key->pkey == nullptr)
        return CKR_KEY_NOT_WRAPPABLE;
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    unsigned char *encoded = nullptr;
    size_t len = 0;
    bool made = encode_pkcs8(key->pkey, &encoded, &len);
    if (!made && lib->EVP_PKEY_is_a(key->pkey, "EC")) {
        // An EC key built from its scalar alone has no public point, which ECPrivateKey then leaves
        // out (it is optional there); the key is shared, so a copy of it says so.
        Pkey copy(lib->EVP_PKEY_dup(key->pkey));
        made = copy && lib->EVP_PKEY_set_int_param(copy.get(), OSSL_PKEY_PARAM_EC_INCLUDE_PUBLIC, 0) == 1 &&
               encode_pkcs8(copy.get(), &encoded, &len);
    }
    if (!made)
        return CKR_KEY_NOT_WRAPPABLE;
    // Handed over in memory of the malloc family, and libcrypto's copy wiped: it is a private key.
    auto *out = static_cast<CK_BYTE *>(malloc(len));
    if (out != nullptr)
        memcpy(out, encoded, len);
    lib->OPENSSL_cleanse(encoded, len);
    lib->CRYPTO_free(encoded, __FILE__, __LINE__);
    if (out == nullptr)
        return CKR_HOST_MEMORY;
    *der = out;
    *der_len = len;
    return CKR_OK;
}

CK_RV private_key_from_pkcs8(const CK_BYTE *der, CK_ULONG der_len, CK_ATTRIBUTE **material) {
    if (der == nullptr || !private_key_info_shape(der, der_len))
        return CKR_WRAPPED_KEY_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    EVP_PKEY *decoded = nullptr;
    OSSL_DECODER_CTX *decoder = lib->OSSL_DECODER_CTX_new_for_pkey(&decoded, "DER", "PrivateKeyInfo", nullptr,
                                                                   EVP_PKEY_KEYPAIR, context, nullptr);
    const unsigned char *at = der;
    size_t left = der_len;
    const bool read = decoder != nullptr && lib->OSSL_DECODER_from_data(decoder, &at, &left) == 1;
    lib->OSSL_DECODER_CTX_free(decoder);
    Pkey pkey(decoded);
    if (!read || !pkey || left != 0)
        return CKR_WRAPPED_KEY_INVALID;
    // A key of a type or curve that tokens of one's own do not serve is no key they can unwrap.
    const CK_RV rv = key_material(pkey.get(), CKO_PRIVATE_KEY, material);
    return rv == CKR_OK || rv == CKR_HOST_MEMORY ? rv : CKR_WRAPPED_KEY_INVALID;
}

CK_RV material_from_encoded(CK_OBJECT_CLASS object_class, const CK_BYTE *bytes, CK_ULONG len,
                            CK_ATTRIBUTE **material) {
    if (bytes == nullptr || len == 0)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    CK_RV rv = CKR_ATTRIBUTE_VALUE_INVALID;
    switch (object_class) {
    case CKO_CERTIFICATE: {
        Certificate certificate(read_certificate(bytes, len));
        if (certificate)
            rv = certificate_material(certificate.get(), material);
        break;
    }
    case CKO_PRIVATE_KEY: {
        Pkey pkey(read_private_key(bytes, len));
        if (pkey)
            rv = key_material(pkey.get(), CKO_PRIVATE_KEY, material);
        break;
    }
    case CKO_PUBLIC_KEY: {
        // A public key, or the public half of a private key or of a certificate's key.
        Pkey pkey(read_public_key(bytes, len));
        if (!pkey)
            pkey.reset(read_private_key(bytes, len));
        if (!pkey) {
            Certificate certificate(read_certificate(bytes, len));
            EVP_PKEY *inside = certificate ? lib->X509_get0_pubkey(certificate.get()) : nullptr;
            if (inside != nullptr && lib->EVP_PKEY_up_ref(inside) == 1)
                pkey.reset(inside);
        }
        if (pkey)
            rv = key_material(pkey.get(), CKO_PUBLIC_KEY, material);
        break;
    }
    default:
        break;
    }
    return rv == CKR_OK || rv == CKR_HOST_MEMORY ? rv : CKR_ATTRIBUTE_VALUE_INVALID;
}

} // namespace vantor_mock::crypto

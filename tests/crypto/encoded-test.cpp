// SPDX-License-Identifier: MIT
// Encoded keys and certificates of the cryptography layer: what it reads from the PEM and DER files of
// tests/data/crypto is compared with what the test's own libcrypto reads from the same files.
#include "ckr.h"
#include "crypto.h"
#include "failing-alloc.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<CK_BYTE>;

Bytes file_bytes(const std::string &name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

Bytes value_of(const Attrs &attrs, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE *attr = vantor_attrs_find(attrs.get(), type);
    if (attr == nullptr || attr->pValue == nullptr)
        return {};
    const auto *bytes = static_cast<const CK_BYTE *>(attr->pValue);
    return Bytes(bytes, bytes + attr->ulValueLen);
}

template <typename T> Bytes der_of(const T *object, int (*encode)(const T *, unsigned char **)) {
    const int len = encode(object, nullptr);
    Bytes out(static_cast<size_t>(len > 0 ? len : 0));
    unsigned char *at = out.data();
    encode(object, &at);
    return out;
}

CK_RV read(CK_OBJECT_CLASS object_class, const Bytes &bytes, Attrs *attrs) {
    CK_ATTRIBUTE *material = nullptr;
    const CK_RV rv = crypto::material_from_encoded(object_class, bytes.data(), bytes.size(), &material);
    attrs->reset(material);
    return rv;
}

class CryptoEncoded : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// ---- Certificates.

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};

// The certificate as the test's own libcrypto reads it from the PEM file.
std::unique_ptr<X509, X509Free> their_certificate() {
    const Bytes pem = file_bytes("encoded-certificate.pem");
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EXPECT_NE(x, nullptr);
    return std::unique_ptr<X509, X509Free>(x);
}

void expect_their_certificate(const Attrs &attrs) {
    auto theirs = their_certificate();
    ASSERT_TRUE(theirs);
    CK_ULONG type = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(attrs.get(), CKA_CERTIFICATE_TYPE, &type));
    EXPECT_EQ(type, CKC_X_509);
    EXPECT_EQ(value_of(attrs, CKA_VALUE), der_of<X509>(theirs.get(), i2d_X509));
    EXPECT_EQ(value_of(attrs, CKA_VALUE), file_bytes("encoded-certificate.der"));
    EXPECT_EQ(value_of(attrs, CKA_SUBJECT),
              der_of<X509_NAME>(X509_get_subject_name(theirs.get()), i2d_X509_NAME));
    EXPECT_EQ(value_of(attrs, CKA_ISSUER),
              der_of<X509_NAME>(X509_get_issuer_name(theirs.get()), i2d_X509_NAME));
    EXPECT_EQ(value_of(attrs, CKA_SERIAL_NUMBER),
              der_of<ASN1_INTEGER>(X509_get0_serialNumber(theirs.get()), i2d_ASN1_INTEGER));
    // The serial the README's command set, as a DER INTEGER (a leading zero keeps it positive).
    EXPECT_EQ(value_of(attrs, CKA_SERIAL_NUMBER),
              (Bytes{0x02, 0x09, 0x00, 0xc0, 0xff, 0xee, 0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_EQ(vantor_attrs_count(attrs.get()), 5u);
}

TEST_F(CryptoEncoded, CertificateFromPemAndDer) {
    for (const char *name : {"encoded-certificate.pem", "encoded-certificate.der"}) {
        SCOPED_TRACE(name);
        Attrs attrs;
        ASSERT_CKR(CKR_OK, read(CKO_CERTIFICATE, file_bytes(name), &attrs));
        expect_their_certificate(attrs);
    }
}

TEST_F(CryptoEncoded, CertificateAfterAKeyInOnePemFile) {
    Bytes both = file_bytes("encoded-p256.pem");
    const Bytes certificate = file_bytes("encoded-certificate.pem");
    both.insert(both.end(), certificate.begin(), certificate.end());
    Attrs attrs;
    ASSERT_CKR(CKR_OK, read(CKO_CERTIFICATE, both, &attrs));
    expect_their_certificate(attrs);
}

// ---- Bytes that give nothing for the class asked.

struct Unreadable {
    const char *name;
    CK_OBJECT_CLASS object_class;
    Bytes bytes;
};

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

Bytes cut(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

Bytes with_trailing_byte(Bytes bytes) {
    bytes.push_back(0);
    return bytes;
}

std::vector<Unreadable> unreadable() {
    const Bytes certificate_der = file_bytes("encoded-certificate.der");
    return {
        {"NoBytesAsCertificate", CKO_CERTIFICATE, {}},
        {"NoiseAsCertificate", CKO_CERTIFICATE, text("not a certificate at all\n")},
        {"NoiseAsPrivateKey", CKO_PRIVATE_KEY, text("not a key at all\n")},
        {"NoiseAsPublicKey", CKO_PUBLIC_KEY, Bytes(300, 0x30)},
        {"PemOfNoise", CKO_CERTIFICATE,
         text("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")},
        {"CutCertificate", CKO_CERTIFICATE, cut(certificate_der, certificate_der.size() - 1)},
        {"CertificateWithTrailingByte", CKO_CERTIFICATE, with_trailing_byte(certificate_der)},
        {"KeyAsCertificate", CKO_CERTIFICATE, file_bytes("encoded-p256.pem")},
        {"PublicKeyAsPrivateKey", CKO_PRIVATE_KEY, file_bytes("encoded-p256-public.pem")},
        {"PublicKeyDerAsPrivateKey", CKO_PRIVATE_KEY, file_bytes("encoded-p256-public.der")},
        {"CertificateAsPrivateKey", CKO_PRIVATE_KEY, file_bytes("encoded-certificate.pem")},
        {"CertificateAsSecretKey", CKO_SECRET_KEY, file_bytes("encoded-certificate.pem")},
        {"KeyAsData", CKO_DATA, file_bytes("encoded-rsa-2048.pem")},
    };
}

class CryptoEncodedUnreadable : public CryptoEncoded, public testing::WithParamInterface<Unreadable> {};

TEST_P(CryptoEncodedUnreadable, AnswersValueInvalidAndLeavesNoErrorBehind) {
    ERR_clear_error();
    ERR_put_error(ERR_LIB_USER, 0, 42, __FILE__, __LINE__); // the program's own error stays
    Attrs attrs;
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(GetParam().object_class, GetParam().bytes, &attrs));
    EXPECT_FALSE(attrs);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
    EXPECT_EQ(ERR_get_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoEncodedUnreadable, testing::ValuesIn(unreadable()),
                         [](const testing::TestParamInfo<Unreadable> &info) { return info.param.name; });

TEST_F(CryptoEncoded, AnEncryptedKeyIsRefusedWithoutAskingForAPassphrase) {
    const Bytes pem = file_bytes("encoded-p256.pem");
    BIO *in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(pkey, nullptr);
    BIO *out = BIO_new(BIO_s_mem());
    char passphrase[] = "secret passphrase";
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(out, pkey, EVP_aes_128_cbc(), passphrase, sizeof passphrase - 1,
                                            nullptr, nullptr),
              1);
    EVP_PKEY_free(pkey);
    char *data = nullptr;
    const long len = BIO_get_mem_data(out, &data);
    const Bytes encrypted(data, data + len);
    BIO_free(out);
    Attrs attrs;
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(CKO_PRIVATE_KEY, encrypted, &attrs));
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(CKO_PUBLIC_KEY, encrypted, &attrs));
}

TEST_F(CryptoEncoded, ExhaustedMemoryAnswersHostMemory) {
    const Bytes der = file_bytes("encoded-certificate.der");
    // Every allocation of the reading in turn, until the reading needs none that fails.
    for (long k = 1;; k++) {
        Attrs attrs;
        CK_RV rv;
        {
            auto failing = FailingAllocations::number(k);
            rv = read(CKO_CERTIFICATE, der, &attrs);
            if (vantor_test_allocation_failures() == 0) {
                ASSERT_CKR(CKR_OK, rv);
                expect_their_certificate(attrs);
                EXPECT_GT(k, 1);
                break;
            }
        }
        ASSERT_CKR(CKR_HOST_MEMORY, rv) << k;
        EXPECT_FALSE(attrs);
    }
}

} // namespace

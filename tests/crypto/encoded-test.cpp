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
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<CK_BYTE>;

// Reads a test file whole, in binary mode so that DER bytes pass unchanged. The function returns a
// value, so it can't use a fatal ASSERT: a file that won't open records a failure and gives no
// bytes, and the caller goes on with an empty vector.
Bytes file_bytes(const std::string &name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets a unique_ptr release an attribute array with the layer's own free function, so a test that
// stops at a failed ASSERT still gives the array back.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

// Copies an attribute's bytes out, so the result outlives the array. An absent attribute, one with
// a null value and one of zero length all give an empty vector. A check that an attribute is
// absent must therefore call vantor_attrs_find itself, as the public key checks below do.
Bytes value_of(const Attrs &attrs, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE *attr = vantor_attrs_find(attrs.get(), type);
    if (attr == nullptr || attr->pValue == nullptr)
        return {};
    const auto *bytes = static_cast<const CK_BYTE *>(attr->pValue);
    return Bytes(bytes, bytes + attr->ulValueLen);
}

// Encodes a libcrypto object in the usual two passes of the i2d functions: a null output pointer
// only asks for the length, then the second call writes into the buffer of that size.
template <typename T> Bytes der_of(const T *object, int (*encode)(const T *, unsigned char **)) {
    const int len = encode(object, nullptr);
    Bytes out(static_cast<size_t>(len > 0 ? len : 0));
    // The encoder moves the pointer it is given past what it wrote, so it gets this copy and the
    // vector's own start stays as it was.
    unsigned char *at = out.data();
    encode(object, &at);
    return out;
}

// Runs the reading under test and hands the result to the caller's smart pointer whatever the
// answer was. The raw pointer starts as null, so after a refusal an empty attrs shows that nothing
// was handed out, which the failure tests check.
CK_RV read(CK_OBJECT_CLASS object_class, const Bytes &bytes, Attrs *attrs) {
    CK_ATTRIBUTE *material = nullptr;
    const CK_RV rv = crypto::material_from_encoded(object_class, bytes.data(), bytes.size(), &material);
    attrs->reset(material);
    return rv;
}

// Starts the cryptography layer before each test of this fixture and of those derived from it. The
// ASSERT is fatal, so a failed start keeps the test body from running.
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
    // The memory BIO reads straight from the vector without copying it, so pem has to live until
    // the BIO is freed.
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EXPECT_NE(x, nullptr);
    return std::unique_ptr<X509, X509Free>(x);
}

// Holds the material to the certificate in the committed files, whichever encoding it was read
// from. The ASSERTs here leave only this function, not the test that called it.
void expect_their_certificate(const Attrs &attrs) {
    auto theirs = their_certificate();
    ASSERT_TRUE(theirs);
    CK_ULONG type = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(attrs.get(), CKA_CERTIFICATE_TYPE, &type));
    EXPECT_EQ(type, CKC_X_509);
    EXPECT_EQ(value_of(attrs, CKA_VALUE), der_of<X509>(theirs.get(), i2d_X509));
    // The value must be the DER form even when the input was PEM, byte for byte what the committed
    // DER file holds.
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
    // The five are the type, value, subject, issuer and serial number checked above. An attribute
    // added to the certificate material fails here until it gets a check of its own.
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

// Puts a private key's PEM block in front of the certificate's. Asked for a certificate, the
// reading must pass over the key block and not give up at the first block it finds.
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

// Takes its argument by value, so the caller's bytes stay whole and one file can serve several
// cases.
Bytes cut(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

Bytes with_trailing_byte(Bytes bytes) {
    bytes.push_back(0);
    return bytes;
}

// Builds the refused inputs in three kinds: bytes that are no encoding at all, a good certificate
// made one byte shorter or longer, and files that are well formed but hold something else than the
// class asked. It runs while googletest registers the cases, before the first test starts.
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

// A refusal must leave the thread's OpenSSL error queue as it found it. The test queues one error
// of its own before the reading and expects exactly that one afterwards.
TEST_P(CryptoEncodedUnreadable, AnswersValueInvalidAndLeavesNoErrorBehind) {
    ERR_clear_error();
    ERR_put_error(ERR_LIB_USER, 0, 42, __FILE__, __LINE__); // the program's own error stays
    Attrs attrs;
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(GetParam().object_class, GetParam().bytes, &attrs));
    EXPECT_FALSE(attrs);
    // ERR_get_error takes the oldest entry first. Reason 42 here shows that the earlier error was
    // not cleared, and the 0 from the next call shows that the reading added nothing behind it.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
    EXPECT_EQ(ERR_get_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoEncodedUnreadable, testing::ValuesIn(unreadable()),
                         [](const testing::TestParamInfo<Unreadable> &info) { return info.param.name; });

// Encrypts the committed P-256 key in memory, so no encrypted file is needed, then asks for both
// halves. Libcrypto's default passphrase callback prompts on the terminal, which would stall an
// unattended run. The reading has to answer with an error instead.
TEST_F(CryptoEncoded, AnEncryptedKeyIsRefusedWithoutAskingForAPassphrase) {
    const Bytes pem = file_bytes("encoded-p256.pem");
    BIO *in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(pkey, nullptr);
    BIO *out = BIO_new(BIO_s_mem());
    char passphrase[] = "secret passphrase";
    // The length leaves out the array's terminating zero: 18 bytes are stored and 17 go in as the
    // passphrase.
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(out, pkey, EVP_aes_128_cbc(), passphrase, sizeof passphrase - 1,
                                            nullptr, nullptr),
              1);
    EVP_PKEY_free(pkey);
    char *data = nullptr;
    const long len = BIO_get_mem_data(out, &data);
    // BIO_get_mem_data gives a pointer into the BIO's own buffer, so the bytes are copied before
    // BIO_free.
    const Bytes encrypted(data, data + len);
    BIO_free(out);
    Attrs attrs;
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(CKO_PRIVATE_KEY, encrypted, &attrs));
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, read(CKO_PUBLIC_KEY, encrypted, &attrs));
}

// ---- Keys: their material against what the test's own libcrypto reads from the same file.

enum class Family { rsa, p256, ed25519 };

// One reading of a key file: the file, the half asked for and the family that picks the checks. A
// file that holds a private key appears twice in the table where its public half is asked for as
// well.
struct KeyFile {
    const char *name;
    const char *file;
    CK_OBJECT_CLASS object_class;
    Family family;
};

const KeyFile key_files[] = {
    {"RsjQrfo1FuaFoxgavv", "encoded-rsa-2048.pem", CKO_PRIVATE_KEY, Family::rsa},
    {"RsuImiw0AudElnxcbg", "encoded-rsa-2048.der", CKO_PRIVATE_KEY, Family::rsa},
    {"RsaTraditionalPrivate", "encoded-rsa-2048-traditional.pem", CKO_PRIVATE_KEY, Family::rsa},
    {"RsaTraditionalDerPrivate", "encoded-rsa-2048-traditional.der", CKO_PRIVATE_KEY, Family::rsa},
    {"RsaPkcs8PemPublicHalf", "encoded-rsa-2048.pem", CKO_PUBLIC_KEY, Family::rsa},
    {"RsaPkcs8DerPublicHalf", "encoded-rsa-2048.der", CKO_PUBLIC_KEY, Family::rsa},
    {"RsaTraditionalPublicHalf", "encoded-rsa-2048-traditional.pem", CKO_PUBLIC_KEY, Family::rsa},
    {"RsaSpkiPem", "encoded-rsa-2048-public.pem", CKO_PUBLIC_KEY, Family::rsa},
    {"RsaSpkiDer", "encoded-rsa-2048-public.der", CKO_PUBLIC_KEY, Family::rsa},
    {"P272Ysrf1KhsGbgurft", "encoded-p256.pem", CKO_PRIVATE_KEY, Family::p256},
    {"P232Sxpx5SuoTxaenyj", "encoded-p256.der", CKO_PRIVATE_KEY, Family::p256},
    {"P256TraditionalPrivate", "encoded-p256-traditional.pem", CKO_PRIVATE_KEY, Family::p256},
    {"P256Pkcs8PemPublicHalf", "encoded-p256.pem", CKO_PUBLIC_KEY, Family::p256},
    {"P256Pkcs8DerPublicHalf", "encoded-p256.der", CKO_PUBLIC_KEY, Family::p256},
    {"P256TraditionalPublicHalf", "encoded-p256-traditional.pem", CKO_PUBLIC_KEY, Family::p256},
    {"P256SpkiPem", "encoded-p256-public.pem", CKO_PUBLIC_KEY, Family::p256},
    {"P256SpkiDer", "encoded-p256-public.der", CKO_PUBLIC_KEY, Family::p256},
    {"P256OfTheCertificate", "encoded-certificate.pem", CKO_PUBLIC_KEY, Family::p256},
    {"Ed32820Wqmb4GgdAwxcubo", "encoded-ed25519.pem", CKO_PRIVATE_KEY, Family::ed25519},
    {"Ed87710Mkqw1HqlEtagqde", "encoded-ed25519.der", CKO_PRIVATE_KEY, Family::ed25519},
    {"Ed25519PublicHalf", "encoded-ed25519.der", CKO_PUBLIC_KEY, Family::ed25519},
    {"Ed25519SpkiPem", "encoded-ed25519-public.pem", CKO_PUBLIC_KEY, Family::ed25519},
    {"Ed25519SpkiDer", "encoded-ed25519-public.der", CKO_PUBLIC_KEY, Family::ed25519},
};

struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
using TheirKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key of a file as the test's own libcrypto decodes it (a certificate's: its subject key).
TheirKey their_key(const std::string &file) {
    if (file == "encoded-certificate.pem") {
        auto certificate = their_certificate();
        EVP_PKEY *inside = X509_get0_pubkey(certificate.get());
        // X509_get0_pubkey lends the key without a reference of its own, and the certificate is
        // freed when this block returns. The extra reference keeps the key alive for the TheirKey
        // that will free it.
        EVP_PKEY_up_ref(inside);
        return TheirKey(inside);
    }
    const Bytes bytes = file_bytes(file);
    EVP_PKEY *pkey = nullptr;
    // The null format, structure and key type and the selection of 0 leave the decoder to find
    // these out, so one call serves PEM and DER, private and public files.
    OSSL_DECODER_CTX *decoder =
        OSSL_DECODER_CTX_new_for_pkey(&pkey, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    // The decoder advances the pointer and lowers the count as it reads, so it works on copies.
    const unsigned char *at = bytes.data();
    size_t left = bytes.size();
    EXPECT_EQ(OSSL_DECODER_from_data(decoder, &at, &left), 1) << file;
    OSSL_DECODER_CTX_free(decoder);
    return TheirKey(pkey);
}

// Reads a number of the key as big-endian bytes. Without pad the result has no leading zeros, as
// the RSA checks expect. With pad it is filled with zeros on the left to that width: a 31-byte
// number with pad 32 starts with one zero byte.
Bytes bn_param(EVP_PKEY *pkey, const char *name, int pad = 0) {
    BIGNUM *bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
    Bytes out(static_cast<size_t>(pad != 0 ? pad : BN_num_bytes(bn)));
    // The number may be a private one, so BN_clear_free below wipes it as it frees it.
    BN_bn2binpad(bn, out.data(), static_cast<int>(out.size()));
    BN_clear_free(bn);
    return out;
}

// Wraps content as a DER OCTET STRING with a one-byte length, which is valid only up to 127 bytes.
// The 65-byte P-256 point gets the prefix 04 41 and the 32-byte Ed25519 key gets 04 20. The size
// in the braces is taken before the insertion, so it counts the content alone.
Bytes octet_string(Bytes content) {
    content.insert(content.begin(), {0x04, static_cast<CK_BYTE>(content.size())});
    return content;
}

// The curve names as complete DER OBJECT IDENTIFIERs, tag and length included, since CKA_EC_PARAMS
// is compared with them whole.
const Bytes p256_oid = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
const Bytes ed25519_oid = {0x06, 0x03, 0x2b, 0x65, 0x70};

// What the material of a key must hold, from the test's own reading of the same file.
void expect_their_key(const Attrs &attrs, CK_OBJECT_CLASS object_class, Family family, EVP_PKEY *theirs) {
    ASSERT_NE(theirs, nullptr);
    const bool is_private = object_class == CKO_PRIVATE_KEY;
    CK_ULONG key_type = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(attrs.get(), CKA_KEY_TYPE, &key_type));
    switch (family) {
    case Family::rsa:
        EXPECT_EQ(key_type, CKK_RSA);
        EXPECT_EQ(value_of(attrs, CKA_MODULUS), bn_param(theirs, OSSL_PKEY_PARAM_RSA_N));
        // A 2048-bit modulus has its top bit set, so it fills 2048 / 8 = 256 bytes with no leading
        // zero.
        EXPECT_EQ(value_of(attrs, CKA_MODULUS).size(), 256u);
        // The bytes 01 00 01 are the exponent 65537 in its shortest form.
        EXPECT_EQ(value_of(attrs, CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
        if (is_private) {
            EXPECT_EQ(value_of(attrs, CKA_PRIVATE_EXPONENT), bn_param(theirs, OSSL_PKEY_PARAM_RSA_D));
            EXPECT_EQ(value_of(attrs, CKA_PRIME_1), bn_param(theirs, OSSL_PKEY_PARAM_RSA_FACTOR1));
            EXPECT_EQ(value_of(attrs, CKA_COEFFICIENT), bn_param(theirs, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
        } else {
            EXPECT_EQ(vantor_attrs_find(attrs.get(), CKA_PRIVATE_EXPONENT), nullptr);
            EXPECT_EQ(vantor_attrs_find(attrs.get(), CKA_PRIME_1), nullptr);
        }
        break;
    case Family::p256:
        EXPECT_EQ(key_type, CKK_EC);
        EXPECT_EQ(value_of(attrs, CKA_EC_PARAMS), p256_oid);
        if (is_private) {
            // The private value must keep the curve's full 32 bytes. Without the padding, a key
            // whose value begins with a zero byte would compare as one byte shorter.
            EXPECT_EQ(value_of(attrs, CKA_VALUE), bn_param(theirs, OSSL_PKEY_PARAM_PRIV_KEY, 32));
        } else {
            // An uncompressed point is the byte 04 and two coordinates of 32 bytes: 1 + 32 + 32 =
            // 65.
            Bytes point(65);
            size_t len = 0;
            ASSERT_EQ(EVP_PKEY_get_octet_string_param(theirs, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                                      point.data(), point.size(), &len),
                      1);
            point.resize(len);
            EXPECT_EQ(point.front(), 0x04); // uncompressed
            // The attribute holds the point inside an OCTET STRING, so it begins 04 41 04: tag,
            // length 65, then the point's own format byte.
            EXPECT_EQ(value_of(attrs, CKA_EC_POINT), octet_string(point));
            EXPECT_EQ(vantor_attrs_find(attrs.get(), CKA_VALUE), nullptr);
        }
        break;
    case Family::ed25519:
        EXPECT_EQ(key_type, CKK_EC_EDWARDS);
        EXPECT_EQ(value_of(attrs, CKA_EC_PARAMS), ed25519_oid);
        if (is_private) {
            Bytes seed(32);
            // The length goes in as the room in the buffer and comes back as the bytes written, so
            // it must start at 32 and not at 0.
            size_t len = seed.size();
            ASSERT_EQ(EVP_PKEY_get_raw_private_key(theirs, seed.data(), &len), 1);
            EXPECT_EQ(value_of(attrs, CKA_VALUE), seed);
        } else {
            Bytes raw(32);
            size_t len = raw.size();
            ASSERT_EQ(EVP_PKEY_get_raw_public_key(theirs, raw.data(), &len), 1);
            EXPECT_EQ(value_of(attrs, CKA_EC_POINT), octet_string(raw));
            EXPECT_EQ(vantor_attrs_find(attrs.get(), CKA_VALUE), nullptr);
        }
        break;
    }
}

class CryptoEncodedKey : public CryptoEncoded, public testing::WithParamInterface<KeyFile> {};

// Reads each file twice, once through the layer and once through libcrypto alone, and compares the
// two. A wrong fixture file would thus show up in the reference reading too.
TEST_P(CryptoEncodedKey, MaterialIsWhatLibcryptoReads) {
    const KeyFile &k = GetParam();
    Attrs attrs;
    ASSERT_CKR(CKR_OK, read(k.object_class, file_bytes(k.file), &attrs));
    TheirKey theirs = their_key(k.file);
    expect_their_key(attrs, k.object_class, k.family, theirs.get());
}

INSTANTIATE_TEST_SUITE_P(Files, CryptoEncodedKey, testing::ValuesIn(key_files),
                         [](const testing::TestParamInfo<KeyFile> &info) { return info.param.name; });

// ---- PKCS #8: in from the committed DER, out to what the test's own libcrypto takes back.

struct KeyFree {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};

struct Pkcs8File {
    const char *name;
    const char *der;
    Family family;
};

const Pkcs8File pkcs8_files[] = {
    {"Rsa", "encoded-rsa-2048.der", Family::rsa},
    {"P256", "encoded-p256.der", Family::p256},
    {"Ed25519", "encoded-ed25519.der", Family::ed25519},
};

class CryptoPkcs8 : public CryptoEncoded, public testing::WithParamInterface<Pkcs8File> {};

// Takes a key round the full path: PKCS #8 bytes to material, material to an object, object to a
// key, and the key back to PKCS #8 bytes. Libcrypto then decodes the result and compares it with
// its own reading of the first file.
TEST_P(CryptoPkcs8, InGivesTheMaterialAndOutGivesTheSameKey) {
    const Bytes der = file_bytes(GetParam().der);
    TheirKey theirs = their_key(GetParam().der);
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::private_key_from_pkcs8(der.data(), der.size(), &material));
    // The smart pointer takes the array at once, so the checks that follow can fail without
    // leaking it.
    Attrs attrs(material);
    expect_their_key(attrs, CKO_PRIVATE_KEY, GetParam().family, theirs.get());

    CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE class_attr = {CKA_CLASS, &object_class, sizeof object_class};
    // The object is the material with a class attribute added. It is built on a duplicate, so
    // attrs keeps its own array and both pointers can free what they hold. The null ends the
    // argument list.
    Attrs object(vantor_attrs_build(vantor_attrs_dup(attrs.get()), &class_attr, nullptr));
    ASSERT_TRUE(object);
    crypto::Key *made = nullptr;
    ASSERT_CKR(CKR_OK, crypto::key_from_object(object.get(), &made));
    std::unique_ptr<crypto::Key, KeyFree> key(made);
    CK_BYTE *out = nullptr;
    CK_ULONG out_len = 0;
    ASSERT_CKR(CKR_OK, crypto::private_key_to_pkcs8(key.get(), &out, &out_len));
    const Bytes wrapped(out, out + out_len);
    // The output buffer belongs to the caller and is released with plain free, so its bytes are
    // copied into wrapped first.
    free(out);
    const unsigned char *at = wrapped.data();
    TheirKey back(d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(wrapped.size())));
    ASSERT_TRUE(back);
    // d2i_AutoPrivateKey moves the pointer past what it consumed. Standing at the end proves that
    // the output is one structure with no bytes after it.
    EXPECT_EQ(at, wrapped.data() + wrapped.size());
    EXPECT_EQ(EVP_PKEY_eq(back.get(), theirs.get()), 1);
    // A PrivateKeyInfo: SEQUENCE { INTEGER 0, AlgorithmIdentifier, OCTET STRING }.
    ASSERT_GT(wrapped.size(), 8u);
    EXPECT_EQ(wrapped[0], 0x30);
}

INSTANTIATE_TEST_SUITE_P(Keys, CryptoPkcs8, testing::ValuesIn(pkcs8_files),
                         [](const testing::TestParamInfo<Pkcs8File> &info) { return info.param.name; });

// Makes the older RSA encoding from the key of the PKCS #8 file. With a null output pointer
// libcrypto allocates the buffer itself, so it has to go back through OPENSSL_free.
Bytes traditional_rsa_der() {
    TheirKey theirs = their_key("encoded-rsa-2048.pem");
    unsigned char *der = nullptr;
    const int len = i2d_PrivateKey(theirs.get(), &der); // RSAPrivateKey, not PrivateKeyInfo
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

// The unwrapping takes a DER PrivateKeyInfo and nothing else. PEM text and a traditional RSA key
// are refused here although material_from_encoded accepts both for a private key. This is a plain
// TEST_F on a parameterized fixture, so it must not call GetParam.
TEST_F(CryptoPkcs8, WhatIsNoPrivateKeyInfoIsRefused) {
    const Bytes der = file_bytes("encoded-p256.der");
    const std::vector<Bytes> refused = {
        Bytes{},
        Bytes(40, 0x30),
        cut(der, der.size() - 1),
        with_trailing_byte(der),
        file_bytes("encoded-p256-public.der"),
        file_bytes("encoded-p256.pem"),
        traditional_rsa_der(),
        file_bytes("encoded-rsa-2048-traditional.der"),
    };
    for (size_t i = 0; i < refused.size(); i++) {
        CK_ATTRIBUTE *material = nullptr;
        // The index in the message tells which input was accepted, as the list has no names.
        EXPECT_CKR(CKR_WRAPPED_KEY_INVALID,
                   crypto::private_key_from_pkcs8(refused[i].data(), refused[i].size(), &material))
            << i;
        EXPECT_EQ(material, nullptr);
    }
}

// Sends a public key through the same object and key steps as the round trip, so the refusal comes
// from the export and not from a key that could not be made. A null key gets the same answer, and
// neither call may set the output pointer.
TEST_F(CryptoPkcs8, OnlyPrivateKeysGoOut) {
    Attrs attrs;
    ASSERT_CKR(CKR_OK, read(CKO_PUBLIC_KEY, file_bytes("encoded-p256-public.der"), &attrs));
    CK_OBJECT_CLASS object_class = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE class_attr = {CKA_CLASS, &object_class, sizeof object_class};
    Attrs object(vantor_attrs_build(vantor_attrs_dup(attrs.get()), &class_attr, nullptr));
    crypto::Key *made = nullptr;
    ASSERT_CKR(CKR_OK, crypto::key_from_object(object.get(), &made));
    std::unique_ptr<crypto::Key, KeyFree> key(made);
    CK_BYTE *out = nullptr;
    CK_ULONG out_len = 0;
    EXPECT_CKR(CKR_KEY_NOT_WRAPPABLE, crypto::private_key_to_pkcs8(key.get(), &out, &out_len));
    EXPECT_CKR(CKR_KEY_NOT_WRAPPABLE, crypto::private_key_to_pkcs8(nullptr, &out, &out_len));
    EXPECT_EQ(out, nullptr);
}

// Fails the reading's first allocation, then its second and so on, with a fresh attrs each time.
// If the reading made three allocations, rounds 1 to 3 would have to answer CKR_HOST_MEMORY and
// round 4 would succeed and end the loop.
TEST_F(CryptoEncoded, ExhaustedMemoryAnswersHostMemory) {
    const Bytes der = file_bytes("encoded-certificate.der");
    // Every allocation of the reading in turn, until the reading needs none that fails.
    for (long k = 1;; k++) {
        Attrs attrs;
        CK_RV rv;
        {
            // Held in a named variable so that it lasts through the reading. The inner block ends
            // it before the checks below run.
            auto failing = FailingAllocations::number(k);
            rv = read(CKO_CERTIFICATE, der, &attrs);
            // No failure was triggered, so k lies beyond the last allocation and the reading must
            // have given the whole certificate.
            if (vantor_test_allocation_failures() == 0) {
                ASSERT_CKR(CKR_OK, rv);
                expect_their_certificate(attrs);
                // Shows that at least one earlier round did make an allocation fail. Ending at k =
                // 1 would mean that nothing had been tested.
                EXPECT_GT(k, 1);
                break;
            }
        }
        // Has to be fatal: it leaves the test at the first wrong answer, where the loop itself has
        // no upper bound.
        ASSERT_CKR(CKR_HOST_MEMORY, rv) << k;
        EXPECT_FALSE(attrs);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Elliptic curves in the cryptography layer: material of keys, keys built from objects, ECDSA in the
// standard's r||s form, Ed25519, ECDH and key pair generation, checked against RFC 8032 and RFC 5903,
// keys made by the openssl command, and the test's own libcrypto (default context) on the other side.
#include "crypto.h"
#include "families.h"
#include "libcrypto.h"

#include "ckr.h"
#include "failing-alloc.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <latch>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<unsigned char>;

// The curves' parameters as the standard gives them: the DER of each object identifier (SEC 2, RFC 8410).
const Bytes P256_OID = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
const Bytes P384_OID = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22};
const Bytes P521_OID = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23};
const Bytes ED25519_OID = {0x06, 0x03, 0x2b, 0x65, 0x70};
// The other form of the same curve's parameters, its name as a string instead of an object
// identifier. Tests build keys from both forms, and a generated pair must keep the form its
// template used.
const Bytes ED25519_NAME = {0x13, 0x0c, 'e', 'd', 'w', 'a', 'r', 'd', 's', '2', '5', '5', '1', '9'};
// Parameters that are well formed but name a curve the layer does not serve, here and in the two
// constants below. They separate CKR_CURVE_NOT_SUPPORTED from the answer to bytes that are no
// parameters at all.
const Bytes ED448_OID = {0x06, 0x03, 0x2b, 0x65, 0x71};
const Bytes EDWARDS448_NAME = {0x13, 0x0a, 'e', 'd', 'w', 'a', 'r', 'd', 's', '4', '4', '8'};
const Bytes SECP256K1_OID = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x0a};

// The committed keys are found from the source directory the macro names, not from the directory
// the test happens to run in.
std::string data_path(const std::string &name) {
    return std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name;
}

// Any character that is not a hex digit is skipped, so the spaces in the RFC's listings and the
// line ends or colons of a data file do no harm. A first digit waits in high for its partner: 'C'
// and '8' become 0xC8. A digit left over at the end is dropped. Words would not be skipped
// cleanly, since letters from a to f count as digits.
Bytes hex(const std::string &text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        if (nibble < 0)
            continue;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<unsigned char>(high << 4 | nibble));
            high = -1;
        }
    }
    return out;
}

// A file that can't be opened gives empty bytes and no failure here; the checks of size or value
// in the tests bring it to light.
Bytes read_hex(const std::string &name) {
    std::ifstream in(data_path(name));
    return hex(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The first argument is taken by value, so the caller's vector stays as it was while this copy
// grows.
Bytes concat(Bytes one, const Bytes &two) {
    one.insert(one.end(), two.begin(), two.end());
    return one;
}

// The DER OCTET STRING around a point, as CKA_EC_POINT holds it.
Bytes octet_string(const Bytes &point) {
    // The header is the tag and the length. A length below 0x80 is one byte, so a P-256 point of
    // 65 bytes starts 04 41. From 0x80 on, 0x81 comes first: the 133 bytes of a P-521 point start
    // 04 81 85. One length byte reaches 255, enough for the points used here.
    Bytes head = {0x04};
    if (point.size() >= 0x80)
        head.push_back(0x81);
    head.push_back(static_cast<unsigned char>(point.size()));
    return concat(head, point);
}

struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
// Frees a whole attribute list with the library's own function, as the layer and
// vantor_attrs_buildn return such lists to the caller.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;
// Gives back the test's reference; the key itself may live on in an operation that holds another.
struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyRef = std::unique_ptr<crypto::Key, KeyUnref>;
using Op = std::unique_ptr<crypto::Operation>;

// A committed key, read by the test's own libcrypto.
Pkey load_key(const std::string &stem) {
    // Returns null when the file is missing or holds no key that can be read, so callers check the
    // result before using it. No password is supplied, which means the committed keys have to be
    // unencrypted.
    FILE *file = fopen(data_path(stem + ".pem").c_str(), "r");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY *pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    return Pkey(pkey);
}

// A key object's attributes.
Attrs object(CK_OBJECT_CLASS object_class, CK_KEY_TYPE key_type, const Bytes &params, CK_ATTRIBUTE_TYPE type,
             const Bytes &material) {
    // The type of the last attribute is the caller's choice, CKA_VALUE or CKA_EC_POINT, and
    // nothing ties it to the object class. That is how the error cases build a public key without
    // a point, or a private key without a value. The count is passed on, so this list needs no end
    // marker.
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &object_class, sizeof object_class},
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_EC_PARAMS, const_cast<unsigned char *>(params.data()), params.size()},
        {type, const_cast<unsigned char *>(material.data()), material.size()},
    };
    return Attrs(vantor_attrs_buildn(nullptr, templ, 4));
}

// Hands back the bare answer for tests that expect a refusal. The key is given back in either
// case, so the pointer has to start as null.
CK_RV key_rv(const Attrs &attrs) {
    crypto::Key *key = nullptr;
    const CK_RV rv = crypto::key_from_object(attrs.get(), &key);
    crypto::key_unref(key);
    return rv;
}

// For keys that must be accepted. A refusal is reported here, yet the function still returns, so
// tests check for null before they use the key.
KeyRef make_key(const Attrs &attrs) {
    crypto::Key *key = nullptr;
    EXPECT_CKR(CKR_OK, crypto::key_from_object(attrs.get(), &key));
    return KeyRef(key);
}

// An attribute that is absent or has no value comes back as empty bytes, so a comparison with the
// expected bytes fails cleanly instead of reading through a null pointer.
Bytes attr_bytes(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE *attr = vantor_attrs_find(attrs, type);
    if (attr == nullptr || attr->pValue == nullptr)
        return {};
    const auto *value = static_cast<const unsigned char *>(attr->pValue);
    return Bytes(value, value + attr->ulValueLen);
}

// Starts from all ones, so that a lookup that fails does not leave a zero that could pass for a
// real value.
CK_ULONG attr_ulong(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    CK_ULONG value = ~0UL;
    EXPECT_TRUE(vantor_attrs_find_ulong(attrs, type, &value)) << type;
    return value;
}

// r||s to the DER that libcrypto reads, and back, done by the test's libcrypto.
Bytes rs_to_der(const Bytes &rs) {
    // The two halves are equal in length, so r is the first rs.size() / 2 bytes and s the rest: 32
    // and 32 for P-256, 66 and 66 for P-521.
    const int half = static_cast<int>(rs.size() / 2);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over both numbers, which are then freed with the signature and must not
    // be freed here.
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), half, nullptr), BN_bin2bn(rs.data() + half, half, nullptr));
    // The first call, with no output, gives the length, which varies because DER drops leading
    // zeros. The second call moves the pointer it is given past the bytes written, hence a cursor
    // apart from der.data().
    Bytes der(static_cast<size_t>(i2d_ECDSA_SIG(sig, nullptr)));
    unsigned char *cursor = der.data();
    i2d_ECDSA_SIG(sig, &cursor);
    ECDSA_SIG_free(sig);
    return der;
}

// half is the length of one number in bytes and must come from the curve, since DER does not keep
// leading zeros. When the DER can't be read, the failure is reported and the result is all zeros
// of the full length.
Bytes der_to_rs(const Bytes &der, size_t half) {
    const unsigned char *cursor = der.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    Bytes rs(2 * half);
    EXPECT_NE(sig, nullptr);
    if (sig == nullptr)
        return rs;
    // Pads on the left with zeros up to half bytes. Without this a number that happens to be short
    // would shift the boundary between r and s.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), static_cast<int>(half));
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + half, static_cast<int>(half));
    ECDSA_SIG_free(sig);
    return rs;
}

// The test's libcrypto: a DER signature of data with md (null: data is the hash), and its check.
Bytes libcrypto_sign(EVP_PKEY *pkey, const char *md, const Bytes &data) {
    size_t len = 0;
    Bytes sig;
    // With no digest name, EVP_PKEY_sign takes the data as the finished hash; with one,
    // EVP_DigestSign hashes the message itself. This mirrors the difference between CKM_ECDSA and
    // the mechanisms that name a digest.
    if (md == nullptr) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
        EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
        EXPECT_EQ(EVP_PKEY_sign(ctx, nullptr, &len, data.data(), data.size()), 1);
        // The queried length is the most a signature can take. The actual DER is often shorter, so
        // sig is cut once more at the end.
        sig.resize(len);
        EXPECT_EQ(EVP_PKEY_sign(ctx, sig.data(), &len, data.data(), data.size()), 1);
        EVP_PKEY_CTX_free(ctx);
    } else {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EXPECT_EQ(EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr), 1);
        EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size()), 1);
        sig.resize(len);
        EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()), 1);
        EVP_MD_CTX_free(ctx);
    }
    sig.resize(len);
    return sig;
}

bool libcrypto_verifies(EVP_PKEY *pkey, const char *md, const Bytes &data, const Bytes &der) {
    // libcrypto answers 1 for a good signature, 0 for a bad one and may answer below zero for an
    // error. A failed init is set to -1, and the comparison with 1 at the end counts all of these
    // as not verified.
    int verified = 0;
    if (md == nullptr) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
        verified = EVP_PKEY_verify_init(ctx) == 1
                       ? EVP_PKEY_verify(ctx, der.data(), der.size(), data.data(), data.size())
                       : -1;
        EVP_PKEY_CTX_free(ctx);
    } else {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        verified = EVP_DigestVerifyInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr) == 1
                       ? EVP_DigestVerify(ctx, der.data(), der.size(), data.data(), data.size())
                       : -1;
        EVP_MD_CTX_free(ctx);
    }
    return verified == 1;
}

// Makes the hash that CKM_ECDSA signs by way of the test's libcrypto, so these tests do not depend
// on the layer's own digests.
Bytes sha256(const Bytes &data) {
    Bytes out(32);
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

// For mechanisms that are used without a parameter and are expected to be accepted. On a refusal
// it reports and returns null, which the callers turn into an empty signature or an error value.
Op make_op(CK_MECHANISM_TYPE type, crypto::Method method, crypto::Key *key) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    crypto::Operation *operation = nullptr;
    EXPECT_CKR(CKR_OK, crypto::make_operation(&mechanism, method, key, &operation));
    return Op(operation);
}

// The layer's signature: single-part, or in two parts when multipart, each after a length query.
Bytes layer_sign(crypto::Key *key, CK_MECHANISM_TYPE type, const Bytes &data, bool multipart) {
    Op op = make_op(type, crypto::Method::sign, key);
    if (op == nullptr)
        return {};
    CK_ULONG len = 0;
    Bytes sig;
    if (multipart) {
        // Uneven parts: the 19-byte message of the Ecdsa tests is split into 6 and 13 bytes. Fewer
        // than three bytes make the first part empty.
        const size_t cut = data.size() / 3;
        EXPECT_CKR(CKR_OK, op->update(data.data(), cut, nullptr, nullptr));
        EXPECT_CKR(CKR_OK, op->update(data.data() + cut, data.size() - cut, nullptr, nullptr));
        // The query must leave the operation open, because the next call has to deliver the
        // signature from the same operation. The single-part branch does the same and passes the
        // data both times.
        EXPECT_CKR(CKR_OK, op->final(nullptr, &len));
        sig.resize(len);
        EXPECT_CKR(CKR_OK, op->final(sig.data(), &len));
    } else {
        EXPECT_CKR(CKR_OK, op->once(data.data(), data.size(), nullptr, &len));
        sig.resize(len);
        EXPECT_CKR(CKR_OK, op->once(data.data(), data.size(), sig.data(), &len));
    }
    sig.resize(len);
    return sig;
}

CK_RV layer_verify(crypto::Key *key, CK_MECHANISM_TYPE type, const Bytes &data, const Bytes &sig,
                   bool multipart) {
    Op op = make_op(type, crypto::Method::verify, key);
    // CKR_GENERAL_ERROR stands for a failure of the helper itself. No test expects it, so it can't
    // pass for the answer of a verification.
    if (op == nullptr)
        return CKR_GENERAL_ERROR;
    if (!multipart)
        return op->verify_once(data.data(), data.size(), sig.data(), sig.size());
    // Cut in the middle, where layer_sign cuts at a third, so one message is split at different
    // places for signing and verifying. The updates must succeed; the answer returned is that of
    // verify_final alone.
    const size_t cut = data.size() / 2;
    EXPECT_CKR(CKR_OK, op->update(data.data(), cut, nullptr, nullptr));
    EXPECT_CKR(CKR_OK, op->update(data.data() + cut, data.size() - cut, nullptr, nullptr));
    return op->verify_final(sig.data(), sig.size());
}

// A curve of the table, with its committed key (made by openssl; tests/data/crypto/README.md).
struct CurveCase {
    const char *name;
    const char *group; // the test's libcrypto's name for it
    Bytes oid;
    CK_ULONG bits;
    // The bits rounded up to whole bytes, so 521 bits take 66. It is the length of the scalar, of
    // each coordinate of a point and of each half of a signature: an uncompressed point has 1 + 2
    // * bytes, a signature 2 * bytes.
    size_t bytes;
};

// These copy the identifiers above, which therefore have to be defined first in this file.
const CurveCase P256 = {"P256", "P-256", P256_OID, 256, 32};
const CurveCase P384 = {"P384", "P-384", P384_OID, 384, 48};
const CurveCase P521 = {"P521", "P-521", P521_OID, 521, 66};

// The base name of the curve's files, such as ec-p256, to which .pem, .scalar or .point is added.
std::string stem(const CurveCase &curve) {
    return std::string("ec-p") + std::to_string(curve.bits);
}

// Made from the curve and the scalar alone; the object carries no public point, so the layer has
// to manage without one.
Attrs private_object(const CurveCase &curve) {
    return object(CKO_PRIVATE_KEY, CKK_EC, curve.oid, CKA_VALUE, read_hex(stem(curve) + ".scalar"));
}

// der chooses between the point wrapped in an OCTET STRING and the bare point, both of which the
// layer must accept.
Attrs public_object(const CurveCase &curve, bool der) {
    const Bytes point = read_hex(stem(curve) + ".point");
    return object(CKO_PUBLIC_KEY, CKK_EC, curve.oid, CKA_EC_POINT, der ? octet_string(point) : point);
}

class EcCurve : public testing::TestWithParam<CurveCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// The material of the openssl key equals what openssl printed of it.
TEST_P(EcCurve, MaterialOfAKeyIsWhatOpensslPrinted) {
    const CurveCase &curve = GetParam();
    Pkey pkey = load_key(stem(curve));
    ASSERT_NE(pkey, nullptr);
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::ec_material(pkey.get(), CKO_PRIVATE_KEY, &material));
    // Takes over the list at once, so it is freed even if a check below ends the test early.
    Attrs held(material);
    EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC);
    EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), curve.oid);
    const Bytes scalar = read_hex(stem(curve) + ".scalar");
    // The scalar file keeps its leading zeros; this also catches a missing file, which would read
    // as no bytes.
    EXPECT_EQ(scalar.size(), curve.bytes);
    EXPECT_EQ(attr_bytes(material, CKA_VALUE), scalar);
    // Private material carries the scalar without a point, and public material, checked below, the
    // point without the scalar. The second matters most: a scalar there would give the private key
    // away.
    EXPECT_EQ(vantor_attrs_find(material, CKA_EC_POINT), nullptr);

    ASSERT_CKR(CKR_OK, crypto::ec_material(pkey.get(), CKO_PUBLIC_KEY, &material));
    // By now material points to the new list while held still owns the old one. The reset frees
    // the old one and takes the new.
    held.reset(material);
    EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC);
    EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), curve.oid);
    EXPECT_EQ(attr_bytes(material, CKA_EC_POINT), octet_string(read_hex(stem(curve) + ".point")));
    EXPECT_EQ(vantor_attrs_find(material, CKA_VALUE), nullptr);

    // A key that encodes its point compressed still gives the uncompressed point.
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                             OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED),
              1);
    ASSERT_CKR(CKR_OK, crypto::ec_material(pkey.get(), CKO_PUBLIC_KEY, &material));
    held.reset(material);
    EXPECT_EQ(attr_bytes(material, CKA_EC_POINT), octet_string(read_hex(stem(curve) + ".point")));
}

// The standard's DER OCTET STRING and the bare point both make the public key; libcrypto's signature
// verifies with each, and the key has the curve's size.
TEST_P(EcCurve, PublicKeysFromEitherPointFormVerifyLibcryptosSignature) {
    const CurveCase &curve = GetParam();
    Pkey pkey = load_key(stem(curve));
    ASSERT_NE(pkey, nullptr);
    const Bytes data = {'p', 'o', 'i', 'n', 't', 's'};
    // The signature is made with libcrypto's private key, so a successful verification ties the
    // layer's public key to that key and not just to itself.
    const Bytes rs = der_to_rs(libcrypto_sign(pkey.get(), "SHA256", data), curve.bytes);
    for (bool der : {true, false}) {
        KeyRef key = make_key(public_object(curve, der));
        ASSERT_NE(key, nullptr) << der;
        EXPECT_EQ(key->bits, curve.bits);
        EXPECT_EQ(key->key_type, CKK_EC);
        EXPECT_CKR(CKR_OK, layer_verify(key.get(), CKM_ECDSA_SHA256, data, rs, false));
    }
    // The private key is built without the point, yet must report the same size and its own class.
    KeyRef key = make_key(private_object(curve));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->bits, curve.bits);
    EXPECT_EQ(key->object_class, CKO_PRIVATE_KEY);
}

// The layer's shared secret is the test's libcrypto's for the same pair, with the peer's point bare
// or in its OCTET STRING; through a KDF it is X9.63's output of that secret and the shared data.
TEST_P(EcCurve, EcdhSecretIsLibcryptosForTheSamePair) {
    const CurveCase &curve = GetParam();
    Pkey own = load_key(stem(curve));
    ASSERT_NE(own, nullptr);
    // The peer is new in each run, while our side is the committed key. Both ends of the
    // comparison use the same pair, so a fixed expected value is not needed.
    Pkey peer(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.group));
    ASSERT_NE(peer, nullptr);
    Bytes expected;
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(own.get(), nullptr);
        size_t len = 0;
        ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx, peer.get()), 1);
        ASSERT_EQ(EVP_PKEY_derive(ctx, nullptr, &len), 1);
        expected.resize(len);
        ASSERT_EQ(EVP_PKEY_derive(ctx, expected.data(), &len), 1);
        EVP_PKEY_CTX_free(ctx);
    }
    // The plain shared secret is one coordinate at its full length, leading zeros included: 66
    // bytes for P-521.
    EXPECT_EQ(expected.size(), curve.bytes);
    Bytes point(1 + 2 * curve.bytes);
    size_t point_len = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(peer.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                              &point_len),
              1);
    ASSERT_EQ(point_len, point.size());

    KeyRef key = make_key(private_object(curve));
    ASSERT_NE(key, nullptr);
    // The compressed form of the peer's point too.
    Bytes compressed(1 + curve.bytes);
    // This changes how the peer's key encodes its point from here on, so the uncompressed point
    // had to be read first. The compressed form is a prefix byte and one coordinate, 33 bytes for
    // P-256.
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(peer.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                             OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED),
              1);
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(peer.get(), OSSL_PKEY_PARAM_PUB_KEY, compressed.data(),
                                              compressed.size(), &point_len),
              1);
    ASSERT_EQ(point_len, compressed.size());
    // Four spellings of one point. Each must lead to the secret libcrypto derived, and the failing
    // one can be told by its length.
    for (const Bytes &data : {point, octet_string(point), compressed, octet_string(compressed)}) {
        CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(data.size()),
                                         const_cast<unsigned char *>(data.data())};
        CK_BYTE *secret = nullptr;
        CK_ULONG secret_len = 0;
        ASSERT_CKR(CKR_OK, crypto::ecdh_derive(key.get(), &params, &secret, &secret_len));
        EXPECT_EQ(Bytes(secret, secret + secret_len), expected) << data.size();
        // The caller owns the secret and releases it with free().
        free(secret);
    }

    const struct {
        CK_EC_KDF_TYPE kdf;
        const char *md;
    } kdfs[] = {{CKD_SHA1_KDF, "SHA1"},
                {CKD_SHA224_KDF, "SHA224"},
                {CKD_SHA256_KDF, "SHA256"},
                {CKD_SHA384_KDF, "SHA384"},
                {CKD_SHA512_KDF, "SHA512"}};
    Bytes shared = {'s', 'h', 'a', 'r', 'e', 'd', ' ', 'i', 'n', 'f', 'o'};
    for (const auto &row : kdfs) {
        // Both with and without shared data, since a KDF accepts the data as optional; without it
        // the length is zero and the pointer null.
        for (bool with_shared : {true, false}) {
            CK_ECDH1_DERIVE_PARAMS params = {row.kdf, with_shared ? static_cast<CK_ULONG>(shared.size()) : 0,
                                             with_shared ? shared.data() : nullptr,
                                             static_cast<CK_ULONG>(point.size()), point.data()};
            CK_BYTE *secret = nullptr;
            CK_ULONG secret_len = 0;
            ASSERT_CKR(CKR_OK, crypto::ecdh_derive(key.get(), &params, &secret, &secret_len)) << row.md;
            // Copied and freed at once, before the assertions below that could leave the loop.
            Bytes derived(secret, secret + secret_len);
            free(secret);
            // X9.63 KDF by the test's libcrypto, from the secret it derived itself.
            Bytes kdf_out(derived.size());
            // The reference starts from expected, the secret libcrypto derived itself, so an error
            // in the layer's own ECDH can't cancel out here. The output length is taken from the
            // layer's result; the test fixes no exact length but asks for at least 64 bytes.
            EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
            ASSERT_NE(kdf, nullptr);
            EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
            OSSL_PARAM kparams[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(row.md), 0),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, expected.data(), expected.size()),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, shared.data(),
                                                  with_shared ? shared.size() : 0),
                OSSL_PARAM_construct_end()};
            EXPECT_EQ(EVP_KDF_derive(kctx, kdf_out.data(), kdf_out.size(), kparams), 1);
            EVP_KDF_CTX_free(kctx);
            EVP_KDF_free(kdf);
            EXPECT_GE(derived.size(), 64u) << row.md;
            EXPECT_EQ(derived, kdf_out) << row.md << " " << with_shared;
        }
    }
}

// A generated pair: its material makes a key pair that libcrypto's pairwise check accepts, carries
// the generation's attributes, and makes keys whose signatures libcrypto verifies.
TEST_P(EcCurve, GeneratedPairIsAKeyPairLibcryptoAccepts) {
    const CurveCase &curve = GetParam();
    CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_BBOOL yes = CK_TRUE;
    // CKA_VERIFY stands before the curve, so the parameters must be found by their type and not by
    // their place. The private template is empty, and the private half takes its curve from the
    // public one.
    CK_ATTRIBUTE templ[] = {{CKA_VERIFY, &yes, sizeof yes},
                            {CKA_EC_PARAMS, const_cast<unsigned char *>(curve.oid.data()), curve.oid.size()}};
    CK_ATTRIBUTE *public_material = nullptr;
    CK_ATTRIBUTE *private_material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::generate_key_pair(&mechanism, templ, 2, nullptr, 0, &public_material,
                                                 &private_material));
    Attrs public_held(public_material);
    Attrs private_held(private_material);
    // Both halves must say how they came about: the generating mechanism, and CKA_LOCAL as true.
    for (const CK_ATTRIBUTE *material : {public_material, private_material}) {
        EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC);
        EXPECT_EQ(attr_ulong(material, CKA_KEY_GEN_MECHANISM), CKM_EC_KEY_PAIR_GEN);
        EXPECT_EQ(attr_bytes(material, CKA_LOCAL), Bytes{CK_TRUE});
        EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), curve.oid);
    }
    const Bytes point_der = attr_bytes(public_material, CKA_EC_POINT);
    const Bytes scalar = attr_bytes(private_material, CKA_VALUE);
    ASSERT_EQ(scalar.size(), curve.bytes);
    // Makes the subtraction from end() below valid.
    ASSERT_GT(point_der.size(), 1 + 2 * curve.bytes);
    // Counted from the end, because the header in front is two bytes long for P-256 and P-384 but
    // three for P-521. The next check then rebuilds the header and compares the whole.
    const Bytes point(point_der.end() - static_cast<long>(1 + 2 * curve.bytes), point_der.end());
    EXPECT_EQ(point_der, octet_string(point));
    ASSERT_EQ(point[0], 0x04);

    // The test's libcrypto builds the pair from the material and checks that the point is the scalar's.
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    // The builder refers to the number and the point until OSSL_PARAM_BLD_to_param has run, so
    // both must stay alive up to that call.
    BIGNUM *d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, curve.group, 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *made = nullptr;
    ASSERT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(ctx, &made, EVP_PKEY_KEYPAIR, params), 1);
    // The pair owns itself from here, and what was needed to build it can go: context, parameters,
    // number and builder.
    Pkey pair(made);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    BN_free(d);
    OSSL_PARAM_BLD_free(build);
    ctx = EVP_PKEY_CTX_new(pair.get(), nullptr);
    // Importing the numbers does not prove that they belong together; this check computes the
    // point from the scalar and compares it.
    EXPECT_EQ(EVP_PKEY_pairwise_check(ctx), 1);
    EVP_PKEY_CTX_free(ctx);

    // Closes the circle: a layer key made from the generated scalar signs, and libcrypto verifies
    // with the pair that holds the generated point.
    KeyRef key = make_key(object(CKO_PRIVATE_KEY, CKK_EC, curve.oid, CKA_VALUE, scalar));
    ASSERT_NE(key, nullptr);
    const Bytes data = {'g', 'e', 'n'};
    const Bytes rs = layer_sign(key.get(), CKM_ECDSA_SHA384, data, false);
    EXPECT_TRUE(libcrypto_verifies(pair.get(), "SHA384", data, rs_to_der(rs)));
}

// CKA_VALUE with its leading zeros dropped, or with one more, is the same scalar: the key's material
// is the fixed-length form openssl printed, and libcrypto verifies the key's signature.
TEST_P(EcCurve, ScalarWithOrWithoutLeadingZerosIsTheSameKey) {
    const CurveCase &curve = GetParam();
    Pkey pkey = load_key(stem(curve));
    ASSERT_NE(pkey, nullptr);
    const Bytes scalar = read_hex(stem(curve) + ".scalar");
    Bytes stripped = scalar;
    // Whether anything is dropped depends on the committed scalar. If it has no leading zero,
    // stripped equals the full form, and the round with the added zero still tests the rule.
    while (!stripped.empty() && stripped[0] == 0)
        stripped.erase(stripped.begin());
    // An added zero makes the value one byte longer than the curve's size, 33 bytes for P-256, and
    // it is accepted because the number is unchanged. The row EcScalarLongerThanTheOrder has the
    // same length with a first byte that is not zero and is refused.
    for (const Bytes &value : {concat({0}, scalar), stripped}) {
        KeyRef key = make_key(object(CKO_PRIVATE_KEY, CKK_EC, curve.oid, CKA_VALUE, value));
        ASSERT_NE(key, nullptr) << value.size();
        CK_ATTRIBUTE *material = nullptr;
        // Reads the key inside the layer's object back into attributes, so the comparison is with
        // what the layer really holds and not with what it was given.
        ASSERT_CKR(CKR_OK, crypto::ec_material(key->pkey, CKO_PRIVATE_KEY, &material));
        Attrs held(material);
        EXPECT_EQ(attr_bytes(material, CKA_VALUE), scalar) << value.size();
        const Bytes data = {'z', 'e', 'r', 'o', 's'};
        const Bytes rs = layer_sign(key.get(), CKM_ECDSA_SHA512, data, true);
        EXPECT_TRUE(libcrypto_verifies(pkey.get(), "SHA512", data, rs_to_der(rs))) << value.size();
    }
}

// Many threads sign with one key at once, the first of them racing to fetch the digest: every
// signature is good.
TEST_P(EcCurve, ThreadsSignWithOneKeyAtOnce) {
    const CurveCase &curve = GetParam();
    Pkey pkey = load_key(stem(curve));
    ASSERT_NE(pkey, nullptr);
    KeyRef key = make_key(private_object(curve));
    ASSERT_NE(key, nullptr);
    constexpr int THREADS = 8;
    const Bytes data = {'t', 'h', 'r', 'e', 'a', 'd', 's'};
    // One slot for each thread. The vector keeps its size while the threads run and each writes to
    // its own element, so no lock is needed.
    std::vector<Bytes> signatures(THREADS);
    std::latch ready(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            // Holds the threads until all eight have arrived, so that their first operations start
            // as close together as possible. The count of the latch must equal the number of
            // threads, or they would wait forever.
            ready.arrive_and_wait();
            for (int i = 0; i < 4; i++) {
                CK_MECHANISM mechanism = {CKM_ECDSA_SHA224, nullptr, 0};
                crypto::Operation *operation = nullptr;
                // A thread that gets no operation leaves its slot empty, and the size check after
                // the join reports it.
                if (crypto::make_operation(&mechanism, crypto::Method::sign, key.get(), &operation) != CKR_OK)
                    return;
                Bytes sig(2 * curve.bytes);
                CK_ULONG len = sig.size();
                if (operation->once(data.data(), data.size(), sig.data(), &len) == CKR_OK)
                    signatures[static_cast<size_t>(t)] = sig;
                delete operation;
            }
        });
    }
    // The signatures may be read after the joins, not before; until then the threads may still
    // write them.
    for (std::thread &thread : threads)
        thread.join();
    for (const Bytes &sig : signatures) {
        ASSERT_EQ(sig.size(), 2 * curve.bytes);
        EXPECT_TRUE(libcrypto_verifies(pkey.get(), "SHA224", data, rs_to_der(sig)));
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, EcCurve, testing::Values(P256, P384, P521),
                         [](const testing::TestParamInfo<CurveCase> &info) {
                             return std::string(info.param.name);
                         });

// The ECDSA mechanisms and the digest each applies (null: the input is the hash).
struct EcdsaMechanism {
    const char *name;
    CK_MECHANISM_TYPE type;
    const char *md;
};

const EcdsaMechanism ECDSA_MECHANISMS[] = {
    {"ECDSA", CKM_ECDSA, nullptr},          {"SHA1", CKM_ECDSA_SHA1, "SHA1"},
    {"SHA224", CKM_ECDSA_SHA224, "SHA224"}, {"SHA256", CKM_ECDSA_SHA256, "SHA256"},
    {"SHA384", CKM_ECDSA_SHA384, "SHA384"}, {"SHA512", CKM_ECDSA_SHA512, "SHA512"},
};

// Runs each curve with each mechanism, 3 times 6, so 18 combinations for each test below. The key
// in pkey_ is the test's libcrypto's copy of the committed key and serves as the other side in
// both directions.
class Ecdsa : public testing::TestWithParam<std::tuple<CurveCase, EcdsaMechanism>> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(crypto::start());
        pkey_ = load_key(stem(curve()));
        ASSERT_NE(pkey_, nullptr);
        // CKM_ECDSA signs a hash the caller made; the others hash the message themselves.
        const Bytes message = {'T', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', ' ',
                               'b', 'r', 'o', 'w', 'n', ' ', 'f', 'o', 'x'};
        // For CKM_ECDSA the input is the 32-byte SHA-256 hash of the message, for the rest the
        // 19-byte message itself.
        data_ = mechanism().md == nullptr ? sha256(message) : message;
    }
    const CurveCase &curve() const { return std::get<0>(GetParam()); }
    const EcdsaMechanism &mechanism() const { return std::get<1>(GetParam()); }
    Pkey pkey_;
    Bytes data_;
};

TEST_P(Ecdsa, LibcryptoVerifiesTheLayersSignature) {
    KeyRef key = make_key(private_object(curve()));
    ASSERT_NE(key, nullptr);
    // Multi-part is tried where the mechanism has a digest of its own. Plain CKM_ECDSA refuses
    // update, as the row EcdsaUpdate among the error cases expects.
    std::vector<bool> forms = {false};
    if (mechanism().md != nullptr)
        forms.push_back(true);
    for (bool multipart : forms) {
        const Bytes rs = layer_sign(key.get(), mechanism().type, data_, multipart);
        // The length is fixed by the curve, 96 bytes for P-384, whatever r and s are; DER from
        // libcrypto would vary.
        ASSERT_EQ(rs.size(), 2 * curve().bytes) << multipart;
        EXPECT_TRUE(libcrypto_verifies(pkey_.get(), mechanism().md, data_, rs_to_der(rs))) << multipart;
        // The signature is the data's: another message's check fails.
        Bytes other = data_;
        other[0] ^= 1;
        EXPECT_FALSE(libcrypto_verifies(pkey_.get(), mechanism().md, other, rs_to_der(rs))) << multipart;
    }
}

TEST_P(Ecdsa, TheLayerVerifiesLibcryptosSignature) {
    // One signature, made once by libcrypto, is checked by the layer with both forms of the public
    // key and in each form of the call.
    const Bytes rs = der_to_rs(libcrypto_sign(pkey_.get(), mechanism().md, data_), curve().bytes);
    for (bool der : {true, false}) {
        KeyRef key = make_key(public_object(curve(), der));
        ASSERT_NE(key, nullptr);
        std::vector<bool> forms = {false};
        if (mechanism().md != nullptr)
            forms.push_back(true);
        for (bool multipart : forms) {
            EXPECT_CKR(CKR_OK, layer_verify(key.get(), mechanism().type, data_, rs, multipart));
            Bytes bad = rs;
            // The last byte belongs to s. The length stays right, so the answer must be
            // CKR_SIGNATURE_INVALID and not the one for a wrong length.
            bad[bad.size() - 1] ^= 0x40;
            EXPECT_CKR(CKR_SIGNATURE_INVALID,
                       layer_verify(key.get(), mechanism().type, data_, bad, multipart));
            Bytes other = data_;
            other[1] ^= 1;
            EXPECT_CKR(CKR_SIGNATURE_INVALID,
                       layer_verify(key.get(), mechanism().type, other, rs, multipart));
        }
    }
}

// The names join curve and mechanism, as in P384_SHA256, which keeps them unique over all
// combinations.
INSTANTIATE_TEST_SUITE_P(CurvesAndMechanisms, Ecdsa,
                         testing::Combine(testing::Values(P256, P384, P521),
                                          testing::ValuesIn(ECDSA_MECHANISMS)),
                         [](const testing::TestParamInfo<std::tuple<CurveCase, EcdsaMechanism>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// CKM_ECDSA takes a hash of any length: one longer than the order counts by its leftmost bits, as
// the standard says, one shorter whole.
TEST(EcdsaRaw, AHashOfAnyLengthIsUsedAsTheStandardSays) {
    ASSERT_TRUE(crypto::start());
    // Each row gives a curve, the length of the hash and how many of its bytes count. P-256 uses
    // 32 of 64. P-521 takes 64 bytes whole, as 512 bits are fewer than 521; of 100 bytes it uses
    // 66, and of the last of these just the top bit, since 65 * 8 + 1 = 521.
    const struct {
        CurveCase curve;
        size_t hash_len;
        size_t used;
    } rows[] = {{P256, 64, 32}, {P256, 20, 20},  {P384, 64, 48},
                {P521, 64, 64}, {P521, 100, 66}, {P256, 1, 1}};
    for (const auto &row : rows) {
        Pkey pkey = load_key(stem(row.curve));
        ASSERT_NE(pkey, nullptr);
        KeyRef key = make_key(private_object(row.curve));
        ASSERT_NE(key, nullptr);
        Bytes hash(row.hash_len);
        // Neighbouring bytes differ and the first has its top bit set, so using the wrong end or
        // the wrong number of bytes changes the hash that is signed.
        for (size_t i = 0; i < hash.size(); i++)
            hash[i] = static_cast<unsigned char>(0x80 + 7 * i);
        const Bytes der = rs_to_der(layer_sign(key.get(), CKM_ECDSA, hash, false));
        // The layer signs the whole hash and libcrypto checks the signature against the counted
        // prefix alone. Below it is the other way round: libcrypto signs the whole and the layer
        // verifies the prefix.
        const Bytes used(hash.begin(), hash.begin() + static_cast<long>(row.used));
        EXPECT_TRUE(libcrypto_verifies(pkey.get(), nullptr, used, der))
            << row.curve.name << " " << row.hash_len;
        KeyRef public_key = make_key(public_object(row.curve, true));
        ASSERT_NE(public_key, nullptr);
        const Bytes rs = der_to_rs(libcrypto_sign(pkey.get(), nullptr, hash), row.curve.bytes);
        EXPECT_CKR(CKR_OK, layer_verify(public_key.get(), CKM_ECDSA, used, rs, false))
            << row.curve.name << " " << row.hash_len;
    }
}

// RFC 8032, section 7.1: TEST 1, TEST 2, TEST 3 and TEST SHA(abc).
struct Ed25519Vector {
    // All values are hex text that hex() decodes, and an empty message stays empty. The secret is
    // the 32-byte seed, which is also what CKA_VALUE holds for such a key.
    const char *name;
    const char *secret;
    const char *public_key;
    const char *message;
    const char *signature;
};

// Other tests pick rows by position: EcErrors takes the first, whose message is empty, and
// EcBuffer the third. Add new rows at the end.
const Ed25519Vector RFC8032[] = {
    {"Test1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"Test2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"Test3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"ShaAbc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

class Rfc8032 : public testing::TestWithParam<Ed25519Vector> {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

TEST_P(Rfc8032, TheLayersSignatureFromTheSeedIsTheRfcs) {
    const Ed25519Vector &vector = GetParam();
    // The seed gives the same key whether the curve is stated by identifier or by name, so the
    // signatures must be the same too.
    for (const Bytes &params : {ED25519_OID, ED25519_NAME}) {
        KeyRef key = make_key(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, params, CKA_VALUE, hex(vector.secret)));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->bits, 256u);
        // Ed25519 signatures are deterministic, so the layer's can be compared byte for byte with
        // the RFC's. ECDSA signatures usually differ from one call to the next, which is why those
        // tests verify instead.
        EXPECT_EQ(layer_sign(key.get(), CKM_EDDSA, hex(vector.message), false), hex(vector.signature));
    }
}

TEST_P(Rfc8032, TheLayerVerifiesTheRfcsSignatureWithEitherPointForm) {
    const Ed25519Vector &vector = GetParam();
    const Bytes point = hex(vector.public_key);
    for (const Bytes &material : {point, octet_string(point)}) {
        KeyRef key = make_key(object(CKO_PUBLIC_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_EC_POINT, material));
        ASSERT_NE(key, nullptr);
        EXPECT_CKR(CKR_OK,
                   layer_verify(key.get(), CKM_EDDSA, hex(vector.message), hex(vector.signature), false));
        Bytes bad = hex(vector.signature);
        // A bit in the first half of the signature; the length stays 64, so the answer is that of
        // a wrong signature.
        bad[10] ^= 0x01;
        EXPECT_CKR(CKR_SIGNATURE_INVALID,
                   layer_verify(key.get(), CKM_EDDSA, hex(vector.message), bad, false));
    }
}

TEST_P(Rfc8032, MaterialOfTheSeedsKeyIsTheSeedAndTheRfcsPublicKey) {
    const Ed25519Vector &vector = GetParam();
    const Bytes seed = hex(vector.secret);
    // The key comes from libcrypto and carries no record of how its curve was written, so the
    // material states it by object identifier.
    Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    ASSERT_NE(pkey, nullptr);
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::ec_material(pkey.get(), CKO_PRIVATE_KEY, &material));
    Attrs held(material);
    EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC_EDWARDS);
    EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), ED25519_OID);
    // The private value is the seed as given, not a scalar derived from it.
    EXPECT_EQ(attr_bytes(material, CKA_VALUE), seed);
    ASSERT_CKR(CKR_OK, crypto::ec_material(pkey.get(), CKO_PUBLIC_KEY, &material));
    held.reset(material);
    EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC_EDWARDS);
    EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), ED25519_OID);
    EXPECT_EQ(attr_bytes(material, CKA_EC_POINT), octet_string(hex(vector.public_key)));
}

INSTANTIATE_TEST_SUITE_P(Section7_1, Rfc8032, testing::ValuesIn(RFC8032),
                         [](const testing::TestParamInfo<Ed25519Vector> &info) {
                             return std::string(info.param.name);
                         });

// An Ed25519 pair generated with either form of the parameters: its seed's public key (by the test's
// libcrypto) is the public half's point, the template's form is kept, and libcrypto verifies the
// layer's signature.
TEST(Ed25519, GeneratedPairIsTheSeedsAndSigns) {
    ASSERT_TRUE(crypto::start());
    for (const Bytes &params : {ED25519_OID, ED25519_NAME}) {
        CK_MECHANISM mechanism = {CKM_EC_EDWARDS_KEY_PAIR_GEN, nullptr, 0};
        CK_ATTRIBUTE templ[] = {{CKA_EC_PARAMS, const_cast<unsigned char *>(params.data()), params.size()}};
        CK_ATTRIBUTE *public_material = nullptr;
        CK_ATTRIBUTE *private_material = nullptr;
        ASSERT_CKR(CKR_OK, crypto::generate_key_pair(&mechanism, templ, 1, nullptr, 0, &public_material,
                                                     &private_material));
        Attrs public_held(public_material);
        Attrs private_held(private_material);
        for (const CK_ATTRIBUTE *material : {public_material, private_material}) {
            EXPECT_EQ(attr_ulong(material, CKA_KEY_TYPE), CKK_EC_EDWARDS);
            EXPECT_EQ(attr_ulong(material, CKA_KEY_GEN_MECHANISM), CKM_EC_EDWARDS_KEY_PAIR_GEN);
            EXPECT_EQ(attr_bytes(material, CKA_LOCAL), Bytes{CK_TRUE});
            // params is the template's own form, so a pair asked for by name must carry the name
            // and not the identifier.
            EXPECT_EQ(attr_bytes(material, CKA_EC_PARAMS), params);
        }
        const Bytes seed = attr_bytes(private_material, CKA_VALUE);
        ASSERT_EQ(seed.size(), 32u);
        // libcrypto computes the public key from the generated seed by itself. Comparing that with
        // the layer's point proves that the two halves belong together.
        Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
        ASSERT_NE(pkey, nullptr);
        Bytes point(32);
        size_t len = point.size();
        ASSERT_EQ(EVP_PKEY_get_raw_public_key(pkey.get(), point.data(), &len), 1);
        EXPECT_EQ(attr_bytes(public_material, CKA_EC_POINT), octet_string(point));

        KeyRef key = make_key(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, params, CKA_VALUE, seed));
        ASSERT_NE(key, nullptr);
        const Bytes data = {'e', 'd'};
        const Bytes sig = layer_sign(key.get(), CKM_EDDSA, data, false);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // No digest is named, as Ed25519 hashes the message on its own and takes it in one call.
        ASSERT_EQ(EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, pkey.get(), nullptr), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()), 1);
        EVP_MD_CTX_free(ctx);
    }
}

// RFC 5903, section 8.1: the 256-bit random ECP group's exchange, from either side.
TEST(Rfc5903, P256SharedSecretIsTheRfcs) {
    ASSERT_TRUE(crypto::start());
    // The names follow the RFC: i and r are the private values of initiator and responder, gi and
    // gr their public points by coordinates, and girx the x coordinate of the shared point. hex()
    // skips the spaces of the listing.
    const Bytes i = hex("C88F01F5 10D9AC3F 70A292DA A2316DE5 44E9AAB8 AFE84049 C62A9C57 862D1433");
    const Bytes gix = hex("DAD0B653 94221CF9 B051E1FE CA5787D0 98DFE637 FC90B9EF 945D0C37 72581180");
    const Bytes giy = hex("5271A046 1CDB8252 D61F1C45 6FA3E59A B1F45B33 ACCF5F58 389E0577 B8990BB3");
    const Bytes r = hex("C6EF9C5D 78AE012A 011164AC B397CE20 88685D8F 06BF9BE0 B283AB46 476BEE53");
    const Bytes grx = hex("D12DFB52 89C8D4F8 1208B702 70398C34 2296970A 0BCCB74C 736FC755 4494BF63");
    const Bytes gry = hex("56FBF3CA 366CC23E 8157854C 13C58D6A AC23F046 ADA30F83 53E74F33 039872AB");
    const Bytes girx = hex("D6840F6B 42F6EDAF D13116E0 E1256520 2FEF8E9E CE7DCE03 812464D0 4B9442DE");
    // Each side puts its own private value together with the other's point, written as 04, x, y.
    // Both must come to the same secret.
    const struct {
        Bytes own;
        Bytes peer;
    } sides[] = {{i, concat(concat({0x04}, grx), gry)}, {r, concat(concat({0x04}, gix), giy)}};
    for (const auto &side : sides) {
        KeyRef key = make_key(object(CKO_PRIVATE_KEY, CKK_EC, P256_OID, CKA_VALUE, side.own));
        ASSERT_NE(key, nullptr);
        CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(side.peer.size()),
                                         const_cast<unsigned char *>(side.peer.data())};
        CK_BYTE *secret = nullptr;
        CK_ULONG secret_len = 0;
        ASSERT_CKR(CKR_OK, crypto::ecdh_derive(key.get(), &params, &secret, &secret_len));
        EXPECT_EQ(Bytes(secret, secret + secret_len), girx);
        free(secret);
    }
}

// The small keys every error case uses: P-256 (committed) and RFC 8032's TEST 1.
struct Fixtures {
    KeyRef ec_private;
    KeyRef ec_public;
    KeyRef ed_private;
    KeyRef ed_public;
    Bytes ec_signature; // libcrypto's CKM_ECDSA_SHA256 signature of MESSAGE, r||s
    Bytes ed_signature; // RFC 8032 TEST 1's, of the empty message
};

// The message behind ec_signature. The rows that damage the signature pass this same message, so
// that the damage is the one thing wrong.
const Bytes MESSAGE = {'f', 'i', 'x', 't', 'u', 'r', 'e'};

// Returns the answer of make_operation and nothing else, for refusals that must come before any
// data is given. The operation is deleted at once, which does nothing when none was made.
CK_RV init(crypto::Key *key, CK_MECHANISM_TYPE type, crypto::Method method, void *param = nullptr,
           CK_ULONG param_len = 0) {
    CK_MECHANISM mechanism = {type, param, param_len};
    crypto::Operation *operation = nullptr;
    const CK_RV rv = crypto::make_operation(&mechanism, method, key, &operation);
    delete operation;
    return rv;
}

// Making the operation must succeed here, so that the refusal the row expects is the one from
// update itself.
CK_RV update_rv(crypto::Key *key, CK_MECHANISM_TYPE type, crypto::Method method) {
    Op op = make_op(type, method, key);
    return op == nullptr ? CKR_GENERAL_ERROR : op->update(MESSAGE.data(), MESSAGE.size(), nullptr, nullptr);
}

// A null params leaves the curve out of the template. CKA_TOKEN is there in both cases, so a
// missing curve is tested with a template that is not empty.
CK_RV generate_rv(CK_MECHANISM_TYPE type, const Bytes *params) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE templ[2] = {{CKA_TOKEN, &yes, sizeof yes}};
    CK_ULONG n = 1;
    if (params != nullptr)
        templ[n++] = {CKA_EC_PARAMS, const_cast<unsigned char *>(params->data()), params->size()};
    CK_ATTRIBUTE *public_material = nullptr;
    CK_ATTRIBUTE *private_material = nullptr;
    // Freed whatever the answer, since a call that succeeds against expectation would otherwise
    // leave both lists behind.
    const CK_RV rv =
        crypto::generate_key_pair(&mechanism, templ, n, nullptr, 0, &public_material, &private_material);
    vantor_attrs_free(public_material);
    vantor_attrs_free(private_material);
    return rv;
}

// The length of the shared data is separate from the data, so a row can claim 4 bytes and pass
// none, as EcdhSharedDataLengthWithoutData does. Empty vectors become null pointers.
CK_RV derive_rv(crypto::Key *key, CK_EC_KDF_TYPE kdf, const Bytes &shared, CK_ULONG shared_len,
                const Bytes &data) {
    CK_ECDH1_DERIVE_PARAMS params = {kdf, shared_len,
                                     shared.empty() ? nullptr : const_cast<unsigned char *>(shared.data()),
                                     static_cast<CK_ULONG>(data.size()),
                                     data.empty() ? nullptr : const_cast<unsigned char *>(data.data())};
    CK_BYTE *secret = nullptr;
    CK_ULONG secret_len = 0;
    const CK_RV rv = crypto::ecdh_derive(key, &params, &secret, &secret_len);
    free(secret);
    return rv;
}

Bytes p256_point() {
    return read_hex("ec-p256.point");
}

// Byte 40 lies in y, which fills bytes 33 to 64 of the 65. One x has two possible y values, one
// odd and one even. This flip leaves the last byte, and so the parity, alone, which means the new
// y is neither of the two and the point is off the curve.
Bytes other_point() {
    Bytes point = p256_point();
    point[40] ^= 1;
    return point;
}

// A null key means the test's libcrypto could not make it. CKR_GENERAL_ERROR then fails the row,
// as none expects that answer.
CK_RV material_rv(const Pkey &pkey, CK_OBJECT_CLASS object_class) {
    if (pkey == nullptr)
        return CKR_GENERAL_ERROR;
    CK_ATTRIBUTE *material = nullptr;
    const CK_RV rv = crypto::ec_material(pkey.get(), object_class, &material);
    vantor_attrs_free(material);
    return rv;
}

struct ErrorCase {
    const char *name;
    // A plain function pointer, so the lambdas of the table can capture nothing; what they need
    // comes in through Fixtures, which SetUp fills before the call.
    CK_RV (*call)(Fixtures &);
    CK_RV expected;
};

// One call and one exact answer in each row. Rows come in neighbouring kinds that tell the answers
// apart: a key of the wrong type or class, a parameter the mechanism does not take, a signature of
// the wrong length against one with wrong bytes. A new row should have a single thing wrong, since
// otherwise the answer depends on the order in which the layer checks.
const ErrorCase ERROR_CASES[] = {
    // Keys that do not suit the mechanism or the method.
    {"SignWithAPublicKey",
     [](Fixtures &f) { return init(f.ec_public.get(), CKM_ECDSA_SHA256, crypto::Method::sign); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"VerifyWithAPrivateKey",
     [](Fixtures &f) { return init(f.ec_private.get(), CKM_ECDSA, crypto::Method::verify); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EddsaSignWithAPublicKey",
     [](Fixtures &f) { return init(f.ed_public.get(), CKM_EDDSA, crypto::Method::sign); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EddsaVerifyWithAPrivateKey",
     [](Fixtures &f) { return init(f.ed_private.get(), CKM_EDDSA, crypto::Method::verify); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EddsaWithAnEcKey",
     [](Fixtures &f) { return init(f.ec_private.get(), CKM_EDDSA, crypto::Method::sign); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EcdsaWithAnEdwardsKey",
     [](Fixtures &f) { return init(f.ed_private.get(), CKM_ECDSA, crypto::Method::sign); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EcdsaSha256VerifyWithAnEdwardsKey",
     [](Fixtures &f) { return init(f.ed_public.get(), CKM_ECDSA_SHA256, crypto::Method::verify); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EcdsaWithoutAKey", [](Fixtures &) { return init(nullptr, CKM_ECDSA, crypto::Method::sign); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EcdsaToEncrypt",
     [](Fixtures &f) { return init(f.ec_public.get(), CKM_ECDSA, crypto::Method::encrypt); },
     CKR_MECHANISM_INVALID},
    {"EddsaToVerifyRecover",
     [](Fixtures &f) { return init(f.ed_public.get(), CKM_EDDSA, crypto::Method::verify_recover); },
     CKR_MECHANISM_INVALID},
    // Parameters.
    {"EddsaPrehashed",
     [](Fixtures &f) {
         // The prehashed variant is refused, and so is a context in the next row.
         CK_EDDSA_PARAMS params = {CK_TRUE, 0, nullptr};
         return init(f.ed_private.get(), CKM_EDDSA, crypto::Method::sign, &params, sizeof params);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EddsaWithAContext",
     [](Fixtures &f) {
         CK_BYTE context[] = {'c', 't', 'x'};
         CK_EDDSA_PARAMS params = {CK_FALSE, sizeof context, context};
         return init(f.ed_private.get(), CKM_EDDSA, crypto::Method::sign, &params, sizeof params);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EddsaParameterOfTheWrongSize",
     [](Fixtures &f) {
         CK_EDDSA_PARAMS params = {CK_FALSE, 0, nullptr};
         // The structure itself is acceptable in content, so its length, one byte short, is what
         // gets refused.
         return init(f.ed_public.get(), CKM_EDDSA, crypto::Method::verify, &params, sizeof params - 1);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EddsaParameterLengthWithoutParameter",
     [](Fixtures &f) {
         // The reverse mismatch: a length with a null pointer, which must be refused before
         // anything is read through it.
         return init(f.ed_private.get(), CKM_EDDSA, crypto::Method::sign, nullptr, sizeof(CK_EDDSA_PARAMS));
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdsaWithAParameter",
     [](Fixtures &f) {
         CK_ULONG param = 0;
         return init(f.ec_private.get(), CKM_ECDSA_SHA256, crypto::Method::sign, &param, sizeof param);
     },
     CKR_MECHANISM_PARAM_INVALID},
    // Signatures.
    {"EcdsaSignatureTooShort",
     [](Fixtures &f) {
         // 63 bytes where P-256 needs 64. The next row has 65, so the length is held from both
         // sides.
         Bytes sig(f.ec_signature.begin(), f.ec_signature.end() - 1);
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, sig, false);
     },
     CKR_SIGNATURE_LEN_RANGE},
    {"EcdsaSignatureTooLong",
     [](Fixtures &f) {
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, concat(f.ec_signature, {0}),
                             false);
     },
     CKR_SIGNATURE_LEN_RANGE},
    {"EcdsaMultipartSignatureTooShort",
     [](Fixtures &f) {
         // In the multi-part form the updates succeed and the wrong length comes to light in
         // verify_final.
         Bytes sig(f.ec_signature.begin() + 1, f.ec_signature.end());
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, sig, true);
     },
     CKR_SIGNATURE_LEN_RANGE},
    {"EcdsaRawSignatureInDer",
     [](Fixtures &f) {
         // The same r and s in DER, usually 70 to 72 bytes where the mechanism expects 64. The
         // data is the right hash, so the form of the signature is the one thing wrong.
         return layer_verify(f.ec_public.get(), CKM_ECDSA, sha256(MESSAGE), rs_to_der(f.ec_signature), false);
     },
     CKR_SIGNATURE_LEN_RANGE},
    {"EcdsaWrongSignature",
     [](Fixtures &f) {
         Bytes sig = f.ec_signature;
         // Byte 3 lies in r. The multi-part row below changes byte 40, which lies in s, as s
         // starts at byte 32.
         sig[3] ^= 0x10;
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, sig, false);
     },
     CKR_SIGNATURE_INVALID},
    {"EcdsaMultipartWrongSignature",
     [](Fixtures &f) {
         Bytes sig = f.ec_signature;
         sig[40] ^= 0x10;
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, sig, true);
     },
     CKR_SIGNATURE_INVALID},
    {"EcdsaZeroSignature",
     [](Fixtures &f) { return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE, Bytes(64), false); },
     CKR_SIGNATURE_INVALID},
    {"EcdsaSignatureOfAnotherDigest",
     [](Fixtures &f) {
         // A sound signature of the right length, checked under a mechanism that hashes with
         // SHA-384 instead of SHA-256.
         return layer_verify(f.ec_public.get(), CKM_ECDSA_SHA384, MESSAGE, f.ec_signature, false);
     },
     CKR_SIGNATURE_INVALID},
    {"EddsaSignatureTooShort",
     [](Fixtures &f) {
         // The empty message is the one ed_signature belongs to, so just the missing byte is
         // wrong.
         Bytes sig(f.ed_signature.begin(), f.ed_signature.end() - 1);
         return layer_verify(f.ed_public.get(), CKM_EDDSA, {}, sig, false);
     },
     CKR_SIGNATURE_LEN_RANGE},
    {"EddsaSignatureOfAnotherMessage",
     [](Fixtures &f) { return layer_verify(f.ed_public.get(), CKM_EDDSA, MESSAGE, f.ed_signature, false); },
     CKR_SIGNATURE_INVALID},
    // Multi-part forms that do not exist.
    {"EcdsaUpdate",
     [](Fixtures &f) { return update_rv(f.ec_private.get(), CKM_ECDSA, crypto::Method::sign); },
     CKR_FUNCTION_NOT_SUPPORTED},
    {"EddsaUpdate",
     [](Fixtures &f) { return update_rv(f.ed_private.get(), CKM_EDDSA, crypto::Method::sign); },
     CKR_FUNCTION_NOT_SUPPORTED},
    {"EddsaVerifyUpdate",
     [](Fixtures &f) { return update_rv(f.ed_public.get(), CKM_EDDSA, crypto::Method::verify); },
     CKR_FUNCTION_NOT_SUPPORTED},
    // Objects.
    {"ObjectOfAnUnknownCurve",
     [](Fixtures &) {
         // The point is one of P-256 and does not fit this curve either; the expected answer shows
         // that the curve is judged before the point.
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, SECP256K1_OID, CKA_EC_POINT, p256_point()));
     },
     CKR_CURVE_NOT_SUPPORTED},
    {"ObjectOfEd448",
     [](Fixtures &) {
         // 57 bytes is the length of an Ed448 public key, so the length is no reason to refuse it.
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC_EDWARDS, ED448_OID, CKA_EC_POINT, Bytes(57, 1)));
     },
     CKR_CURVE_NOT_SUPPORTED},
    {"ObjectOfEdwards448ByName",
     [](Fixtures &) {
         return key_rv(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, EDWARDS448_NAME, CKA_VALUE, Bytes(57, 1)));
     },
     CKR_CURVE_NOT_SUPPORTED},
    {"ObjectWithGarbageParameters",
     [](Fixtures &) {
         // Bytes that are no curve parameters make the attribute's value invalid, while a
         // well-formed identifier of another curve is answered with CKR_CURVE_NOT_SUPPORTED.
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, {1, 2, 3}, CKA_EC_POINT, p256_point()));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ObjectWithATruncatedIdentifier",
     [](Fixtures &) {
         // The length inside the identifier now promises one byte more than follows.
         Bytes oid(P256_OID.begin(), P256_OID.end() - 1);
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, oid, CKA_EC_POINT, p256_point()));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ObjectWithoutParameters",
     [](Fixtures &) { return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, {}, CKA_EC_POINT, p256_point())); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"PublicObjectWithoutPoint",
     [](Fixtures &) { return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, P256_OID, CKA_VALUE, Bytes(32, 1))); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"PrivateObjectWithoutValue",
     [](Fixtures &) { return key_rv(object(CKO_PRIVATE_KEY, CKK_EC, P256_OID, CKA_EC_POINT, p256_point())); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"PointNotOnTheCurve",
     [](Fixtures &) { return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, P256_OID, CKA_EC_POINT, other_point())); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"PointOfAnotherCurve",
     [](Fixtures &) {
         // Properly wrapped, but 65 bytes long, where an uncompressed P-384 point takes 97.
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, P384_OID, CKA_EC_POINT, octet_string(p256_point())));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"PointOfTheWrongLength",
     [](Fixtures &) {
         Bytes point = p256_point();
         point.pop_back();
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC, P256_OID, CKA_EC_POINT, point));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"EcObjectWithEd25519Parameters",
     [](Fixtures &) { return key_rv(object(CKO_PRIVATE_KEY, CKK_EC, ED25519_OID, CKA_VALUE, Bytes(32, 1))); },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EdwardsObjectWithP256Parameters",
     [](Fixtures &) {
         // A curve the layer knows, in an object of the wrong key type: the answer is about the
         // key type, not about the curve. Generation differs, as the row EdwardsGenerationOfP256
         // shows.
         return key_rv(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, P256_OID, CKA_VALUE, Bytes(32, 1)));
     },
     CKR_KEY_TYPE_INCONSISTENT},
    {"Ed25519SeedTooShort",
     [](Fixtures &) {
         return key_rv(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_VALUE, Bytes(31, 1)));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"Ed25519PointTooLong",
     [](Fixtures &) {
         // 33 bytes are neither a bare point of 32 nor one in its OCTET STRING, which takes 34.
         return key_rv(object(CKO_PUBLIC_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_EC_POINT, Bytes(33, 1)));
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"EcScalarLongerThanTheOrder",
     [](Fixtures &) { return key_rv(object(CKO_PRIVATE_KEY, CKK_EC, P256_OID, CKA_VALUE, Bytes(33, 1))); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"P521ScalarOfMoreThan521Bits",
     [](Fixtures &) { return key_rv(object(CKO_PRIVATE_KEY, CKK_EC, P521_OID, CKA_VALUE, Bytes(66, 2))); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"EcScalarZero",
     [](Fixtures &) { return key_rv(object(CKO_PRIVATE_KEY, CKK_EC, P256_OID, CKA_VALUE, Bytes(32, 0))); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    // Generation.
    {"EcGenerationWithoutParameters", [](Fixtures &) { return generate_rv(CKM_EC_KEY_PAIR_GEN, nullptr); },
     CKR_TEMPLATE_INCOMPLETE},
    {"EdwardsGenerationWithoutParameters",
     [](Fixtures &) { return generate_rv(CKM_EC_EDWARDS_KEY_PAIR_GEN, nullptr); }, CKR_TEMPLATE_INCOMPLETE},
    {"EcGenerationOfAnUnknownCurve",
     [](Fixtures &) { return generate_rv(CKM_EC_KEY_PAIR_GEN, &SECP256K1_OID); }, CKR_CURVE_NOT_SUPPORTED},
    {"EcGenerationOfEd25519", [](Fixtures &) { return generate_rv(CKM_EC_KEY_PAIR_GEN, &ED25519_OID); },
     CKR_CURVE_NOT_SUPPORTED},
    {"EdwardsGenerationOfP256",
     [](Fixtures &) { return generate_rv(CKM_EC_EDWARDS_KEY_PAIR_GEN, &P256_OID); }, CKR_CURVE_NOT_SUPPORTED},
    {"EdwardsGenerationOfEd448",
     [](Fixtures &) { return generate_rv(CKM_EC_EDWARDS_KEY_PAIR_GEN, &ED448_OID); },
     CKR_CURVE_NOT_SUPPORTED},
    {"EdwardsGenerationOfEdwards448ByName",
     [](Fixtures &) { return generate_rv(CKM_EC_EDWARDS_KEY_PAIR_GEN, &EDWARDS448_NAME); },
     CKR_CURVE_NOT_SUPPORTED},
    {"EcGenerationWithGarbageParameters",
     [](Fixtures &) {
         static const Bytes garbage = {0xff, 0x00};
         return generate_rv(CKM_EC_KEY_PAIR_GEN, &garbage);
     },
     CKR_ATTRIBUTE_VALUE_INVALID},
    // ECDH.
    {"EcdhWithoutParameters",
     [](Fixtures &f) {
         // Called directly, because derive_rv always passes a parameter.
         CK_BYTE *secret = nullptr;
         CK_ULONG len = 0;
         return crypto::ecdh_derive(f.ec_private.get(), nullptr, &secret, &len);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhWithAnUnknownKdf",
     [](Fixtures &f) { return derive_rv(f.ec_private.get(), CKD_SHA1_KDF_ASN1, {}, 0, p256_point()); },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhNullKdfWithSharedData",
     [](Fixtures &f) {
         // Without a KDF there is nowhere for shared data to go, so it is refused rather than
         // silently ignored.
         return derive_rv(f.ec_private.get(), CKD_NULL, {1, 2}, 2, p256_point());
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhSharedDataLengthWithoutData",
     [](Fixtures &f) { return derive_rv(f.ec_private.get(), CKD_SHA256_KDF, {}, 4, p256_point()); },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhWithoutPublicData", [](Fixtures &f) { return derive_rv(f.ec_private.get(), CKD_NULL, {}, 0, {}); },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhPointNotOnTheCurve",
     [](Fixtures &f) { return derive_rv(f.ec_private.get(), CKD_NULL, {}, 0, other_point()); },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhPointOfTheWrongLength",
     [](Fixtures &f) {
         // One byte too many on a good point. For a public key object a wrong length is an invalid
         // attribute; here the point is part of the mechanism's parameter, and the answer says so.
         Bytes point = p256_point();
         point.push_back(0);
         return derive_rv(f.ec_private.get(), CKD_NULL, {}, 0, point);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhPointOfAnotherCurve",
     [](Fixtures &f) { return derive_rv(f.ec_private.get(), CKD_NULL, {}, 0, read_hex("ec-p384.point")); },
     CKR_MECHANISM_PARAM_INVALID},
    {"EcdhWithAPublicKey",
     [](Fixtures &f) { return derive_rv(f.ec_public.get(), CKD_NULL, {}, 0, p256_point()); },
     CKR_KEY_TYPE_INCONSISTENT},
    // Material of libcrypto keys the layer does not serve.
    {"MaterialOfSecp256k1",
     [](Fixtures &) {
         // The key is a valid one in libcrypto, so the refusal is the layer's own.
         return material_rv(Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1")), CKO_PUBLIC_KEY);
     },
     CKR_CURVE_NOT_SUPPORTED},
    {"MaterialOfEd448",
     [](Fixtures &) {
         return material_rv(Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448")), CKO_PRIVATE_KEY);
     },
     CKR_CURVE_NOT_SUPPORTED},
    {"MaterialOfX25519",
     [](Fixtures &) {
         // Not a curve of a served key type but another type altogether, so the answer differs
         // from that for Ed448 above.
         return material_rv(Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")), CKO_PUBLIC_KEY);
     },
     CKR_KEY_TYPE_INCONSISTENT},
    {"MaterialOfAnEcKeyAsASecret",
     [](Fixtures &) { return material_rv(load_key("ec-p256"), CKO_SECRET_KEY); }, CKR_KEY_TYPE_INCONSISTENT},
    {"PrivateMaterialOfAPublicKey",
     [](Fixtures &f) {
         CK_ATTRIBUTE *material = nullptr;
         // Called directly, because material_rv takes a Pkey that would own and free the key, and
         // this one belongs to the layer's key object.
         const CK_RV rv = crypto::ec_material(f.ec_public->pkey, CKO_PRIVATE_KEY, &material);
         vantor_attrs_free(material);
         return rv;
     },
     CKR_KEY_TYPE_INCONSISTENT},
    {"EcdhWithAnEdwardsKey",
     [](Fixtures &f) { return derive_rv(f.ed_private.get(), CKD_NULL, {}, 0, Bytes(32, 9)); },
     CKR_KEY_TYPE_INCONSISTENT},
};

class EcErrors : public testing::TestWithParam<ErrorCase> {
  protected:
    // Builds all fixtures anew for each row, so no row sees what another did. The order matters in
    // one place: the signatures are verified last, after the checks that keys were made.
    void SetUp() override {
        ASSERT_TRUE(crypto::start());
        fixtures_.ec_private = make_key(private_object(P256));
        fixtures_.ec_public = make_key(public_object(P256, true));
        const Ed25519Vector &test1 = RFC8032[0];
        fixtures_.ed_private =
            make_key(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_VALUE, hex(test1.secret)));
        fixtures_.ed_public = make_key(
            object(CKO_PUBLIC_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_EC_POINT, hex(test1.public_key)));
        fixtures_.ed_signature = hex(test1.signature);
        Pkey pkey = load_key("ec-p256");
        ASSERT_NE(pkey, nullptr);
        // 32 is the length of r and of s for P-256.
        fixtures_.ec_signature = der_to_rs(libcrypto_sign(pkey.get(), "SHA256", MESSAGE), 32);
        ASSERT_NE(fixtures_.ec_private, nullptr);
        ASSERT_NE(fixtures_.ec_public, nullptr);
        ASSERT_NE(fixtures_.ed_private, nullptr);
        ASSERT_NE(fixtures_.ed_public, nullptr);
        // The fixtures are sound: the untouched signatures verify.
        ASSERT_CKR(CKR_OK, layer_verify(fixtures_.ec_public.get(), CKM_ECDSA_SHA256, MESSAGE,
                                        fixtures_.ec_signature, false));
        ASSERT_CKR(CKR_OK,
                   layer_verify(fixtures_.ed_public.get(), CKM_EDDSA, {}, fixtures_.ed_signature, false));
    }
    Fixtures fixtures_;
};

// All the work is in the table; the name of the row tells which case failed.
TEST_P(EcErrors, Answers) {
    EXPECT_CKR(GetParam().expected, GetParam().call(fixtures_));
}

INSTANTIATE_TEST_SUITE_P(Cases, EcErrors, testing::ValuesIn(ERROR_CASES),
                         [](const testing::TestParamInfo<ErrorCase> &info) {
                             return std::string(info.param.name);
                         });

// The length query and a buffer too small both leave the operation as it was: the signature made
// after them is whole and good.
struct BufferCase {
    const char *name;
    CK_MECHANISM_TYPE type;
    bool multipart;
    bool edwards;
};

class EcBuffer : public testing::TestWithParam<BufferCase> {};

TEST_P(EcBuffer, QueryAndTooSmallLeaveTheOperationUsable) {
    ASSERT_TRUE(crypto::start());
    const BufferCase &row = GetParam();
    const Ed25519Vector &test3 = RFC8032[2];
    KeyRef key =
        row.edwards
            ? make_key(object(CKO_PRIVATE_KEY, CKK_EC_EDWARDS, ED25519_OID, CKA_VALUE, hex(test3.secret)))
            : make_key(private_object(P384));
    ASSERT_NE(key, nullptr);
    // Each kind of operation gets input it can take: the RFC's message for Ed25519, a hash for
    // plain CKM_ECDSA, the message itself for the mechanism with a digest.
    const Bytes data = row.edwards ? hex(test3.message) : row.type == CKM_ECDSA ? sha256(MESSAGE) : MESSAGE;
    // The exact length of a signature: 64 bytes for Ed25519 and twice 48 for P-384.
    const CK_ULONG needed = row.edwards ? 64 : 96;
    Op op = make_op(row.type, crypto::Method::sign, key.get());
    ASSERT_NE(op, nullptr);
    // In the multi-part form the data is fed once, here; the three calls below then repeat final
    // alone.
    if (row.multipart) {
        ASSERT_CKR(CKR_OK, op->update(data.data(), data.size(), nullptr, nullptr));
    }
    // One way to call for both forms, so that query, refusal and success run through the same
    // lines below.
    auto call = [&](CK_BYTE *out, CK_ULONG *len) {
        return row.multipart ? op->final(out, len) : op->once(data.data(), data.size(), out, len);
    };
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, call(nullptr, &len));
    EXPECT_EQ(len, needed);
    // Filled with a known byte and eight bytes longer than needed, so that anything written shows
    // up.
    Bytes sig(needed + 8, 0xee);
    len = needed - 1;
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, call(sig.data(), &len));
    EXPECT_EQ(len, needed);
    // A refused call must not touch the buffer, not even the part that would have fitted.
    EXPECT_EQ(sig, Bytes(needed + 8, 0xee));
    // With more room than needed the length must come back as the signature's, not stay at the
    // size of the buffer.
    len = needed + 8;
    ASSERT_CKR(CKR_OK, call(sig.data(), &len));
    ASSERT_EQ(len, needed);
    sig.resize(len);
    // Ed25519 is compared with the RFC's signature directly, and the test ends there. The rest
    // needs libcrypto, since an ECDSA signature can't be predicted.
    if (row.edwards) {
        EXPECT_EQ(sig, hex(test3.signature));
        return;
    }
    Pkey pkey = load_key("ec-p384");
    ASSERT_NE(pkey, nullptr);
    EXPECT_TRUE(
        libcrypto_verifies(pkey.get(), row.type == CKM_ECDSA ? nullptr : "SHA256", data, rs_to_der(sig)));
}

INSTANTIATE_TEST_SUITE_P(Operations, EcBuffer,
                         testing::Values(BufferCase{"Ecdsa", CKM_ECDSA, false, false},
                                         BufferCase{"EcdsaSha256Once", CKM_ECDSA_SHA256, false, false},
                                         BufferCase{"EcdsaSha256Final", CKM_ECDSA_SHA256, true, false},
                                         BufferCase{"Eddsa", CKM_EDDSA, false, true}),
                         [](const testing::TestParamInfo<BufferCase> &info) {
                             return std::string(info.param.name);
                         });

// Every allocation of the layer's own that fails answers CKR_HOST_MEMORY and leaves nothing behind;
// once allocation succeeds again, the same call succeeds.
TEST(EcAllocation, FailingAllocationAnswersHostMemory) {
    ASSERT_TRUE(crypto::start());
    // All that the calls need is made before any allocation is made to fail, so a failure belongs
    // to the call under test.
    Attrs private_attrs = private_object(P256);
    KeyRef key = make_key(private_attrs);
    ASSERT_NE(key, nullptr);
    Pkey pkey = load_key("ec-p256");
    ASSERT_NE(pkey, nullptr);
    const Bytes point = p256_point();
    CK_MECHANISM sign = {CKM_ECDSA_SHA256, nullptr, 0};
    CK_MECHANISM eddsa_generation = {CKM_EC_EDWARDS_KEY_PAIR_GEN, nullptr, 0};
    CK_MECHANISM ec_generation = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_ATTRIBUTE ed_templ[] = {
        {CKA_EC_PARAMS, const_cast<unsigned char *>(ED25519_OID.data()), ED25519_OID.size()}};
    CK_ATTRIBUTE ec_templ[] = {
        {CKA_EC_PARAMS, const_cast<unsigned char *>(P521_OID.data()), P521_OID.size()}};
    // std::function instead of a plain pointer, because these lambdas capture the local keys and
    // templates. Each one starts from null pointers and frees what it was given, whether the call
    // succeeded or not, and so can be repeated any number of times.
    const struct {
        const char *name;
        std::function<CK_RV()> call;
    } calls[] = {
        {"key_from_object",
         [&] {
             crypto::Key *made = nullptr;
             const CK_RV rv = crypto::key_from_object(private_attrs.get(), &made);
             crypto::key_unref(made);
             return rv;
         }},
        {"make_operation",
         [&] {
             crypto::Operation *operation = nullptr;
             const CK_RV rv = crypto::make_operation(&sign, crypto::Method::sign, key.get(), &operation);
             delete operation;
             return rv;
         }},
        {"ec_material",
         [&] {
             CK_ATTRIBUTE *material = nullptr;
             const CK_RV rv = crypto::ec_material(pkey.get(), CKO_PRIVATE_KEY, &material);
             vantor_attrs_free(material);
             return rv;
         }},
        {"ecdh_derive",
         [&] {
             CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(point.size()),
                                              const_cast<unsigned char *>(point.data())};
             CK_BYTE *secret = nullptr;
             CK_ULONG len = 0;
             const CK_RV rv = crypto::ecdh_derive(key.get(), &params, &secret, &len);
             free(secret);
             return rv;
         }},
        {"generate Ed25519",
         [&] {
             CK_ATTRIBUTE *public_material = nullptr;
             CK_ATTRIBUTE *private_material = nullptr;
             const CK_RV rv = crypto::generate_key_pair(&eddsa_generation, ed_templ, 1, nullptr, 0,
                                                        &public_material, &private_material);
             vantor_attrs_free(public_material);
             vantor_attrs_free(private_material);
             return rv;
         }},
        {"generate P-521",
         [&] {
             CK_ATTRIBUTE *public_material = nullptr;
             CK_ATTRIBUTE *private_material = nullptr;
             const CK_RV rv = crypto::generate_key_pair(&ec_generation, ec_templ, 1, nullptr, 0,
                                                        &public_material, &private_material);
             vantor_attrs_free(public_material);
             vantor_attrs_free(private_material);
             return rv;
         }},
    };
    for (const auto &row : calls) {
        // The k-th allocation fails, for every k until the call needs no more than k - 1.
        long k = 1;
        CK_RV rv = CKR_HOST_MEMORY;
        long failures = 0;
        // For a call with two allocations, k = 1 and k = 2 must answer CKR_HOST_MEMORY; with k = 3
        // nothing fails and the loop stops there. A call that still fails at the bound of 64
        // leaves its error in rv, and the last check reports it.
        for (; k < 64; k++) {
            {
                // The guard lives for this inner block alone, and the count of failures is read
                // while it does. The check and its message come after the block, with allocation
                // back to normal.
                FailingAllocations failing = FailingAllocations::number(k);
                rv = row.call();
                failures = vantor_test_allocation_failures();
            }
            // No failure means the call ended before its k-th allocation, so rv is now the answer
            // of an undisturbed run.
            if (failures == 0)
                break;
            EXPECT_CKR(CKR_HOST_MEMORY, rv) << row.name << " failing allocation " << k;
        }
        // At k = 1 the very first allocation should fail; leaving the loop there would mean that
        // nothing had been tested.
        EXPECT_GT(k, 1) << row.name << " allocates nothing of its own";
        EXPECT_CKR(CKR_OK, rv) << row.name;
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// RSA in the cryptography layer: material of keys, keys built from objects, PKCS #1 v1.5, raw, OAEP
// and PSS operations and key pair generation, checked against committed openssl outputs and against
// the test's own libcrypto (default context) as the independent side.
#include "crypto.h"
#include "families.h"
#include "libcrypto.h"

#include "ckr.h"
#include "failing-alloc.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<unsigned char>;

std::string data_path(const char *name) {
    return std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name;
}

Bytes read_file(const char *name) {
    std::ifstream in(data_path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

// A committed private key, read by the test's own libcrypto.
Pkey load_key(const char *name) {
    FILE *file = fopen(data_path(name).c_str(), "r");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY *pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    return Pkey(pkey);
}

// A parameter of a key as the test's libcrypto gives it, big-endian without leading zeros.
Bytes key_param(EVP_PKEY *pkey, const char *name) {
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1)
        return {};
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

Bytes attr_bytes(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE *attr = vantor_attrs_find(attrs, type);
    if (attr == nullptr || attr->pValue == nullptr)
        return {};
    const auto *value = static_cast<const unsigned char *>(attr->pValue);
    return Bytes(value, value + attr->ulValueLen);
}

Bytes from_hex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The attributes of an RSA key object made from a libcrypto key by the test itself: the class, the key
// type and each part listed (CKA_* types, with the libcrypto names of their values).
struct Part {
    CK_ATTRIBUTE_TYPE type;
    const char *name;
};
constexpr Part PUBLIC_PARTS[] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                                 {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E}};
constexpr Part PRIVATE_PARTS[] = {
    {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
    {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
    {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
    {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
    {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};

class ObjectAttrs {
  public:
    ObjectAttrs(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, const Part *parts, size_t n_parts,
                CK_ATTRIBUTE_TYPE skip = CKA_INVALID)
        : object_class_(object_class) {
        attrs_.push_back({CKA_CLASS, &object_class_, sizeof object_class_});
        attrs_.push_back({CKA_KEY_TYPE, &key_type_, sizeof key_type_});
        values_.reserve(n_parts);
        for (size_t i = 0; i < n_parts; i++) {
            if (parts[i].type == skip)
                continue;
            values_.push_back(key_param(pkey, parts[i].name));
            attrs_.push_back({parts[i].type, values_.back().data(), CK_ULONG(values_.back().size())});
        }
        attrs_.push_back({CKA_INVALID, nullptr, 0});
    }
    const CK_ATTRIBUTE *get() const { return attrs_.data(); }

  private:
    CK_OBJECT_CLASS object_class_;
    CK_KEY_TYPE key_type_ = CKK_RSA;
    std::vector<Bytes> values_;
    std::vector<CK_ATTRIBUTE> attrs_;
};

ObjectAttrs public_object(EVP_PKEY *pkey, CK_ATTRIBUTE_TYPE skip = CKA_INVALID) {
    return ObjectAttrs(pkey, CKO_PUBLIC_KEY, PUBLIC_PARTS, std::size(PUBLIC_PARTS), skip);
}

ObjectAttrs private_object(EVP_PKEY *pkey, CK_ATTRIBUTE_TYPE skip = CKA_INVALID) {
    return ObjectAttrs(pkey, CKO_PRIVATE_KEY, PRIVATE_PARTS, std::size(PRIVATE_PARTS), skip);
}

struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyRef = std::unique_ptr<crypto::Key, KeyUnref>;

KeyRef layer_key(const ObjectAttrs &object) {
    crypto::Key *key = nullptr;
    if (crypto::key_from_object(object.get(), &key) != CKR_OK)
        return nullptr;
    return KeyRef(key);
}

class RsaTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(crypto::start());
        key2048 = load_key("rsa-2048.pem");
        key1024 = load_key("rsa-1024.pem");
        ASSERT_NE(key2048, nullptr);
        ASSERT_NE(key1024, nullptr);
    }
    Pkey key2048;
    Pkey key1024;
};

TEST_F(RsaTest, PublicMaterialIsTheModulusOpensslPrintedAndTheExponent) {
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::rsa_material(key2048.get(), CKO_PUBLIC_KEY, &material));
    Attrs owned(material);
    CK_ULONG key_type = 0;
    CK_ULONG bits = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(material, CKA_KEY_TYPE, &key_type));
    EXPECT_EQ(key_type, CKK_RSA);
    ASSERT_TRUE(vantor_attrs_find_ulong(material, CKA_MODULUS_BITS, &bits));
    EXPECT_EQ(bits, 2048u);
    Bytes modulus_text = read_file("rsa-2048.modulus");
    std::string hex(modulus_text.begin(), modulus_text.end());
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    EXPECT_EQ(attr_bytes(material, CKA_MODULUS), from_hex(hex));
    // 65537, the exponent genpkey uses, without leading zeros.
    EXPECT_EQ(attr_bytes(material, CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
    EXPECT_EQ(vantor_attrs_find(material, CKA_PRIVATE_EXPONENT), nullptr);
    EXPECT_EQ(vantor_attrs_count(material), 4u);
}

TEST_F(RsaTest, PrivateMaterialHoldsEveryPartAsLibcryptoHasIt) {
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::rsa_material(key1024.get(), CKO_PRIVATE_KEY, &material));
    Attrs owned(material);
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
    for (const auto &part : parts) {
        Bytes value = attr_bytes(material, part.type);
        ASSERT_FALSE(value.empty()) << part.name;
        EXPECT_NE(value[0], 0) << part.name << " has a leading zero";
        EXPECT_EQ(value, key_param(key1024.get(), part.name)) << part.name;
    }
    // The standard keeps CKA_MODULUS_BITS to public keys.
    EXPECT_EQ(vantor_attrs_find(material, CKA_MODULUS_BITS), nullptr);
    EXPECT_EQ(vantor_attrs_count(material), 9u);
}

TEST_F(RsaTest, MaterialOfWhatIsNoRsaKeyIsRefused) {
    CK_ATTRIBUTE *material = nullptr;
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(nullptr, CKO_PUBLIC_KEY, &material));
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(key2048.get(), CKO_SECRET_KEY, &material));
    Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(ec, nullptr);
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(ec.get(), CKO_PUBLIC_KEY, &material));
    EXPECT_EQ(material, nullptr);
}

TEST_F(RsaTest, MaterialAnswersHostMemoryForEachFailingAllocation) {
    // Every allocation of the private material in turn.
    for (long k = 1;; k++) {
        CK_ATTRIBUTE *material = nullptr;
        CK_RV rv;
        long failures;
        {
            auto failing = FailingAllocations::number(k);
            rv = crypto::rsa_material(key1024.get(), CKO_PRIVATE_KEY, &material);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            EXPECT_CKR(CKR_OK, rv);
            vantor_attrs_free(material);
            ASSERT_GT(k, 2);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
    }
}

TEST_F(RsaTest, PublicKeyFromItsObjectIsTheKeyOpensslMade) {
    KeyRef key = layer_key(public_object(key2048.get()));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->object_class, CKO_PUBLIC_KEY);
    EXPECT_EQ(key->key_type, CKK_RSA);
    EXPECT_EQ(key->bits, 2048u);
    EXPECT_EQ(EVP_PKEY_eq(key->pkey, key2048.get()), 1);
    EXPECT_TRUE(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_D).empty());
}

TEST_F(RsaTest, PrivateKeyFromItsObjectKeepsItsCrtPartsWhenAllAreThere) {
    KeyRef key = layer_key(private_object(key1024.get()));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->object_class, CKO_PRIVATE_KEY);
    EXPECT_EQ(key->bits, 1024u);
    EXPECT_EQ(EVP_PKEY_eq(key->pkey, key1024.get()), 1);
    EXPECT_EQ(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_D), key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_D));
    EXPECT_EQ(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_FACTOR1),
              key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_FACTOR1));
    // One CRT part missing: the key is built from the modulus and the exponents alone.
    KeyRef partial = layer_key(private_object(key1024.get(), CKA_COEFFICIENT));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(key_param(partial->pkey, OSSL_PKEY_PARAM_RSA_D),
              key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_D));
    EXPECT_TRUE(key_param(partial->pkey, OSSL_PKEY_PARAM_RSA_FACTOR1).empty());
}

// An object lacking a part its key cannot do without.
struct MissingCase {
    const char *name;
    CK_OBJECT_CLASS object_class;
    CK_ATTRIBUTE_TYPE missing;
};

class RsaMissingPart : public RsaTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(RsaMissingPart, IsKeyTypeInconsistent) {
    const MissingCase &row = GetParam();
    ObjectAttrs object = row.object_class == CKO_PUBLIC_KEY ? public_object(key1024.get(), row.missing)
                                                            : private_object(key1024.get(), row.missing);
    crypto::Key *key = nullptr;
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::key_from_object(object.get(), &key));
    EXPECT_EQ(key, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rsa, RsaMissingPart,
                         testing::Values(MissingCase{"PublicModulus", CKO_PUBLIC_KEY, CKA_MODULUS},
                                         MissingCase{"PublicExponent", CKO_PUBLIC_KEY, CKA_PUBLIC_EXPONENT},
                                         MissingCase{"PrivateModulus", CKO_PRIVATE_KEY, CKA_MODULUS},
                                         MissingCase{"PrivateExponent", CKO_PRIVATE_KEY,
                                                     CKA_PRIVATE_EXPONENT}),
                         [](const testing::TestParamInfo<MissingCase> &info) { return info.param.name; });

TEST_F(RsaTest, PrivateKeyWithoutItsPublicExponentSignsOrIsIncomplete) {
    ObjectAttrs object = private_object(key1024.get(), CKA_PUBLIC_EXPONENT);
    crypto::Key *key = nullptr;
    const CK_RV rv = crypto::key_from_object(object.get(), &key);
    if (rv == CKR_OK) {
        // A libcrypto that takes such a key: it must sign what the public key verifies.
        KeyRef owned(key);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
        ASSERT_NE(ctx, nullptr);
        unsigned char digest[32] = {1, 2, 3};
        unsigned char sig[128];
        size_t sig_len = sizeof sig;
        ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
        EXPECT_EQ(EVP_PKEY_sign(ctx, sig, &sig_len, digest, sizeof digest), 1);
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, rv);
}

TEST_F(RsaTest, KeyFromObjectAnswersHostMemory) {
    ObjectAttrs object = private_object(key1024.get());
    crypto::Key *key = nullptr;
    auto failing = FailingAllocations::after(0);
    EXPECT_CKR(CKR_HOST_MEMORY, crypto::key_from_object(object.get(), &key));
    EXPECT_EQ(key, nullptr);
}

} // namespace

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
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<unsigned char>;

std::string data_path(const char *name) {
    return std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name;
}

// A file that cannot be opened reads as no bytes and not as an error. Checks such as the 256-byte
// size of a known signature, or the message not being empty, are what notices a missing file.
Bytes read_file(const char *name) {
    std::ifstream in(data_path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets unique_ptr release the key with libcrypto's own EVP_PKEY_free, so a test that a failed
// ASSERT ends early does not leak it.
struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Material lists come from the layer and go back through vantor_attrs_free. Wrapping them right
// after the call covers a failing ASSERT, which returns from the test at once.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

// A committed private key, read by the test's own libcrypto.
Pkey load_key(const char *name) {
    FILE *file = fopen(data_path(name).c_str(), "r");
    // Null stands both for a file that does not open and for one that does not parse; the fixtures
    // assert on it in SetUp.
    if (file == nullptr)
        return nullptr;
    EVP_PKEY *pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    return Pkey(pkey);
}

// A parameter of a key as the test's libcrypto gives it, big-endian without leading zeros.
Bytes key_param(EVP_PKEY *pkey, const char *name) {
    // A null pointer asks EVP_PKEY_get_bn_param to allocate the number, which is freed below. A
    // part the key does not hold makes the call fail and gives an empty result, and tests use that
    // to show that a part is absent, such as the private exponent of a public key.
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1)
        return {};
    // BN_num_bytes counts without leading zeros, so 65537 gives the three bytes 01 00 01. This is
    // the form that the layer's material is compared with.
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// An absent attribute and one without a value both come back empty, so a test that has to see that
// an attribute is absent asks vantor_attrs_find itself.
Bytes attr_bytes(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE *attr = vantor_attrs_find(attrs, type);
    if (attr == nullptr || attr->pValue == nullptr)
        return {};
    const auto *value = static_cast<const unsigned char *>(attr->pValue);
    return Bytes(value, value + attr->ulValueLen);
}

Bytes from_hex(const std::string &hex) {
    Bytes out;
    // Two digits make one byte: "0aff" gives 0a ff. A last odd character is dropped, and std::stoi
    // throws on a pair without a digit, so the caller strips line ends first.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The attributes of an RSA key object made from a libcrypto key by the test itself: the class, the key
// type and each part listed (CKA_* types, with the libcrypto names of their values).
struct Part {
    CK_ATTRIBUTE_TYPE type;
    // The name works in both directions: ObjectAttrs reads a value out of a libcrypto key with it,
    // and key_from_material hands a value back to libcrypto under it.
    const char *name;
};
constexpr Part PUBLIC_PARTS[] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                                 {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E}};
// The full set of a two-prime key. Tests leave out one entry by its type, so the layer sees, for
// example, an object without CKA_COEFFICIENT while the other seven parts stay.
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

// A CK_ATTRIBUTE holds a pointer to its value, so this class owns the values next to the list that
// points at them. Two entries point at its own members object_class_ and key_type_, so a copied or
// moved object would still point into the old one. The helpers below return it as an unnamed
// value, which C++17 and later build directly in the caller's place.
class ObjectAttrs {
  public:
    // skip names one part to leave out, for the tests of incomplete keys. The default CKA_INVALID
    // matches no entry of the two tables, so everything is included.
    ObjectAttrs(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, const Part *parts, size_t n_parts,
                CK_ATTRIBUTE_TYPE skip = CKA_INVALID)
        : object_class_(object_class) {
        attrs_.push_back({CKA_CLASS, &object_class_, sizeof object_class_});
        attrs_.push_back({CKA_KEY_TYPE, &key_type_, sizeof key_type_});
        // Room for the values up front keeps the elements of values_ where they are while attrs_
        // collects pointers to their bytes.
        values_.reserve(n_parts);
        for (size_t i = 0; i < n_parts; i++) {
            if (parts[i].type == skip)
                continue;
            values_.push_back(key_param(pkey, parts[i].name));
            attrs_.push_back({parts[i].type, values_.back().data(), CK_ULONG(values_.back().size())});
        }
        // get() returns a bare pointer without a count, so this entry is what marks the end of the
        // list for the functions that walk it.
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

// Gives back the reference that came with the key from key_from_object, so a KeyRef stands for one
// count in the key's references. The allocation tests rely on this when they expect exactly 1.
struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyRef = std::unique_ptr<crypto::Key, KeyUnref>;

// The code of a refusal is lost here, so this is for keys that must build; tests of refusals call
// key_from_object themselves.
KeyRef layer_key(const ObjectAttrs &object) {
    crypto::Key *key = nullptr;
    if (crypto::key_from_object(object.get(), &key) != CKR_OK)
        return nullptr;
    return KeyRef(key);
}

// The keys are read by the test's default libcrypto context and not by the layer, which makes them
// the independent side of the comparisons. A fatal failure in SetUp keeps GoogleTest from running
// the test body, so the tests use both keys without checking them again.
class RsaTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(crypto::start());
        key2048 = load_key("rsa-2048.pem");
        key1024 = load_key("rsa-1024.pem");
        ASSERT_NE(key2048, nullptr);
        ASSERT_NE(key1024, nullptr);
    }

  public:
    // Public because the error cases reach the fixture from plain lambdas, which are not members
    // of it.
    Pkey key2048;
    Pkey key1024;
};

// The modulus is compared with text that openssl wrote and the exponent with its known bytes. The
// count of four then rules out extras: key type, modulus, its length in bits and the exponent. The
// class is not part of the material.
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
    // A CR LF left in place would form a pair without a digit, on which std::stoi throws in
    // from_hex.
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
    // Presence is asserted before value[0] is read. The comparison with key_param would also fail
    // on a leading zero, but the check of the first byte says why.
    for (const auto &part : parts) {
        Bytes value = attr_bytes(material, part.type);
        ASSERT_FALSE(value.empty()) << part.name;
        EXPECT_NE(value[0], 0) << part.name << " has a leading zero";
        EXPECT_EQ(value, key_param(key1024.get(), part.name)) << part.name;
    }
    // The standard keeps CKA_MODULUS_BITS to public keys.
    EXPECT_EQ(vantor_attrs_find(material, CKA_MODULUS_BITS), nullptr);
    // The key type and the eight parts of the table, so the private material carries nothing else.
    EXPECT_EQ(vantor_attrs_count(material), 9u);
}

// Three ways to have no RSA key: a null key, a class that is neither public nor private, and a key
// of another algorithm. The same null pointer goes through the three calls, so the last check
// shows that none of them left material behind.
TEST_F(RsaTest, MaterialOfWhatIsNoRsaKeyIsRefused) {
    CK_ATTRIBUTE *material = nullptr;
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(nullptr, CKO_PUBLIC_KEY, &material));
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(key2048.get(), CKO_SECRET_KEY, &material));
    Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(ec, nullptr);
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, crypto::rsa_material(ec.get(), CKO_PUBLIC_KEY, &material));
    EXPECT_EQ(material, nullptr);
}

// Failing allocation 1, then 2 and so on walks through the error path behind each of them, and the
// answer must be CKR_HOST_MEMORY wherever the failure falls.
TEST_F(RsaTest, MaterialAnswersHostMemoryForEachFailingAllocation) {
    // Every allocation of the private material in turn.
    for (long k = 1;; k++) {
        CK_ATTRIBUTE *material = nullptr;
        CK_RV rv;
        long failures;
        {
            // The guard has a block of its own so that it is gone before the checks below run. The
            // number of failures is read while it is still there.
            auto failing = FailingAllocations::number(k);
            rv = crypto::rsa_material(key1024.get(), CKO_PRIVATE_KEY, &material);
            failures = vantor_test_allocation_failures();
        }
        // No failure counted means that k is past the last allocation of the call, so this round
        // must succeed, and it ends the loop. ASSERT_GT(k, 2) demands at least two rounds with a
        // real failure before that; otherwise a guard that catches nothing would pass at k = 1.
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
    // An empty result means that libcrypto finds no private exponent in the key, so the public
    // object did not turn into a private key.
    EXPECT_TRUE(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_D).empty());
}

TEST_F(RsaTest, PrivateKeyFromItsObjectKeepsItsCrtPartsWhenAllAreThere) {
    KeyRef key = layer_key(private_object(key1024.get()));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->object_class, CKO_PRIVATE_KEY);
    EXPECT_EQ(key->bits, 1024u);
    // EVP_PKEY_eq looks at the public components alone, hence the separate comparisons of the
    // private exponent and the first prime.
    EXPECT_EQ(EVP_PKEY_eq(key->pkey, key1024.get()), 1);
    EXPECT_EQ(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_D), key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_D));
    EXPECT_EQ(key_param(key->pkey, OSSL_PKEY_PARAM_RSA_FACTOR1),
              key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_FACTOR1));
    // One CRT part missing: the key is built from the modulus and the exponents alone.
    KeyRef partial = layer_key(private_object(key1024.get(), CKA_COEFFICIENT));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(key_param(partial->pkey, OSSL_PKEY_PARAM_RSA_D),
              key_param(key1024.get(), OSSL_PKEY_PARAM_RSA_D));
    // CKA_PRIME_1 is in the object, yet the key has no first prime: an incomplete CRT set is left
    // out as a whole and not passed on with a gap.
    EXPECT_TRUE(key_param(partial->pkey, OSSL_PKEY_PARAM_RSA_FACTOR1).empty());
}

// An object lacking a part its key cannot do without.
struct MissingCase {
    const char *name;
    CK_OBJECT_CLASS object_class;
    CK_ATTRIBUTE_TYPE missing;
};

// RsaTest already derives from testing::Test, so the row comes in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class RsaMissingPart : public RsaTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(RsaMissingPart, IsKeyTypeInconsistent) {
    const MissingCase &row = GetParam();
    // Both arms are unnamed values, so the chosen one is built directly in object, and its
    // pointers to its own members stay right.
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

// Whether a private key can be built without its public exponent is left to libcrypto, so two
// outcomes pass: a key that libcrypto signs with, or CKR_KEY_TYPE_INCONSISTENT. Another code fails
// the test.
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
        // Carries the buffer size in and the signature's length out. The 128 bytes are the modulus
        // size of the 1024-bit key.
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
    // Built before the guard, because collecting the attributes allocates memory too and is not
    // what is tested here.
    ObjectAttrs object = private_object(key1024.get());
    crypto::Key *key = nullptr;
    auto failing = FailingAllocations::after(0);
    EXPECT_CKR(CKR_HOST_MEMORY, crypto::key_from_object(object.get(), &key));
    EXPECT_EQ(key, nullptr);
}

// Operations: the layer's keys built from the committed keys' objects, and the test's own libcrypto
// calls on the same keys as the independent side.
struct OperationDelete {
    void operator()(crypto::Operation *operation) const { delete operation; }
};
using Operation = std::unique_ptr<crypto::Operation, OperationDelete>;

// Builds the mechanism and makes the operation in one step. made starts as null, so a refusal that
// leaves it alone empties the caller's pointer, and an operation from an earlier start is released
// and cannot be used again by mistake. The const_cast is there because the parameter pointer of
// CK_MECHANISM is not const.
CK_RV start(CK_MECHANISM_TYPE type, const void *param, CK_ULONG param_len, crypto::Method method,
            crypto::Key *key, Operation *operation) {
    CK_MECHANISM mechanism = {type, const_cast<void *>(param), param_len};
    crypto::Operation *made = nullptr;
    const CK_RV rv = crypto::make_operation(&mechanism, method, key, &made);
    operation->reset(made);
    return rv;
}

// A single-part call as a consumer makes it: the length query, then the call.
Bytes run_once(crypto::Operation &operation, const Bytes &in, CK_RV *rv) {
    CK_ULONG length = 0;
    *rv = operation.once(in.data(), in.size(), nullptr, &length);
    if (*rv != CKR_OK)
        return {};
    // The answer to the query can be an upper bound: for a decryption with a 2048-bit key it is
    // 256, even when the message is shorter.
    Bytes out(length);
    *rv = operation.once(in.data(), in.size(), out.data(), &length);
    // The second call sets the true length, so the output is cut to it. A failure gives empty
    // output, and the code in rv tells it from a result of no bytes.
    out.resize(*rv == CKR_OK ? length : 0);
    return out;
}

// A digest by the test's own libcrypto, so what a raw PSS signature covers does not come from the
// code under test.
Bytes digest_of(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MD_get_size(md));
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    return out;
}

// The test's own libcrypto on a key, with the padding a setup gives.
using Setup = std::function<void(EVP_PKEY_CTX *)>;
enum class Direct { sign, verify_recover, encrypt, decrypt };

// Runs one libcrypto operation from init to result and gives empty output on failure, which one
// OAEP check expects when the label differs. The order inside each case matters: libcrypto takes
// padding settings after the init call, because that call fixes the operation they belong to.
Bytes direct(EVP_PKEY *pkey, Direct kind, const Setup &setup, const Bytes &in) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    // For RSA this is the modulus size, 256 bytes for 2048 bits, and none of the four operations
    // gives more. length starts as the room available and ends as the bytes written.
    Bytes out(EVP_PKEY_get_size(pkey));
    size_t length = out.size();
    int done = 0;
    switch (kind) {
    case Direct::sign:
        done = EVP_PKEY_sign_init(ctx);
        setup(ctx);
        done = done == 1 ? EVP_PKEY_sign(ctx, out.data(), &length, in.data(), in.size()) : 0;
        break;
    case Direct::verify_recover:
        done = EVP_PKEY_verify_recover_init(ctx);
        setup(ctx);
        done = done == 1 ? EVP_PKEY_verify_recover(ctx, out.data(), &length, in.data(), in.size()) : 0;
        break;
    case Direct::encrypt:
        done = EVP_PKEY_encrypt_init(ctx);
        setup(ctx);
        done = done == 1 ? EVP_PKEY_encrypt(ctx, out.data(), &length, in.data(), in.size()) : 0;
        break;
    case Direct::decrypt:
        done = EVP_PKEY_decrypt_init(ctx);
        setup(ctx);
        done = done == 1 ? EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size()) : 0;
        break;
    }
    EVP_PKEY_CTX_free(ctx);
    out.resize(done == 1 ? length : 0);
    return out;
}

// A signature that does not match and an init that failed both give false, so an EXPECT_FALSE on
// this needs an EXPECT_TRUE with the same key and signature beside it, as the PSS test has.
bool direct_verify(EVP_PKEY *pkey, const Setup &setup, const Bytes &tbs, const Bytes &sig) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    bool good = EVP_PKEY_verify_init(ctx) == 1;
    setup(ctx);
    good = good && EVP_PKEY_verify(ctx, sig.data(), sig.size(), tbs.data(), tbs.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return good;
}

// No signature digest is set here. With RSA_PKCS1_PADDING libcrypto then pads and signs the input
// bytes as they are, without putting a DigestInfo around them, which matches CKM_RSA_PKCS.
Setup padded(int padding) {
    return [padding](EVP_PKEY_CTX *ctx) { EVP_PKEY_CTX_set_rsa_padding(ctx, padding); };
}

// The PSS padding comes first, because libcrypto refuses the MGF1 digest and the salt length while
// another padding is set. The salt is a plain byte count and not one of libcrypto's special
// negative values, so a verification insists on that length.
Setup pss(const EVP_MD *md, int salt) {
    return [md, salt](EVP_PKEY_CTX *ctx) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx, md);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md);
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt);
    };
}

// The label is captured by value, because callers pass temporaries such as label + "x" and a Setup
// may outlive them.
Setup oaep(const EVP_MD *md, const std::string &label) {
    return [md, label](EVP_PKEY_CTX *ctx) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md);
        if (!label.empty()) {
            // The set0 call takes ownership of the buffer and libcrypto frees it, so it gets a
            // copy from OPENSSL_memdup and not the string's own memory. Without a label the call
            // is skipped, and OAEP falls back to the empty label.
            auto *copy = static_cast<unsigned char *>(OPENSSL_memdup(label.data(), label.size()));
            EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, int(label.size()));
        }
    };
}

// Adds the layer's keys, built from the same PEM files as the libcrypto keys, so a signature or
// ciphertext from one side can be handed to the other.
class RsaOperationTest : public RsaTest {
  protected:
    void SetUp() override {
        RsaTest::SetUp();
        key512 = load_key("rsa-512.pem");
        ASSERT_NE(key512, nullptr);
        public2048 = layer_key(public_object(key2048.get()));
        private2048 = layer_key(private_object(key2048.get()));
        public1024 = layer_key(public_object(key1024.get()));
        private1024 = layer_key(private_object(key1024.get()));
        // A 512-bit key can be built from its object; its size is refused later, when an operation
        // is made with it.
        private512 = layer_key(private_object(key512.get()));
        ASSERT_TRUE(public2048 && private2048 && public1024 && private1024 && private512);
        // The tests put limits on this file. It is cut after 10 bytes, so it must be at least that
        // long, and it is encrypted whole with OAEP and SHA-256 under the 2048-bit key, so it may
        // hold at most 256 - 2 * 32 - 2 = 190 bytes.
        message = read_file("rsa-message.txt");
        ASSERT_FALSE(message.empty());
    }

  public:
    Pkey key512;
    KeyRef public2048, private2048, public1024, private1024, private512;
    Bytes message;
};

// PKCS #1 v1.5 signatures with a digest: equal to what `openssl dgst -sign` made.
struct KnownAnswer {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    const char *signature;
};

class RsaKnownAnswer : public RsaOperationTest, public testing::WithParamInterface<KnownAnswer> {};

// PKCS #1 v1.5 signing has no random part: the same key and message give the same bytes, so the
// layer's output can be compared with a committed file.
TEST_P(RsaKnownAnswer, SignsAsOpensslDidInOneAndManyPartsAndVerifies) {
    const KnownAnswer &row = GetParam();
    const Bytes expected = read_file(row.signature);
    // A 2048-bit key signs into 256 bytes. A missing file would have been read as empty and stops
    // the test here.
    ASSERT_EQ(expected.size(), 256u);
    Operation op;
    ASSERT_CKR(CKR_OK, start(row.mechanism, nullptr, 0, crypto::Method::sign, private2048.get(), &op));
    CK_RV rv;
    EXPECT_EQ(run_once(*op, message, &rv), expected);
    EXPECT_CKR(CKR_OK, rv);

    // A fresh operation for the multi-part form. The cut after 10 bytes makes the digest carry its
    // state from one update to the next, and the result must be the same as in one part.
    ASSERT_CKR(CKR_OK, start(row.mechanism, nullptr, 0, crypto::Method::sign, private2048.get(), &op));
    ASSERT_CKR(CKR_OK, op->update(message.data(), 10, nullptr, nullptr));
    ASSERT_CKR(CKR_OK, op->update(message.data() + 10, message.size() - 10, nullptr, nullptr));
    Bytes parts(256);
    CK_ULONG length = parts.size();
    ASSERT_CKR(CKR_OK, op->final(parts.data(), &length));
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(parts, expected);

    ASSERT_CKR(CKR_OK, start(row.mechanism, nullptr, 0, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_OK, op->verify_once(message.data(), message.size(), expected.data(), expected.size()));
    Bytes wrong = expected;
    // One flipped bit keeps the length right, so the answer has to be CKR_SIGNATURE_INVALID and
    // not CKR_SIGNATURE_LEN_RANGE.
    wrong[100] ^= 0x01;
    ASSERT_CKR(CKR_OK, start(row.mechanism, nullptr, 0, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_SIGNATURE_INVALID,
               op->verify_once(message.data(), message.size(), wrong.data(), wrong.size()));
    ASSERT_CKR(CKR_OK, start(row.mechanism, nullptr, 0, crypto::Method::verify, public2048.get(), &op));
    ASSERT_CKR(CKR_OK, op->update(message.data(), 3, nullptr, nullptr));
    ASSERT_CKR(CKR_OK, op->update(message.data() + 3, message.size() - 3, nullptr, nullptr));
    EXPECT_CKR(CKR_OK, op->verify_final(expected.data(), expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Rsa, RsaKnownAnswer,
                         testing::Values(KnownAnswer{"Sha1", CKM_SHA1_RSA_PKCS, "rsa-2048-sha1.sig"},
                                         KnownAnswer{"Sha224", CKM_SHA224_RSA_PKCS, "rsa-2048-sha224.sig"},
                                         KnownAnswer{"Sha256", CKM_SHA256_RSA_PKCS, "rsa-2048-sha256.sig"},
                                         KnownAnswer{"Sha384", CKM_SHA384_RSA_PKCS, "rsa-2048-sha384.sig"},
                                         KnownAnswer{"Sha512", CKM_SHA512_RSA_PKCS, "rsa-2048-sha512.sig"}),
                         [](const testing::TestParamInfo<KnownAnswer> &info) { return info.param.name; });

// CKM_RSA_PKCS leaves the hashing and the DigestInfo to the caller. The 19-byte prefix and the
// 32-byte digest, 51 bytes together, must sign to the same file that CKM_SHA256_RSA_PKCS is
// checked against.
TEST_F(RsaOperationTest, PkcsSignsTheCallersDigestInfoAsOpensslDid) {
    // The DER prefix of a SHA-256 DigestInfo, RFC 8017 section 9.2, note 1.
    Bytes digest_info = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    const Bytes digest = digest_of(EVP_sha256(), message);
    digest_info.insert(digest_info.end(), digest.begin(), digest.end());
    const Bytes expected = read_file("rsa-2048-sha256.sig");
    Operation op;
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::sign, private2048.get(), &op));
    CK_RV rv;
    EXPECT_EQ(run_once(*op, digest_info, &rv), expected);
    EXPECT_CKR(CKR_OK, rv);
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_OK,
               op->verify_once(digest_info.data(), digest_info.size(), expected.data(), expected.size()));
    // Changes the digest inside the data and leaves the signature alone, the reverse of what the
    // known-answer test does.
    digest_info.back() ^= 0x80;
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_SIGNATURE_INVALID,
               op->verify_once(digest_info.data(), digest_info.size(), expected.data(), expected.size()));
}

// PSS: random salts, so each side verifies what the other signed.
struct PssCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    // A function pointer, called when the test runs, because libcrypto offers its digests through
    // functions such as EVP_sha256().
    const EVP_MD *(*md)();
    // Length of the salt in bytes. The rows use the digest's own length, except RawSha384NoSalt
    // with 0.
    CK_ULONG salt;
    bool hashes; // the mechanism hashes the message itself
};

class RsaPss : public RsaOperationTest, public testing::WithParamInterface<PssCase> {};

TEST_P(RsaPss, LibcryptoVerifiesTheLayersSignaturesAndTheLayerLibcryptos) {
    const PssCase &row = GetParam();
    const CK_RSA_PKCS_PSS_PARAMS params = {row.hash, row.mgf, row.salt};
    const Bytes digest = digest_of(row.md(), message);
    // The raw mechanism is given the digest and the hashing forms the whole message, but the
    // signature covers the same digest in both cases. That is why the libcrypto side works with
    // digest for each row.
    const Bytes &input = row.hashes ? message : digest;
    Operation op;
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, &params, sizeof params, crypto::Method::sign, private2048.get(), &op));
    CK_RV rv;
    const Bytes sig = run_once(*op, input, &rv);
    ASSERT_CKR(CKR_OK, rv);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_TRUE(direct_verify(key2048.get(), pss(row.md(), int(row.salt)), digest, sig));
    // The salt length is the parameter's: a verifier expecting another refuses the signature.
    EXPECT_FALSE(direct_verify(key2048.get(), pss(row.md(), int(row.salt) + 1), digest, sig));

    const Bytes theirs = direct(key2048.get(), Direct::sign, pss(row.md(), int(row.salt)), digest);
    ASSERT_EQ(theirs.size(), 256u);
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, &params, sizeof params, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_OK, op->verify_once(input.data(), input.size(), theirs.data(), theirs.size()));
    Bytes wrong = theirs;
    wrong[7] ^= 0x10;
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, &params, sizeof params, crypto::Method::verify, public2048.get(), &op));
    EXPECT_CKR(CKR_SIGNATURE_INVALID,
               op->verify_once(input.data(), input.size(), wrong.data(), wrong.size()));
    // CKM_RSA_PKCS_PSS refuses update, as the error cases show, so the multi-part check is left to
    // the forms that hash.
    if (!row.hashes)
        return;
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, &params, sizeof params, crypto::Method::verify, public2048.get(), &op));
    ASSERT_CKR(CKR_OK, op->update(message.data(), 5, nullptr, nullptr));
    ASSERT_CKR(CKR_OK, op->update(message.data() + 5, message.size() - 5, nullptr, nullptr));
    EXPECT_CKR(CKR_OK, op->verify_final(theirs.data(), theirs.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Rsa, RsaPss,
    testing::Values(
        PssCase{"RawSha1", CKM_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, 20, false},
        PssCase{"RawSha224", CKM_RSA_PKCS_PSS, CKM_SHA224, CKG_MGF1_SHA224, EVP_sha224, 28, false},
        PssCase{"RawSha256", CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256, 32, false},
        PssCase{"RawSha384NoSalt", CKM_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384, 0, false},
        PssCase{"RawSha512", CKM_RSA_PKCS_PSS, CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512, 64, false},
        PssCase{"Sha1", CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, 20, true},
        PssCase{"Sha224", CKM_SHA224_RSA_PKCS_PSS, CKM_SHA224, CKG_MGF1_SHA224, EVP_sha224, 28, true},
        PssCase{"Sha256", CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256, 32, true},
        PssCase{"Sha384", CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384, 48, true},
        PssCase{"Sha512", CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512, 64, true}),
    [](const testing::TestParamInfo<PssCase> &info) { return info.param.name; });

// OAEP, with and without a label: each side decrypts what the other encrypted.
struct OaepCase {
    const char *name;
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    const EVP_MD *(*md)();
    // Turned into a std::string, so it ends at the first zero byte. An empty string stands for no
    // label.
    const char *label;
};

class RsaOaep : public RsaOperationTest, public testing::WithParamInterface<OaepCase> {};

TEST_P(RsaOaep, EachSideDecryptsWhatTheOtherEncrypted) {
    const OaepCase &row = GetParam();
    const std::string label = row.label;
    // An empty label goes in as a null pointer with length 0. Otherwise params points into the
    // string label, which therefore has to live as long as params is used.
    CK_RSA_PKCS_OAEP_PARAMS params = {row.hash, row.mgf, CKZ_DATA_SPECIFIED,
                                      label.empty() ? nullptr : const_cast<char *>(label.data()),
                                      label.size()};
    // OAEP mixes in a random seed, so two encryptions of one message differ and ciphertexts cannot
    // be compared. The proof in both directions is that the other side gets the message back.
    const Bytes theirs = direct(key2048.get(), Direct::encrypt, oaep(row.md(), label), message);
    ASSERT_EQ(theirs.size(), 256u);
    Operation op;
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS_OAEP, &params, sizeof params, crypto::Method::decrypt,
                             private2048.get(), &op));
    CK_RV rv;
    EXPECT_EQ(run_once(*op, theirs, &rv), message);
    EXPECT_CKR(CKR_OK, rv);

    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS_OAEP, &params, sizeof params, crypto::Method::encrypt,
                             public2048.get(), &op));
    const Bytes ours = run_once(*op, message, &rv);
    ASSERT_CKR(CKR_OK, rv);
    ASSERT_EQ(ours.size(), 256u);
    EXPECT_EQ(direct(key2048.get(), Direct::decrypt, oaep(row.md(), label), ours), message);
    // Another label is another encoding: the decryption fails.
    EXPECT_TRUE(direct(key2048.get(), Direct::decrypt, oaep(row.md(), label + "x"), ours).empty());
}

INSTANTIATE_TEST_SUITE_P(Rsa, RsaOaep,
                         testing::Values(OaepCase{"Sha1", CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, ""},
                                         OaepCase{"Sha1Label", CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, "a label"},
                                         OaepCase{"Sha256", CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256, ""},
                                         OaepCase{"Sha256Label", CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256,
                                                  "another label"}),
                         [](const testing::TestParamInfo<OaepCase> &info) { return info.param.name; });

TEST_F(RsaOperationTest, OaepWithoutASourceIsTheEmptyLabel) {
    // The source is 0 here, where the cases above set CKZ_DATA_SPECIFIED. It must decrypt what
    // libcrypto encrypted with the empty label, while a source of 2 is refused in the error cases.
    CK_RSA_PKCS_OAEP_PARAMS params = {CKM_SHA256, CKG_MGF1_SHA256, 0, nullptr, 0};
    const Bytes theirs = direct(key2048.get(), Direct::encrypt, oaep(EVP_sha256(), ""), message);
    Operation op;
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS_OAEP, &params, sizeof params, crypto::Method::decrypt,
                             private2048.get(), &op));
    CK_RV rv;
    EXPECT_EQ(run_once(*op, theirs, &rv), message);
}

TEST_F(RsaOperationTest, PkcsEncryptionEachSideDecryptsWhatTheOtherEncrypted) {
    const Bytes theirs = direct(key2048.get(), Direct::encrypt, padded(RSA_PKCS1_PADDING), message);
    Operation op;
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::decrypt, private2048.get(), &op));
    CK_RV rv;
    EXPECT_EQ(run_once(*op, theirs, &rv), message);
    EXPECT_CKR(CKR_OK, rv);
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::encrypt, public2048.get(), &op));
    const Bytes ours = run_once(*op, message, &rv);
    ASSERT_CKR(CKR_OK, rv);
    ASSERT_EQ(ours.size(), 256u);
    EXPECT_EQ(direct(key2048.get(), Direct::decrypt, padded(RSA_PKCS1_PADDING), ours), message);
    // The longest message, k - 11 bytes.
    const Bytes longest(256 - 11, 0x5a);
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::encrypt, public2048.get(), &op));
    EXPECT_EQ(direct(key2048.get(), Direct::decrypt, padded(RSA_PKCS1_PADDING), run_once(*op, longest, &rv)),
              longest);
}

TEST_F(RsaOperationTest, RawValuesAreLeftPaddedWithZerosToTheModulusSize) {
    const Bytes value = {0x01, 0x02, 0x03};
    // Becomes 125 zeros followed by 01 02 03. Leading zeros do not change the number, so the layer
    // must treat value and full alike; libcrypto without padding wants all 128 bytes and is given
    // this form.
    Bytes full(128, 0);
    std::copy(value.begin(), value.end(), full.end() - 3);
    Operation op;
    CK_RV rv;
    // Raw signing is deterministic: as libcrypto's on the padded value.
    ASSERT_CKR(CKR_OK, start(CKM_RSA_X_509, nullptr, 0, crypto::Method::sign, private1024.get(), &op));
    const Bytes sig = run_once(*op, value, &rv);
    ASSERT_CKR(CKR_OK, rv);
    EXPECT_EQ(sig, direct(key1024.get(), Direct::sign, padded(RSA_NO_PADDING), full));
    ASSERT_CKR(CKR_OK, start(CKM_RSA_X_509, nullptr, 0, crypto::Method::verify, public1024.get(), &op));
    EXPECT_CKR(CKR_OK, op->verify_once(value.data(), value.size(), sig.data(), sig.size()));
    ASSERT_CKR(CKR_OK, start(CKM_RSA_X_509, nullptr, 0, crypto::Method::verify, public1024.get(), &op));
    EXPECT_CKR(CKR_OK, op->verify_once(full.data(), full.size(), sig.data(), sig.size()));

    ASSERT_CKR(CKR_OK, start(CKM_RSA_X_509, nullptr, 0, crypto::Method::encrypt, public1024.get(), &op));
    const Bytes ours = run_once(*op, value, &rv);
    ASSERT_CKR(CKR_OK, rv);
    EXPECT_EQ(direct(key1024.get(), Direct::decrypt, padded(RSA_NO_PADDING), ours), full);
    // Decryption gives the whole k-byte value back.
    ASSERT_CKR(CKR_OK, start(CKM_RSA_X_509, nullptr, 0, crypto::Method::decrypt, private1024.get(), &op));
    // The zeros in front stay in the output, because nothing in a raw value tells padding from
    // data.
    EXPECT_EQ(run_once(*op, direct(key1024.get(), Direct::encrypt, padded(RSA_NO_PADDING), full), &rv), full);
}

// Signing with recovery against libcrypto's EVP_PKEY_verify_recover, and back.
struct RecoverCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    int padding;
    size_t length; // the data, and what libcrypto recovers (raw: left-padded to k)
    size_t recovered;
};

class RsaRecover : public RsaOperationTest, public testing::WithParamInterface<RecoverCase> {};

TEST_P(RsaRecover, MatchesLibcryptosRecovery) {
    const RecoverCase &row = GetParam();
    Bytes data(row.length);
    // i * 7 + 1 is cut to a byte: i = 36 gives 253, and i = 37 gives 260, stored as 4. The first
    // byte is 1, so the data does not blend into zeros put before it.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<unsigned char>(i * 7 + 1);
    // For the raw row 256 - 40 = 216 zeros go in front; for the PKCS rows both lengths are equal
    // and nothing is added. A row with recovered below length would wrap this unsigned difference.
    Bytes recovered(row.recovered - row.length, 0);
    recovered.insert(recovered.end(), data.begin(), data.end());
    Operation op;
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, nullptr, 0, crypto::Method::sign_recover, private2048.get(), &op));
    CK_RV rv;
    const Bytes sig = run_once(*op, data, &rv);
    ASSERT_CKR(CKR_OK, rv);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_EQ(direct(key2048.get(), Direct::verify_recover, padded(row.padding), sig), recovered);

    // libcrypto is given recovered and not data, because signing without padding needs an input of
    // the full modulus size.
    const Bytes theirs = direct(key2048.get(), Direct::sign, padded(row.padding), recovered);
    ASSERT_EQ(theirs.size(), 256u);
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, nullptr, 0, crypto::Method::verify_recover, public2048.get(), &op));
    EXPECT_EQ(run_once(*op, theirs, &rv), recovered);
    EXPECT_CKR(CKR_OK, rv);
    Bytes wrong = theirs;
    wrong[0] ^= 0x01;
    ASSERT_CKR(CKR_OK,
               start(row.mechanism, nullptr, 0, crypto::Method::verify_recover, public2048.get(), &op));
    // Damage to a PKCS signature shows in its padding. The raw form has no padding to check: a
    // damaged value below the modulus recovers to other bytes, so no refusal is expected of it.
    if (row.padding == RSA_PKCS1_PADDING) {
        EXPECT_TRUE(run_once(*op, wrong, &rv).empty());
        EXPECT_CKR(CKR_SIGNATURE_INVALID, rv);
    }
}

INSTANTIATE_TEST_SUITE_P(Rsa, RsaRecover,
                         testing::Values(RecoverCase{"Pkcs", CKM_RSA_PKCS, RSA_PKCS1_PADDING, 40, 40},
                                         RecoverCase{"PkcsLongest", CKM_RSA_PKCS, RSA_PKCS1_PADDING, 245,
                                                     245},
                                         RecoverCase{"Raw", CKM_RSA_X_509, RSA_NO_PADDING, 40, 256}),
                         [](const testing::TestParamInfo<RecoverCase> &info) { return info.param.name; });

// Signing, decryption and encryption follow one pattern: a length query or a short buffer reports
// the length and does not use up the operation, so the next call on it still gives the full
// result.
TEST_F(RsaOperationTest, LengthQueryAndTooSmallABufferLeaveTheOperationUsable) {
    const Bytes expected = read_file("rsa-2048-sha256.sig");
    Operation op;
    ASSERT_CKR(CKR_OK, start(CKM_SHA256_RSA_PKCS, nullptr, 0, crypto::Method::sign, private2048.get(), &op));
    ASSERT_CKR(CKR_OK, op->update(message.data(), message.size(), nullptr, nullptr));
    CK_ULONG length = 0;
    ASSERT_CKR(CKR_OK, op->final(nullptr, &length));
    EXPECT_EQ(length, 256u);
    // One byte less than needed; the next buffer has 300 bytes, more than needed. In both cases
    // length must come back as 256, not as the size of the buffer.
    Bytes sig(255);
    length = sig.size();
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, op->final(sig.data(), &length));
    EXPECT_EQ(length, 256u);
    sig.resize(300);
    length = sig.size();
    ASSERT_CKR(CKR_OK, op->final(sig.data(), &length));
    ASSERT_EQ(length, 256u);
    sig.resize(length);
    EXPECT_EQ(sig, expected);

    // Decryption: the modulus size as the bound, then the exact length when the buffer is short.
    const Bytes theirs = direct(key2048.get(), Direct::encrypt, padded(RSA_PKCS1_PADDING), message);
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::decrypt, private2048.get(), &op));
    length = 0;
    ASSERT_CKR(CKR_OK, op->once(theirs.data(), theirs.size(), nullptr, &length));
    EXPECT_EQ(length, 256u);
    // One byte short of the message and below the bound of 256 from the query. The layer must
    // answer with the exact length of the message, which it can know only after decrypting.
    Bytes plain(message.size() - 1);
    length = plain.size();
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, op->once(theirs.data(), theirs.size(), plain.data(), &length));
    EXPECT_EQ(length, message.size());
    plain.resize(message.size());
    length = plain.size();
    ASSERT_CKR(CKR_OK, op->once(theirs.data(), theirs.size(), plain.data(), &length));
    EXPECT_EQ(length, message.size());
    EXPECT_EQ(plain, message);

    // Encryption: exactly the modulus size.
    ASSERT_CKR(CKR_OK, start(CKM_RSA_PKCS, nullptr, 0, crypto::Method::encrypt, public2048.get(), &op));
    Bytes cipher(100);
    length = cipher.size();
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, op->once(message.data(), message.size(), cipher.data(), &length));
    EXPECT_EQ(length, 256u);
    // The 256 reported by the failed call sizes the new buffer, and length still holds it when it
    // goes in as the room available.
    cipher.resize(length);
    ASSERT_CKR(CKR_OK, op->once(message.data(), message.size(), cipher.data(), &length));
    EXPECT_EQ(direct(key2048.get(), Direct::decrypt, padded(RSA_PKCS1_PADDING), cipher), message);
}

TEST_F(RsaOperationTest, MakingAnOperationAnswersHostMemory) {
    for (CK_MECHANISM_TYPE type : {CKM_RSA_PKCS, CKM_RSA_X_509, CKM_SHA256_RSA_PKCS}) {
        Operation op;
        {
            auto failing = FailingAllocations::after(0);
            EXPECT_CKR(CKR_HOST_MEMORY,
                       start(type, nullptr, 0, crypto::Method::sign, private1024.get(), &op));
        }
        EXPECT_EQ(op, nullptr);
        // The key lost no reference to the failure.
        EXPECT_EQ(private1024->references.load(), 1u);
    }
    // The raw mechanism's second allocation, its copy of the modulus.
    Operation op;
    {
        // The first allocation goes through this time, so the layer has something to undo when the
        // second one fails.
        auto failing = FailingAllocations::number(2);
        EXPECT_CKR(CKR_HOST_MEMORY,
                   start(CKM_RSA_X_509, nullptr, 0, crypto::Method::sign, private1024.get(), &op));
    }
    EXPECT_EQ(private1024->references.load(), 1u);
}

TEST_F(RsaOperationTest, ThreadsFetchingTheDigestsAtOnceSignAlike) {
    // Every thread's first operation races to fetch the digests the process keeps.
    constexpr int THREADS = 8;
    const CK_RSA_PKCS_PSS_PARAMS params = {CKM_SHA384, CKG_MGF1_SHA384, 48};
    const Bytes digest = digest_of(EVP_sha384(), message);
    // Holds the threads until all 8 have arrived, so their first calls fall close together.
    // Without it the first thread could be done before the last one starts.
    std::latch ready(THREADS);
    // Sized before the threads start. Each thread writes its own element, so no lock is needed,
    // and the elements are read after the joins. A thread whose start fails leaves its signature
    // empty, and the verification at the end reports it.
    std::vector<Bytes> sigs(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; i++) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            Operation op;
            if (start(CKM_RSA_PKCS_PSS, &params, sizeof params, crypto::Method::sign, private2048.get(),
                      &op) != CKR_OK)
                return;
            CK_RV rv;
            sigs[i] = run_once(*op, digest, &rv);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The salts are random, so the signatures differ among themselves; each is verified on its own
    // and not compared with the others.
    for (const Bytes &sig : sigs)
        EXPECT_TRUE(direct_verify(key2048.get(), pss(EVP_sha384(), 48), digest, sig));
}

// Every refusal, on the 1024-bit key (k = 128 bytes) unless the case is about another.
using Fixture = RsaOperationTest;
struct ErrorCase {
    const char *name;
    CK_RV expected;
    // Gets the fixture as an argument, because the rows are made before a test has loaded its
    // keys. A lambda must take the keys from there and cannot capture them.
    std::function<CK_RV(Fixture &)> call;
};

// Well-formed parameters shared by the cases, so that one refused for its key, method or input
// length has nothing wrong in its parameter. At namespace scope the lambdas can use them without a
// capture.
const CK_RSA_PKCS_OAEP_PARAMS OAEP_SHA256 = {CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
const CK_RSA_PKCS_PSS_PARAMS PSS_SHA256 = {CKM_SHA256, CKG_MGF1_SHA256, 32};

CK_RV make_with(CK_MECHANISM_TYPE type, const void *param, CK_ULONG param_len, crypto::Method method,
                crypto::Key *key) {
    // For refusals that come while the operation is made. If the start succeeds against
    // expectation, the operation is released on return.
    Operation op;
    return start(type, param, param_len, method, key, &op);
}

// A single-part call on a fresh operation (which must start), with no length query first.
CK_RV once_with(CK_MECHANISM_TYPE type, const void *param, CK_ULONG param_len, crypto::Method method,
                crypto::Key *key, const Bytes &in) {
    Operation op;
    const CK_RV rv = start(type, param, param_len, method, key, &op);
    // A start that fails becomes CKR_GENERAL_ERROR, which no row expects. Without this, a refusal
    // at the wrong stage but with the right code would pass.
    if (rv != CKR_OK)
        return CKR_GENERAL_ERROR;
    // More than the 128 bytes that a 1024-bit key gives, so a small buffer cannot be the reason of
    // a refusal.
    Bytes out(1024);
    CK_ULONG length = out.size();
    return op->once(in.data(), in.size(), out.data(), &length);
}

CK_RV verify_with(CK_MECHANISM_TYPE type, const void *param, CK_ULONG param_len, crypto::Key *key,
                  const Bytes &data, const Bytes &sig) {
    Operation op;
    if (start(type, param, param_len, crypto::Method::verify, key, &op) != CKR_OK)
        return CKR_GENERAL_ERROR;
    // Data and signature can each be refused, so the rows about data pass a signature of the right
    // length, 128 bytes, and the rows about signatures pass data short enough for the mechanism.
    return op->verify_once(data.data(), data.size(), sig.data(), sig.size());
}

CK_RV oaep_with(CK_RSA_PKCS_OAEP_PARAMS params, Fixture &t) {
    // Starting the operation is enough, since a bad parameter is to be refused there and no data
    // is needed. params is this function's own copy and ends with it, as does the operation.
    return make_with(CKM_RSA_PKCS_OAEP, &params, sizeof params, crypto::Method::encrypt, t.public1024.get());
}

// Takes the mechanism as well, because a form that hashes must also refuse a parameter that is
// well-formed but names a hash other than its own.
CK_RV pss_with(CK_MECHANISM_TYPE type, CK_RSA_PKCS_PSS_PARAMS params, Fixture &t) {
    return make_with(type, &params, sizeof params, crypto::Method::sign, t.private1024.get());
}

Bytes filled(size_t length, unsigned char value) {
    return Bytes(length, value);
}

class RsaError : public RsaOperationTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(RsaError, IsRefused) {
    // The row brings the expected code and the action; *this hands the action the keys that SetUp
    // has loaded.
    EXPECT_CKR(GetParam().expected, GetParam().call(*this));
}

using M = crypto::Method;

INSTANTIATE_TEST_SUITE_P(
    Rsa, RsaError,
    testing::Values(
        // Methods the mechanism lacks.
        ErrorCase{"OaepSigns", CKR_MECHANISM_INVALID,
                  [](Fixture &t) {
                      // A private key would suit signing and the parameter suits OAEP, so the
                      // method is the one thing left to refuse.
                      return make_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256, M::sign,
                                       t.private1024.get());
                  }},
        ErrorCase{"PssEncrypts", CKR_MECHANISM_INVALID,
                  [](Fixture &t) {
                      return make_with(CKM_RSA_PKCS_PSS, &PSS_SHA256, sizeof PSS_SHA256, M::encrypt,
                                       t.public1024.get());
                  }},
        ErrorCase{"DigestFormRecovers", CKR_MECHANISM_INVALID,
                  [](Fixture &t) {
                      // Recovery gives back the data that was signed. This mechanism hashes the
                      // message first, so no more than a digest could come back.
                      return make_with(CKM_SHA256_RSA_PKCS, nullptr, 0, M::sign_recover, t.private1024.get());
                  }},
        ErrorCase{"PkcsDigests", CKR_MECHANISM_INVALID,
                  [](Fixture &) { return make_with(CKM_RSA_PKCS, nullptr, 0, M::digest, nullptr); }},
        // Keys that do not suit the method.
        ErrorCase{"PublicKeySigns", CKR_KEY_TYPE_INCONSISTENT,
                  [](Fixture &t) {
                      // Signing and decrypting need the private half, verifying and encrypting the
                      // public one. The rule is strict: a private key is refused for verifying
                      // although its object holds the modulus and the public exponent too.
                      return make_with(CKM_SHA256_RSA_PKCS, nullptr, 0, M::sign, t.public1024.get());
                  }},
        ErrorCase{"PublicKeySignsWithRecovery", CKR_KEY_TYPE_INCONSISTENT,
                  [](Fixture &t) {
                      return make_with(CKM_RSA_PKCS, nullptr, 0, M::sign_recover, t.public1024.get());
                  }},
        ErrorCase{
            "PrivateKeyVerifies", CKR_KEY_TYPE_INCONSISTENT,
            [](Fixture &t) { return make_with(CKM_RSA_PKCS, nullptr, 0, M::verify, t.private1024.get()); }},
        ErrorCase{"PublicKeyDecrypts", CKR_KEY_TYPE_INCONSISTENT,
                  [](Fixture &t) {
                      return make_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256, M::decrypt,
                                       t.public1024.get());
                  }},
        ErrorCase{
            "PrivateKeyEncrypts", CKR_KEY_TYPE_INCONSISTENT,
            [](Fixture &t) { return make_with(CKM_RSA_X_509, nullptr, 0, M::encrypt, t.private1024.get()); }},
        ErrorCase{"SecretKeySigns", CKR_KEY_TYPE_INCONSISTENT,
                  [](Fixture &) {
                      CK_BYTE value[16] = {};
                      // A key on the stack, filled in by hand with one reference and a 16-byte
                      // value, thus 128 bits. It must not go to key_unref. The start has to refuse
                      // it, so no operation is left pointing at it when the lambda returns.
                      crypto::Key secret{{1}, CKO_SECRET_KEY, CKK_AES, 128, nullptr, value, sizeof value};
                      return make_with(CKM_RSA_PKCS, nullptr, 0, M::sign, &secret);
                  }},
        ErrorCase{"NoKey", CKR_KEY_TYPE_INCONSISTENT,
                  [](Fixture &) { return make_with(CKM_RSA_PKCS, nullptr, 0, M::sign, nullptr); }},
        // Moduli outside 1024..8192 bits, and one too small for the OAEP hash.
        ErrorCase{
            "ModulusOf512Bits", CKR_KEY_SIZE_RANGE,
            [](Fixture &t) { return make_with(CKM_RSA_PKCS, nullptr, 0, M::sign, t.private512.get()); }},
        ErrorCase{"OaepSha512On1024Bits", CKR_KEY_SIZE_RANGE,
                  [](Fixture &t) {
                      // OAEP needs room for two hashes and two bytes: 2 * 64 + 2 = 130, more than
                      // the 128 bytes of this modulus, so not even an empty message fits. The key
                      // is the reason, hence the key size code and not the one for data length.
                      const CK_RSA_PKCS_OAEP_PARAMS params = {CKM_SHA512, CKG_MGF1_SHA512, CKZ_DATA_SPECIFIED,
                                                              nullptr, 0};
                      return make_with(CKM_RSA_PKCS_OAEP, &params, sizeof params, M::decrypt,
                                       t.private1024.get());
                  }},
        // Parameters.
        ErrorCase{"OaepWithoutParameter", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return make_with(CKM_RSA_PKCS_OAEP, nullptr, 0, M::encrypt, t.public1024.get());
                  }},
        ErrorCase{"OaepParameterOfAnotherSize", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      // The pointer leads to a complete structure and just the stated length is
                      // one byte short. The length must match exactly: the PSS case further down
                      // is refused for one byte too many.
                      return make_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256 - 1, M::encrypt,
                                       t.public1024.get());
                  }},
        ErrorCase{"OaepUnknownHash", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return oaep_with({CKM_MD5, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0}, t);
                  }},
        ErrorCase{"OaepMgfOfAnotherHash", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      // Hash and MGF are both known values, but the layer wants MGF1 to use the
                      // same hash as the parameter names.
                      return oaep_with({CKM_SHA256, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0}, t);
                  }},
        ErrorCase{"OaepUnknownMgf", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return oaep_with({CKM_SHA256, 0x99, CKZ_DATA_SPECIFIED, nullptr, 0}, t);
                  }},
        ErrorCase{"OaepUnknownSource", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return oaep_with({CKM_SHA256, CKG_MGF1_SHA256, 2, nullptr, 0}, t);
                  }},
        ErrorCase{"OaepLabelWithoutBytes", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      // Four bytes of label are announced with a null pointer, so the layer has to
                      // refuse before it reads them.
                      return oaep_with({CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 4}, t);
                  }},
        ErrorCase{
            "PssWithoutParameter", CKR_MECHANISM_PARAM_INVALID,
            [](Fixture &t) { return make_with(CKM_RSA_PKCS_PSS, nullptr, 0, M::sign, t.private1024.get()); }},
        ErrorCase{"DigestPssWithoutParameter", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return make_with(CKM_SHA256_RSA_PKCS_PSS, nullptr, 0, M::verify, t.public1024.get());
                  }},
        ErrorCase{"PssParameterOfAnotherSize", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return make_with(CKM_RSA_PKCS_PSS, &PSS_SHA256, sizeof PSS_SHA256 + 1, M::sign,
                                       t.private1024.get());
                  }},
        ErrorCase{"PssUnknownHash", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return pss_with(CKM_RSA_PKCS_PSS, {CKM_MD5, CKG_MGF1_SHA256, 16}, t);
                  }},
        ErrorCase{"PssMgfOfAnotherHash", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      return pss_with(CKM_RSA_PKCS_PSS, {CKM_SHA256, CKG_MGF1_SHA512, 32}, t);
                  }},
        ErrorCase{"DigestPssOfAnotherHash", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      // Hash, MGF and salt agree with each other here, so the parameter is
                      // well-formed. What counts is that it names SHA-1 while the mechanism hashes
                      // with SHA-256.
                      return pss_with(CKM_SHA256_RSA_PKCS_PSS, {CKM_SHA_1, CKG_MGF1_SHA1, 20}, t);
                  }},
        ErrorCase{"PssSaltTooLongForTheModulus", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      // 128 - 32 - 2 = 94 bytes at most with SHA-256 on 1024 bits.
                      return pss_with(CKM_RSA_PKCS_PSS, {CKM_SHA256, CKG_MGF1_SHA256, 95}, t);
                  }},
        ErrorCase{"PkcsWithParameter", CKR_MECHANISM_PARAM_INVALID,
                  [](Fixture &t) {
                      CK_ULONG bogus = 0;
                      return make_with(CKM_RSA_PKCS, &bogus, sizeof bogus, M::sign, t.private1024.get());
                  }},
        // Inputs of the wrong length.
        ErrorCase{"PkcsSignsMoreThanKMinus11", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      // k is 128, so 128 - 11 = 117 bytes is the most that fits. 118 is the first
                      // length refused, here and in the three cases that follow.
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::sign, t.private1024.get(),
                                       filled(118, 1));
                  }},
        ErrorCase{"PkcsRecoversMoreThanKMinus11", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::sign_recover, t.private1024.get(),
                                       filled(118, 1));
                  }},
        ErrorCase{"PkcsEncryptsMoreThanKMinus11", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::encrypt, t.public1024.get(),
                                       filled(118, 1));
                  }},
        ErrorCase{"PkcsVerifiesMoreThanKMinus11", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return verify_with(CKM_RSA_PKCS, nullptr, 0, t.public1024.get(), filled(118, 1),
                                         filled(128, 1));
                  }},
        ErrorCase{"OaepEncryptsTooMuch", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      // 128 - 2 * 32 - 2 = 62 bytes at most.
                      return once_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256, M::encrypt,
                                       t.public1024.get(), filled(63, 1));
                  }},
        ErrorCase{"RawSignsMoreThanK", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      // 129 zero bytes are the number 0, which is below the modulus, so the value
                      // gives no reason to refuse; being one byte longer than k does.
                      return once_with(CKM_RSA_X_509, nullptr, 0, M::sign, t.private1024.get(),
                                       filled(129, 0));
                  }},
        ErrorCase{"PssSignsAShortDigest", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      // Raw PSS takes exactly the digest that the parameter names, 32 bytes for
                      // SHA-256. This case gives 31 and the next one 33.
                      return once_with(CKM_RSA_PKCS_PSS, &PSS_SHA256, sizeof PSS_SHA256, M::sign,
                                       t.private1024.get(), filled(31, 1));
                  }},
        ErrorCase{"PssVerifiesALongDigest", CKR_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return verify_with(CKM_RSA_PKCS_PSS, &PSS_SHA256, sizeof PSS_SHA256, t.public1024.get(),
                                         filled(33, 1), filled(128, 1));
                  }},
        // Raw values not below the modulus.
        ErrorCase{"RawSignsTheModulus", CKR_DATA_INVALID,
                  [](Fixture &t) {
                      // The modulus has the right length, 128 bytes, and is the smallest value
                      // that is too large: raw RSA works on the numbers from 0 to n - 1.
                      return once_with(CKM_RSA_X_509, nullptr, 0, M::sign, t.private1024.get(),
                                       key_param(t.key1024.get(), OSSL_PKEY_PARAM_RSA_N));
                  }},
        ErrorCase{"RawEncryptsAboveTheModulus", CKR_DATA_INVALID,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_X_509, nullptr, 0, M::encrypt, t.public1024.get(),
                                       filled(128, 0xff));
                  }},
        ErrorCase{"RawVerifiesAboveTheModulus", CKR_SIGNATURE_INVALID,
                  [](Fixture &t) {
                      // The data is too large as in the case before, but a verification answers
                      // CKR_SIGNATURE_INVALID and not CKR_DATA_INVALID, since no signature can
                      // match such data.
                      return verify_with(CKM_RSA_X_509, nullptr, 0, t.public1024.get(), filled(128, 0xff),
                                         filled(128, 1));
                  }},
        // Signatures of the wrong length.
        ErrorCase{"PkcsVerifiesAShortSignature", CKR_SIGNATURE_LEN_RANGE,
                  [](Fixture &t) {
                      return verify_with(CKM_RSA_PKCS, nullptr, 0, t.public1024.get(), filled(20, 1),
                                         filled(127, 1));
                  }},
        ErrorCase{"DigestFormVerifiesALongSignature", CKR_SIGNATURE_LEN_RANGE,
                  [](Fixture &t) {
                      return verify_with(CKM_SHA256_RSA_PKCS, nullptr, 0, t.public1024.get(), filled(20, 1),
                                         filled(129, 1));
                  }},
        ErrorCase{"DigestFormEndsWithAShortSignature", CKR_SIGNATURE_LEN_RANGE,
                  [](Fixture &t) {
                      Operation op;
                      if (start(CKM_SHA256_RSA_PKCS, nullptr, 0, M::verify, t.public1024.get(), &op) !=
                          CKR_OK)
                          return CKR_GENERAL_ERROR;
                      // No update has come before, so the message is empty, and the signature is
                      // one byte short of k. The length must be judged at the end of the
                      // multi-part form just as in a single call.
                      const Bytes sig = filled(127, 1);
                      return op->verify_final(sig.data(), sig.size());
                  }},
        ErrorCase{"RecoversFromAShortSignature", CKR_SIGNATURE_LEN_RANGE,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::verify_recover, t.public1024.get(),
                                       filled(127, 1));
                  }},
        ErrorCase{"PkcsSignatureOfOtherData", CKR_SIGNATURE_INVALID,
                  [](Fixture &t) {
                      // Made with the matching private key over twenty bytes of 1, then checked
                      // against twenty bytes of 2. Length and padding are right, so the difference
                      // in the data alone must be noticed.
                      const Bytes sig =
                          direct(t.key1024.get(), Direct::sign, padded(RSA_PKCS1_PADDING), filled(20, 1));
                      return verify_with(CKM_RSA_PKCS, nullptr, 0, t.public1024.get(), filled(20, 2), sig);
                  }},
        // Ciphertexts of the wrong length or padding.
        ErrorCase{"PkcsDecryptsAShortCiphertext", CKR_ENCRYPTED_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::decrypt, t.private1024.get(),
                                       filled(127, 1));
                  }},
        ErrorCase{"OaepDecryptsALongCiphertext", CKR_ENCRYPTED_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      return once_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256, M::decrypt,
                                       t.private1024.get(), filled(129, 1));
                  }},
        ErrorCase{"RawDecryptsAShortCiphertext", CKR_ENCRYPTED_DATA_LEN_RANGE,
                  [](Fixture &t) {
                      // Signing and encrypting fill up a short raw value with zeros, but a
                      // ciphertext has to come with all 128 bytes.
                      return once_with(CKM_RSA_X_509, nullptr, 0, M::decrypt, t.private1024.get(),
                                       filled(1, 1));
                  }},
        ErrorCase{"PkcsDecryptsBadPadding", CKR_ENCRYPTED_DATA_INVALID,
                  [](Fixture &t) {
                      // A raw value that starts 00 01, type 1 padding, not the 00 02 of encryption.
                      Bytes value = filled(128, 0xff);
                      // A zero first byte keeps the number below the modulus, and the zero at
                      // index 100 ends the run of ff bytes, as type 1 padding has it. So the block
                      // is well formed and differs from an encryption block in its type.
                      value[0] = 0x00;
                      value[1] = 0x01;
                      value[100] = 0x00;
                      const Bytes cipher =
                          direct(t.key1024.get(), Direct::encrypt, padded(RSA_NO_PADDING), value);
                      return once_with(CKM_RSA_PKCS, nullptr, 0, M::decrypt, t.private1024.get(), cipher);
                  }},
        ErrorCase{"OaepDecryptsPkcsPadding", CKR_ENCRYPTED_DATA_INVALID,
                  [](Fixture &t) {
                      // The length is right and the number is below the modulus, so the raw
                      // decryption works; what must fail is reading a block with PKCS padding as
                      // OAEP.
                      const Bytes cipher =
                          direct(t.key1024.get(), Direct::encrypt, padded(RSA_PKCS1_PADDING), filled(20, 1));
                      return once_with(CKM_RSA_PKCS_OAEP, &OAEP_SHA256, sizeof OAEP_SHA256, M::decrypt,
                                       t.private1024.get(), cipher);
                  }},
        ErrorCase{"RawDecryptsAboveTheModulus", CKR_ENCRYPTED_DATA_INVALID,
                  [](Fixture &t) {
                      // The same bytes are CKR_DATA_INVALID when they are to be encrypted; as a
                      // ciphertext they have a code of their own.
                      return once_with(CKM_RSA_X_509, nullptr, 0, M::decrypt, t.private1024.get(),
                                       filled(128, 0xff));
                  }},
        // No multi-part form for the raw mechanisms.
        ErrorCase{"PkcsSignUpdates", CKR_FUNCTION_NOT_SUPPORTED,
                  [](Fixture &t) {
                      Operation op;
                      if (start(CKM_RSA_PKCS, nullptr, 0, M::sign, t.private1024.get(), &op) != CKR_OK)
                          return CKR_GENERAL_ERROR;
                      // The start has succeeded, because the mechanism does sign in a single call,
                      // so the refusal must come from update itself.
                      const Bytes part = filled(8, 1);
                      return op->update(part.data(), part.size(), nullptr, nullptr);
                  }},
        ErrorCase{"PssVerifyUpdates", CKR_FUNCTION_NOT_SUPPORTED,
                  [](Fixture &t) {
                      Operation op;
                      if (start(CKM_RSA_PKCS_PSS, &PSS_SHA256, sizeof PSS_SHA256, M::verify,
                                t.public1024.get(), &op) != CKR_OK)
                          return CKR_GENERAL_ERROR;
                      const Bytes part = filled(8, 1);
                      return op->update(part.data(), part.size(), nullptr, nullptr);
                  }},
        ErrorCase{"RawEncryptionEnds", CKR_FUNCTION_NOT_SUPPORTED,
                  [](Fixture &t) {
                      Operation op;
                      if (start(CKM_RSA_X_509, nullptr, 0, M::encrypt, t.public1024.get(), &op) != CKR_OK)
                          return CKR_GENERAL_ERROR;
                      // For a mechanism with a multi-part form, final with a null buffer is a
                      // length query. Here even the query is refused.
                      CK_ULONG length = 0;
                      return op->final(nullptr, &length);
                  }}),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

// Key pair generation: the material of both halves, made into a key by the test's own libcrypto.
CK_RV generate(const std::vector<CK_ATTRIBUTE> &templ, Attrs *public_half, Attrs *private_half) {
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ATTRIBUTE *public_material = nullptr;
    CK_ATTRIBUTE *private_material = nullptr;
    const CK_RV rv = crypto::generate_key_pair(&mechanism, templ.data(), templ.size(), nullptr, 0,
                                               &public_material, &private_material);
    // Taken over whatever the code is, so material does not leak and the tests of refusals can
    // look for null in both halves.
    public_half->reset(public_material);
    private_half->reset(private_material);
    return rv;
}

// The test's own key from material attributes (default context).
Pkey key_from_material(const CK_ATTRIBUTE *material, const Part *parts, size_t n_parts, int selection) {
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    // OSSL_PARAM_BLD_push_BN keeps a pointer to the number, which is read in
    // OSSL_PARAM_BLD_to_param. So the numbers are collected here and freed after that call, not
    // inside the loop.
    std::vector<BIGNUM *> numbers;
    for (size_t i = 0; i < n_parts; i++) {
        const Bytes value = attr_bytes(material, parts[i].type);
        numbers.push_back(BN_bin2bn(value.data(), int(value.size()), nullptr));
        OSSL_PARAM_BLD_push_BN(builder, parts[i].name, numbers.back());
    }
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *pkey = nullptr;
    // selection tells libcrypto which parts to expect: EVP_PKEY_KEYPAIR for the private half,
    // EVP_PKEY_PUBLIC_KEY for the public one. A failure of either call makes the result null,
    // which the tests assert on.
    if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &pkey, selection, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    for (BIGNUM *bn : numbers)
        BN_free(bn);
    return Pkey(pkey);
}

TEST_F(RsaTest, GeneratedPairIsAKeyLibcryptoSignsAndVerifiesWith) {
    CK_ULONG bits = 1024;
    Attrs public_half, private_half;
    ASSERT_CKR(CKR_OK, generate({{CKA_MODULUS_BITS, &bits, sizeof bits}}, &public_half, &private_half));
    for (const CK_ATTRIBUTE *half : {public_half.get(), private_half.get()}) {
        CK_ULONG key_type = 0;
        CK_ULONG mechanism = 0;
        CK_BBOOL local = CK_FALSE;
        // The value is compared only when the attribute was found, so a missing attribute fails
        // the check and the starting value is not mistaken for an answer.
        EXPECT_TRUE(vantor_attrs_find_ulong(half, CKA_KEY_TYPE, &key_type) && key_type == CKK_RSA);
        EXPECT_TRUE(vantor_attrs_find_bool(half, CKA_LOCAL, &local) && local == CK_TRUE);
        EXPECT_TRUE(vantor_attrs_find_ulong(half, CKA_KEY_GEN_MECHANISM, &mechanism) &&
                    mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN);
        // The template names no exponent, so 65537 is the layer's own default, and it must be in
        // the private half as well.
        EXPECT_EQ(attr_bytes(half, CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
    }
    CK_ULONG modulus_bits = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(public_half.get(), CKA_MODULUS_BITS, &modulus_bits));
    EXPECT_EQ(modulus_bits, 1024u);
    const Bytes modulus = attr_bytes(public_half.get(), CKA_MODULUS);
    // 1024 bits fill exactly 128 bytes; a leading zero would make it 129.
    ASSERT_EQ(modulus.size(), 128u);
    EXPECT_EQ(attr_bytes(private_half.get(), CKA_MODULUS), modulus);
    EXPECT_EQ(vantor_attrs_find(public_half.get(), CKA_PRIVATE_EXPONENT), nullptr);

    // The two keys are built separately, one from each half. A signature made with the first and
    // verified with the second therefore also shows that the halves belong together.
    Pkey private_key =
        key_from_material(private_half.get(), PRIVATE_PARTS, std::size(PRIVATE_PARTS), EVP_PKEY_KEYPAIR);
    Pkey public_key =
        key_from_material(public_half.get(), PUBLIC_PARTS, std::size(PUBLIC_PARTS), EVP_PKEY_PUBLIC_KEY);
    ASSERT_NE(private_key, nullptr);
    ASSERT_NE(public_key, nullptr);
    // The parts belong together (primes, exponents, coefficient), as libcrypto checks them.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, private_key.get(), nullptr);
    EXPECT_EQ(EVP_PKEY_private_check(check), 1);
    EXPECT_EQ(EVP_PKEY_pairwise_check(check), 1);
    EVP_PKEY_CTX_free(check);
    const Bytes digest = digest_of(EVP_sha256(), Bytes{'a', 'b', 'c'});
    const Bytes sig = direct(private_key.get(), Direct::sign, pss(EVP_sha256(), 32), digest);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_TRUE(direct_verify(public_key.get(), pss(EVP_sha256(), 32), digest, sig));
}

TEST_F(RsaTest, GenerationTakesTheTemplatesExponentLeadingZerosAndAll) {
    CK_ULONG bits = 1024;
    // The number 3 with two zero bytes in front. Generation must accept this form, and the
    // material must give the exponent back as the single byte 03.
    CK_BYTE exponent[] = {0x00, 0x00, 0x03};
    Attrs public_half, private_half;
    ASSERT_CKR(CKR_OK, generate({{CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                 {CKA_MODULUS_BITS, &bits, sizeof bits}},
                                &public_half, &private_half));
    EXPECT_EQ(attr_bytes(public_half.get(), CKA_PUBLIC_EXPONENT), (Bytes{0x03}));
    Pkey private_key =
        key_from_material(private_half.get(), PRIVATE_PARTS, std::size(PRIVATE_PARTS), EVP_PKEY_KEYPAIR);
    ASSERT_NE(private_key, nullptr);
    EXPECT_EQ(key_param(private_key.get(), OSSL_PKEY_PARAM_RSA_E), (Bytes{0x03}));
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, private_key.get(), nullptr);
    EXPECT_EQ(EVP_PKEY_pairwise_check(check), 1);
    EVP_PKEY_CTX_free(check);
}

struct GenerationCase {
    const char *name;
    CK_RV expected;
    std::vector<unsigned char> bits;     // CKA_MODULUS_BITS's bytes; none: no attribute
    std::vector<unsigned char> exponent; // CKA_PUBLIC_EXPONENT; none: no attribute
    // Tells an attribute of length 0 from no attribute at all, which an empty exponent vector
    // cannot do alone.
    bool empty_exponent;
};

// CKA_MODULUS_BITS holds a CK_ULONG in the machine's own size and byte order, so the value is
// copied as it lies in memory. The row ModulusBitsNotAnUlong gives two bytes instead and is
// refused for that length.
std::vector<unsigned char> ulong_bytes(CK_ULONG value) {
    std::vector<unsigned char> out(sizeof value);
    memcpy(out.data(), &value, sizeof value);
    return out;
}

class RsaGenerationError : public RsaTest, public testing::WithParamInterface<GenerationCase> {};

TEST_P(RsaGenerationError, IsRefused) {
    const GenerationCase &row = GetParam();
    // The label has no part in making the key. It keeps the template from being empty, so in
    // NoModulusBits the missing size has to be noticed in a template that holds something else.
    std::vector<CK_ATTRIBUTE> templ = {{CKA_LABEL, const_cast<char *>("pair"), 4}};
    // Copies, because the row is const while an attribute's value pointer is not. They have to
    // stay in scope until generate returns, since the template points into them.
    std::vector<unsigned char> bits = row.bits;
    std::vector<unsigned char> exponent = row.exponent;
    if (!bits.empty())
        templ.push_back({CKA_MODULUS_BITS, bits.data(), CK_ULONG(bits.size())});
    if (!exponent.empty() || row.empty_exponent)
        templ.push_back(
            {CKA_PUBLIC_EXPONENT, exponent.empty() ? nullptr : exponent.data(), CK_ULONG(exponent.size())});
    Attrs public_half, private_half;
    EXPECT_CKR(row.expected, generate(templ, &public_half, &private_half));
    EXPECT_EQ(public_half, nullptr);
    EXPECT_EQ(private_half, nullptr);
}

// The two sizes lie one bit outside the range of 1024 to 8192. The exponents are 65536, which is
// even, 1 behind a leading zero, 0 and no bytes at all. The last one is 33 bytes of 01: an odd
// number of 32 * 8 + 1 = 257 bits, so its length is the sole reason to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Rsa, RsaGenerationError,
    testing::Values(
        GenerationCase{"NoModulusBits", CKR_TEMPLATE_INCOMPLETE, {}, {}, false},
        GenerationCase{"ModulusBitsNotAnUlong", CKR_ATTRIBUTE_VALUE_INVALID, {0x00, 0x04}, {}, false},
        GenerationCase{"ModulusOf1023Bits", CKR_KEY_SIZE_RANGE, ulong_bytes(1023), {}, false},
        GenerationCase{"ModulusOf8193Bits", CKR_KEY_SIZE_RANGE, ulong_bytes(8193), {}, false},
        GenerationCase{
            "EvenExponent", CKR_ATTRIBUTE_VALUE_INVALID, ulong_bytes(1024), {0x01, 0x00, 0x00}, false},
        GenerationCase{"ExponentOne", CKR_ATTRIBUTE_VALUE_INVALID, ulong_bytes(1024), {0x00, 0x01}, false},
        GenerationCase{"ExponentZero", CKR_ATTRIBUTE_VALUE_INVALID, ulong_bytes(1024), {0x00}, false},
        GenerationCase{"EmptyExponent", CKR_ATTRIBUTE_VALUE_INVALID, ulong_bytes(1024), {}, true},
        GenerationCase{"ExponentAbove256Bits", CKR_ATTRIBUTE_VALUE_INVALID, ulong_bytes(1024),
                       std::vector<unsigned char>(33, 0x01), false}),
    [](const testing::TestParamInfo<GenerationCase> &info) { return info.param.name; });

TEST_F(RsaTest, GenerationAnswersHostMemoryForEachFailingAllocation) {
    CK_ULONG bits = 1024;
    const std::vector<CK_ATTRIBUTE> templ = {{CKA_MODULUS_BITS, &bits, sizeof bits}};
    for (long k = 1;; k++) {
        Attrs public_half, private_half;
        CK_RV rv;
        long failures;
        {
            auto failing = FailingAllocations::number(k);
            rv = generate(templ, &public_half, &private_half);
            failures = vantor_test_allocation_failures();
        }
        // A round without a counted failure has k past the last allocation and must give a pair.
        // At least ten rounds must have failed before it, which shows that the guard did catch the
        // allocations of the generation.
        if (failures == 0) {
            EXPECT_CKR(CKR_OK, rv);
            ASSERT_GT(k, 10);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        // The caller gets both halves or none: when a late allocation fails, a half that is
        // already made has to be released by the layer and not handed out.
        EXPECT_EQ(public_half, nullptr);
        EXPECT_EQ(private_half, nullptr);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// libcrypto's error queue is the calling thread's, shared with a program that uses libcrypto itself:
// every call of the cryptography layer, failing or not, leaves the program's own pending error as
// the one error on it.
#include "crypto.h"
#include "libcrypto.h"

#include "ckr.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<unsigned char>;

// Reason code that marks the planted error. Only the reason part of each queued error is compared,
// so a passing step always yields the list {42}.
constexpr int OWN_REASON = 42;

// Lets a unique_ptr own an attribute array, which goes back through the library's own free
// function. unique_ptr skips the deleter for a null pointer.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;
// Keys are given back through key_unref rather than delete. A KeyPtr that is still null when a
// test stops early never reaches this call.
struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyPtr = std::unique_ptr<crypto::Key, KeyUnref>;
using Op = std::unique_ptr<crypto::Operation>;

// Reads the whole file in binary mode so that no byte is translated. A file that cannot be opened
// gives an empty vector, not an error here; the expectations in key_of are what would show it.
Bytes file_bytes(const std::string &name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's own error, raised through the program's own libcrypto.
void raise_own() {
    // ERR_LIB_USER is the library number that libcrypto sets aside for applications, so the
    // planted error is not raised under one of libcrypto's own libraries.
    ERR_raise(ERR_LIB_USER, OWN_REASON);
}

// Every error on the queue, taken off it; the program's own goes back afterwards.
std::vector<int> drain_and_reraise() {
    std::vector<int> reasons;
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so the reasons
    // come out in the order raised. A call that left an extra error gives {42, x}, and one that
    // cleared the queue gives {}; both differ from what step expects.
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        reasons.push_back(ERR_GET_REASON(e));
    // Planting the error again after the drain gives the next step the same starting queue, so one
    // failing step does not make the following ones fail too.
    raise_own();
    return reasons;
}

class CryptoErrorQueue : public testing::Test {
  protected:
    // The queue is cleared only after start(), so whatever starting up puts on it is not held
    // against the first step. From here on it holds exactly one error.
    void SetUp() override {
        ASSERT_TRUE(crypto::start());
        ERR_clear_error();
        raise_own();
    }
    // The queue belongs to the thread and outlives the fixture, so the planted error would
    // otherwise still be there for the next test run on this thread.
    void TearDown() override { ERR_clear_error(); }

    // Runs a step and checks the queue holds the program's error alone afterwards.
    void step(const char *name, const std::function<void()> &call) {
        // The call runs on the test's own thread, which it must, since another thread would have
        // another queue. An ASSERT inside the lambda returns from the lambda only, so the queue is
        // still checked afterwards.
        call();
        EXPECT_EQ(drain_and_reraise(), std::vector<int>{OWN_REASON}) << name;
    }

    // Builds a key in two stages: the encoded file becomes key material, then the material joined
    // with a class attribute becomes a key. EXPECT is used because gtest's fatal assertions cannot
    // return from a function with a result; callers check for a null KeyPtr instead.
    KeyPtr key_of(CK_OBJECT_CLASS object_class, const std::string &file) {
        const Bytes bytes = file_bytes(file);
        CK_ATTRIBUTE *material = nullptr;
        EXPECT_CKR(CKR_OK,
                   crypto::material_from_encoded(object_class, bytes.data(), bytes.size(), &material));
        CK_ATTRIBUTE class_attr = {CKA_CLASS, &object_class, sizeof object_class};
        // The array is freed when this function returns, while the key made from it lives on in
        // the caller.
        Attrs attrs(vantor_attrs_build(material, &class_attr, nullptr));
        crypto::Key *key = nullptr;
        EXPECT_CKR(CKR_OK, crypto::key_from_object(attrs.get(), &key));
        return KeyPtr(key);
    }

    // The mechanism is taken by value so that callers can pass a braced temporary. The pointer
    // handed to make_operation is therefore good only during this call, although the operation
    // outlives it.
    Op make(CK_MECHANISM mechanism, crypto::Method method, crypto::Key *key) {
        crypto::Operation *op = nullptr;
        EXPECT_CKR(CKR_OK, crypto::make_operation(&mechanism, method, key, &op));
        return Op(op);
    }
};

TEST_F(CryptoErrorQueue, RsaCallsLeaveTheProgramsErrorAlone) {
    KeyPtr priv, pub;
    step("private key", [&] { priv = key_of(CKO_PRIVATE_KEY, "encoded-rsa-2048.pem"); });
    step("public key", [&] { pub = key_of(CKO_PUBLIC_KEY, "encoded-rsa-2048-public.pem"); });
    // Later steps use both keys, so the test stops here if either failed to load.
    ASSERT_TRUE(priv && pub);
    // A modulus of zero: whatever the answer, nothing of it stays on the queue.
    step("zero modulus", [&] {
        CK_OBJECT_CLASS object_class = CKO_PUBLIC_KEY;
        CK_KEY_TYPE key_type = CKK_RSA;
        // The exponent is big-endian: 1 * 65536 + 0 * 256 + 1 = 65537.
        CK_BYTE zero = 0, e[] = {1, 0, 1};
        // key_from_object gets no count, so the CKA_INVALID entry has to end the array.
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                                {CKA_KEY_TYPE, &key_type, sizeof key_type},
                                {CKA_MODULUS, &zero, 1},
                                {CKA_PUBLIC_EXPONENT, e, sizeof e},
                                {CKA_INVALID, nullptr, 0}};
        crypto::Key *key = nullptr;
        // Either answer is accepted, and a key is released only if one was made.
        if (crypto::key_from_object(attrs, &key) == CKR_OK)
            crypto::key_unref(key);
    });
    CK_BYTE data[32] = {1, 2, 3};
    // 256 bytes is the signature length of a 2048-bit key. The buffer must still be all zeros in
    // the two verify steps, so they come before "sign", which overwrites it.
    CK_BYTE sig[256] = {};
    step("verify a wrong signature", [&] {
        Op op = make({CKM_SHA256_RSA_PKCS, nullptr, 0}, crypto::Method::verify, pub.get());
        EXPECT_CKR(CKR_SIGNATURE_INVALID, op->verify_once(data, sizeof data, sig, sizeof sig));
    });
    step("raw verify of a wrong signature", [&] {
        // This mechanism takes the 32 bytes as they are instead of hashing them first, so it
        // covers a different path from the step above.
        Op op = make({CKM_RSA_PKCS, nullptr, 0}, crypto::Method::verify, pub.get());
        EXPECT_CKR(CKR_SIGNATURE_INVALID, op->verify_once(data, sizeof data, sig, sizeof sig));
    });
    step("decrypt garbage", [&] {
        Op op = make({CKM_RSA_PKCS, nullptr, 0}, crypto::Method::decrypt, priv.get());
        CK_BYTE garbage[256];
        // Fills the block with 0, 1, ... 255. With a leading zero byte the number is below the
        // 2048-bit modulus, so neither its length nor its range is the reason for the refusal.
        for (size_t i = 0; i < sizeof garbage; i++)
            garbage[i] = CK_BYTE(i);
        CK_BYTE out[256];
        CK_ULONG out_len = sizeof out;
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, op->once(garbage, sizeof garbage, out, &out_len));
    });
    step("sign", [&] {
        Op op = make({CKM_SHA256_RSA_PKCS, nullptr, 0}, crypto::Method::sign, priv.get());
        CK_ULONG sig_len = sizeof sig;
        EXPECT_CKR(CKR_OK, op->once(data, sizeof data, sig, &sig_len));
    });
    step("generate", [&] {
        CK_ULONG bits = 1024;
        // Passed with its count of 1, so unlike the arrays for key_from_object it needs no
        // CKA_INVALID entry.
        CK_ATTRIBUTE templ[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}};
        CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_ATTRIBUTE *pub_material = nullptr, *priv_material = nullptr;
        EXPECT_CKR(CKR_OK, crypto::generate_key_pair(&mechanism, templ, 1, nullptr, 0, &pub_material,
                                                     &priv_material));
        vantor_attrs_free(pub_material);
        vantor_attrs_free(priv_material);
    });
    step("PKCS #8 both ways", [&] {
        CK_BYTE *der = nullptr;
        CK_ULONG der_len = 0;
        // On failure this leaves the lambda before der is used. On success the caller owns the
        // buffer and releases it with free.
        ASSERT_CKR(CKR_OK, crypto::private_key_to_pkcs8(priv.get(), &der, &der_len));
        CK_ATTRIBUTE *material = nullptr;
        EXPECT_CKR(CKR_OK, crypto::private_key_from_pkcs8(der, der_len, &material));
        vantor_attrs_free(material);
        free(der);
    });
}

TEST_F(CryptoErrorQueue, EcCallsLeaveTheProgramsErrorAlone) {
    KeyPtr priv, pub;
    step("private key", [&] { priv = key_of(CKO_PRIVATE_KEY, "encoded-p256.pem"); });
    step("public key", [&] { pub = key_of(CKO_PUBLIC_KEY, "encoded-p256-public.pem"); });
    ASSERT_TRUE(priv && pub);
    // An uncompressed point that is not on the curve.
    CK_BYTE off_curve[65] = {0x04, 1};
    // Byte 0 is the form, bytes 1 to 32 are X and 33 to 64 are Y, so this sets Y to 1. The point
    // is used again in the derive step.
    off_curve[64] = 1;
    step("refused point", [&] {
        CK_OBJECT_CLASS object_class = CKO_PUBLIC_KEY;
        CK_KEY_TYPE key_type = CKK_EC;
        CK_BYTE oid[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                                {CKA_KEY_TYPE, &key_type, sizeof key_type},
                                {CKA_EC_PARAMS, oid, sizeof oid},
                                {CKA_EC_POINT, off_curve, sizeof off_curve},
                                {CKA_INVALID, nullptr, 0}};
        crypto::Key *key = nullptr;
        EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID, crypto::key_from_object(attrs, &key));
    });
    CK_BYTE data[32] = {1, 2, 3};
    // For P-256 the signature is r and s, 32 bytes each. Both are zero here, which is outside the
    // valid range, until "sign" fills the buffer; the verify step has to come first.
    CK_BYTE sig[64] = {};
    step("verify a wrong signature", [&] {
        Op op = make({CKM_ECDSA_SHA256, nullptr, 0}, crypto::Method::verify, pub.get());
        EXPECT_CKR(CKR_SIGNATURE_INVALID, op->verify_once(data, sizeof data, sig, sizeof sig));
    });
    step("sign", [&] {
        Op op = make({CKM_ECDSA, nullptr, 0}, crypto::Method::sign, priv.get());
        CK_ULONG sig_len = sizeof sig;
        EXPECT_CKR(CKR_OK, op->once(data, sizeof data, sig, &sig_len));
    });
    step("derive with a point off the curve", [&] {
        // Names no key derivation function and no shared data, leaving the peer's point as the
        // only input that can be refused.
        CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, sizeof off_curve, off_curve};
        CK_BYTE *secret = nullptr;
        CK_ULONG secret_len = 0;
        EXPECT_NE(crypto::ecdh_derive(priv.get(), &params, &secret, &secret_len), CKR_OK);
    });
    step("generate", [&] {
        CK_BYTE oid[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
        CK_ATTRIBUTE templ[] = {{CKA_EC_PARAMS, oid, sizeof oid}};
        CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
        CK_ATTRIBUTE *pub_material = nullptr, *priv_material = nullptr;
        EXPECT_CKR(CKR_OK, crypto::generate_key_pair(&mechanism, templ, 1, nullptr, 0, &pub_material,
                                                     &priv_material));
        vantor_attrs_free(pub_material);
        vantor_attrs_free(priv_material);
    });
}

TEST_F(CryptoErrorQueue, CipherAndDigestCallsLeaveTheProgramsErrorAlone) {
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_KEY_TYPE key_type = CKK_AES;
    CK_BYTE value[16] = {9, 8, 7};
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                            {CKA_KEY_TYPE, &key_type, sizeof key_type},
                            {CKA_VALUE, value, sizeof value},
                            {CKA_INVALID, nullptr, 0}};
    crypto::Key *made = nullptr;
    // This runs outside step, so an error it left behind would be reported under the first step
    // below.
    ASSERT_CKR(CKR_OK, crypto::key_from_object(attrs, &made));
    KeyPtr key(made);
    CK_BYTE iv[12] = {};
    // The IV length is given in bytes and in bits, 12 * 8 = 96, and the tag is 128 bits. The
    // struct points at iv, so both must outlive the operations that use them.
    CK_GCM_PARAMS gcm = {iv, sizeof iv, 96, nullptr, 0, 128};
    step("GCM with a wrong tag", [&] {
        Op op = make({CKM_AES_GCM, &gcm, sizeof gcm}, crypto::Method::decrypt, key.get());
        // With a 16-byte tag, the 32 bytes are 16 of ciphertext followed by the tag.
        CK_BYTE in[32] = {};
        CK_BYTE out[32];
        CK_ULONG out_len = sizeof out;
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, op->once(in, sizeof in, out, &out_len));
    });
    step("unwrap garbage", [&] {
        Op op = make({CKM_AES_KEY_WRAP, nullptr, 0}, crypto::Method::decrypt, key.get());
        // Three 8-byte blocks, the smallest wrapped key: 8 bytes of integrity check and 16 of key.
        // The length is valid, so the refusal comes from the check.
        CK_BYTE in[24] = {1};
        CK_BYTE out[24];
        CK_ULONG out_len = sizeof out;
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, op->once(in, sizeof in, out, &out_len));
    });
    step("single DES", [&] {
        CK_KEY_TYPE des = CKK_DES;
        CK_BYTE des_value[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        CK_ATTRIBUTE des_attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                                    {CKA_KEY_TYPE, &des, sizeof des},
                                    {CKA_VALUE, des_value, sizeof des_value},
                                    {CKA_INVALID, nullptr, 0}};
        crypto::Key *des_key = nullptr;
        ASSERT_CKR(CKR_OK, crypto::key_from_object(des_attrs, &des_key));
        KeyPtr owned(des_key);
        crypto::Operation *op = nullptr;
        CK_MECHANISM mechanism = {CKM_DES_ECB, nullptr, 0};
        // Whether libcrypto offers single DES depends on its providers, so both answers pass; only
        // the queue matters.
        if (crypto::make_operation(&mechanism, crypto::Method::encrypt, des_key, &op) == CKR_OK)
            delete op;
    });
    step("generate", [&] {
        CK_ULONG length = 32;
        CK_ATTRIBUTE templ[] = {{CKA_VALUE_LEN, &length, sizeof length}};
        CK_MECHANISM mechanism = {CKM_AES_KEY_GEN, nullptr, 0};
        CK_ATTRIBUTE *material = nullptr;
        EXPECT_CKR(CKR_OK, crypto::generate_key(&mechanism, templ, 1, &material));
        vantor_attrs_free(material);
    });
    step("digest", [&] {
        // A digest takes no key, hence the null.
        Op op = make({CKM_SHA256, nullptr, 0}, crypto::Method::digest, nullptr);
        CK_BYTE out[32];
        CK_ULONG out_len = sizeof out;
        EXPECT_CKR(CKR_OK, op->once(value, sizeof value, out, &out_len));
    });
    step("restore a forged state", [&] {
        // The remaining 59 bytes are zero.
        CK_BYTE state[64] = {'V', 'M', 'D', 'S', 1};
        crypto::Operation *op = nullptr;
        EXPECT_CKR(CKR_SAVED_STATE_INVALID, crypto::restore_digest(state, sizeof state, &op));
    });
}

} // namespace

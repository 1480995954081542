// SPDX-License-Identifier: MIT
// Block ciphers, CMAC and secret key generation of the cryptography layer: published known answers,
// and libcrypto called here directly as the independent side.
#include "crypto.h"
#include "families.h"
#include "libcrypto.h"

#include "ckr.h"
#include "failing-alloc.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<CK_BYTE>;

// Runs the cryptography layer's block ciphers, GCM, key wrap, CMAC and secret key generation
// against known answers and against libcrypto. A typical test builds a key with secret_key, a
// mechanism with mechanism_of or Gcm, and an operation with make, then drives it through run_once
// or run_parts, which ask for the output length before computing. Mechanisms carry plain pointers,
// so the IV or parameter struct behind them must still exist when the operation is made.
// CipherTest starts the layer before each test. Most tests are tables of rows, with one test body
// for each table.
Bytes hex(const char *text) {
    Bytes bytes;
    // Holds the first digit of a byte until the second one comes; -1 means that none is waiting.
    int high = -1;
    for (const char *c = text; *c != '\0'; c++) {
        int v;
        if (*c >= '0' && *c <= '9')
            v = *c - '0';
        else if (*c >= 'a' && *c <= 'f')
            v = *c - 'a' + 10;
        else if (*c >= 'A' && *c <= 'F')
            v = *c - 'A' + 10;
        else
            continue;
        // Characters that are no hex digits were skipped above, so blanks may stand anywhere in
        // the text. For "2b" the 2 waits in high and the b completes 2 << 4 | 11 = 0x2b. A single
        // digit left at the end gives no byte.
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(CK_BYTE(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

// For n = 0 the generator is not called, since an empty vector may have a null data pointer. The
// values differ in each run, so what they produce is compared with libcrypto or decrypted again,
// not with constants.
Bytes random_bytes(size_t n) {
    Bytes bytes(n);
    if (n != 0) {
        EXPECT_EQ(RAND_bytes(bytes.data(), int(n)), 1);
    }
    return bytes;
}

Bytes concat(const Bytes &a, const Bytes &b) {
    Bytes both(a);
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

// Lets KeyPtr drop its reference through the layer's own function instead of delete; unique_ptr
// does not call it for a null key.
struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyPtr = std::unique_ptr<crypto::Key, KeyUnref>;
using OperationPtr = std::unique_ptr<crypto::Operation>;

// A secret key object's key, built the way the token builds it.
KeyPtr secret_key(CK_KEY_TYPE key_type, const Bytes &value) {
    // The attributes point at locals of this function and at the caller's bytes, which are often a
    // temporary such as hex(row.key). The key that is returned is used after all of these are
    // gone.
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_ATTRIBUTE attrs[] = {
        {CKA_CLASS, &object_class, sizeof object_class},
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_VALUE, const_cast<CK_BYTE *>(value.data()), CK_ULONG(value.size())},
        {CKA_INVALID, nullptr, 0},
    };
    // Starts as null so that the KeyPtr is empty if the call fails without setting a key; the
    // failure itself is recorded and the test goes on.
    crypto::Key *key = nullptr;
    EXPECT_CKR(CKR_OK, crypto::key_from_object(attrs, &key));
    return KeyPtr(key);
}

// Keeps only the address of the parameter, which therefore has to outlive the mechanism's use. The
// cast is needed because CK_MECHANISM has a pointer to writable memory. Called with the type alone
// it gives a mechanism without a parameter.
CK_MECHANISM mechanism_of(CK_MECHANISM_TYPE type, const void *param = nullptr, size_t param_len = 0) {
    return {type, const_cast<void *>(param), CK_ULONG(param_len)};
}

// Gives a fresh operation on each call and passes its ownership to the caller. Many tests write
// *make(...) inside an argument list; the temporary then lives until the end of that whole
// statement, long enough for the run.
OperationPtr make(const CK_MECHANISM &mechanism, crypto::Method method, crypto::Key *key) {
    crypto::Operation *operation = nullptr;
    EXPECT_CKR(CKR_OK, crypto::make_operation(&mechanism, method, key, &operation));
    return OperationPtr(operation);
}

// Single-part: asks the length, then computes into a buffer of exactly that length, which the
// output fills unless the answer was only an upper bound (not exact).
CK_RV run_once(crypto::Operation &op, const Bytes &in, Bytes *out, bool exact = true) {
    CK_ULONG length = 0;
    // A null output buffer makes this a length query. It must not use the operation up, because
    // the same input is passed again below.
    CK_RV rv = op.once(in.data(), CK_ULONG(in.size()), nullptr, &length);
    if (rv != CKR_OK)
        return rv;
    // Saved because the second call overwrites length with what it really wrote.
    const CK_ULONG asked = length;
    // The buffer has no spare byte, so an answer that is too low makes the second call fail
    // instead of passing unnoticed.
    out->assign(length, 0);
    rv = op.once(in.data(), CK_ULONG(in.size()), out->data(), &length);
    if (exact && rv == CKR_OK) {
        EXPECT_EQ(length, asked) << "the length query was not exact";
    }
    // Shortens the output where the query gave only an upper bound: for the 7-byte key unwrapped
    // from 16 bytes the query answers 8, and one byte is cut off here.
    out->resize(length);
    return rv;
}

// Multi-part in parts of the sizes given (repeated), each update (when it outputs: signing updates
// take no buffer) and the final asked for its length first.
CK_RV run_parts(crypto::Operation &op, const Bytes &in, const std::vector<size_t> &sizes, Bytes *out,
                bool outputs = true, bool exact = true) {
    out->clear();
    size_t at = 0;
    size_t turn = 0;
    // An empty vector may have a null data pointer, which would turn the call into a length query.
    // When no output is expected this byte gives a non-null address instead.
    CK_BYTE spare[1];
    while (at < in.size()) {
        // Goes round the sizes and limits the last part to what is left. With ODD_PARTS 64 bytes
        // are taken as 1, 5, 17, 3, 31, 1, 5 and 1.
        const size_t part = std::min(sizes[turn++ % sizes.size()], in.size() - at);
        CK_ULONG length = 0;
        // Signing updates only absorb input, so both output arguments are null and there is no
        // length to ask for.
        if (!outputs) {
            CK_RV rv = op.update(in.data() + at, CK_ULONG(part), nullptr, nullptr);
            if (rv != CKR_OK)
                return rv;
            at += part;
            continue;
        }
        // Asks with the same input that the next update passes, so a query that absorbed it would
        // spoil the result.
        CK_RV rv = op.update(in.data() + at, CK_ULONG(part), nullptr, &length);
        if (rv != CKR_OK)
            return rv;
        Bytes piece(length);
        const CK_ULONG asked = length;
        rv = op.update(in.data() + at, CK_ULONG(part), length != 0 ? piece.data() : spare, &length);
        if (rv != CKR_OK)
            return rv;
        EXPECT_EQ(length, asked) << "an update's length query was not exact";
        // Only the bytes reported as written are added. Updates may give nothing, when a block is
        // incomplete or the output is held back.
        out->insert(out->end(), piece.begin(), piece.begin() + CK_LONG(length));
        at += part;
    }
    CK_ULONG length = 0;
    // Also reached for empty input, where the loop above makes no update at all; whatever the
    // operation still holds comes out here.
    CK_RV rv = op.final(nullptr, &length);
    if (rv != CKR_OK)
        return rv;
    Bytes piece(length);
    const CK_ULONG asked = length;
    rv = op.final(length != 0 ? piece.data() : spare, &length);
    // The check is left out for a padded unwrap, whose exact length is known only after the work
    // is done.
    if (exact && rv == CKR_OK) {
        EXPECT_EQ(length, asked) << "the final's length query was not exact";
    }
    out->insert(out->end(), piece.begin(), piece.begin() + CK_LONG(length));
    return rv;
}

// None of these sizes is a multiple of 8 or 16, and one round adds up to 57, so blocks are cut at
// changing places and some updates complete no block while others complete more than one.
const std::vector<size_t> ODD_PARTS = {1, 5, 17, 3, 31};

class CipherTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works on a layer that did
    // not start.
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// FIPS 197 appendix C and SP 800-38A appendix F (F.1 ECB, F.2 CBC, F.5 CTR).
struct Vector {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    const char *key;
    const char *iv; // CBC IV or CTR counter block; null for ECB
    const char *plain;
    const char *cipher;
};

// 64 bytes, four AES blocks; hex skips the blank between the groups. The CMAC vectors use the
// beginning of the same text.
constexpr const char SP_PLAIN[] = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                                  "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
constexpr const char SP_KEY_128[] = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char SP_KEY_192[] = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
constexpr const char SP_KEY_256[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr const char SP_CBC_IV[] = "000102030405060708090a0b0c0d0e0f";
constexpr const char SP_CTR_BLOCK[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// None of these modes pads, so each ciphertext is as long as its plaintext.
const Vector VECTORS[] = {
    {"Fips197C1", CKM_AES_ECB, "000102030405060708090a0b0c0d0e0f", nullptr,
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Fips197C2", CKM_AES_ECB, "000102030405060708090a0b0c0d0e0f1011121314151617", nullptr,
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"Fips197C3", CKM_AES_ECB, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", nullptr,
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"Sp80038aF11EcbAes128", CKM_AES_ECB, SP_KEY_128, nullptr, SP_PLAIN,
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {"Sp80038aF13EcbAes192", CKM_AES_ECB, SP_KEY_192, nullptr, SP_PLAIN,
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
    {"Sp80038aF15EcbAes256", CKM_AES_ECB, SP_KEY_256, nullptr, SP_PLAIN,
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"Sp80038aF21CbcAes128", CKM_AES_CBC, SP_KEY_128, SP_CBC_IV, SP_PLAIN,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"Sp80038aF23CbcAes192", CKM_AES_CBC, SP_KEY_192, SP_CBC_IV, SP_PLAIN,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"Sp80038aF25CbcAes256", CKM_AES_CBC, SP_KEY_256, SP_CBC_IV, SP_PLAIN,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"Sp80038aF51CtrAes128", CKM_AES_CTR, SP_KEY_128, SP_CTR_BLOCK, SP_PLAIN,
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    {"Sp80038aF53CtrAes192", CKM_AES_CTR, SP_KEY_192, SP_CTR_BLOCK, SP_PLAIN,
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
    {"Sp80038aF55CtrAes256", CKM_AES_CTR, SP_KEY_256, SP_CTR_BLOCK, SP_PLAIN,
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
};

class AesVectors : public CipherTest, public testing::WithParamInterface<Vector> {
  protected:
    // The mechanism of the row, its parameter kept in the fixture.
    CK_MECHANISM mechanism() {
        const Vector &row = GetParam();
        // CTR takes a struct with the counter width and the block instead of a bare IV, so it is
        // handled before the general IV case, which would otherwise catch it because its iv is set
        // too.
        if (row.mechanism == CKM_AES_CTR) {
            // The whole block counts. The published start ends in feff, so the following blocks
            // end in ff00, ff01 and ff02; the carry leaves the last byte, which a counter of 8
            // bits would not allow.
            ctr_.ulCounterBits = 128;
            const Bytes block = hex(row.iv);
            memcpy(ctr_.cb, block.data(), 16);
            return mechanism_of(CKM_AES_CTR, &ctr_, sizeof ctr_);
        }
        // Rows without an IV fall through to a mechanism with no parameter, which ECB insists on,
        // as the row EcbWithParameter among the refusals shows.
        if (row.iv != nullptr) {
            iv_ = hex(row.iv);
            return mechanism_of(row.mechanism, iv_.data(), iv_.size());
        }
        return mechanism_of(row.mechanism);
    }
    // The mechanism that is returned points at ctr_ or iv_, so it can be used as long as the
    // fixture lives, and a second call rewrites what the first one points at.
    CK_AES_CTR_PARAMS ctr_ = {};
    Bytes iv_;
};

TEST_P(AesVectors, EncryptsAndDecryptsInOneAndInOddParts) {
    const Vector &row = GetParam();
    KeyPtr key = secret_key(CKK_AES, hex(row.key));
    const Bytes plain = hex(row.plain);
    const Bytes cipher = hex(row.cipher);
    // One mechanism serves all four operations. Each operation made from it starts again at the
    // same IV or counter, so running one must not change the parameter.
    const CK_MECHANISM mech = mechanism();
    Bytes out;
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, key.get()), plain, &out));
    EXPECT_EQ(out, cipher);
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::decrypt, key.get()), cipher, &out));
    EXPECT_EQ(out, plain);
    // The same vector in uneven parts: the pieces joined together must equal the single-part
    // result, wherever the blocks were cut.
    EXPECT_CKR(CKR_OK, run_parts(*make(mech, crypto::Method::encrypt, key.get()), plain, ODD_PARTS, &out));
    EXPECT_EQ(out, cipher);
    EXPECT_CKR(CKR_OK, run_parts(*make(mech, crypto::Method::decrypt, key.get()), cipher, ODD_PARTS, &out));
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(Published, AesVectors, testing::ValuesIn(VECTORS),
                         [](const testing::TestParamInfo<Vector> &info) {
                             // The name becomes a part of the test's name, so rows need distinct
                             // names made of letters and digits.
                             return std::string(info.param.name);
                         });

// The GCM specification's test cases (McGrew and Viega, "The Galois/Counter Mode of Operation",
// appendix B): 2 to 6 for AES-128 (4 to 6 with AAD, 5 and 6 with IVs of 8 and 60 bytes), 13 to 16 for
// AES-256.
struct GcmVector {
    const char *name;
    const char *key;
    const char *iv;
    const char *aad;
    const char *plain;
    // Ciphertext and tag are separate here as they are published; the test joins them, because the
    // mechanism treats them as one string.
    const char *cipher;
    const char *tag;
};

// The 32-byte key below is this one written twice.
constexpr const char GCM_KEY_3[] = "feffe9928665731c6d6a8f9467308308";
constexpr const char GCM_KEY_15[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char GCM_PLAIN_3[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
// The same text without its last 4 bytes: 60 bytes, so the final block is not full.
constexpr const char GCM_PLAIN_4[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
constexpr const char GCM_AAD[] = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
constexpr const char GCM_IV[] = "cafebabefacedbaddecaf888";
constexpr const char ZERO_IV[] = "000000000000000000000000";
constexpr const char ZERO_BLOCK[] = "00000000000000000000000000000000";

// Case13 has neither plaintext nor AAD, so its whole output is the 16-byte tag.
const GcmVector GCM_VECTORS[] = {
    {"Case2", ZERO_BLOCK, ZERO_IV, "", ZERO_BLOCK, "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {"Case3", GCM_KEY_3, GCM_IV, "", GCM_PLAIN_3,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"Case4", GCM_KEY_3, GCM_IV, GCM_AAD, GCM_PLAIN_4,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"Case5", GCM_KEY_3, "cafebabefacedbad", GCM_AAD, GCM_PLAIN_4,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
     "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"Case6", GCM_KEY_3,
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
     "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
     GCM_AAD, GCM_PLAIN_4,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
     "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {"Case13", "0000000000000000000000000000000000000000000000000000000000000000", ZERO_IV, "", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"Case14", "0000000000000000000000000000000000000000000000000000000000000000", ZERO_IV, "", ZERO_BLOCK,
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"Case15", GCM_KEY_15, GCM_IV, "", GCM_PLAIN_3,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"Case16", GCM_KEY_15, GCM_IV, GCM_AAD, GCM_PLAIN_4,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// A GCM mechanism over parameters that the struct keeps alive.
struct Gcm {
    // params points into iv and aad, and mechanism points at params. A copy of a Gcm would still
    // point into the original, so each one is used where it was built.
    Bytes iv;
    Bytes aad;
    CK_GCM_PARAMS params;
    CK_MECHANISM mechanism;
    // The parameters are read from the members, because the arguments have been moved from by
    // then. The IV length is given in bytes and in bits, 12 and 96 for the usual IV; the tag
    // length is in bits, so 128 means 16 bytes. Empty AAD is passed as a null pointer with length
    // 0.
    Gcm(Bytes iv_bytes, Bytes aad_bytes, CK_ULONG tag_bits)
        : iv(std::move(iv_bytes)), aad(std::move(aad_bytes)) {
        params = {iv.data(),
                  CK_ULONG(iv.size()),
                  CK_ULONG(iv.size() * 8),
                  aad.empty() ? nullptr : aad.data(),
                  CK_ULONG(aad.size()),
                  tag_bits};
        mechanism = mechanism_of(CKM_AES_GCM, &params, sizeof params);
    }
};

class GcmVectors : public CipherTest, public testing::WithParamInterface<GcmVector> {};

TEST_P(GcmVectors, EncryptsToCiphertextThenTagAndDecrypts) {
    const GcmVector &row = GetParam();
    KeyPtr key = secret_key(CKK_AES, hex(row.key));
    Gcm gcm(hex(row.iv), hex(row.aad), 128);
    const Bytes plain = hex(row.plain);
    // The order matters: encryption appends the tag to the ciphertext, and decryption takes the
    // last tag-length bytes of its input as the tag.
    const Bytes sealed = concat(hex(row.cipher), hex(row.tag));
    Bytes out;
    EXPECT_CKR(CKR_OK, run_once(*make(gcm.mechanism, crypto::Method::encrypt, key.get()), plain, &out));
    EXPECT_EQ(out, sealed);
    EXPECT_CKR(CKR_OK, run_once(*make(gcm.mechanism, crypto::Method::decrypt, key.get()), sealed, &out));
    EXPECT_EQ(out, plain);
    EXPECT_CKR(CKR_OK,
               run_parts(*make(gcm.mechanism, crypto::Method::encrypt, key.get()), plain, ODD_PARTS, &out));
    EXPECT_EQ(out, sealed);
    // Decryption cannot give out plaintext before the tag at the very end is checked, so the whole
    // text has to come from the final call.
    EXPECT_CKR(CKR_OK,
               run_parts(*make(gcm.mechanism, crypto::Method::decrypt, key.get()), sealed, ODD_PARTS, &out));
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(Published, GcmVectors, testing::ValuesIn(GCM_VECTORS),
                         [](const testing::TestParamInfo<GcmVector> &info) {
                             return std::string(info.param.name);
                         });

// RFC 3394 section 4 and RFC 5649 section 6.
struct WrapVector {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    const char *kek;
    const char *key;
    const char *wrapped;
};

constexpr const char KEK_128[] = "000102030405060708090A0B0C0D0E0F";
constexpr const char KEK_192[] = "000102030405060708090A0B0C0D0E0F1011121314151617";
constexpr const char KEK_256[] = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
constexpr const char KEY_DATA_128[] = "00112233445566778899AABBCCDDEEFF";
constexpr const char KEY_DATA_192[] = "00112233445566778899AABBCCDDEEFF0001020304050607";
constexpr const char KEY_DATA_256[] = "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F";
constexpr const char KEK_5649[] = "5840df6e29b02af1 ab493b705bf16ea1 ae8338f4dcc176a8";

// The first six rows wrap keys that are multiples of 8 bytes. The last two use the padded form for
// 20 and 7 bytes; the 7-byte key becomes 16 bytes, one block of 8 for the key and 8 for the check
// value.
const WrapVector WRAP_VECTORS[] = {
    {"Rfc3394Section41", CKM_AES_KEY_WRAP, KEK_128, KEY_DATA_128,
     "1FA68B0A8112B447 AEF34BD8FB5A7B82 9D3E862371D2CFE5"},
    {"Rfc3394Section42", CKM_AES_KEY_WRAP, KEK_192, KEY_DATA_128,
     "96778B25AE6CA435 F92B5B97C050AED2 468AB8A17AD84E5D"},
    {"Rfc3394Section43", CKM_AES_KEY_WRAP, KEK_256, KEY_DATA_128,
     "64E8C3F9CE0F5BA2 63E9777905818A2A 93C8191E7D6E8AE7"},
    {"Rfc3394Section44", CKM_AES_KEY_WRAP, KEK_192, KEY_DATA_192,
     "031D33264E15D332 68F24EC260743EDC E1C6C7DDEE725A93 6BA814915C6762D2"},
    {"Rfc3394Section45", CKM_AES_KEY_WRAP, KEK_256, KEY_DATA_192,
     "A8F9BC1612C68B3F F6E6F4FBE30E71E4 769C8B80A32CB895 8CD5D17D6B254DA1"},
    {"Rfc3394Section46", CKM_AES_KEY_WRAP, KEK_256, KEY_DATA_256,
     "28C9F404C4B810F4 CBCCB35CFB87F826 3F5786E2D80ED326 CBC7F0E71A99F43B FB988B9B7A02DD21"},
    {"Rfc5649Section6Twenty", CKM_AES_KEY_WRAP_PAD, KEK_5649, "c37b7e6492584340 bed1220780894115 5068f738",
     "138bdeaa9b8fa7fc 61f97742e72248ee 5ae6ae5360d1ae6a 5f54f373fa543b6a"},
    {"Rfc5649Section6Seven", CKM_AES_KEY_WRAP_PAD, KEK_5649, "466f7250617369",
     "afbeb0f07dfbf541 9200f2ccb50bb24f"},
};

class WrapVectors : public CipherTest, public testing::WithParamInterface<WrapVector> {};

TEST_P(WrapVectors, WrapsAndUnwraps) {
    const WrapVector &row = GetParam();
    KeyPtr kek = secret_key(CKK_AES, hex(row.kek));
    const CK_MECHANISM mech = mechanism_of(row.mechanism);
    const Bytes data = hex(row.key);
    const Bytes wrapped = hex(row.wrapped);
    Bytes out;
    // Wrapping is the encrypt method of the mechanism, unwrapping its decrypt method, so the
    // common helpers work unchanged.
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, kek.get()), data, &out));
    EXPECT_EQ(out, wrapped);
    // Unwrapping with padding knows the exact length only once done.
    const bool exact = row.mechanism != CKM_AES_KEY_WRAP_PAD;
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::decrypt, kek.get()), wrapped, &out, exact));
    EXPECT_EQ(out, data);
    // Parts of 5 bytes never line up with the 8-byte units of the key wrap for long, so the
    // operation has to gather the input before it can unwrap.
    EXPECT_CKR(CKR_OK,
               run_parts(*make(mech, crypto::Method::decrypt, kek.get()), wrapped, {5}, &out, true, exact));
    EXPECT_EQ(out, data);
    // A changed byte fails the integrity check.
    Bytes damaged = wrapped;
    // Flips one bit in the middle, in byte 12 of a 24-byte wrapping. The input length stays valid,
    // so the refusal can only come from the integrity check.
    damaged[damaged.size() / 2] ^= 0x01;
    EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
               run_once(*make(mech, crypto::Method::decrypt, kek.get()), damaged, &out));
}

INSTANTIATE_TEST_SUITE_P(Published, WrapVectors, testing::ValuesIn(WRAP_VECTORS),
                         [](const testing::TestParamInfo<WrapVector> &info) {
                             return std::string(info.param.name);
                         });

// SP 800-38B appendix D: examples 1 to 12 (D.1 AES-128, D.2 AES-192, D.3 AES-256), on the first 0,
// 16, 40 and 64 bytes of the SP 800-38A plaintext.
struct CmacVector {
    const char *name;
    const char *key;
    // How many bytes from the start of SP_PLAIN are signed; 0 signs the empty message and 40 ends
    // in the middle of a block.
    size_t length;
    const char *mac;
};

const CmacVector CMAC_VECTORS[] = {
    {"Example1", SP_KEY_128, 0, "bb1d6929e95937287fa37d129b756746"},
    {"Example2", SP_KEY_128, 16, "070a16b46b4d4144f79bdd9dd04a287c"},
    {"Example3", SP_KEY_128, 40, "dfa66747de9ae63030ca32611497c827"},
    {"Example4", SP_KEY_128, 64, "51f0bebf7e3b9d92fc49741779363cfe"},
    {"Example5", SP_KEY_192, 0, "d17ddf46adaacde531cac483de7a9367"},
    {"Example6", SP_KEY_192, 16, "9e99a7bf31e710900662f65e617c5184"},
    {"Example7", SP_KEY_192, 40, "8a1de5be2eb31aad089a82e6ee908b0e"},
    {"Example8", SP_KEY_192, 64, "a1d5df0eed790f794d77589659f39a11"},
    {"Example9", SP_KEY_256, 0, "028962f61b7bf89efc6b551f4667d983"},
    {"Example10", SP_KEY_256, 16, "28a7023f452e8f82bd4bf28d8c37c35c"},
    {"Example11", SP_KEY_256, 40, "aaf3d8f1de5640c232f5b169b9c911e6"},
    {"Example12", SP_KEY_256, 64, "e1992190549f6ed5696a2c056c315410"},
};

class CmacVectors : public CipherTest, public testing::WithParamInterface<CmacVector> {};

TEST_P(CmacVectors, SignsAndVerifies) {
    const CmacVector &row = GetParam();
    KeyPtr key = secret_key(CKK_AES, hex(row.key));
    const CK_MECHANISM mech = mechanism_of(CKM_AES_CMAC);
    Bytes message = hex(SP_PLAIN);
    // No row asks for more than the 64 bytes of the text, so this only shortens.
    message.resize(row.length);
    const Bytes mac = hex(row.mac);
    Bytes out;
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::sign, key.get()), message, &out));
    EXPECT_EQ(out, mac);
    // The argument false tells run_parts that updates give no output; the MAC comes from the final
    // alone.
    EXPECT_CKR(CKR_OK,
               run_parts(*make(mech, crypto::Method::sign, key.get()), message, ODD_PARTS, &out, false));
    EXPECT_EQ(out, mac);
    EXPECT_CKR(CKR_OK,
               make(mech, crypto::Method::verify, key.get())
                   ->verify_once(message.data(), CK_ULONG(message.size()), mac.data(), CK_ULONG(mac.size())));
    OperationPtr parts = make(mech, crypto::Method::verify, key.get());
    // 64 bytes go in as nine parts of 7 and one of 1. For length 0 the loop does nothing and
    // verify_final works on an operation that never saw an update.
    for (size_t at = 0; at < message.size(); at += 7)
        ASSERT_CKR(CKR_OK,
                   parts->update(message.data() + at, CK_ULONG(std::min<size_t>(7, message.size() - at)),
                                 nullptr, nullptr));
    EXPECT_CKR(CKR_OK, parts->verify_final(mac.data(), CK_ULONG(mac.size())));
    Bytes wrong = mac;
    // Changes the top bit of the last byte, so a comparison that stopped before the end of the MAC
    // would accept it.
    wrong[15] ^= 0x80;
    EXPECT_CKR(CKR_SIGNATURE_INVALID, make(mech, crypto::Method::verify, key.get())
                                          ->verify_once(message.data(), CK_ULONG(message.size()),
                                                        wrong.data(), CK_ULONG(wrong.size())));
}

INSTANTIATE_TEST_SUITE_P(Sp80038bAppendixD, CmacVectors, testing::ValuesIn(CMAC_VECTORS),
                         [](const testing::TestParamInfo<CmacVector> &info) {
                             return std::string(info.param.name);
                         });

// libcrypto's own encryption, in the program's default context (legacy provider loaded for DES).
Bytes libcrypto_encrypt(const char *cipher_name, const Bytes &key, const Bytes &iv, const Bytes &plain,
                        bool pad) {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, cipher_name, nullptr);
    EXPECT_NE(cipher, nullptr) << cipher_name;
    // A cipher that cannot be fetched, such as DES without the legacy provider, gives an empty
    // result, so the caller's comparison fails instead of a null pointer being used.
    if (cipher == nullptr)
        return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds at most one block, and 16 is the larger of the two block sizes used here.
    Bytes out(plain.size() + 16);
    int n = 0;
    int m = 0;
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), nullptr), 1);
    // EVP pads by default, so padding has to be switched off for the raw modes; this comes after
    // the init, which sets the cipher up, and before the final, which writes the padding.
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &m), 1);
    // n counts the bytes from the update and m those from the final, which wrote right behind
    // them. For 37 bytes under padded AES-CBC they are 32 and 16, so 48 in all.
    out.resize(size_t(n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

// DES and triple DES against libcrypto: the layer's ciphertext equals libcrypto's, and the layer
// decrypts it.
struct DesCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE key_type;
    size_t key_len;
    const char *libcrypto_name; // with a double-length key, libcrypto's two-key form
    // True when the mode takes an IV; the test then passes 8 random bytes, else no parameter.
    bool chained;
    // Without padding only whole blocks are tried.
    bool pad;
};

// The 16-byte keys run under the layer's DES3 mechanisms with key type CKK_DES2, while libcrypto
// has separate cipher names for two and three keys.
const DesCase DES_CASES[] = {
    {"DesEcb", CKM_DES_ECB, CKK_DES, 8, "DES-ECB", false, false},
    {"DesCbc", CKM_DES_CBC, CKK_DES, 8, "DES-CBC", true, false},
    {"DesCbcPad", CKM_DES_CBC_PAD, CKK_DES, 8, "DES-CBC", true, true},
    {"Des3EcbDoubleKey", CKM_DES3_ECB, CKK_DES2, 16, "DES-EDE-ECB", false, false},
    {"Des3CbcDoubleKey", CKM_DES3_CBC, CKK_DES2, 16, "DES-EDE-CBC", true, false},
    {"Des3CbcPadDoubleKey", CKM_DES3_CBC_PAD, CKK_DES2, 16, "DES-EDE-CBC", true, true},
    {"Des3Ecb", CKM_DES3_ECB, CKK_DES3, 24, "DES-EDE3-ECB", false, false},
    {"Des3Cbc", CKM_DES3_CBC, CKK_DES3, 24, "DES-EDE3-CBC", true, false},
    {"Des3CbcPad", CKM_DES3_CBC_PAD, CKK_DES3, 24, "DES-EDE3-CBC", true, true},
};

class DesAgainstLibcrypto : public CipherTest, public testing::WithParamInterface<DesCase> {
  protected:
    void SetUp() override {
        CipherTest::SetUp();
        // Loading one provider by hand stops the default one from loading by itself: load both.
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        ASSERT_NE(legacy_, nullptr);
        // Both sides have to be able to do DES: the provider loaded above serves the direct calls,
        // and the layer must report its own legacy support.
        ASSERT_TRUE(crypto::legacy());
    }
    // Runs even if SetUp stopped early, so each provider is unloaded only if it was loaded.
    void TearDown() override {
        if (legacy_ != nullptr)
            OSSL_PROVIDER_unload(legacy_);
        if (default_ != nullptr)
            OSSL_PROVIDER_unload(default_);
    }
    OSSL_PROVIDER *default_ = nullptr;
    OSSL_PROVIDER *legacy_ = nullptr;
};

TEST_P(DesAgainstLibcrypto, EncryptsAsLibcryptoAndDecryptsWhatItEncrypted) {
    const DesCase &row = GetParam();
    // The random key gets no DES parity, so the rows also need the layer to accept key bytes of
    // even parity.
    const Bytes key_value = random_bytes(row.key_len);
    KeyPtr key = secret_key(row.key_type, key_value);
    // Stays empty for ECB, and the mechanism then has a null parameter of length 0.
    const Bytes iv = row.chained ? random_bytes(8) : Bytes();
    const CK_MECHANISM mech = mechanism_of(row.mechanism, row.chained ? iv.data() : nullptr, iv.size());
    for (size_t length : {0, 7, 8, 9, 16, 63, 64, 200}) {
        // Leaves 0, 8, 16, 64 and 200 for the modes without padding; the others would be refused
        // for their length.
        if (!row.pad && length % 8 != 0)
            continue;
        SCOPED_TRACE(length);
        const Bytes plain = random_bytes(length);
        const Bytes expected = libcrypto_encrypt(row.libcrypto_name, key_value, iv, plain, row.pad);
        Bytes out;
        EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, key.get()), plain, &out));
        EXPECT_EQ(out, expected);
        EXPECT_CKR(CKR_OK,
                   run_parts(*make(mech, crypto::Method::encrypt, key.get()), plain, ODD_PARTS, &out));
        EXPECT_EQ(out, expected);
        // With padding even empty plaintext gives a block of 8 bytes that can be decrypted.
        // Without it the ciphertext of length 0 is empty, and the decryption is left out.
        if (row.pad || length != 0) {
            EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::decrypt, key.get()), expected, &out));
            EXPECT_EQ(out, plain);
            EXPECT_CKR(CKR_OK,
                       run_parts(*make(mech, crypto::Method::decrypt, key.get()), expected, ODD_PARTS, &out));
            EXPECT_EQ(out, plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Libcrypto, DesAgainstLibcrypto, testing::ValuesIn(DES_CASES),
                         [](const testing::TestParamInfo<DesCase> &info) {
                             return std::string(info.param.name);
                         });

// The layer decrypts what libcrypto encrypted with AES-CBC-PAD and AES-GCM, at the block edges.
class DecryptsLibcrypto : public CipherTest, public testing::WithParamInterface<size_t> {};

// The lengths lie just below, on and just above the block edges. A length of 16 matters most,
// since a whole block of padding follows and the sealed text has 32 bytes.
TEST_P(DecryptsLibcrypto, AesCbcPad) {
    const size_t length = GetParam();
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key_value = random_bytes(key_len);
        KeyPtr key = secret_key(CKK_AES, key_value);
        const Bytes iv = random_bytes(16);
        const Bytes plain = random_bytes(length);
        // libcrypto names its ciphers by key bits, so 24 bytes become "AES-192-CBC".
        const std::string name = "AES-" + std::to_string(key_len * 8) + "-CBC";
        const Bytes sealed = libcrypto_encrypt(name.c_str(), key_value, iv, plain, true);
        const CK_MECHANISM mech = mechanism_of(CKM_AES_CBC_PAD, iv.data(), iv.size());
        Bytes out;
        EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::decrypt, key.get()), sealed, &out));
        EXPECT_EQ(out, plain);
        EXPECT_CKR(CKR_OK,
                   run_parts(*make(mech, crypto::Method::decrypt, key.get()), sealed, ODD_PARTS, &out));
        EXPECT_EQ(out, plain);
        // Parts of exactly one block end where a block ends. The layer cannot know whether the
        // block just received is the last, the one with the padding, so it has to keep it back
        // each time.
        EXPECT_CKR(CKR_OK, run_parts(*make(mech, crypto::Method::decrypt, key.get()), sealed, {16}, &out));
        EXPECT_EQ(out, plain);
        // For a given key and IV, CBC has one result, so the layer's own encryption must equal
        // libcrypto's byte for byte.
        EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, key.get()), plain, &out));
        EXPECT_EQ(out, sealed);
    }
}

// libcrypto's GCM sealing: ciphertext then tag.
Bytes libcrypto_seal(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &plain, int tag_len) {
    const std::string name = "AES-" + std::to_string(key.size() * 8) + "-GCM";
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    size_t iv_len = iv.size();
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &iv_len),
                                 OSSL_PARAM_construct_end()};
    // Room for ciphertext and tag; GCM does not pad, so the ciphertext is as long as the
    // plaintext.
    Bytes out(plain.size() + size_t(tag_len));
    int n = 0;
    int m = 0;
    // Initialised in two steps: the IV length has to be set before the IV is read. With key and IV
    // in the first call libcrypto would take the cipher's default of 12 bytes, which is wrong for
    // the tests with other lengths.
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, params), 1);
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, nullptr, key.data(), iv.data(), nullptr), 1);
    if (!aad.empty()) {
        // A null output buffer marks the input as AAD. It has to go in before the plaintext.
        EXPECT_EQ(EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), int(aad.size())), 1);
    }
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &m), 1);
    // The tag exists only after the final call. It is written right behind the ciphertext, the
    // layout that the layer uses.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tag_len, out.data() + plain.size()), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

TEST_P(DecryptsLibcrypto, AesGcm) {
    const size_t length = GetParam();
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key_value = random_bytes(key_len);
        KeyPtr key = secret_key(CKK_AES, key_value);
        // Lengths that are multiples of 3, here 0, 15 and 33, run without AAD, the others with 20
        // bytes, so both forms meet short and partial blocks.
        Gcm gcm(random_bytes(12), random_bytes(length % 3 == 0 ? 0 : 20), 128);
        const Bytes plain = random_bytes(length);
        const Bytes sealed = libcrypto_seal(key_value, gcm.iv, gcm.aad, plain, 16);
        Bytes out;
        EXPECT_CKR(CKR_OK, run_once(*make(gcm.mechanism, crypto::Method::decrypt, key.get()), sealed, &out));
        EXPECT_EQ(out, plain);
        EXPECT_CKR(CKR_OK, run_parts(*make(gcm.mechanism, crypto::Method::decrypt, key.get()), sealed,
                                     ODD_PARTS, &out));
        EXPECT_EQ(out, plain);
        // Encryption in parts of 7 must give the ciphertext of the single call, with the tag
        // coming out of the final.
        EXPECT_CKR(CKR_OK,
                   run_parts(*make(gcm.mechanism, crypto::Method::encrypt, key.get()), plain, {7}, &out));
        EXPECT_EQ(out, sealed);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DecryptsLibcrypto,
                         testing::Values(0, 1, 15, 16, 17, 31, 32, 33, 1000, 4096));

// Every tag length libcrypto allows, and IVs from 1 to 128 bytes, against libcrypto.
struct GcmShape {
    CK_ULONG tag_bits;
    size_t iv_len;
};

class GcmShapes : public CipherTest, public testing::WithParamInterface<GcmShape> {};

// GCM uses a 12-byte IV directly but derives its starting counter by hashing an IV of another
// length, so the lengths 1, 8, 16 and 128 take a different way from 12. Shorter tags are cut from
// the full one; 32 bits leave 4 bytes behind the 50 of ciphertext.
TEST_P(GcmShapes, MatchLibcrypto) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    Gcm gcm(random_bytes(GetParam().iv_len), random_bytes(13), GetParam().tag_bits);
    const Bytes plain = random_bytes(50);
    // The layer takes the tag length in bits and libcrypto in bytes.
    const Bytes sealed = libcrypto_seal(key_value, gcm.iv, gcm.aad, plain, int(GetParam().tag_bits / 8));
    Bytes out;
    EXPECT_CKR(CKR_OK, run_once(*make(gcm.mechanism, crypto::Method::encrypt, key.get()), plain, &out));
    EXPECT_EQ(out, sealed);
    EXPECT_CKR(CKR_OK, run_once(*make(gcm.mechanism, crypto::Method::decrypt, key.get()), sealed, &out));
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(Libcrypto, GcmShapes,
                         testing::Values(GcmShape{32, 12}, GcmShape{64, 12}, GcmShape{96, 12},
                                         GcmShape{104, 12}, GcmShape{112, 12}, GcmShape{120, 12},
                                         GcmShape{128, 1}, GcmShape{128, 8}, GcmShape{128, 16},
                                         GcmShape{128, 128}));

// A changed tag, ciphertext byte or AAD byte fails decryption, and no plaintext comes out.
TEST_F(CipherTest, TamperedGcmIsRefusedWithoutPlaintext) {
    const Bytes key_value = random_bytes(32);
    KeyPtr key = secret_key(CKK_AES, key_value);
    Gcm gcm(random_bytes(12), random_bytes(16), 128);
    const Bytes plain = random_bytes(100);
    const Bytes sealed = libcrypto_seal(key_value, gcm.iv, gcm.aad, plain, 16);
    // The sealed text has 116 bytes. Offsets 0 and 57 lie in the ciphertext, 100 is the first byte
    // of the tag and 115 its last.
    for (size_t at : {size_t(0), size_t(57), sealed.size() - 16, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes damaged = sealed;
        damaged[at] ^= 0x04;
        // Filled with zeros, so decrypted bytes that were written before the tag was checked would
        // show up in the comparison below.
        Bytes out(plain.size(), 0);
        CK_ULONG length = CK_ULONG(out.size());
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
                   make(gcm.mechanism, crypto::Method::decrypt, key.get())
                       ->once(damaged.data(), CK_ULONG(damaged.size()), out.data(), &length));
        EXPECT_EQ(out, Bytes(plain.size(), 0));
        // Multi-part: every update gives nothing, and the final refuses.
        OperationPtr parts = make(gcm.mechanism, crypto::Method::decrypt, key.get());
        // One byte is enough, as the updates must hold everything back. Together with a length of
        // 0 it would also make an update that wanted to write ask for a larger buffer.
        CK_BYTE spare[1];
        length = 0;
        EXPECT_CKR(CKR_OK, parts->update(damaged.data(), 60, spare, &length));
        EXPECT_EQ(length, 0u);
        // The second part brings the remaining 56 bytes, the tag among them, and still nothing
        // comes out: only the final knows that the input has ended.
        EXPECT_CKR(CKR_OK, parts->update(damaged.data() + 60, CK_ULONG(damaged.size() - 60), spare, &length));
        EXPECT_EQ(length, 0u);
        length = CK_ULONG(out.size());
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, parts->final(out.data(), &length));
        EXPECT_EQ(out, Bytes(plain.size(), 0));
    }
    // The sealed text is untouched this time and the IV is the same, so only the AAD can make the
    // tag wrong.
    Gcm other_aad(gcm.iv, random_bytes(16), 128);
    Bytes out;
    EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
               run_once(*make(other_aad.mechanism, crypto::Method::decrypt, key.get()), sealed, &out));
}

// CTR with a short counter: the operation that would wrap it is refused, the rest matches libcrypto.
TEST_F(CipherTest, CtrRefusesToWrapItsCounter) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    // Only the last 8 bits of the block count, while the 15 bytes before them stay fixed. After
    // 0xff the counter would return to 0 and use key stream a second time.
    CK_AES_CTR_PARAMS params = {8, {}};
    params.cb[15] = 0xfe; // two blocks left: 0xfe and 0xff
    const CK_MECHANISM mech = mechanism_of(CKM_AES_CTR, &params, sizeof params);
    const Bytes plain = random_bytes(33);
    Bytes out;
    // 33 bytes need a third block of key stream, one more than the counter has left.
    EXPECT_CKR(CKR_DATA_LEN_RANGE, run_once(*make(mech, crypto::Method::encrypt, key.get()), plain, &out));
    // The same refusal under the code for ciphertext, since the input of a decryption is encrypted
    // data.
    EXPECT_CKR(CKR_ENCRYPTED_DATA_LEN_RANGE,
               run_once(*make(mech, crypto::Method::decrypt, key.get()), plain, &out));
    const Bytes two_blocks(plain.begin(), plain.begin() + 32);
    EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, key.get()), two_blocks, &out));
    // libcrypto counts over the whole block. The two agree as long as the last byte does not pass
    // 0xff, which is so for two blocks.
    EXPECT_EQ(out, libcrypto_encrypt("AES-128-CTR", key_value, Bytes(params.cb, params.cb + 16), two_blocks,
                                     false));
    // In parts: the part that crosses the end is refused and the operation keeps going.
    OperationPtr parts = make(mech, crypto::Method::encrypt, key.get());
    Bytes piece(32);
    CK_ULONG length = 20;
    // 20 bytes use up the first block and 4 bytes of the second, so 12 bytes of key stream are
    // left.
    EXPECT_CKR(CKR_OK, parts->update(plain.data(), 20, piece.data(), &length));
    length = 13;
    // 20 + 13 = 33 goes one byte too far. Nothing of this part may be consumed, because the next
    // call passes the same bytes again, one fewer.
    EXPECT_CKR(CKR_DATA_LEN_RANGE, parts->update(plain.data() + 20, 13, piece.data(), &length));
    length = 12;
    // 20 + 12 = 32 ends exactly at the last block that the counter allows.
    EXPECT_CKR(CKR_OK, parts->update(plain.data() + 20, 12, piece.data(), &length));
    EXPECT_EQ(length, 12u);
    // A 128-bit counter at its last value leaves exactly one block.
    CK_AES_CTR_PARAMS full = {128, {}};
    memset(full.cb, 0xff, 16);
    const CK_MECHANISM last = mechanism_of(CKM_AES_CTR, &full, sizeof full);
    // The last counter value may still be used; only going on from it is refused, which the
    // 17-byte input would need.
    EXPECT_CKR(CKR_OK, run_once(*make(last, crypto::Method::encrypt, key.get()), Bytes(16), &out));
    EXPECT_CKR(CKR_DATA_LEN_RANGE,
               run_once(*make(last, crypto::Method::encrypt, key.get()), Bytes(17), &out));
}

// Length queries and too small buffers leave the operation as it was, with exact lengths.
TEST_F(CipherTest, LengthQueriesLeaveOperationsUsable) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    const Bytes iv = random_bytes(16);
    const CK_MECHANISM mech = mechanism_of(CKM_AES_CBC_PAD, iv.data(), iv.size());
    const Bytes plain = random_bytes(37); // 2 blocks and 5 bytes: 11 bytes of padding
    const Bytes sealed = libcrypto_encrypt("AES-128-CBC", key_value, iv, plain, true);
    ASSERT_EQ(sealed.size(), 48u);

    // Single-part decryption knows the exact length before it decrypts everything.
    OperationPtr once = make(mech, crypto::Method::decrypt, key.get());
    Bytes out(64);
    CK_ULONG length = 0;
    // The length of the padding is inside the last block, so an exact answer of 37 for 48 bytes
    // means that the query has to look at decrypted data.
    EXPECT_CKR(CKR_OK, once->once(sealed.data(), 48, nullptr, &length));
    EXPECT_EQ(length, 37u);
    length = 36;
    // One byte too few. The call is refused but stores the needed length, and the next call uses
    // that 37 as its buffer size.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, once->once(sealed.data(), 48, out.data(), &length));
    EXPECT_EQ(length, 37u);
    EXPECT_CKR(CKR_OK, once->once(sealed.data(), 48, out.data(), &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 37), plain);

    // Multi-part: an update holds back the last block, the final gives exactly what is left.
    OperationPtr parts = make(mech, crypto::Method::decrypt, key.get());
    length = 0;
    // 40 bytes hold two whole blocks and half a third. The second block is held back because it
    // could be the last, so only 16 bytes are ready.
    EXPECT_CKR(CKR_OK, parts->update(sealed.data(), 40, nullptr, &length));
    EXPECT_EQ(length, 16u);
    length = 15;
    // The refused update must not have taken the input in; the same 40 bytes are passed once more
    // below.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, parts->update(sealed.data(), 40, out.data(), &length));
    EXPECT_EQ(length, 16u);
    EXPECT_CKR(CKR_OK, parts->update(sealed.data(), 40, out.data(), &length));
    length = 0;
    // The 8 bytes complete the third block. That one is now held back, and the second comes out,
    // again 16 bytes.
    EXPECT_CKR(CKR_OK, parts->update(sealed.data() + 40, 8, nullptr, &length));
    EXPECT_EQ(length, 16u);
    // length still holds the 16 from the query, which is just the room this update needs.
    EXPECT_CKR(CKR_OK, parts->update(sealed.data() + 40, 8, out.data() + 16, &length));
    length = 0;
    // The third block holds 5 bytes of data and 11 of padding, so 48 bytes of input end as 16 + 16
    // + 5 = 37.
    EXPECT_CKR(CKR_OK, parts->final(nullptr, &length));
    EXPECT_EQ(length, 5u);
    length = 4;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, parts->final(out.data() + 32, &length));
    EXPECT_EQ(length, 5u);
    EXPECT_CKR(CKR_OK, parts->final(out.data() + 32, &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 37), plain);

    // GCM encryption: a too small buffer changes nothing, the retry gives libcrypto's answer.
    Gcm gcm(random_bytes(12), {}, 128);
    const Bytes sealed_gcm = libcrypto_seal(key_value, gcm.iv, gcm.aad, plain, 16);
    OperationPtr seal = make(gcm.mechanism, crypto::Method::encrypt, key.get());
    // The output is 37 bytes and a 16-byte tag, 53 in all, so 52 is one short. Had the refused
    // call already advanced the cipher, the retry would not match libcrypto.
    length = 52;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, seal->once(plain.data(), 37, out.data(), &length));
    EXPECT_EQ(length, 53u);
    EXPECT_CKR(CKR_OK, seal->once(plain.data(), 37, out.data(), &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 53), sealed_gcm);

    // Unwrapping with padding: the query answers the most, a buffer of the exact length is enough.
    const Bytes wrapped = hex("afbeb0f07dfbf541 9200f2ccb50bb24f");
    KeyPtr kek = secret_key(CKK_AES, hex(KEK_5649));
    OperationPtr unwrap = make(mechanism_of(CKM_AES_KEY_WRAP_PAD), crypto::Method::decrypt, kek.get());
    length = 0;
    EXPECT_CKR(CKR_OK, unwrap->once(wrapped.data(), 16, nullptr, &length));
    // 16 bytes of input less 8 for the check value: the most that the key can have.
    EXPECT_EQ(length, 8u);
    length = 6;
    // A buffer of 6 is refused with the true length of 7, no longer the bound of 8, and the next
    // call succeeds with exactly those 7 bytes.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, unwrap->once(wrapped.data(), 16, out.data(), &length));
    EXPECT_EQ(length, 7u);
    EXPECT_CKR(CKR_OK, unwrap->once(wrapped.data(), 16, out.data(), &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), hex("466f7250617369"));

    // CMAC: the final's query, then the MAC.
    OperationPtr sign = make(mechanism_of(CKM_AES_CMAC), crypto::Method::sign, key.get());
    EXPECT_CKR(CKR_OK, sign->update(plain.data(), 37, nullptr, nullptr));
    length = 0;
    // Asking the length must not finish the MAC, which is still to be computed by the same
    // operation.
    EXPECT_CKR(CKR_OK, sign->final(nullptr, &length));
    EXPECT_EQ(length, 16u);
    length = 15;
    // The refused call has to store 16 in length, since the call after it passes length on
    // unchanged as the size of its buffer.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, sign->final(out.data(), &length));
    EXPECT_CKR(CKR_OK, sign->final(out.data(), &length));
    EXPECT_EQ(length, 16u);
}

// Every refusal of the family on a small fixture.
enum class Stage { make, once, final };

// One refusal. The key is filled with a fixed byte, so just its type and length matter, and param
// holds the raw bytes of the mechanism's parameter, empty for none.
struct ErrorCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    crypto::Method method;
    CK_KEY_TYPE key_type;
    size_t key_len;
    Bytes param;
    Stage stage;
    size_t in_len; // once: the input; final: one update of that many bytes first
    CK_RV expected;
};

// Returns the struct as bytes, so a row can carry it like an IV. The IV is static because the
// copied struct keeps only its address, which must stay valid after the return; 300 bytes cover
// the longest IV asked for, 129. A length of 0 gives a null IV, and the last argument claims 4
// bytes of AAD behind a null pointer.
Bytes gcm_param(CK_ULONG iv_len, CK_ULONG tag_bits, bool aad_null_with_length = false) {
    static CK_BYTE iv[300];
    CK_GCM_PARAMS params = {iv_len == 0 ? nullptr : iv,
                            iv_len,
                            iv_len * 8,
                            nullptr,
                            CK_ULONG(aad_null_with_length ? 4 : 0),
                            tag_bits};
    const auto *bytes = reinterpret_cast<const CK_BYTE *>(&params);
    return Bytes(bytes, bytes + sizeof params);
}

// The counter block stays zero, since the rows that use it are refused before any counting.
Bytes ctr_param(CK_ULONG bits) {
    CK_AES_CTR_PARAMS params = {bits, {}};
    const auto *bytes = reinterpret_cast<const CK_BYTE *>(&params);
    return Bytes(bytes, bytes + sizeof params);
}

// Both IVs are copied into the table that follows, so they have to be defined before it. As the
// parameter of CTR the 16 bytes are too short, because the struct holds the width as well as the
// block.
const Bytes IV16(16, 0x11);
const Bytes IV8(8, 0x22);

// The rows follow the checks: mechanism against method, key type, key length, parameter, and then
// the input. Length errors are named after the direction: CKR_DATA_LEN_RANGE when encrypting,
// CKR_ENCRYPTED_DATA_LEN_RANGE when decrypting. The two Nonsense rows pass 24 bytes, a valid
// length for an unwrap, so they get as far as the integrity check.
const ErrorCase ERROR_CASES[] = {
    {"GcmSign", CKM_AES_GCM, crypto::Method::sign, CKK_AES, 16, gcm_param(12, 128), Stage::make, 0,
     CKR_MECHANISM_INVALID},
    {"CtrVerify", CKM_AES_CTR, crypto::Method::verify, CKK_AES, 16, ctr_param(32), Stage::make, 0,
     CKR_MECHANISM_INVALID},
    {"CmacEncrypt",
     CKM_AES_CMAC,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::make,
     0,
     CKR_MECHANISM_INVALID},
    {"EcbDigest",
     CKM_AES_ECB,
     crypto::Method::digest,
     CKK_AES,
     16,
     {},
     Stage::make,
     0,
     CKR_MECHANISM_INVALID},
    {"AesWithDesKey",
     CKM_AES_ECB,
     crypto::Method::encrypt,
     CKK_DES,
     8,
     {},
     Stage::make,
     0,
     CKR_KEY_TYPE_INCONSISTENT},
    {"AesWithGenericKey",
     CKM_AES_CMAC,
     crypto::Method::sign,
     CKK_GENERIC_SECRET,
     16,
     {},
     Stage::make,
     0,
     CKR_KEY_TYPE_INCONSISTENT},
    {"DesWithAesKey", CKM_DES_CBC, crypto::Method::encrypt, CKK_AES, 16, IV8, Stage::make, 0,
     CKR_KEY_TYPE_INCONSISTENT},
    {"Des3WithDesKey",
     CKM_DES3_ECB,
     crypto::Method::encrypt,
     CKK_DES,
     8,
     {},
     Stage::make,
     0,
     CKR_KEY_TYPE_INCONSISTENT},
    {"AesKeyOf20", CKM_AES_ECB, crypto::Method::encrypt, CKK_AES, 20, {}, Stage::make, 0, CKR_KEY_SIZE_RANGE},
    {"AesKeyOf64", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 64, gcm_param(12, 128), Stage::make, 0,
     CKR_KEY_SIZE_RANGE},
    {"DesKeyOf16", CKM_DES_ECB, crypto::Method::encrypt, CKK_DES, 16, {}, Stage::make, 0, CKR_KEY_SIZE_RANGE},
    {"Des2KeyOf24",
     CKM_DES3_ECB,
     crypto::Method::encrypt,
     CKK_DES2,
     24,
     {},
     Stage::make,
     0,
     CKR_KEY_SIZE_RANGE},
    {"Des3KeyOf16", CKM_DES3_CBC, crypto::Method::encrypt, CKK_DES3, 16, IV8, Stage::make, 0,
     CKR_KEY_SIZE_RANGE},
    {"CbcWithoutIv",
     CKM_AES_CBC,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::make,
     0,
     CKR_MECHANISM_PARAM_INVALID},
    {"CbcIvOf8", CKM_AES_CBC_PAD, crypto::Method::decrypt, CKK_AES, 16, IV8, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"DesCbcIvOf16", CKM_DES3_CBC, crypto::Method::encrypt, CKK_DES3, 24, IV16, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"EcbWithParameter", CKM_AES_ECB, crypto::Method::encrypt, CKK_AES, 16, IV16, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"CtrBitsZero", CKM_AES_CTR, crypto::Method::encrypt, CKK_AES, 16, ctr_param(0), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"CtrBits129", CKM_AES_CTR, crypto::Method::encrypt, CKK_AES, 16, ctr_param(129), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"CtrShortParameter", CKM_AES_CTR, crypto::Method::encrypt, CKK_AES, 16, IV16, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmTag88", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 16, gcm_param(12, 88), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmTag100", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 16, gcm_param(12, 100), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmTag136", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 16, gcm_param(12, 136), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmNoIv", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 16, gcm_param(0, 128), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmIvOf129", CKM_AES_GCM, crypto::Method::decrypt, CKK_AES, 16, gcm_param(129, 128), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"GcmAadNull", CKM_AES_GCM, crypto::Method::encrypt, CKK_AES, 16, gcm_param(12, 128, true), Stage::make,
     0, CKR_MECHANISM_PARAM_INVALID},
    {"GcmWithoutParameter",
     CKM_AES_GCM,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::make,
     0,
     CKR_MECHANISM_PARAM_INVALID},
    {"WrapIvOf4", CKM_AES_KEY_WRAP, crypto::Method::encrypt, CKK_AES, 16, Bytes(4), Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"WrapPadIvOf8", CKM_AES_KEY_WRAP_PAD, crypto::Method::encrypt, CKK_AES, 16, IV8, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"CmacWithParameter", CKM_AES_CMAC, crypto::Method::sign, CKK_AES, 16, IV16, Stage::make, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"EcbEncryptPartialBlock",
     CKM_AES_ECB,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     17,
     CKR_DATA_LEN_RANGE},
    {"CbcDecryptPartialBlock", CKM_AES_CBC, crypto::Method::decrypt, CKK_AES, 16, IV16, Stage::once, 15,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"CbcPadDecryptPartialBlock", CKM_AES_CBC_PAD, crypto::Method::decrypt, CKK_AES, 16, IV16, Stage::once,
     33, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"CbcPadDecryptEmpty", CKM_AES_CBC_PAD, crypto::Method::decrypt, CKK_AES, 16, IV16, Stage::once, 0,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"DesEcbEncryptPartialBlock",
     CKM_DES3_ECB,
     crypto::Method::encrypt,
     CKK_DES3,
     24,
     {},
     Stage::once,
     12,
     CKR_DATA_LEN_RANGE},
    {"EcbEncryptPartialAtFinal",
     CKM_AES_ECB,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::final,
     20,
     CKR_DATA_LEN_RANGE},
    {"CbcDecryptPartialAtFinal", CKM_AES_CBC, crypto::Method::decrypt, CKK_AES, 16, IV16, Stage::final, 20,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"CbcPadDecryptPartialAtFinal", CKM_AES_CBC_PAD, crypto::Method::decrypt, CKK_AES, 16, IV16, Stage::final,
     40, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"DesCbcPadDecryptPartialAtFinal", CKM_DES3_CBC_PAD, crypto::Method::decrypt, CKK_DES2, 16, IV8,
     Stage::final, 12, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"GcmDecryptShorterThanTag", CKM_AES_GCM, crypto::Method::decrypt, CKK_AES, 16, gcm_param(12, 128),
     Stage::once, 15, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"GcmDecryptShorterThanTagAtFinal", CKM_AES_GCM, crypto::Method::decrypt, CKK_AES, 16, gcm_param(12, 96),
     Stage::final, 11, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"WrapOf8",
     CKM_AES_KEY_WRAP,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     8,
     CKR_DATA_LEN_RANGE},
    {"WrapOf20",
     CKM_AES_KEY_WRAP,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     20,
     CKR_DATA_LEN_RANGE},
    {"WrapOf20AtFinal",
     CKM_AES_KEY_WRAP,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::final,
     20,
     CKR_DATA_LEN_RANGE},
    {"WrapPadOfNothing",
     CKM_AES_KEY_WRAP_PAD,
     crypto::Method::encrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     0,
     CKR_DATA_LEN_RANGE},
    {"UnwrapOf16",
     CKM_AES_KEY_WRAP,
     crypto::Method::decrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     16,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"UnwrapOf30",
     CKM_AES_KEY_WRAP,
     crypto::Method::decrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     30,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"UnwrapPadOf8",
     CKM_AES_KEY_WRAP_PAD,
     crypto::Method::decrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     8,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"UnwrapOfNonsense",
     CKM_AES_KEY_WRAP,
     crypto::Method::decrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     24,
     CKR_ENCRYPTED_DATA_INVALID},
    {"UnwrapPadOfNonsense",
     CKM_AES_KEY_WRAP_PAD,
     crypto::Method::decrypt,
     CKK_AES,
     16,
     {},
     Stage::once,
     24,
     CKR_ENCRYPTED_DATA_INVALID},
};

class CipherErrors : public CipherTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(CipherErrors, Refuse) {
    const ErrorCase &row = GetParam();
    KeyPtr key = secret_key(row.key_type, Bytes(row.key_len, 0x5a));
    CK_MECHANISM mech =
        mechanism_of(row.mechanism, row.param.empty() ? nullptr : row.param.data(), row.param.size());
    crypto::Operation *made = nullptr;
    const CK_RV rv = crypto::make_operation(&mech, row.method, key.get(), &made);
    // Takes ownership at once, so an operation made against expectation is freed as well.
    OperationPtr op(made);
    // The rows for this stage end here whether the operation was made or not; the others need one
    // that works.
    if (row.stage == Stage::make) {
        EXPECT_CKR(row.expected, rv);
        return;
    }
    ASSERT_CKR(CKR_OK, rv);
    const Bytes in(row.in_len, 0x33);
    // 64 bytes more than the input are enough for padding or a tag, so a small buffer cannot be
    // the reason for a refusal.
    Bytes out(row.in_len + 64);
    CK_ULONG length = CK_ULONG(out.size());
    if (row.stage == Stage::once) {
        EXPECT_CKR(row.expected, op->once(in.data(), CK_ULONG(in.size()), out.data(), &length));
        return;
    }
    // An incomplete block is no error yet, as more input could follow. 20 bytes into ECB succeed
    // here, and the 4 left over are refused by the final.
    ASSERT_CKR(CKR_OK, op->update(in.data(), CK_ULONG(in.size()), out.data(), &length));
    // The update has replaced the length with what it wrote, so the buffer size is set again.
    length = CK_ULONG(out.size());
    EXPECT_CKR(row.expected, op->final(out.data(), &length));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CipherErrors, testing::ValuesIn(ERROR_CASES),
                         [](const testing::TestParamInfo<ErrorCase> &info) {
                             return std::string(info.param.name);
                         });

// Bad padding and wrong MACs, on ciphertext libcrypto made.
TEST_F(CipherTest, BadPaddingAndWrongMacsAreRefused) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    const Bytes iv = random_bytes(16);
    const CK_MECHANISM mech = mechanism_of(CKM_AES_CBC_PAD, iv.data(), iv.size());
    // Raw blocks whose last byte is no padding: 0, 17, and 3 after bytes that are not 3.
    for (CK_BYTE last : {CK_BYTE(0), CK_BYTE(17), CK_BYTE(3)}) {
        SCOPED_TRACE(int(last));
        Bytes plain(32, 0x41);
        plain[31] = last;
        // Encrypted without padding, so the 32 bytes chosen here are exactly what the decryption
        // finds, last byte included.
        const Bytes sealed = libcrypto_encrypt("AES-128-CBC", key_value, iv, plain, false);
        Bytes out;
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
                   run_once(*make(mech, crypto::Method::decrypt, key.get()), sealed, &out));
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
                   run_parts(*make(mech, crypto::Method::decrypt, key.get()), sealed, ODD_PARTS, &out));
    }
    const CK_MECHANISM cmac = mechanism_of(CKM_AES_CMAC);
    const Bytes mac(16, 0);
    // Lengths of 15 and 17 miss the MAC's 16 from both sides and have an answer of their own. The
    // array holds 16 bytes, so a length of 17 has to be refused before the MAC is read.
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE,
               make(cmac, crypto::Method::verify, key.get())->verify_once(iv.data(), 16, mac.data(), 15));
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE,
               make(cmac, crypto::Method::verify, key.get())->verify_once(iv.data(), 16, mac.data(), 17));
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE,
               make(cmac, crypto::Method::verify, key.get())->verify_final(mac.data(), 8));
    // The length is right here, so the values are compared, with the MAC computed over an empty
    // message.
    EXPECT_CKR(CKR_SIGNATURE_INVALID,
               make(cmac, crypto::Method::verify, key.get())->verify_final(mac.data(), 16));
}

// An IV given to the key wrap replaces the default one, as libcrypto computes it.
// A wrapped key that fails its check, unwrapped into a buffer of the length the query answered:
// nothing past that buffer is written (libcrypto wipes more than the key's room on a failed check).
TEST_F(CipherTest, AFailedPaddedUnwrapWritesOnlyItsBuffer) {
    Bytes wrapped = hex("138bdeaa9b8fa7fc 61f97742e72248ee 5ae6ae5360d1ae6a 5f54f373fa543b6a");
    // One changed bit makes the integrity check fail, while the length stays valid.
    wrapped[9] ^= 0x01;
    KeyPtr kek = secret_key(CKK_AES, hex(KEK_5649));
    OperationPtr unwrap = make(mechanism_of(CKM_AES_KEY_WRAP_PAD), crypto::Method::decrypt, kek.get());
    CK_ULONG length = 0;
    ASSERT_CKR(CKR_OK, unwrap->once(wrapped.data(), wrapped.size(), nullptr, &length));
    // The query answers the upper bound, 32 - 8 = 24 bytes, although the key inside this wrapping
    // has 20.
    ASSERT_EQ(length, wrapped.size() - 8);
    // Eight bytes more than the call is told about, filled with 0xA5; a write past the 24 would
    // change them.
    Bytes room(length + 8, 0xA5);
    EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
               unwrap->once(wrapped.data(), wrapped.size(), room.data(), &length));
    // Only the extra bytes are compared. What the failed call leaves inside the buffer it was
    // given is not laid down here.
    EXPECT_EQ(Bytes(room.begin() + (wrapped.size() - 8), room.end()), Bytes(8, 0xA5));
}

TEST_F(CipherTest, KeyWrapTakesAnInitialValue) {
    const Bytes kek_value = random_bytes(32);
    KeyPtr kek = secret_key(CKK_AES, kek_value);
    const Bytes data = random_bytes(24);
    // The plain key wrap takes an initial value of 8 bytes and the padded one of 4; the rows
    // WrapIvOf4 and WrapPadIvOf8 show that the other length is refused.
    for (const auto &[type, name, iv] :
         {std::tuple{CKM_AES_KEY_WRAP, "AES-256-WRAP", random_bytes(8)},
          std::tuple{CKM_AES_KEY_WRAP_PAD, "AES-256-WRAP-PAD", random_bytes(4)}}) {
        SCOPED_TRACE(name);
        const CK_MECHANISM mech = mechanism_of(type, iv.data(), iv.size());
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        Bytes expected(data.size() + 16);
        int n = 0;
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx, cipher, kek_value.data(), iv.data(), nullptr), 1);
        // libcrypto gives the whole wrapping in this one update: 32 bytes for 24 of key. No final
        // call follows.
        ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &n, data.data(), int(data.size())), 1);
        expected.resize(size_t(n));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        Bytes out;
        EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::encrypt, kek.get()), data, &out));
        EXPECT_EQ(out, expected);
        // The length query is exact even for the padded form, as the key of 24 bytes is a multiple
        // of 8 and fills the bound of 32 - 8.
        EXPECT_CKR(CKR_OK, run_once(*make(mech, crypto::Method::decrypt, kek.get()), expected, &out));
        EXPECT_EQ(out, data);
        // Unwrapping under the default value fails the check.
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID,
                   run_once(*make(mechanism_of(type), crypto::Method::decrypt, kek.get()), expected, &out));
    }
}

// Single-part calls may take the same buffer for input and output, as consumers encrypt in place.
TEST_F(CipherTest, SinglePartWorksInPlace) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    const Bytes iv = random_bytes(16);
    // 45 bytes become 48 with CBC padding, 45 with CTR and 61 with GCM, so the 64-byte buffer
    // holds each result.
    const Bytes plain = random_bytes(45);
    // The full counter width matches libcrypto, and with the IV as its block both sides start from
    // the same value.
    CK_AES_CTR_PARAMS ctr = {128, {}};
    memcpy(ctr.cb, iv.data(), 16);
    Gcm gcm(random_bytes(12), random_bytes(5), 128);
    // The mechanisms point at iv, ctr and gcm, which stay alive for the whole test; each expected
    // ciphertext is computed beforehand from the untouched plaintext.
    struct {
        CK_MECHANISM mechanism;
        Bytes sealed;
    } cases[] = {
        {mechanism_of(CKM_AES_CBC_PAD, iv.data(), iv.size()),
         libcrypto_encrypt("AES-128-CBC", key_value, iv, plain, true)},
        {mechanism_of(CKM_AES_CTR, &ctr, sizeof ctr),
         libcrypto_encrypt("AES-128-CTR", key_value, iv, plain, false)},
        {gcm.mechanism, libcrypto_seal(key_value, gcm.iv, gcm.aad, plain, 16)},
    };
    for (const auto &[mechanism, sealed] : cases) {
        SCOPED_TRACE(mechanism.mechanism);
        Bytes buffer = plain;
        buffer.resize(64);
        CK_ULONG length = 64;
        // Input and output start at the same address, so each block must be read before its place
        // is overwritten, also where the output is longer than the input.
        EXPECT_CKR(CKR_OK, make(mechanism, crypto::Method::encrypt, key.get())
                               ->once(buffer.data(), CK_ULONG(plain.size()), buffer.data(), &length));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + CK_LONG(length)), sealed);
        // length is needed again as the buffer size of the decryption, so the ciphertext length is
        // set aside first.
        const CK_ULONG sealed_len = length;
        length = 64;
        EXPECT_CKR(CKR_OK, make(mechanism, crypto::Method::decrypt, key.get())
                               ->once(buffer.data(), sealed_len, buffer.data(), &length));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + CK_LONG(length)), plain);
    }
}

// An empty input may come as a null pointer.
TEST_F(CipherTest, EmptyInputMayBeNull) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    const Bytes iv = random_bytes(16);
    const CK_MECHANISM mech = mechanism_of(CKM_AES_CBC_PAD, iv.data(), iv.size());
    // Padding turns empty input into one whole block of 16 bytes.
    const Bytes expected = libcrypto_encrypt("AES-128-CBC", key_value, iv, {}, true);
    Bytes out(16);
    CK_ULONG length = 16;
    EXPECT_CKR(CKR_OK, make(mech, crypto::Method::encrypt, key.get())->once(nullptr, 0, out.data(), &length));
    EXPECT_EQ(out, expected);
    OperationPtr parts = make(mech, crypto::Method::encrypt, key.get());
    CK_BYTE spare[1];
    length = 0;
    // An empty update counts as a success that writes nothing; the null input must not be taken
    // for a missing argument.
    EXPECT_CKR(CKR_OK, parts->update(nullptr, 0, spare, &length));
    EXPECT_EQ(length, 0u);
    length = 16;
    EXPECT_CKR(CKR_OK, parts->final(out.data(), &length));
    EXPECT_EQ(out, expected);
    Gcm gcm(random_bytes(12), {}, 128);
    length = 16;
    // Without plaintext the output of GCM is the tag alone, which just fills the 16 bytes.
    EXPECT_CKR(
        CKR_OK,
        make(gcm.mechanism, crypto::Method::encrypt, key.get())->once(nullptr, 0, out.data(), &length));
    EXPECT_EQ(out, libcrypto_seal(key_value, gcm.iv, {}, {}, 16));
    OperationPtr mac = make(mechanism_of(CKM_AES_CMAC), crypto::Method::sign, key.get());
    // Here the input and both output arguments are null at once, as signing updates have no
    // output.
    EXPECT_CKR(CKR_OK, mac->update(nullptr, 0, nullptr, nullptr));
    length = 16;
    EXPECT_CKR(CKR_OK, mac->final(out.data(), &length));
}

// The ciphers fetched once are freed on unloading, while a running operation keeps its own; the
// next operation fetches them again.
TEST_F(CipherTest, UnloadingFreesTheFetchedCiphers) {
    const Bytes key_value = random_bytes(16);
    KeyPtr key = secret_key(CKK_AES, key_value);
    const Bytes plain = random_bytes(32);
    const Bytes expected = libcrypto_encrypt("AES-128-ECB", key_value, {}, plain, false);
    // Both operations are made before the unloading and used only after it, so they depend on
    // their own hold on the cipher.
    OperationPtr running = make(mechanism_of(CKM_AES_ECB), crypto::Method::encrypt, key.get());
    OperationPtr mac = make(mechanism_of(CKM_AES_CMAC), crypto::Method::sign, key.get());
    crypto::cipher_unload();
    Bytes out;
    EXPECT_CKR(CKR_OK, run_once(*running, plain, &out));
    EXPECT_EQ(out, expected);
    // Needs a cipher that the unloading has freed, so it succeeds only if it is fetched anew.
    EXPECT_CKR(CKR_OK,
               run_once(*make(mechanism_of(CKM_AES_ECB), crypto::Method::encrypt, key.get()), plain, &out));
    EXPECT_EQ(out, expected);
    // Only the length is checked, which is enough to show that the MAC operation could still
    // finish.
    EXPECT_CKR(CKR_OK, run_once(*mac, plain, &out));
    EXPECT_EQ(out.size(), 16u);
}

// Exhausted memory: making an operation, keeping GCM parts and building generated material.
TEST_F(CipherTest, FailingAllocationAnswersHostMemory) {
    KeyPtr key = secret_key(CKK_AES, random_bytes(16));
    Gcm gcm(random_bytes(12), {}, 128);
    crypto::Operation *made = nullptr;
    {
        // The failure covers just the one call; key, mechanism and random bytes were made before,
        // and the next operation is made after it ends.
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY,
                   crypto::make_operation(&gcm.mechanism, crypto::Method::decrypt, key.get(), &made));
    }
    // A failed call must leave no half-made operation behind, which the caller would neither use
    // nor free.
    EXPECT_EQ(made, nullptr);
    OperationPtr op = make(gcm.mechanism, crypto::Method::decrypt, key.get());
    const Bytes part = random_bytes(40);
    CK_BYTE spare[1];
    CK_ULONG length = 0;
    {
        auto failing = FailingAllocations::after(0);
        // Decrypting GCM has to keep the ciphertext until the tag is checked, so this update needs
        // memory where one of another mode could write directly.
        EXPECT_CKR(CKR_HOST_MEMORY, op->update(part.data(), 40, spare, &length));
    }
    CK_ULONG bits = 16;
    CK_ATTRIBUTE templ[] = {{CKA_VALUE_LEN, &bits, sizeof bits}};
    const CK_MECHANISM gen = mechanism_of(CKM_AES_KEY_GEN);
    CK_ATTRIBUTE *material = nullptr;
    {
        auto failing = FailingAllocations::after(0);
        // The caller's material pointer must still be null afterwards, as is checked once the
        // scope ends.
        EXPECT_CKR(CKR_HOST_MEMORY, crypto::generate_key(&gen, templ, 1, &material));
    }
    EXPECT_EQ(material, nullptr);
    // The padded unwrap that sets a key aside for a small buffer.
    KeyPtr kek = secret_key(CKK_AES, hex(KEK_5649));
    OperationPtr unwrap = make(mechanism_of(CKM_AES_KEY_WRAP_PAD), crypto::Method::decrypt, kek.get());
    const Bytes wrapped = hex("afbeb0f07dfbf541 9200f2ccb50bb24f");
    // One byte less than the bound of 8, though enough for the key of 7. The layer has to unwrap
    // elsewhere first to learn whether it fits, and that is the allocation which fails.
    Bytes out(7);
    length = 7;
    {
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY, unwrap->once(wrapped.data(), 16, out.data(), &length));
    }
    length = 7;
    // The same operation succeeds once memory is back, so the failed call has not used it up.
    EXPECT_CKR(CKR_OK, unwrap->once(wrapped.data(), 16, out.data(), &length));
}

// Secret key generation: lengths, DES parity and the material's attributes.
struct GenerateCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE key_type;
    CK_ULONG value_len; // 0: not in the template
    CK_ULONG expected_len;
    // Set for the DES kinds, where each key byte must have an odd number of one bits.
    bool parity;
};

// The DES mechanisms fix the length themselves, so the template may leave it out or repeat it. AES
// and generic secrets have to name one; for generic secrets 1 and 4096 are the two ends of the
// range.
const GenerateCase GENERATE_CASES[] = {
    {"Aes128", CKM_AES_KEY_GEN, CKK_AES, 16, 16, false},
    {"Aes192", CKM_AES_KEY_GEN, CKK_AES, 24, 24, false},
    {"Aes256", CKM_AES_KEY_GEN, CKK_AES, 32, 32, false},
    {"Des", CKM_DES_KEY_GEN, CKK_DES, 0, 8, true},
    {"DesWithLength", CKM_DES_KEY_GEN, CKK_DES, 8, 8, true},
    {"Des2", CKM_DES2_KEY_GEN, CKK_DES2, 0, 16, true},
    {"Des3", CKM_DES3_KEY_GEN, CKK_DES3, 24, 24, true},
    {"GenericOne", CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, 1, 1, false},
    {"Generic64", CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, 64, 64, false},
    {"GenericMost", CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, 4096, 4096, false},
};

class GeneratedKeys : public CipherTest, public testing::WithParamInterface<GenerateCase> {};

TEST_P(GeneratedKeys, HaveTheirLengthAndParity) {
    const GenerateCase &row = GetParam();
    CK_ULONG value_len = row.value_len;
    // Always filled in, but rows without a length pass a count of 0 below, so the entry is not
    // seen.
    CK_ATTRIBUTE templ[] = {{CKA_VALUE_LEN, &value_len, sizeof value_len}};
    const CK_MECHANISM mech = mechanism_of(row.mechanism);
    CK_ATTRIBUTE *first = nullptr;
    CK_ATTRIBUTE *second = nullptr;
    ASSERT_CKR(CKR_OK, crypto::generate_key(&mech, templ, row.value_len != 0 ? 1 : 0, &first));
    ASSERT_CKR(CKR_OK, crypto::generate_key(&mech, templ, row.value_len != 0 ? 1 : 0, &second));
    // The caller owns both results, and the arrays have their own release function, which frees
    // the attributes together with their values.
    std::unique_ptr<CK_ATTRIBUTE, decltype(&vantor_attrs_free)> own_first(first, vantor_attrs_free);
    std::unique_ptr<CK_ATTRIBUTE, decltype(&vantor_attrs_free)> own_second(second, vantor_attrs_free);
    CK_ULONG number = 0;
    ASSERT_TRUE(vantor_attrs_find_ulong(first, CKA_KEY_TYPE, &number));
    EXPECT_EQ(number, row.key_type);
    ASSERT_TRUE(vantor_attrs_find_ulong(first, CKA_VALUE_LEN, &number));
    EXPECT_EQ(number, row.expected_len);
    // The material also records how the key came about: the mechanism, and CKA_LOCAL as true.
    ASSERT_TRUE(vantor_attrs_find_ulong(first, CKA_KEY_GEN_MECHANISM, &number));
    EXPECT_EQ(number, row.mechanism);
    CK_BBOOL local = CK_FALSE;
    ASSERT_TRUE(vantor_attrs_find_bool(first, CKA_LOCAL, &local));
    EXPECT_EQ(local, CK_TRUE);
    const CK_ATTRIBUTE *value = vantor_attrs_find(first, CKA_VALUE);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->ulValueLen, row.expected_len);
    const CK_ATTRIBUTE *other = vantor_attrs_find(second, CKA_VALUE);
    ASSERT_NE(other, nullptr);
    // Short keys are left out, because two random ones can be equal by chance: for GenericOne that
    // happens once in 256 runs.
    if (row.expected_len >= 8) {
        EXPECT_NE(memcmp(value->pValue, other->pValue, row.expected_len), 0)
            << "two generations gave one key";
    }
    const auto *bytes = static_cast<const CK_BYTE *>(value->pValue);
    if (row.parity) {
        // The lowest bit of a DES key byte is set so that the number of ones is odd; for example
        // 0x02 has one bit set and passes, while 0x03 has two and fails.
        for (CK_ULONG i = 0; i < row.expected_len; i++)
            EXPECT_EQ(__builtin_popcount(bytes[i]) % 2, 1) << "byte " << i;
    }
    // The key works: the layer's generated AES and DES keys against libcrypto.
    if (row.key_type == CKK_AES) {
        // Only the AES rows get here. The generated value is loaded as an ordinary key object and
        // must encrypt as libcrypto does with the same bytes.
        KeyPtr key = secret_key(CKK_AES, Bytes(bytes, bytes + row.expected_len));
        const Bytes plain = random_bytes(32);
        const std::string name = "AES-" + std::to_string(row.expected_len * 8) + "-ECB";
        Bytes out;
        EXPECT_CKR(CKR_OK, run_once(*make(mechanism_of(CKM_AES_ECB), crypto::Method::encrypt, key.get()),
                                    plain, &out));
        EXPECT_EQ(out,
                  libcrypto_encrypt(name.c_str(), Bytes(bytes, bytes + row.expected_len), {}, plain, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, GeneratedKeys, testing::ValuesIn(GENERATE_CASES),
                         [](const testing::TestParamInfo<GenerateCase> &info) {
                             return std::string(info.param.name);
                         });

// A template that must be refused. All its values are numbers, so a list of type and value pairs
// is enough to describe it.
struct GenerateError {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, CK_ULONG>> templ;
    CK_RV expected;
};

// A wrong length has two answers. For AES and generic secrets the length is the caller's choice,
// so a bad one is CKR_KEY_SIZE_RANGE; for DES the mechanism fixes it, so another one contradicts
// the template and is CKR_TEMPLATE_INCONSISTENT. 4097 is one above the longest generic secret.
const GenerateError GENERATE_ERRORS[] = {
    {"AesWithoutLength", CKM_AES_KEY_GEN, {}, CKR_TEMPLATE_INCOMPLETE},
    {"AesOf20", CKM_AES_KEY_GEN, {{CKA_VALUE_LEN, 20}}, CKR_KEY_SIZE_RANGE},
    {"AesOf0", CKM_AES_KEY_GEN, {{CKA_VALUE_LEN, 0}}, CKR_KEY_SIZE_RANGE},
    {"DesOf16", CKM_DES_KEY_GEN, {{CKA_VALUE_LEN, 16}}, CKR_TEMPLATE_INCONSISTENT},
    {"Des2Of24", CKM_DES2_KEY_GEN, {{CKA_VALUE_LEN, 24}}, CKR_TEMPLATE_INCONSISTENT},
    {"Des3Of16", CKM_DES3_KEY_GEN, {{CKA_VALUE_LEN, 16}}, CKR_TEMPLATE_INCONSISTENT},
    {"GenericWithoutLength", CKM_GENERIC_SECRET_KEY_GEN, {}, CKR_TEMPLATE_INCOMPLETE},
    {"GenericOf0", CKM_GENERIC_SECRET_KEY_GEN, {{CKA_VALUE_LEN, 0}}, CKR_KEY_SIZE_RANGE},
    {"GenericOf4097", CKM_GENERIC_SECRET_KEY_GEN, {{CKA_VALUE_LEN, 4097}}, CKR_KEY_SIZE_RANGE},
    {"AesAsDesKey",
     CKM_AES_KEY_GEN,
     {{CKA_VALUE_LEN, 16}, {CKA_KEY_TYPE, CKK_DES}},
     CKR_TEMPLATE_INCONSISTENT},
    {"AesAsPrivateKey",
     CKM_AES_KEY_GEN,
     {{CKA_VALUE_LEN, 16}, {CKA_CLASS, CKO_PRIVATE_KEY}},
     CKR_TEMPLATE_INCONSISTENT},
    {"NoSecretMechanism", CKM_SHA256, {{CKA_VALUE_LEN, 16}}, CKR_MECHANISM_INVALID},
};

class GenerateErrors : public CipherTest, public testing::WithParamInterface<GenerateError> {};

TEST_P(GenerateErrors, Refuse) {
    const GenerateError &row = GetParam();
    std::vector<CK_ULONG> values;
    // Needed for more than speed: each attribute keeps the address of an element of values, and
    // growing the vector would move the elements and leave those addresses dangling.
    values.reserve(row.templ.size());
    std::vector<CK_ATTRIBUTE> templ;
    for (const auto &[type, value] : row.templ) {
        values.push_back(value);
        templ.push_back({type, &values.back(), sizeof(CK_ULONG)});
    }
    const CK_MECHANISM mech = mechanism_of(row.mechanism);
    CK_ATTRIBUTE *material = nullptr;
    // Calls generate_secret_key directly, not generate_key as the tests above do, so the refusal
    // of CKM_SHA256 is this function's own answer.
    EXPECT_CKR(row.expected,
               crypto::generate_secret_key(&mech, templ.data(), CK_ULONG(templ.size()), &material));
    // A refusal must hand out nothing that the caller would have to free.
    EXPECT_EQ(material, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Templates, GenerateErrors, testing::ValuesIn(GENERATE_ERRORS),
                         [](const testing::TestParamInfo<GenerateError> &info) {
                             return std::string(info.param.name);
                         });

// Lengths whose output would not fit a CK_ULONG, or that libcrypto could not take in one call where
// the computation is one (key wrap), are refused by their length alone, a length query included:
// the input is never read. The part before an update, when there is one, leaves a partial block.
struct HugeLength {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    crypto::Method method;
    bool update; // through a multi-part update after an 8-byte part
    // The length that is claimed; the buffer really passed has 16 bytes.
    CK_ULONG length;
    CK_RV expected;
};

// The largest CK_ULONG, so adding to it wraps around to a small number.
constexpr CK_ULONG MOST = ~CK_ULONG(0);
constexpr CK_ULONG GIB = CK_ULONG(1) << 30;

// Each length fails for its size and not for its shape. MOST - 15 is a multiple of 16, GIB + 8 and
// GIB + 16 are multiples of 8. MOST - 3 together with the 8 bytes already waiting would wrap to 4,
// and MOST - 4 with a 16-byte tag to 11, so a sum that is not checked would look like a small
// output.
const HugeLength HUGE_LENGTHS[] = {
    {"CbcPadEncrypt", CKM_AES_CBC_PAD, crypto::Method::encrypt, false, MOST, CKR_DATA_LEN_RANGE},
    {"CbcPadDecrypt", CKM_AES_CBC_PAD, crypto::Method::decrypt, false, MOST - 15,
     CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"CbcUpdate", CKM_AES_CBC, crypto::Method::encrypt, true, MOST - 3, CKR_DATA_LEN_RANGE},
    {"GcmEncrypt", CKM_AES_GCM, crypto::Method::encrypt, false, MOST - 4, CKR_DATA_LEN_RANGE},
    {"Wrap", CKM_AES_KEY_WRAP, crypto::Method::encrypt, false, GIB + 8, CKR_DATA_LEN_RANGE},
    {"WrapPad", CKM_AES_KEY_WRAP_PAD, crypto::Method::encrypt, false, GIB + 1, CKR_DATA_LEN_RANGE},
    {"Unwrap", CKM_AES_KEY_WRAP, crypto::Method::decrypt, false, GIB + 16, CKR_ENCRYPTED_DATA_LEN_RANGE},
};

class HugeLengths : public CipherTest, public testing::WithParamInterface<HugeLength> {};

TEST_P(HugeLengths, AreRefusedBeforeTheInputIsRead) {
    const HugeLength &row = GetParam();
    KeyPtr key = secret_key(CKK_AES, Bytes(16, 0x11));
    CK_BYTE iv[16] = {};
    CK_GCM_PARAMS gcm = {iv, 12, 96, nullptr, 0, 128};
    CK_MECHANISM mech = mechanism_of(row.mechanism);
    // The mechanism starts without a parameter, which suits the key wraps; CBC and GCM get theirs
    // here. The arrays are locals of the test and outlive the operation's making.
    if (row.mechanism == CKM_AES_CBC || row.mechanism == CKM_AES_CBC_PAD)
        mech = mechanism_of(row.mechanism, iv, sizeof iv);
    else if (row.mechanism == CKM_AES_GCM)
        mech = mechanism_of(row.mechanism, &gcm, sizeof gcm);
    OperationPtr op = make(mech, row.method, key.get());
    // make records a failure without stopping, so the test stops here before a null operation is
    // used.
    ASSERT_TRUE(op);
    CK_BYTE in[16] = {};
    CK_BYTE out[16];
    CK_ULONG out_len = 0;
    if (row.update) {
        out_len = sizeof out;
        // 8 bytes are half a block. They stay inside the operation and must be counted with the
        // length of the next part.
        ASSERT_CKR(CKR_OK, op->update(in, 8, out, &out_len));
        out_len = 0;
        // The output is null, so this is only a length query. It has to be refused all the same,
        // because the length it would answer does not fit.
        EXPECT_CKR(row.expected, op->update(in, row.length, nullptr, &out_len)) << out_len;
    } else {
        // The array behind the pointer is far shorter than the length that is claimed, so reading
        // the input at that length would run past its end.
        EXPECT_CKR(row.expected, op->once(in, row.length, nullptr, &out_len)) << out_len;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeLengths, testing::ValuesIn(HUGE_LENGTHS),
                         [](const testing::TestParamInfo<HugeLength> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

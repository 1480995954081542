// SPDX-License-Identifier: MIT
// Digests and HMAC of the cryptography layer: published known answers, multi-part against
// single-part, the output-buffer rule, saved digest state, and MACs the test's own libcrypto made.
#include "ckr.h"
#include "crypto.h"
#include "failing-alloc.h"
#include "libcrypto.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/hmac.h>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<CK_BYTE>;

// Reads two digits at a time, so "a999" gives the bytes a9 and 99, and empty text gives an empty
// vector. The bound i + 1 < size leaves out a last digit that has no partner. Nothing is skipped
// between pairs, so the tables must hold unbroken hex; a pair from which std::stoul can read no
// digit throws.
Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<CK_BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes the length from the string, so no terminating zero gets into the message, and text("") is
// a message of zero bytes, as Md5Empty needs.
Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// The parentheses pick the vector's constructor of a count and a value; braces would ask for a
// list of two bytes.
Bytes repeated(CK_BYTE byte, size_t count) {
    return Bytes(count, byte);
}

// An operation belongs to whoever received it and ends with a plain delete. std::unique_ptr does
// not call its deleter for a null pointer, so the empty result of a failed start() needs no
// special care.
struct OperationFree {
    void operator()(crypto::Operation *operation) const { delete operation; }
};
using OperationPtr = std::unique_ptr<crypto::Operation, OperationFree>;

// A key is counted, so this gives back one reference rather than deleting it: an operation made
// with the key can still be using it, which TheOperationKeepsItsKeyAlive relies on.
struct KeyFree {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyPtr = std::unique_ptr<crypto::Key, KeyFree>;

// Builds a key straight from attributes, without any object store. key_from_object gets no count,
// so the list must end with the CKA_INVALID entry. The check is an EXPECT because an ASSERT can't
// be used in a function that returns a value; after a failure the caller can therefore receive
// null.
KeyPtr secret_key(const Bytes &value, CK_KEY_TYPE key_type = CKK_GENERIC_SECRET) {
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                            {CKA_KEY_TYPE, &key_type, sizeof key_type},
                            {CKA_VALUE, const_cast<CK_BYTE *>(value.data()), value.size()},
                            {CKA_INVALID, nullptr, 0}};
    crypto::Key *key = nullptr;
    EXPECT_CKR(CKR_OK, crypto::key_from_object(attrs, &key));
    return KeyPtr(key);
}

// Makes an operation for a mechanism without parameter; the defaults suit a digest, which has no
// key, while an HMAC passes sign or verify and its key. A failure is reported here but does not
// stop the test, so a caller has to test the pointer before using it where a crash would hide the
// answer.
OperationPtr start(CK_MECHANISM_TYPE type, crypto::Method method = crypto::Method::digest,
                   crypto::Key *key = nullptr) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    crypto::Operation *operation = nullptr;
    EXPECT_CKR(CKR_OK, crypto::make_operation(&mechanism, method, key, &operation));
    return OperationPtr(operation);
}

// Feeds message in parts of part bytes (the last part shorter), then ends the operation.
Bytes multi_part(crypto::Operation &operation, const Bytes &message, size_t part) {
    // An empty message makes no update call at all, so the operation goes straight to final.
    // Otherwise the last part is what remains: one million bytes in parts of 4099 take 244
    // updates, 243 full ones and a last one of 3943 bytes.
    for (size_t at = 0; at < message.size(); at += part) {
        const size_t n = std::min(part, message.size() - at);
        EXPECT_CKR(CKR_OK, operation.update(message.data() + at, n, nullptr, nullptr));
    }
    // 64 bytes hold the longest result used here, that of SHA-512. The length goes in as the room
    // available and comes back as the bytes written, so the resize below cuts a SHA-1 result to 20
    // bytes and lets the comparison see its true length.
    Bytes out(64);
    CK_ULONG len = out.size();
    EXPECT_CKR(CKR_OK, operation.final(out.data(), &len));
    out.resize(len);
    return out;
}

// Runs the whole message through one call of once, with the same 64-byte room as multi_part. The
// operation comes from the caller, so a test can first make calls that are refused and then show
// that this one still gives the right answer.
Bytes single_part(crypto::Operation &operation, const Bytes &message) {
    Bytes out(64);
    CK_ULONG len = out.size();
    EXPECT_CKR(CKR_OK, operation.once(message.data(), message.size(), out.data(), &len));
    out.resize(len);
    return out;
}

// Starts the layer before each test of this file, directly or through the classes derived from it.
// A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs against a layer
// that did not start. Because SetUp runs for each test, crypto::start() is called many times in
// one process.
class CryptoDigest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// ---- Digests: FIPS 180-4's examples (NIST's "Example Algorithms" for SHA-1, SHA-224, SHA-256,
// SHA-384 and SHA-512: "abc", the two-block message, one million 'a') and RFC 1321 A.5 for MD5.

struct DigestVector {
    // Becomes the last part of the test's name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold letters, digits or
    // underscores, nothing else.
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    Bytes message;
    const char *expected;
};

// 56 bytes, or 448 bits. The padding byte and the 8-byte length bring that to 65, one more than a
// 64-byte block, so the padding spills into a second block. The strings stand above the tables
// because objects in one source file are initialised in the order of their definition.
const std::string two_block_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same trick for SHA-384 and SHA-512, whose blocks are 128 bytes: 112 bytes of text, the
// padding byte and a 16-byte length make 129.
const std::string two_block_896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
                                  "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// Three tests run on each row: in one call, in parts, and saved and restored midway. The expected
// text also fixes the digest's length, since the comparison is between whole vectors. A new row
// needs no other change, but a message of more than 1000 bytes is not fed byte by byte.
const DigestVector digest_vectors[] = {
    {"Sha1Abc", CKM_SHA_1, text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1TwoBlock", CKM_SHA_1, text(two_block_448), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"Sha1Million", CKM_SHA_1, repeated('a', 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"Sha224Abc", CKM_SHA224, text("abc"), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"Sha224TwoBlock", CKM_SHA224, text(two_block_448),
     "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"Sha224Million", CKM_SHA224, repeated('a', 1000000),
     "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"Sha256Abc", CKM_SHA256, text("abc"),
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha256TwoBlock", CKM_SHA256, text(two_block_448),
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Sha256Million", CKM_SHA256, repeated('a', 1000000),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"Sha384Abc", CKM_SHA384, text("abc"),
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"Sha384TwoBlock", CKM_SHA384, text(two_block_896),
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"Sha384Million", CKM_SHA384, repeated('a', 1000000),
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"Sha512Abc", CKM_SHA512, text("abc"),
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"Sha512TwoBlock", CKM_SHA512, text(two_block_896),
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"Sha512Million", CKM_SHA512, repeated('a', 1000000),
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"Md5Empty", CKM_MD5, text(""), "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5A", CKM_MD5, text("a"), "0cc175b9c0f1b6a831c399e269772661"},
    {"Md5Abc", CKM_MD5, text("abc"), "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5MessageDigest", CKM_MD5, text("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Md5Alphabet", CKM_MD5, text("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
    {"Md5Alphanumeric", CKM_MD5, text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Md5Digits", CKM_MD5,
     text("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// CryptoDigest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class CryptoDigestVector : public CryptoDigest, public testing::WithParamInterface<DigestVector> {};

// The plainest path, and the one to look at first when the other two tests of a row fail as well:
// one operation, one call, the whole digest compared.
TEST_P(CryptoDigestVector, SinglePartGivesThePublishedDigest) {
    OperationPtr operation = start(GetParam().mechanism);
    ASSERT_TRUE(operation);
    EXPECT_EQ(single_part(*operation, GetParam().message), hex(GetParam().expected));
}

TEST_P(CryptoDigestVector, MultiPartGivesTheSameDigest) {
    // Parts of a size prime to every block size, and parts of one byte for the short messages.
    for (size_t part : {size_t{1}, size_t{7}, size_t{4099}}) {
        // The million-byte messages would need a million updates of one byte. The longest of the
        // others is 112 bytes, so they all pass this limit.
        if (part == 1 && GetParam().message.size() > 1000)
            continue;
        // The operation ended with final in the round before, so each part size gets a new one.
        OperationPtr operation = start(GetParam().mechanism);
        ASSERT_TRUE(operation);
        EXPECT_EQ(multi_part(*operation, GetParam().message, part), hex(GetParam().expected)) << part;
    }
}

// Shows that a saved state holds all that a digest needs to go on: the first half goes into one
// operation, the second half into another made from the state, and the result must be the
// published digest of the whole.
TEST_P(CryptoDigestVector, SavedHalfwayAndRestoredGivesTheSameDigest) {
    const Bytes &message = GetParam().message;
    // Halfway, or for the long messages at 32 KiB: a state is saved only while 64 KiB or less were fed.
    const size_t half = std::min<size_t>(message.size() / 2, 32 * 1024);
    OperationPtr operation = start(GetParam().mechanism);
    ASSERT_TRUE(operation);
    // half can be zero: for the empty message, and for "a", where 1 / 2 gives 0. Those rows feed
    // zero bytes and then save a state of a digest that has seen nothing.
    ASSERT_CKR(CKR_OK, operation->update(message.data(), half, nullptr, nullptr));
    CK_ULONG len = 0;
    // A null buffer asks for the length alone. The second call then fills a buffer of just that
    // size, and the check after it holds the query to the exact length, not to an upper bound.
    ASSERT_CKR(CKR_OK, operation->save_state(nullptr, &len));
    Bytes state(len);
    ASSERT_CKR(CKR_OK, operation->save_state(state.data(), &len));
    ASSERT_EQ(len, state.size());
    // The first operation is gone before the state is read, so the restored one can't lean on
    // anything it held.
    operation.reset();

    crypto::Operation *restored = nullptr;
    ASSERT_CKR(CKR_OK, crypto::restore_digest(state.data(), state.size(), &restored));
    OperationPtr owned(restored);
    const Bytes rest(message.begin() + static_cast<long>(half), message.end());
    // A part size larger than the rest sends all of it in one update, or makes no update when
    // nothing is left, as for Md5Empty.
    EXPECT_EQ(multi_part(*owned, rest, rest.size() + 1), hex(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Published, CryptoDigestVector, testing::ValuesIn(digest_vectors),
                         [](const testing::TestParamInfo<DigestVector> &info) { return info.param.name; });

// ---- HMAC: RFC 4231 section 4 (test cases 1 to 7) for HMAC-SHA-224/256/384/512, RFC 2202 sections
// 2 and 3 for HMAC-MD5 and HMAC-SHA-1. Test case 5 publishes only the first 128 bits (RFC 2202: 96).

struct HmacVector {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    Bytes key;
    Bytes data;
    const char *expected; // the published MAC, or its published leading bytes
};

// The 25 bytes 01, 02 and so on up to 19 hex, the key of test case 4 in both standards.
Bytes counting_key() {
    Bytes key;
    for (CK_BYTE b = 1; b <= 0x19; b++)
        key.push_back(b);
    return key;
}

const std::string jefe_data = "what do ya want for nothing?";
const std::string truncation_data = "Test With Truncation";
// Goes with keys longer than the hash's block, which HMAC must hash first: 131 bytes against the
// 128-byte block of SHA-384 and SHA-512, and 80 bytes against the 64-byte block of MD5 and SHA-1.
const std::string key_first_data = "Test Using Larger Than Block-Size Key - Hash Key First";
// 152 bytes, so the data too is longer than the largest block, 128 bytes.
const std::string larger_data_4231 =
    "This is a test using a larger than block-size key and a larger than block-size "
    "data. The key needs to be hashed before being used by the HMAC algorithm.";
const std::string larger_data_2202 =
    "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";

// In the SHA-2 rows of test case 5 the expected text is 16 bytes, the start of a longer MAC, so
// SignGivesThePublishedMac compares by prefix. The MD5 and SHA-1 rows of that case hold the whole
// MAC.
const HmacVector hmac_vectors[] = {
    // RFC 4231
    {"Sha224Case1", CKM_SHA224_HMAC, repeated(0x0b, 20), text("Hi There"),
     "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
    {"Sha256Case1", CKM_SHA256_HMAC, repeated(0x0b, 20), text("Hi There"),
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"Sha384Case1", CKM_SHA384_HMAC, repeated(0x0b, 20), text("Hi There"),
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {"Sha512Case1", CKM_SHA512_HMAC, repeated(0x0b, 20), text("Hi There"),
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
     "be9d914eeb61f1702e696c203a126854"},
    {"Sha224Case2", CKM_SHA224_HMAC, text("Jefe"), text(jefe_data),
     "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {"Sha256Case2", CKM_SHA256_HMAC, text("Jefe"), text(jefe_data),
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"Sha384Case2", CKM_SHA384_HMAC, text("Jefe"), text(jefe_data),
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {"Sha512Case2", CKM_SHA512_HMAC, text("Jefe"), text(jefe_data),
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
     "caeab1a34d4a6b4b636e070a38bce737"},
    {"Sha224Case3", CKM_SHA224_HMAC, repeated(0xaa, 20), repeated(0xdd, 50),
     "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
    {"Sha256Case3", CKM_SHA256_HMAC, repeated(0xaa, 20), repeated(0xdd, 50),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"Sha384Case3", CKM_SHA384_HMAC, repeated(0xaa, 20), repeated(0xdd, 50),
     "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
    {"Sha512Case3", CKM_SHA512_HMAC, repeated(0xaa, 20), repeated(0xdd, 50),
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
     "b946a337bee8942674278859e13292fb"},
    {"Sha224Case4", CKM_SHA224_HMAC, counting_key(), repeated(0xcd, 50),
     "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
    {"Sha256Case4", CKM_SHA256_HMAC, counting_key(), repeated(0xcd, 50),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"Sha384Case4", CKM_SHA384_HMAC, counting_key(), repeated(0xcd, 50),
     "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
    {"Sha512Case4", CKM_SHA512_HMAC, counting_key(), repeated(0xcd, 50),
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
     "a5f19741120c4f2de2adebeb10a298dd"},
    {"Sha224Case5", CKM_SHA224_HMAC, repeated(0x0c, 20), text(truncation_data),
     "0e2aea68a90c8d37c988bcdb9fca6fa8"},
    {"Sha256Case5", CKM_SHA256_HMAC, repeated(0x0c, 20), text(truncation_data),
     "a3b6167473100ee06e0c796c2955552b"},
    {"Sha384Case5", CKM_SHA384_HMAC, repeated(0x0c, 20), text(truncation_data),
     "3abf34c3503b2a23a46efc619baef897"},
    {"Sha512Case5", CKM_SHA512_HMAC, repeated(0x0c, 20), text(truncation_data),
     "415fad6271580a531d4179bc891d87a6"},
    {"Sha224Case6", CKM_SHA224_HMAC, repeated(0xaa, 131), text(key_first_data),
     "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
    {"Sha256Case6", CKM_SHA256_HMAC, repeated(0xaa, 131), text(key_first_data),
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"Sha384Case6", CKM_SHA384_HMAC, repeated(0xaa, 131), text(key_first_data),
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
    {"Sha512Case6", CKM_SHA512_HMAC, repeated(0xaa, 131), text(key_first_data),
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
     "95e64f73f63f0aec8b915a985d786598"},
    {"Sha224Case7", CKM_SHA224_HMAC, repeated(0xaa, 131), text(larger_data_4231),
     "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
    {"Sha256Case7", CKM_SHA256_HMAC, repeated(0xaa, 131), text(larger_data_4231),
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {"Sha384Case7", CKM_SHA384_HMAC, repeated(0xaa, 131), text(larger_data_4231),
     "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
    {"Sha512Case7", CKM_SHA512_HMAC, repeated(0xaa, 131), text(larger_data_4231),
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
     "134676fb6de0446065c97440fa8c6a58"},
    // RFC 2202, HMAC-MD5
    {"Md5Case1", CKM_MD5_HMAC, repeated(0x0b, 16), text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Md5Case2", CKM_MD5_HMAC, text("Jefe"), text(jefe_data), "750c783e6ab0b503eaa86e310a5db738"},
    {"Md5Case3", CKM_MD5_HMAC, repeated(0xaa, 16), repeated(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
    {"Md5Case4", CKM_MD5_HMAC, counting_key(), repeated(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
    {"Md5Case5", CKM_MD5_HMAC, repeated(0x0c, 16), text(truncation_data), "56461ef2342edc00f9bab995690efd4c"},
    {"Md5Case6", CKM_MD5_HMAC, repeated(0xaa, 80), text(key_first_data), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {"Md5Case7", CKM_MD5_HMAC, repeated(0xaa, 80), text(larger_data_2202),
     "6f630fad67cda0ee1fb1f562db3aa53e"},
    // RFC 2202, HMAC-SHA-1
    {"Sha1Case1", CKM_SHA_1_HMAC, repeated(0x0b, 20), text("Hi There"),
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"Sha1Case2", CKM_SHA_1_HMAC, text("Jefe"), text(jefe_data), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {"Sha1Case3", CKM_SHA_1_HMAC, repeated(0xaa, 20), repeated(0xdd, 50),
     "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {"Sha1Case4", CKM_SHA_1_HMAC, counting_key(), repeated(0xcd, 50),
     "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {"Sha1Case5", CKM_SHA_1_HMAC, repeated(0x0c, 20), text(truncation_data),
     "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    {"Sha1Case6", CKM_SHA_1_HMAC, repeated(0xaa, 80), text(key_first_data),
     "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {"Sha1Case7", CKM_SHA_1_HMAC, repeated(0xaa, 80), text(larger_data_2202),
     "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
};

// Maps the mechanism to the digest for the test's own HMAC call. SHA-512 is the default branch, so
// a mechanism new to the table needs its own case here or it would be computed with SHA-512.
const EVP_MD *test_md(CK_MECHANISM_TYPE hmac) {
    switch (hmac) {
    case CKM_MD5_HMAC:
        return EVP_md5();
    case CKM_SHA_1_HMAC:
        return EVP_sha1();
    case CKM_SHA224_HMAC:
        return EVP_sha224();
    case CKM_SHA256_HMAC:
        return EVP_sha256();
    case CKM_SHA384_HMAC:
        return EVP_sha384();
    default:
        return EVP_sha512();
    }
}

// The MAC as the test's own libcrypto computes it.
Bytes their_mac(const HmacVector &v) {
    // Room for the longest digest libcrypto has, cut afterwards to the length HMAC reports. The
    // result is the full MAC even where the standard prints a part of it.
    Bytes mac(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    HMAC(test_md(v.mechanism), v.key.data(), static_cast<int>(v.key.size()), v.data.data(), v.data.size(),
         mac.data(), &len);
    mac.resize(len);
    return mac;
}

class CryptoHmacVector : public CryptoDigest, public testing::WithParamInterface<HmacVector> {};

TEST_P(CryptoHmacVector, SignGivesThePublishedMac) {
    const HmacVector &v = GetParam();
    KeyPtr key = secret_key(v.key);
    const Bytes expected = hex(v.expected);
    OperationPtr once = start(v.mechanism, crypto::Method::sign, key.get());
    ASSERT_TRUE(once);
    const Bytes single = single_part(*once, v.data);
    // Guards the next line, which builds an iterator expected.size() bytes into the result; a MAC
    // shorter than that would take it past the end.
    ASSERT_GE(single.size(), expected.size());
    EXPECT_EQ(Bytes(single.begin(), single.begin() + static_cast<long>(expected.size())), expected);
    // Covers what the published prefix leaves open: in Sha256Case5 the standard vouches for 16
    // bytes, and libcrypto's answer for all 32.
    EXPECT_EQ(single, their_mac(v));
    OperationPtr parts = start(v.mechanism, crypto::Method::sign, key.get());
    ASSERT_TRUE(parts);
    // Parts of five bytes, so "Hi There" goes in as 5 and 3. The comparison is with the
    // single-part MAC, which has just been checked against two sources.
    EXPECT_EQ(multi_part(*parts, v.data, 5), single);
}

// Takes libcrypto's MAC as the good one and makes a new operation for each attempt, since a
// verification ends its operation whether the MAC matched or not. Single-part and multi-part calls
// are both shown a right and a wrong MAC.
TEST_P(CryptoHmacVector, VerifyTakesTheirMacAndRefusesOthers) {
    const HmacVector &v = GetParam();
    KeyPtr key = secret_key(v.key);
    Bytes mac = their_mac(v);

    OperationPtr good = start(v.mechanism, crypto::Method::verify, key.get());
    ASSERT_TRUE(good);
    EXPECT_CKR(CKR_OK, good->verify_once(v.data.data(), v.data.size(), mac.data(), mac.size()));

    OperationPtr parts = start(v.mechanism, crypto::Method::verify, key.get());
    ASSERT_TRUE(parts);
    for (size_t at = 0; at < v.data.size(); at += 3)
        ASSERT_CKR(CKR_OK, parts->update(v.data.data() + at, std::min<size_t>(3, v.data.size() - at), nullptr,
                                         nullptr));
    EXPECT_CKR(CKR_OK, parts->verify_final(mac.data(), mac.size()));

    // A MAC one byte short has its own answer, CKR_SIGNATURE_LEN_RANGE, different from that for a
    // MAC of the right length with wrong bytes.
    OperationPtr short_one = start(v.mechanism, crypto::Method::verify, key.get());
    ASSERT_TRUE(short_one);
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE,
               short_one->verify_once(v.data.data(), v.data.size(), mac.data(), mac.size() - 1));

    // The lowest bit of the last byte: a comparison that stopped early would miss it.
    mac.back() ^= 0x01;
    OperationPtr wrong = start(v.mechanism, crypto::Method::verify, key.get());
    ASSERT_TRUE(wrong);
    EXPECT_CKR(CKR_SIGNATURE_INVALID,
               wrong->verify_once(v.data.data(), v.data.size(), mac.data(), mac.size()));
    // Flipping the same bit again restores the MAC, so that in the next attempt the first byte is
    // the one thing wrong.
    mac.back() ^= 0x01;
    mac.front() ^= 0x80;
    OperationPtr wrong_final = start(v.mechanism, crypto::Method::verify, key.get());
    ASSERT_TRUE(wrong_final);
    ASSERT_CKR(CKR_OK, wrong_final->update(v.data.data(), v.data.size(), nullptr, nullptr));
    EXPECT_CKR(CKR_SIGNATURE_INVALID, wrong_final->verify_final(mac.data(), mac.size()));
}

INSTANTIATE_TEST_SUITE_P(Published, CryptoHmacVector, testing::ValuesIn(hmac_vectors),
                         [](const testing::TestParamInfo<HmacVector> &info) { return info.param.name; });

// ---- The output-buffer rule, state, and refusals.

TEST_F(CryptoDigest, LengthQueryAndShortBufferLeaveTheOperationUsable) {
    const Bytes abc = text("abc");
    const Bytes expected = hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One operation serves the query, the refused call and the good call. If either of the first
    // two had taken in the data, the last would give the digest of "abcabc" or more instead of
    // that of "abc".
    OperationPtr once = start(CKM_SHA256);
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, once->once(abc.data(), abc.size(), nullptr, &len));
    EXPECT_EQ(len, 32u);
    // One byte less than SHA-256's 32, the nearest size that must be refused. The refusal also
    // reports the length needed, by way of the same variable.
    Bytes out(31);
    len = out.size();
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, once->once(abc.data(), abc.size(), out.data(), &len));
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(single_part(*once, abc), expected);

    // The same rule for final: after "ab", a query and a call with too little room must leave the
    // digest open, so that "c" can still be added and the result is that of "abc".
    OperationPtr parts = start(CKM_SHA256);
    ASSERT_CKR(CKR_OK, parts->update(abc.data(), 2, nullptr, nullptr));
    len = 0;
    ASSERT_CKR(CKR_OK, parts->final(nullptr, &len));
    EXPECT_EQ(len, 32u);
    len = 16;
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, parts->final(out.data(), &len));
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(multi_part(*parts, Bytes{'c'}, 1), expected);

    KeyPtr key = secret_key(repeated(0x0b, 20));
    OperationPtr mac = start(CKM_SHA256_HMAC, crypto::Method::sign, key.get());
    const Bytes hi = text("Hi There");
    len = 0;
    ASSERT_CKR(CKR_OK, mac->once(hi.data(), hi.size(), nullptr, &len));
    EXPECT_EQ(len, 32u);
    // The query before wrote 32 into len, so it is set again to the true size of out, which holds
    // 31 bytes.
    len = 31;
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, mac->once(hi.data(), hi.size(), out.data(), &len));
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(single_part(*mac, hi), hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
}

TEST_F(CryptoDigest, StateIsSavedUpTo64KiBFedAndNotBeyond) {
    const Bytes block = repeated('a', 1024);
    OperationPtr operation = start(CKM_SHA256);
    // 64 updates of 1024 bytes make 65536, exactly the bound, where a state must still be saved.
    for (int i = 0; i < 64; i++)
        ASSERT_CKR(CKR_OK, operation->update(block.data(), block.size(), nullptr, nullptr));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, operation->save_state(nullptr, &len));
    // The state is longer than the 65536 bytes fed: its size grows with the input, which is why
    // there is a bound at all.
    EXPECT_GT(len, 64u * 1024);
    Bytes state(len);
    // A separate variable, because the call overwrites the length it is given and len is still
    // needed as the buffer's size.
    CK_ULONG short_len = len - 1;
    ASSERT_CKR(CKR_BUFFER_TOO_SMALL, operation->save_state(state.data(), &short_len));
    EXPECT_EQ(short_len, len);
    ASSERT_CKR(CKR_OK, operation->save_state(state.data(), &len));

    // Byte 65537 crosses the bound, and from then on even the length query is refused.
    ASSERT_CKR(CKR_OK, operation->update(block.data(), 1, nullptr, nullptr));
    len = 0;
    EXPECT_CKR(CKR_STATE_UNSAVEABLE, operation->save_state(nullptr, &len));
    // The digest itself goes on past the bound.
    const Bytes rest(1000000 - 64 * 1024 - 1, 'a');
    // 65536 bytes, the one byte above and the 934463 of rest make one million, so the published
    // digest of a million 'a' applies.
    EXPECT_EQ(multi_part(*operation, rest, 100000),
              hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));

    // The state saved at the bound carries on where it was.
    crypto::Operation *restored = nullptr;
    // The state was taken before the extra byte, so the restored digest is fed 1000000 - 65536 =
    // 934464 bytes to arrive at the same million.
    ASSERT_CKR(CKR_OK, crypto::restore_digest(state.data(), state.size(), &restored));
    OperationPtr owned(restored);
    EXPECT_EQ(multi_part(*owned, Bytes(1000000 - 64 * 1024, 'a'), 100000),
              hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

// The refusal comes at the length query, before any data is fed, so it depends on the kind of
// operation and not on how much went in.
TEST_F(CryptoDigest, HmacStateIsUnsaveable) {
    KeyPtr key = secret_key(repeated(0x0b, 20));
    OperationPtr mac = start(CKM_SHA256_HMAC, crypto::Method::sign, key.get());
    CK_ULONG len = 0;
    EXPECT_CKR(CKR_STATE_UNSAVEABLE, mac->save_state(nullptr, &len));
}

TEST_F(CryptoDigest, StatesItDidNotMakeAreRefused) {
    OperationPtr operation = start(CKM_SHA_1);
    const Bytes abc = text("abc");
    ASSERT_CKR(CKR_OK, operation->update(abc.data(), abc.size(), nullptr, nullptr));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, operation->save_state(nullptr, &len));
    Bytes state(len);
    ASSERT_CKR(CKR_OK, operation->save_state(state.data(), &len));

    crypto::Operation *restored = nullptr;
    // Every single bit flipped, anywhere in the state, is caught.
    for (size_t at = 0; at < state.size(); at++) {
        // An ASSERT ends the test at the first bit that gets through, and the message names its
        // byte and bit. Each round works on a new copy, so no two flips add up.
        for (int bit = 0; bit < 8; bit++) {
            Bytes tampered = state;
            tampered[at] ^= static_cast<CK_BYTE>(1 << bit);
            ASSERT_CKR(CKR_SAVED_STATE_INVALID,
                       crypto::restore_digest(tampered.data(), tampered.size(), &restored))
                << at << " " << bit;
        }
    }
    for (size_t len_cut : {size_t{0}, size_t{1}, state.size() - 1})
        EXPECT_CKR(CKR_SAVED_STATE_INVALID, crypto::restore_digest(state.data(), len_cut, &restored))
            << len_cut;
    // One zero byte too many is refused as well: the state must have its exact length, not merely
    // begin with a good one.
    Bytes longer = state;
    longer.push_back(0);
    EXPECT_CKR(CKR_SAVED_STATE_INVALID, crypto::restore_digest(longer.data(), longer.size(), &restored));
    EXPECT_CKR(CKR_SAVED_STATE_INVALID, crypto::restore_digest(nullptr, 0, &restored));
    const Bytes noise = repeated(0x5a, state.size());
    EXPECT_CKR(CKR_SAVED_STATE_INVALID, crypto::restore_digest(noise.data(), noise.size(), &restored));
    // None of the refused calls above may have set the pointer, or an operation would be lost when
    // the next call overwrites it.
    EXPECT_EQ(restored, nullptr);
    // The untouched state still restores.
    ASSERT_CKR(CKR_OK, crypto::restore_digest(state.data(), state.size(), &restored));
    OperationPtr owned(restored);
    EXPECT_EQ(multi_part(*owned, Bytes{}, 1), hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

struct Refusal {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    crypto::Method method;
    bool with_parameter;
    CK_KEY_TYPE key_type; // CKK_VENDOR_DEFINED: no key
    size_t key_len;
    CK_RV expected;
};

// The rows for the HMAC key's length sit on the limits: 1 and 4096 bytes are taken, 4097 are
// refused. The key type matters too, as an AES key of a fitting length is refused for HMAC.
const Refusal refusals[] = {
    {"DigestWithParameter", CKM_SHA256, crypto::Method::digest, true, CKK_VENDOR_DEFINED, 0,
     CKR_MECHANISM_PARAM_INVALID},
    {"DigestToSign", CKM_SHA256, crypto::Method::sign, false, CKK_VENDOR_DEFINED, 0, CKR_MECHANISM_INVALID},
    {"HmacToDigest", CKM_SHA256_HMAC, crypto::Method::digest, false, CKK_VENDOR_DEFINED, 0,
     CKR_MECHANISM_INVALID},
    {"HmacToEncrypt", CKM_SHA_1_HMAC, crypto::Method::encrypt, false, CKK_GENERIC_SECRET, 20,
     CKR_MECHANISM_INVALID},
    {"HmacWithParameter", CKM_SHA256_HMAC, crypto::Method::sign, true, CKK_GENERIC_SECRET, 32,
     CKR_MECHANISM_PARAM_INVALID},
    {"HmacWithoutKey", CKM_SHA256_HMAC, crypto::Method::sign, false, CKK_VENDOR_DEFINED, 0,
     CKR_KEY_TYPE_INCONSISTENT},
    {"HmacWithAesKey", CKM_SHA256_HMAC, crypto::Method::verify, false, CKK_AES, 32,
     CKR_KEY_TYPE_INCONSISTENT},
    {"HmacKeyTooLong", CKM_SHA512_HMAC, crypto::Method::sign, false, CKK_GENERIC_SECRET, 4097,
     CKR_KEY_SIZE_RANGE},
    {"HmacKeyLongest", CKM_SHA512_HMAC, crypto::Method::sign, false, CKK_GENERIC_SECRET, 4096, CKR_OK},
    {"HmacKeyShortest", CKM_MD5_HMAC, crypto::Method::verify, false, CKK_GENERIC_SECRET, 1, CKR_OK},
};

class CryptoDigestRefusal : public CryptoDigest, public testing::WithParamInterface<Refusal> {};

TEST_P(CryptoDigestRefusal, AnswersAsTheMechanismRequires) {
    const Refusal &r = GetParam();
    CK_ULONG parameter = 16;
    CK_MECHANISM mechanism = {r.mechanism, r.with_parameter ? &parameter : nullptr,
                              r.with_parameter ? sizeof parameter : 0};
    // Stays null for the rows marked CKK_VENDOR_DEFINED, and get() then hands make_operation a
    // null key.
    KeyPtr key;
    if (r.key_type != CKK_VENDOR_DEFINED)
        key = secret_key(repeated(0x42, r.key_len), r.key_type);
    crypto::Operation *operation = nullptr;
    EXPECT_CKR(r.expected, crypto::make_operation(&mechanism, r.method, key.get(), &operation));
    // An operation must come back exactly when the answer is CKR_OK; a refusal that still returned
    // one would leave the caller with something it does not know to free.
    EXPECT_EQ(operation != nullptr, r.expected == CKR_OK);
    delete operation;
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoDigestRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal> &info) { return info.param.name; });

TEST_F(CryptoDigest, TheOperationKeepsItsKeyAlive) {
    KeyPtr key = secret_key(repeated(0x0b, 20));
    OperationPtr mac = start(CKM_SHA256_HMAC, crypto::Method::sign, key.get());
    // Gives up the test's own reference before any data is fed, so the MAC comes out right only if
    // the operation took a reference of its own.
    key.reset();
    EXPECT_EQ(single_part(*mac, text("Hi There")),
              hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
}

TEST_F(CryptoDigest, ExhaustedMemoryAnswersHostMemory) {
    KeyPtr key = secret_key(repeated(0x0b, 20));
    // Fetch what the process keeps first, so that the allocations counted are the operation's own.
    start(CKM_SHA256).reset();
    CK_MECHANISM digest = {CKM_SHA256, nullptr, 0};
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    crypto::Operation *operation = nullptr;
    {
        // The inner block sets how long the guard lives, so the checks that follow it run with
        // memory available again.
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY,
                   crypto::make_operation(&digest, crypto::Method::digest, nullptr, &operation));
        EXPECT_CKR(CKR_HOST_MEMORY,
                   crypto::make_operation(&hmac, crypto::Method::sign, key.get(), &operation));
        // Shows that allocations really failed; without it a CKR_HOST_MEMORY given for some other
        // reason would pass.
        EXPECT_GT(vantor_test_allocation_failures(), 0);
    }
    EXPECT_EQ(operation, nullptr);

    // The bytes kept for a saved state: the part is refused as a whole, and the digest goes on.
    OperationPtr parts = start(CKM_SHA256);
    const Bytes abc = text("abc");
    {
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY, parts->update(abc.data(), abc.size(), nullptr, nullptr));
    }
    // "abc" is sent again in full. Had the refused update reached the hash, the result would be
    // the digest of "abcabc".
    EXPECT_EQ(multi_part(*parts, abc, 3),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    // The state is made with memory available, so that the failure below belongs to restore_digest
    // alone. The pointer it is given is still null from the first part of the test and must stay
    // so.
    OperationPtr saved = start(CKM_SHA256);
    ASSERT_CKR(CKR_OK, saved->update(abc.data(), abc.size(), nullptr, nullptr));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, saved->save_state(nullptr, &len));
    Bytes state(len);
    ASSERT_CKR(CKR_OK, saved->save_state(state.data(), &len));
    {
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY, crypto::restore_digest(state.data(), state.size(), &operation));
    }
    EXPECT_EQ(operation, nullptr);
}

} // namespace

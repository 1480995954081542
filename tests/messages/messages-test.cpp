// SPDX-License-Identifier: MIT
// The message-based functions on a token of one's own through the loaded 3.0 module: AES-GCM against
// test case 4 of GCM's defining paper and the test's own libcrypto, IVs the token generates, a
// signature per message that libcrypto checks, and the errors of every family.
#include "fixture.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;
using Bytes = std::vector<CK_BYTE>;

// The macro and the literal are joined at compile time, so VANTOR_SOURCE_DIR must expand to a
// string literal. The trailing slash lets callers append a bare file name.
const std::string DATA_DIR = VANTOR_SOURCE_DIR "/tests/data/crypto/";
// The token file's own PIN (tests/data/crypto/token-file.txt) and the slot of its token.
const std::string USER_PIN = "1234";
constexpr CK_SLOT_ID REAL_SLOT = 7;

// Takes two digits at a time, so "0a1f" gives the bytes 10 and 31. An odd last digit is dropped,
// and a pair that does not start with a hex digit makes std::stoul throw. For the file-scope
// constants below, that would end the program before a test runs.
Bytes hex(const std::string &digits) {
    Bytes out;
    // The bound is written as i + 1 < size() because size() - 1 would wrap around for an empty
    // string. An empty string gives an empty result.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<CK_BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Cryptoki declares its input buffers as pointers to non-const, so constant vectors need this
// cast. Use it just for arguments the module reads: a write through it into one of the constants
// below would be undefined behaviour. For an empty vector the pointer may be null, with a length
// of 0 beside it.
CK_BYTE *data_of(const Bytes &bytes) {
    return const_cast<CK_BYTE *>(bytes.data());
}

// McGrew and Viega, "The Galois/Counter Mode of Operation (GCM)", appendix B, test case 4.
const Bytes TC4_KEY = hex("feffe9928665731c6d6a8f9467308308");
// 60 bytes, three AES blocks of 16 and a rest of 12, so the partial last block is exercised too.
const Bytes TC4_PLAINTEXT = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
const Bytes TC4_AAD = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
// 12 bytes, the IV length for which GCM forms its first counter block directly. The libcrypto test
// further down uses a longer one to reach the other derivation.
const Bytes TC4_IV = hex("cafebabefacedbaddecaf888");
// As long as the plaintext, since GCM does not pad. The tag is kept apart because the message
// functions return it through their parameter, not behind the ciphertext.
const Bytes TC4_CIPHERTEXT = hex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                                 "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091");
const Bytes TC4_TAG = hex("5bc94fbc3221a5db94fae95ae7121a47");
// RFC 4231, test case 2: HMAC-SHA-256 with the key "Jefe" (the token file's "hmac" key).
const std::string RFC4231_2_DATA = "what do ya want for nothing?";
const Bytes RFC4231_2_MAC = hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

// The 3.0 table of the loaded 3.0 module.
CK_FUNCTION_LIST_3_0 *table_3_0() {
    // The static makes dlopen run once per process and the handle is not closed, so the tests of
    // one process share the module and its global state. That is why the fixture must finalise
    // after each test. A failed load is remembered as well: later calls return null without
    // another attempt.
    static void *handle = dlopen(VANTOR_MODULE_3_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    // Null for both name and version asks for the module's default interface.
    auto get_interface = reinterpret_cast<CK_C_GetInterface>(dlsym(handle, "C_GetInterface"));
    CK_INTERFACE *interface = nullptr;
    if (get_interface == nullptr || get_interface(nullptr, nullptr, &interface, 0) != CKR_OK ||
        interface == nullptr)
        return nullptr;
    // The table's version is not checked here, so the cast relies on the default interface being
    // the 3.0 one. With an older, shorter table the message entries would lie beyond its end.
    return static_cast<CK_FUNCTION_LIST_3_0 *>(interface->pFunctionList);
}

// The token file's key as the test's own libcrypto holds it.
EVP_PKEY *token_rsa() {
    FILE *file = fopen((DATA_DIR + "token-rsa-2048.pem").c_str(), "r");
    if (file == nullptr)
        return nullptr;
    // Null when the PEM cannot be parsed. Otherwise the key belongs to the caller, who releases it
    // with EVP_PKEY_free.
    EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    return key;
}

// libcrypto's AES-128-GCM with a 16-byte tag: encryption returns the ciphertext and sets tag;
// decryption returns the plaintext, or nothing with *ok false when the tag is wrong.
Bytes libcrypto_gcm(bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &in,
                    Bytes &tag, bool *ok = nullptr) {
    // ok may stay null for encryption, which does not touch it, but decryption writes through it
    // without a check. Failures of the libcrypto steps are recorded as test failures and the
    // function runs on to its end.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, encrypt));
    // The order matters: the cipher has to be chosen before its IV length can be set, and the
    // length has to be set before the IV is handed over. Hence two init calls, the first without
    // key and IV. Without this step libcrypto would take 12 bytes of an 18-byte IV.
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr));
    // A null cipher keeps the one chosen above and just adds key and IV.
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.data(), encrypt));
    int n = 0;
    // A null output pointer is what tells libcrypto that the bytes are associated data. They have
    // to go in before the text.
    if (!aad.empty()) {
        EXPECT_EQ(1, EVP_CipherUpdate(ctx, nullptr, &n, aad.data(), int(aad.size())));
    }
    // GCM output is as long as its input. The 16 spare bytes keep the buffer non-empty, so Final
    // has a valid address even for empty input; they are cut off at the end.
    Bytes out(in.size() + 16);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())));
    int done = n;
    if (encrypt) {
        EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + done, &n));
        // The tag exists only after Final, so it is fetched here and not earlier.
        tag.resize(16);
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()));
    } else {
        // The expected tag has to be set before Final, because Final is the step that compares it.
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()));
        *ok = EVP_CipherFinal_ex(ctx, out.data() + done, &n) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    // The bytes come back whatever the tag check said, so a decrypting caller has to look at ok
    // before relying on them.
    out.resize(in.size());
    return out;
}

// Gives each test an initialised module, a logged-in read-write session on the real slot and an
// AES key made from the test case's key. Tests may end with operations still open, since
// finalising the module discards the session with its operations and session objects.
class Messages : public testing::Test {
  protected:
    void SetUp() override {
        // Set before the module is loaded or initialised, so the path is already in the
        // environment when the module looks for its token file. The 1 overwrites a value inherited
        // from outside.
        setenv("VANTOR_MOCK_OBJECTS", (DATA_DIR + "token-file.txt").c_str(), 1);
        t = table_3_0();
        // A failed ASSERT leaves SetUp and skips the test body, but googletest still calls
        // TearDown. That is the reason for the null check there.
        ASSERT_NE(nullptr, t);
        ASSERT_CKR(CKR_OK, t->C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, t->C_OpenSession(REAL_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                            &session));
        // The PIN goes over as a pointer and a length of 4, without its terminating zero.
        ASSERT_CKR(CKR_OK, t->C_Login(session, CKU_USER,
                                      reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data())),
                                      USER_PIN.size()));
        // Comes last because creating the object needs the open session.
        aes = secret(CKK_AES, TC4_KEY);
    }
    void TearDown() override {
        if (t != nullptr)
            t->C_Finalize(nullptr);
    }

    // A session secret key of type with value, for encryption, decryption, signing and verification.
    CK_OBJECT_HANDLE secret(CK_KEY_TYPE type, const Bytes &value) {
        CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
        CK_BBOOL yes = CK_TRUE;
        // No CKA_TOKEN, so this is a session object that vanishes with the session. The usages
        // granted are encryption and decryption; a key that has to sign needs a template of its
        // own, as in the CMAC test.
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class},
                                {CKA_KEY_TYPE, &type, sizeof type},
                                {CKA_VALUE, data_of(value), value.size()},
                                {CKA_ENCRYPT, &yes, sizeof yes},
                                {CKA_DECRYPT, &yes, sizeof yes}};
        CK_OBJECT_HANDLE key = 0;
        // The check does not stop the test: when creation fails, the handle returned is still 0.
        EXPECT_CKR(CKR_OK, t->C_CreateObject(session, templ, 5, &key));
        return key;
    }
    // The one object of the class with the label.
    CK_OBJECT_HANDLE object(CK_OBJECT_CLASS object_class, const char *label) {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class}, text_attr(CKA_LABEL, label)};
        // Room for two although one is expected: with room for one, a second match would go
        // unnoticed and the count would still read 1. With no match the handle returned is 0.
        CK_OBJECT_HANDLE found[2] = {};
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, t->C_FindObjectsInit(session, templ, 2));
        EXPECT_CKR(CKR_OK, t->C_FindObjects(session, found, 2, &count));
        // A session holds one search at a time, so leaving this one open would make the next
        // lookup fail.
        EXPECT_CKR(CKR_OK, t->C_FindObjectsFinal(session));
        EXPECT_EQ(1u, count) << label;
        return found[0];
    }

    // C_EncryptMessage after its length query; the tag lands in tag.
    Bytes encrypt(CK_GCM_MESSAGE_PARAMS &params, const Bytes &aad, const Bytes &plaintext) {
        // params is taken by reference because the token answers through it: the tag goes to the
        // buffer it points to and, with a generator, so does the IV. The first call passes no
        // output buffer and asks for the length; the second repeats the same input and does the
        // work.
        CK_ULONG len = 0;
        EXPECT_CKR(CKR_OK, t->C_EncryptMessage(session, &params, sizeof params, data_of(aad), aad.size(),
                                               data_of(plaintext), plaintext.size(), nullptr, &len));
        // Equal to the plaintext's length, for example 60 for 60: the 16 tag bytes are not
        // counted.
        EXPECT_EQ(plaintext.size(), len);
        Bytes out(len);
        EXPECT_CKR(CKR_OK, t->C_EncryptMessage(session, &params, sizeof params, data_of(aad), aad.size(),
                                               data_of(plaintext), plaintext.size(), out.data(), &len));
        out.resize(len);
        return out;
    }

    // Null until SetUp has loaded the module, which TearDown relies on.
    CK_FUNCTION_LIST_3_0 *t = nullptr;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE aes = 0;
    // No parameter at Init, because in the message functions IV and tag belong to the single
    // message and come with each call.
    CK_MECHANISM gcm = {CKM_AES_GCM, nullptr, 0};
};

TEST_F(Messages, GcmTestCase4InOneCall) {
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    // A copy, as the parameter takes a writable IV pointer. Comparing the copy with the constant
    // afterwards shows whether the token wrote to it.
    Bytes iv = TC4_IV;
    Bytes tag(16);
    // Mind the units: the IV length is in bytes (12), while the fixed part and the tag length are
    // in bits (128 for the 16-byte buffer).
    CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 128};
    EXPECT_EQ(TC4_CIPHERTEXT, encrypt(params, TC4_AAD, TC4_PLAINTEXT));
    EXPECT_EQ(TC4_TAG, tag);
    EXPECT_EQ(TC4_IV, iv) << "the caller's IV is left as it was";
    // A second message on the same operation, then its end.
    EXPECT_EQ(TC4_CIPHERTEXT, encrypt(params, TC4_AAD, TC4_PLAINTEXT));
    EXPECT_CKR(CKR_OK, t->C_MessageEncryptFinal(session));
    // The first Final removed the operation, so there is nothing left for a second one to end.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, t->C_MessageEncryptFinal(session));

    // Possible only because the encryption was finished above: while it is active, this Init
    // answers CKR_OPERATION_ACTIVE, as the InitTwice row shows.
    ASSERT_CKR(CKR_OK, t->C_MessageDecryptInit(session, &gcm, aes));
    CK_GCM_MESSAGE_PARAMS open = {iv.data(), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 128};
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, t->C_DecryptMessage(session, &open, sizeof open, data_of(TC4_AAD), TC4_AAD.size(),
                                           data_of(TC4_CIPHERTEXT), TC4_CIPHERTEXT.size(), nullptr, &len));
    ASSERT_EQ(TC4_PLAINTEXT.size(), len);
    // 10 bytes where 60 are needed. The refusal must write 60 back into len and leave the
    // operation usable, so that the caller can repeat the call with a larger buffer, as happens
    // next.
    Bytes small(10);
    len = small.size();
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL,
               t->C_DecryptMessage(session, &open, sizeof open, data_of(TC4_AAD), TC4_AAD.size(),
                                   data_of(TC4_CIPHERTEXT), TC4_CIPHERTEXT.size(), small.data(), &len));
    EXPECT_EQ(TC4_PLAINTEXT.size(), len);
    Bytes plain(len);
    ASSERT_CKR(CKR_OK,
               t->C_DecryptMessage(session, &open, sizeof open, data_of(TC4_AAD), TC4_AAD.size(),
                                   data_of(TC4_CIPHERTEXT), TC4_CIPHERTEXT.size(), plain.data(), &len));
    EXPECT_EQ(TC4_PLAINTEXT, plain);
}

TEST_F(Messages, GcmTestCase4InParts) {
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    Bytes iv = TC4_IV;
    Bytes tag(16);
    CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 128};
    ASSERT_CKR(CKR_OK,
               t->C_EncryptMessageBegin(session, &params, sizeof params, data_of(TC4_AAD), TC4_AAD.size()));
    CK_ULONG whole_len = 0;
    // The refusal must not disturb the message begun above, which the loop below carries on and
    // whose ciphertext and tag are then compared.
    EXPECT_CKR(CKR_OPERATION_ACTIVE, t->C_EncryptMessage(session, &params, sizeof params, nullptr, 0,
                                                         data_of(TC4_PLAINTEXT), 4, nullptr, &whole_len))
        << "no whole message while one is under way";
    Bytes out;
    // Splits the 60 bytes into 20 and 40. As 20 is not a multiple of the 16-byte block, the second
    // part starts in the middle of a block and the token has to carry its key stream position
    // across the calls.
    for (size_t at : {size_t(0), size_t(20)}) {
        const bool last = at == 20;
        const CK_ULONG part = last ? TC4_PLAINTEXT.size() - at : 20;
        CK_ULONG len = 0;
        // A length query, made with the end flag too for the last part. It must neither consume
        // the input nor end the message, or the real call that follows would fail or give other
        // bytes.
        ASSERT_CKR(CKR_OK,
                   t->C_EncryptMessageNext(session, &params, sizeof params, data_of(TC4_PLAINTEXT) + at, part,
                                           nullptr, &len, last ? CKF_END_OF_MESSAGE : 0));
        // Encryption gives out as many bytes as it takes in, 20 and then 40, with nothing held
        // back.
        ASSERT_EQ(part, len);
        Bytes piece(len);
        ASSERT_CKR(CKR_OK,
                   t->C_EncryptMessageNext(session, &params, sizeof params, data_of(TC4_PLAINTEXT) + at, part,
                                           piece.data(), &len, last ? CKF_END_OF_MESSAGE : 0));
        out.insert(out.end(), piece.begin(), piece.begin() + len);
    }
    EXPECT_EQ(TC4_CIPHERTEXT, out);
    // Compared after the last part, since the tag covers the whole message.
    EXPECT_EQ(TC4_TAG, tag);
    CK_ULONG len = 0;
    // The message is over, but the operation it belonged to is not: the Final below still
    // succeeds. The same error code stands for a missing message and for a missing operation.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               t->C_EncryptMessageNext(session, &params, sizeof params, data_of(TC4_PLAINTEXT), 1, nullptr,
                                       &len, CKF_END_OF_MESSAGE))
        << "the last part ended the message";
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptFinal(session));

    // Decryption in parts keeps the plaintext back until the last part has checked the tag.
    ASSERT_CKR(CKR_OK, t->C_MessageDecryptInit(session, &gcm, aes));
    // The same params serve for decryption: the tag buffer that encryption filled is now read as
    // the tag to check.
    ASSERT_CKR(CKR_OK,
               t->C_DecryptMessageBegin(session, &params, sizeof params, data_of(TC4_AAD), TC4_AAD.size()));
    Bytes plain(60);
    len = plain.size();
    // Takes 25 of the 60 bytes and, although the buffer has room, reports 0 bytes of output.
    ASSERT_CKR(CKR_OK, t->C_DecryptMessageNext(session, &params, sizeof params, data_of(TC4_CIPHERTEXT), 25,
                                               plain.data(), &len, 0));
    EXPECT_EQ(0u, len);
    len = 0;
    // The query for the last part answers with the whole message, 25 + 35 = 60, because the output
    // of the first part is still owed. A caller who sized the buffer by this part's input would
    // come out 25 bytes short.
    ASSERT_CKR(CKR_OK, t->C_DecryptMessageNext(session, &params, sizeof params, data_of(TC4_CIPHERTEXT) + 25,
                                               35, nullptr, &len, CKF_END_OF_MESSAGE));
    ASSERT_EQ(60u, len);
    // Passes the same 35 bytes again, as the query did not consume them. All 60 bytes are written
    // from the start of plain.
    ASSERT_CKR(CKR_OK, t->C_DecryptMessageNext(session, &params, sizeof params, data_of(TC4_CIPHERTEXT) + 25,
                                               35, plain.data(), &len, CKF_END_OF_MESSAGE));
    EXPECT_EQ(TC4_PLAINTEXT, plain);
}

TEST_F(Messages, GcmDecryptsWhatLibcryptoEncryptedAndRefusesATamperedTag) {
    // 18 bytes rather than 12, so GCM has to hash the IV to get its first counter block. The
    // published test case above does not reach that path.
    const Bytes iv = hex("00112233445566778899aabbccddeeff0011");
    const Bytes aad = hex("0102030405");
    const Bytes plaintext = hex("6d657373616765206f6e652c207468656e206d6f7265");
    Bytes tag;
    const Bytes ciphertext = libcrypto_gcm(true, TC4_KEY, iv, aad, plaintext, tag);
    ASSERT_CKR(CKR_OK, t->C_MessageDecryptInit(session, &gcm, aes));
    // Good, tampered, good again: the third round shows that a refused message does not spoil the
    // operation for the next one.
    for (bool tampered : {false, true, false}) {
        // A copy for each round, so the flipped bit does not carry over into the next.
        Bytes given_tag = tag;
        if (tampered)
            given_tag[15] ^= 1;
        CK_GCM_MESSAGE_PARAMS params = {data_of(iv), iv.size(), 0, CKG_NO_GENERATE, given_tag.data(), 128};
        // Filled with a value unlike the plaintext, so that a buffer the token left alone counts
        // as different in the tampered round.
        Bytes plain(plaintext.size(), 0xaa);
        CK_ULONG len = plain.size();
        CK_RV rv = t->C_DecryptMessage(session, &params, sizeof params, data_of(aad), aad.size(),
                                       data_of(ciphertext), ciphertext.size(), plain.data(), &len);
        if (tampered) {
            EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, rv);
            EXPECT_NE(plaintext, plain) << "no plaintext of a message that failed its tag";
        } else {
            EXPECT_CKR(CKR_OK, rv) << "the operation goes on after a refused message";
            EXPECT_EQ(plaintext, plain);
        }
    }
    // A tag of 12 bytes: libcrypto's own, truncated.
    CK_GCM_MESSAGE_PARAMS params = {data_of(iv), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 96};
    Bytes plain(plaintext.size());
    CK_ULONG len = plain.size();
    // The tag buffer still holds 16 bytes, but 96 bits make the token compare the first 12. A
    // shortened GCM tag is the beginning of the full one.
    EXPECT_CKR(CKR_OK, t->C_DecryptMessage(session, &params, sizeof params, data_of(aad), aad.size(),
                                           data_of(ciphertext), ciphertext.size(), plain.data(), &len));
    EXPECT_EQ(plaintext, plain);
}

// Each generator: the token writes the IV back, keeps the fixed leading bits, and libcrypto decrypts
// with what it wrote.
struct Generator {
    const char *name;
    CK_GENERATOR_FUNCTION generator;
    // Counted from the top bit of the first byte. With 35, the fixed part is four bytes and the
    // top three bits of the fifth: its last bit, number 34, is in byte 34 / 8 = 4 at shift 7 - 34
    // % 8 = 5.
    CK_ULONG fixed_bits;
};

class GeneratedIv : public Messages, public testing::WithParamInterface<Generator> {};

TEST_P(GeneratedIv, IsWrittenBackAndDecrypts) {
    const Generator &row = GetParam();
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    std::vector<Bytes> ivs;
    for (int i = 0; i < 3; i++) {
        // 0xa5 has ones and zeros in both halves, so fixed bits that were cleared or set wholesale
        // would show. The buffer is refilled in each round, so the difference between the IVs has
        // to come from the token's own state and not from what the last call left here.
        Bytes iv = hex("a5a5a5a5a5a5a5a5a5a5a5a5");
        Bytes tag(16);
        CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), row.fixed_bits, row.generator, tag.data(), 128};
        // This makes two calls, a length query and the encryption. The IV read afterwards is the
        // one left by the second, which is the one that belongs to the ciphertext.
        const Bytes ciphertext = encrypt(params, TC4_AAD, TC4_PLAINTEXT);
        // The fixed bits stay; the rest are the token's.
        for (CK_ULONG bit = 0; bit < row.fixed_bits; bit++)
            EXPECT_EQ((0xa5 >> (7 - bit % 8)) & 1, (iv[bit / 8] >> (7 - bit % 8)) & 1) << "bit " << bit;
        bool ok = false;
        // The proof that the IV written back is the one used: with another IV the tag check would
        // fail.
        EXPECT_EQ(TC4_PLAINTEXT, libcrypto_gcm(false, TC4_KEY, iv, TC4_AAD, ciphertext, tag, &ok));
        EXPECT_TRUE(ok);
        ivs.push_back(iv);
    }
    // All three pairs are compared, because repeating an IV under one key breaks GCM. Comparing
    // neighbours alone would miss a generator that alternates between two values.
    EXPECT_NE(ivs[0], ivs[1]);
    EXPECT_NE(ivs[1], ivs[2]);
    EXPECT_NE(ivs[0], ivs[2]);
    // Decryption takes the IV that encryption generated: a generator is refused there.
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptFinal(session));
    ASSERT_CKR(CKR_OK, t->C_MessageDecryptInit(session, &gcm, aes));
    Bytes iv = ivs[0];
    Bytes tag(16);
    CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), row.fixed_bits, row.generator, tag.data(), 128};
    Bytes plain(TC4_PLAINTEXT.size());
    CK_ULONG len = plain.size();
    // The tag is blank and the associated data is missing, so this message could not pass its
    // check anyway. The expected code shows that the parameter is refused first, before the tag
    // has a say.
    EXPECT_CKR(CKR_MECHANISM_PARAM_INVALID,
               t->C_DecryptMessage(session, &params, sizeof params, nullptr, 0, data_of(TC4_CIPHERTEXT),
                                   TC4_CIPHERTEXT.size(), plain.data(), &len));
}

// The IV has 96 bits, so these rows leave the token 96, 64, 64, 61 and 76 of them. The 35 and the
// 20 end inside a byte, where keeping whole bytes only would be wrong.
INSTANTIATE_TEST_SUITE_P(Generators, GeneratedIv,
                         testing::Values(Generator{"Random", CKG_GENERATE_RANDOM, 0},
                                         Generator{"RandomAfter32FixedBits", CKG_GENERATE_RANDOM, 32},
                                         Generator{"Counter", CKG_GENERATE_COUNTER, 32},
                                         Generator{"CounterAfter35FixedBits", CKG_GENERATE_COUNTER, 35},
                                         Generator{"TokensChoice", CKG_GENERATE, 20}),
                         CaseName());

TEST_F(Messages, HmacPerMessageIsRfc4231) {
    const CK_OBJECT_HANDLE key = object(CKO_SECRET_KEY, "hmac");
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    const Bytes data(RFC4231_2_DATA.begin(), RFC4231_2_DATA.end());
    // One Init serves the two whole messages and the one in parts below. The MAC has to start
    // afresh each time, or the second result would differ from the first.
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &hmac, key));
    for (int message = 0; message < 2; message++) {
        CK_ULONG len = 0;
        ASSERT_CKR(CKR_OK, t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), nullptr, &len));
        Bytes mac(len);
        ASSERT_CKR(CKR_OK,
                   t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), mac.data(), &len));
        EXPECT_EQ(RFC4231_2_MAC, mac) << "message " << message;
    }
    // In parts: a part without a length is not the last; the last answers its length query first.
    ASSERT_CKR(CKR_OK, t->C_SignMessageBegin(session, nullptr, 0));
    // For signing there is no end flag: the null length pointer is what marks this part, 10 of the
    // 28 bytes, as not the last.
    ASSERT_CKR(CKR_OK, t->C_SignMessageNext(session, nullptr, 0, data_of(data), 10, nullptr, nullptr));
    CK_ULONG len = 0;
    // With a length pointer this is the last part, and the null buffer makes it a query. The 18
    // remaining bytes are sent three times in all: for this query, for the buffer that is too
    // small and for the real call. They may enter the MAC once, which the comparison at the end
    // confirms.
    ASSERT_CKR(CKR_OK, t->C_SignMessageNext(session, nullptr, 0, data_of(data) + 10, data.size() - 10,
                                            nullptr, &len));
    ASSERT_EQ(32u, len);
    // 8 bytes for a MAC of 32. The part stays pending after the refusal, so the same call works
    // with a larger buffer.
    Bytes small(8);
    len = small.size();
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, t->C_SignMessageNext(session, nullptr, 0, data_of(data) + 10,
                                                          data.size() - 10, small.data(), &len));
    Bytes mac(32);
    len = mac.size();
    ASSERT_CKR(CKR_OK, t->C_SignMessageNext(session, nullptr, 0, data_of(data) + 10, data.size() - 10,
                                            mac.data(), &len));
    EXPECT_EQ(RFC4231_2_MAC, mac);
    ASSERT_CKR(CKR_OK, t->C_MessageSignFinal(session));

    ASSERT_CKR(CKR_OK, t->C_MessageVerifyInit(session, &hmac, key));
    EXPECT_CKR(CKR_OK, t->C_VerifyMessage(session, nullptr, 0, data_of(data), data.size(),
                                          data_of(RFC4231_2_MAC), RFC4231_2_MAC.size()));
    Bytes wrong = RFC4231_2_MAC;
    // One flipped bit and an unchanged length, so the answer is about the value and not about the
    // length.
    wrong[0] ^= 1;
    EXPECT_CKR(CKR_SIGNATURE_INVALID, t->C_VerifyMessage(session, nullptr, 0, data_of(data), data.size(),
                                                         data_of(wrong), wrong.size()));
    // Accepted directly after a refused signature: a failed check ends that message, not the
    // operation.
    ASSERT_CKR(CKR_OK, t->C_VerifyMessageBegin(session, nullptr, 0));
    // Verification has no output length to tell the parts apart. Here a null signature of length 0
    // means that more data follows, and the part that brings the signature is the last.
    ASSERT_CKR(CKR_OK, t->C_VerifyMessageNext(session, nullptr, 0, data_of(data), 5, nullptr, 0));
    EXPECT_CKR(CKR_OK, t->C_VerifyMessageNext(session, nullptr, 0, data_of(data) + 5, data.size() - 5,
                                              data_of(RFC4231_2_MAC), RFC4231_2_MAC.size()));
}

// A signature per message by the token's RSA key, which the test's libcrypto verifies; and the
// token verifies what libcrypto signed.
struct RsaMessage {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    bool pss;         // RSA-PSS with SHA-256 and a 32-byte salt
    bool per_message; // the PSS parameter comes with each message rather than with the Init
};

class RsaMessages : public Messages, public testing::WithParamInterface<RsaMessage> {};

TEST_P(RsaMessages, LibcryptoVerifiesEachSignature) {
    const RsaMessage &row = GetParam();
    EVP_PKEY *key = token_rsa();
    ASSERT_NE(nullptr, key);
    // The salt length of 32 has to match the one given to libcrypto in this test, in both
    // directions.
    CK_RSA_PKCS_PSS_PARAMS pss = {CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM mechanism = {row.mechanism, nullptr, 0};
    // The PSS parameter travels by one of two routes: in the mechanism at Init, or with each
    // message while the mechanism carries none. The PKCS #1 v1.5 row has neither flag set and uses
    // neither route.
    if (row.pss && !row.per_message)
        mechanism = {row.mechanism, &pss, sizeof pss};
    CK_VOID_PTR parameter = row.per_message ? &pss : nullptr;
    const CK_ULONG parameter_len = row.per_message ? sizeof pss : 0;
    // The lookup is an argument, so its search has begun and ended before the Init runs.
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa")));
    for (const std::string text : {"first message", "second message"}) {
        const Bytes data(text.begin(), text.end());
        CK_ULONG len = 0;
        ASSERT_CKR(CKR_OK, t->C_SignMessage(session, parameter, parameter_len, data_of(data), data.size(),
                                            nullptr, &len));
        Bytes signature(len);
        ASSERT_CKR(CKR_OK, t->C_SignMessage(session, parameter, parameter_len, data_of(data), data.size(),
                                            signature.data(), &len));
        // Cut to the length the second call reports, since a length query may name more than is
        // then written.
        signature.resize(len);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX *pctx = nullptr;
        // pctx belongs to ctx and is freed with it, so it needs no release of its own.
        ASSERT_EQ(1, EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, key));
        if (row.pss) {
            // Without this, libcrypto would expect PKCS #1 v1.5 padding for an RSA key and refuse
            // a PSS signature.
            EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING));
            EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32));
        }
        // Compared with 1 and not just tested for truth: libcrypto may return a negative value for
        // an error, which would count as true.
        EXPECT_EQ(1, EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()))
            << text;
        EVP_MD_CTX_free(ctx);
    }
    ASSERT_CKR(CKR_OK, t->C_MessageSignFinal(session));

    // The token verifies libcrypto's signature of a message.
    const Bytes data = hex("00010203");
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    ASSERT_EQ(1, EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key));
    if (row.pss) {
        EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING));
        EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32));
    }
    size_t len = 0;
    // The call without a buffer asks for the largest signature length; the next one signs and sets
    // the real length.
    ASSERT_EQ(1, EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size()));
    Bytes signature(len);
    ASSERT_EQ(1, EVP_DigestSign(ctx, signature.data(), &len, data.data(), data.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // Uses the public half of the same pair, with the PSS parameter on the same route as for
    // signing.
    ASSERT_CKR(CKR_OK, t->C_MessageVerifyInit(session, &mechanism, object(CKO_PUBLIC_KEY, "rsa")));
    EXPECT_CKR(CKR_OK, t->C_VerifyMessage(session, parameter, parameter_len, data_of(data), data.size(),
                                          signature.data(), signature.size()));
    // The length stays right and a single bit changes, so the refusal comes from the RSA check
    // itself.
    signature[7] ^= 0x10;
    EXPECT_CKR(CKR_SIGNATURE_INVALID, t->C_VerifyMessage(session, parameter, parameter_len, data_of(data),
                                                         data.size(), signature.data(), signature.size()));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, RsaMessages,
                         testing::Values(RsaMessage{"Sha256Pkcs", CKM_SHA256_RSA_PKCS, false, false},
                                         RsaMessage{"Sha256PssAtInit", CKM_SHA256_RSA_PKCS_PSS, true, false},
                                         RsaMessage{"Sha256PssPerMessage", CKM_SHA256_RSA_PKCS_PSS, true,
                                                    true}),
                         CaseName());

// RFC 4493, example 2: AES-128-CMAC of one block, per message.
TEST_F(Messages, CmacPerMessageIsRfc4493) {
    const Bytes value = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes block = hex("6bc1bee22e409f96e93d7e117393172a");
    const Bytes mac = hex("070a16b46b4d4144f79bdd9dd04a287c");
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_KEY_TYPE type = CKK_AES;
    CK_BBOOL yes = CK_TRUE;
    // Built here rather than with secret(), whose template grants encryption and decryption but
    // not signing.
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class},
                            {CKA_KEY_TYPE, &type, sizeof type},
                            {CKA_VALUE, data_of(value), value.size()},
                            {CKA_SIGN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE key = 0;
    ASSERT_CKR(CKR_OK, t->C_CreateObject(session, templ, 4, &key));
    CK_MECHANISM cmac = {CKM_AES_CMAC, nullptr, 0};
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &cmac, key));
    Bytes out(16);
    CK_ULONG len = out.size();
    ASSERT_CKR(CKR_OK, t->C_SignMessage(session, nullptr, 0, data_of(block), block.size(), out.data(), &len));
    EXPECT_EQ(mac, out);
    ASSERT_CKR(CKR_OK, t->C_SignMessageBegin(session, nullptr, 0));
    // Cuts the one block into 7 and 9 bytes. CMAC treats the last block differently from the
    // others, so the token has to hold the bytes back until it knows that the message is complete.
    ASSERT_CKR(CKR_OK, t->C_SignMessageNext(session, nullptr, 0, data_of(block), 7, nullptr, nullptr));
    // Wiped so that the MAC of the whole message, still in the buffer, cannot pass for the result
    // in parts.
    out.assign(16, 0);
    len = out.size();
    ASSERT_CKR(CKR_OK, t->C_SignMessageNext(session, nullptr, 0, data_of(block) + 7, 9, out.data(), &len));
    EXPECT_EQ(mac, out);
}

// A key pair the token generates signs each message; the test's libcrypto verifies with the public
// point the token gives.
struct CurveMessage {
    const char *name;
    CK_MECHANISM_TYPE generation;
    CK_MECHANISM_TYPE mechanism;
    const char *params; // CKA_EC_PARAMS, hex
};

class CurveMessages : public Messages, public testing::WithParamInterface<CurveMessage> {};

// libcrypto's public key of a CKA_EC_POINT (the DER OCTET STRING around the point or the key).
EVP_PKEY *public_of(const CurveMessage &row, const Bytes &point) {
    // Skips the DER header: the tag byte and one length byte, or two length bytes when the first
    // is 0x81, the form for 128 to 255 bytes. A P-256 point of 65 bytes has the short form and a
    // header of 2. The point must hold at least two bytes, as point[1] is read unchecked.
    const Bytes raw(point.begin() + (point[1] == 0x81 ? 3 : 2), point.end());
    // An Ed25519 key is the bare bytes, without a group to name, so it skips the parameter
    // building below.
    if (row.mechanism == CKM_EDDSA)
        return EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    // The group is fixed, so a row with a mechanism other than CKM_EDDSA has to be on P-256. The
    // builder keeps pointers to what is pushed, so raw has to live until OSSL_PARAM_BLD_to_param
    // has made its copy.
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, raw.data(), raw.size());
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // Stays null when either step fails, and the caller asserts on that. A key that was built is
    // the caller's to free.
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return key;
}

// The DER form libcrypto verifies of a PKCS #11 ECDSA signature (r and s, each half of it).
Bytes der_of(const Bytes &signature) {
    // The halves have equal length, for P-256 two of 32 bytes in a signature of 64. Leading zeros
    // fill up a short number and disappear in the conversion to BIGNUM.
    const size_t half = signature.size() / 2;
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // set0 hands both numbers to sig, so ECDSA_SIG_free releases them and they must not be freed
    // separately.
    ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), int(half), nullptr),
                   BN_bin2bn(signature.data() + half, int(half), nullptr));
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself, which is why it is released
    // with OPENSSL_free.
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &der);
    // A negative length means that encoding failed. It becomes an empty result, which the
    // verification then refuses.
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

TEST_P(CurveMessages, LibcryptoVerifiesEachSignature) {
    const CurveMessage &row = GetParam();
    const Bytes params = hex(row.params);
    CK_BBOOL yes = CK_TRUE;
    // The curve is named in the public template, and both keys of the pair follow it. Each
    // template also grants the one usage its key is for.
    CK_ATTRIBUTE public_templ[] = {{CKA_EC_PARAMS, data_of(params), params.size()},
                                   {CKA_VERIFY, &yes, sizeof yes}};
    CK_ATTRIBUTE private_templ[] = {{CKA_SIGN, &yes, sizeof yes}};
    CK_MECHANISM generation = {row.generation, nullptr, 0};
    CK_OBJECT_HANDLE public_key = 0;
    CK_OBJECT_HANDLE private_key = 0;
    ASSERT_CKR(CKR_OK, t->C_GenerateKeyPair(session, &generation, public_templ, 2, private_templ, 1,
                                            &public_key, &private_key));
    // Larger than needed, as a P-256 point takes 67 bytes with its header. The token puts the real
    // length into ulValueLen, and the vector is cut to that before it is parsed.
    Bytes point(140);
    CK_ATTRIBUTE get = {CKA_EC_POINT, point.data(), point.size()};
    ASSERT_CKR(CKR_OK, t->C_GetAttributeValue(session, public_key, &get, 1));
    point.resize(get.ulValueLen);
    EVP_PKEY *key = public_of(row, point);
    ASSERT_NE(nullptr, key);
    CK_MECHANISM mechanism = {row.mechanism, nullptr, 0};
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &mechanism, private_key));
    for (const std::string text : {"first message", "second message"}) {
        const Bytes data(text.begin(), text.end());
        CK_ULONG len = 0;
        ASSERT_CKR(CKR_OK, t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), nullptr, &len));
        Bytes signature(len);
        ASSERT_CKR(CKR_OK,
                   t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), signature.data(), &len));
        signature.resize(len);
        // Both sides use the same raw form for Ed25519, whereas an ECDSA signature has to be
        // turned from the token's fixed halves into DER.
        const Bytes checked = row.mechanism == CKM_EDDSA ? signature : der_of(signature);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, and libcrypto insists on a null digest for it. For ECDSA
        // the digest has to be the one in the token's mechanism.
        ASSERT_EQ(1, EVP_DigestVerifyInit(ctx, nullptr, row.mechanism == CKM_EDDSA ? nullptr : EVP_sha256(),
                                          nullptr, key));
        EXPECT_EQ(1, EVP_DigestVerify(ctx, checked.data(), checked.size(), data.data(), data.size())) << text;
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
}

INSTANTIATE_TEST_SUITE_P(Curves, CurveMessages,
                         testing::Values(CurveMessage{"Ed25519", CKM_EC_EDWARDS_KEY_PAIR_GEN, CKM_EDDSA,
                                                      "06032b6570"},
                                         CurveMessage{"EcdsaSha256P256", CKM_EC_KEY_PAIR_GEN,
                                                      CKM_ECDSA_SHA256, "06082a8648ce3d030107"}),
                         CaseName());

// A key that must be authenticated for each use: the message operation waits for the
// context-specific login after its Init, which then serves each of its messages.
TEST_F(Messages, AlwaysAuthenticateKeyWaitsForTheContextLogin) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes data = hex("00010203");
    Bytes signature(256);
    CK_ULONG len = signature.size();
    CK_UTF8CHAR *pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data()));
    // The Init itself succeeds without the extra login. It also has to come first, since a
    // context-specific login needs an operation to apply to.
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa always")));
    // Refused, but the operation survives: the login and the two signatures that follow need no
    // second Init.
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN,
               t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), signature.data(), &len));
    ASSERT_CKR(CKR_OK, t->C_Login(session, CKU_CONTEXT_SPECIFIC, pin, USER_PIN.size()));
    for (int message = 0; message < 2; message++) {
        // len is both input and output, so it is set back to the buffer's size before each call.
        len = signature.size();
        EXPECT_CKR(CKR_OK,
                   t->C_SignMessage(session, nullptr, 0, data_of(data), data.size(), signature.data(), &len));
    }
    ASSERT_CKR(CKR_OK, t->C_MessageSignFinal(session));
    // A cancelled operation takes its wait with it.
    ASSERT_CKR(CKR_OK, t->C_MessageSignInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa always")));
    // Cancelled while the login is still outstanding. Were the wait left behind, the login below
    // would be accepted with no operation to serve.
    ASSERT_CKR(CKR_OK, t->C_SessionCancel(session, CKF_MESSAGE_SIGN));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               t->C_Login(session, CKU_CONTEXT_SPECIFIC, pin, USER_PIN.size()));
}

// C_SessionCancel with a message flag ends the message operation, mid-message too, and no other.
TEST_F(Messages, SessionCancelEndsTheMessageOperation) {
    Bytes iv = TC4_IV;
    Bytes tag(16);
    CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 128};
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    ASSERT_CKR(CKR_OK, t->C_EncryptMessageBegin(session, &params, sizeof params, nullptr, 0));
    // Names two other message families and the ordinary encryption, none of them active here. The
    // call still succeeds, so cancelling something that is not running is not an error.
    ASSERT_CKR(CKR_OK, t->C_SessionCancel(session, CKF_MESSAGE_DECRYPT | CKF_MESSAGE_SIGN | CKF_ENCRYPT));
    CK_ULONG len = 0;
    // A length query is enough to show that the message is still open, and it consumes nothing.
    ASSERT_CKR(CKR_OK, t->C_EncryptMessageNext(session, &params, sizeof params, data_of(TC4_PLAINTEXT), 4,
                                               nullptr, &len, 0))
        << "other flags leave it";
    // Takes away the begun message and the operation behind it, which is why both Next and Final
    // are refused below.
    ASSERT_CKR(CKR_OK, t->C_SessionCancel(session, CKF_MESSAGE_ENCRYPT));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               t->C_EncryptMessageNext(session, &params, sizeof params, data_of(TC4_PLAINTEXT), 4, nullptr,
                                       &len, 0));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, t->C_MessageEncryptFinal(session));
    // A new operation starts clean, and a session closed mid-message takes its message with it.
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    // The message abandoned above had taken no associated data. Had any of its state survived,
    // this ciphertext would not match.
    EXPECT_EQ(TC4_CIPHERTEXT, encrypt(params, TC4_AAD, TC4_PLAINTEXT));
    ASSERT_CKR(CKR_OK, t->C_EncryptMessageBegin(session, &params, sizeof params, nullptr, 0));
    EXPECT_CKR(CKR_OK, t->C_CloseSession(session));
}

// The message operation stands beside the session's single- and multi-part ones.
TEST_F(Messages, BesideTheSessionsOtherOperations) {
    Bytes iv = TC4_IV;
    // The single-part parameter states the IV length twice, as 12 bytes and as 96 bits, and
    // carries the associated data, which the message functions take as an argument of the call.
    CK_GCM_PARAMS single = {iv.data(), iv.size(), 96, data_of(TC4_AAD), TC4_AAD.size(), 128};
    CK_MECHANISM gcm_single = {CKM_AES_GCM, &single, sizeof single};
    // The ordinary encryption is started first and finished last, with a whole message encrypted
    // in between. Key, IV and data are the same for both, so the known results tell whether one
    // disturbed the other.
    ASSERT_CKR(CKR_OK, t->C_EncryptInit(session, &gcm_single, aes));
    ASSERT_CKR(CKR_OK, t->C_MessageEncryptInit(session, &gcm, aes));
    Bytes tag(16);
    CK_GCM_MESSAGE_PARAMS params = {iv.data(), iv.size(), 0, CKG_NO_GENERATE, tag.data(), 128};
    EXPECT_EQ(TC4_CIPHERTEXT, encrypt(params, TC4_AAD, TC4_PLAINTEXT));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, t->C_Encrypt(session, data_of(TC4_PLAINTEXT), TC4_PLAINTEXT.size(), nullptr, &len));
    Bytes out(len);
    ASSERT_CKR(CKR_OK, t->C_Encrypt(session, data_of(TC4_PLAINTEXT), TC4_PLAINTEXT.size(), out.data(), &len));
    // The single-part function appends the tag to the ciphertext, 60 + 16 = 76 bytes, where the
    // message function delivers it separately.
    Bytes expected = TC4_CIPHERTEXT;
    expected.insert(expected.end(), TC4_TAG.begin(), TC4_TAG.end());
    EXPECT_EQ(expected, out);
}

// The errors of the message families on a token of one's own, one call each after a setup.
struct MessageError {
    const char *name;
    CK_RV rv;
    // Takes the base fixture because MessageErrors is declared later and itself needs this type.
    // Rows that want its accessors cast the reference down, which holds because the test below
    // passes a MessageErrors object.
    std::function<CK_RV(Messages &, CK_FUNCTION_LIST_3_0 *, CK_SESSION_HANDLE)> call;
};

// The rows are plain lambdas, not members, and cannot reach the fixture's protected key and
// lookup. The public functions here pass them on.
class MessageErrors : public Messages, public testing::WithParamInterface<MessageError> {
  public:
    // The test's Messages fixture, for rows that need its keys.
    CK_OBJECT_HANDLE aes_key() const { return aes; }
    CK_OBJECT_HANDLE labelled(CK_OBJECT_CLASS object_class, const char *label) {
        return object(object_class, label);
    }
};

// These arguments are at file scope so that the rows can use them without captures. They are not
// const, because the API takes pointers to non-const.
CK_MECHANISM GCM = {CKM_AES_GCM, nullptr, 0};
CK_MECHANISM CBC = {CKM_AES_CBC, nullptr, 0};
CK_MECHANISM HMAC = {CKM_SHA256_HMAC, nullptr, 0};
CK_BYTE IV[12] = {1};
CK_BYTE TAG[16];
CK_BYTE DATA[4] = {1, 2, 3, 4};
CK_BYTE OUT[64];
// The result points to the shared IV and TAG arrays, so it may be copied and returned freely.
// Calls that succeed overwrite TAG and, with a generator, IV; the rows check return codes and
// lengths, not these bytes.
CK_GCM_MESSAGE_PARAMS gcm_params(CK_ULONG iv_len, CK_ULONG tag_bits,
                                 CK_GENERATOR_FUNCTION generator = CKG_NO_GENERATE, CK_ULONG fixed = 0) {
    return {IV, iv_len, fixed, generator, TAG, tag_bits};
}

// params is a copy, so a row can pass a temporary. params_len can be set apart from it to claim a
// wrong size. There is no length query here: one call of this function is one encryption, which
// the counter row depends on.
CK_RV encrypt_with(CK_FUNCTION_LIST_3_0 *t, CK_SESSION_HANDLE s, CK_GCM_MESSAGE_PARAMS params,
                   CK_ULONG params_len = sizeof(CK_GCM_MESSAGE_PARAMS)) {
    CK_ULONG len = sizeof OUT;
    return t->C_EncryptMessage(s, &params, params_len, nullptr, 0, DATA, 4, OUT, &len);
}

const std::vector<MessageError> &message_errors() {
    using F = CK_FUNCTION_LIST_3_0;
    using S = CK_SESSION_HANDLE;
    using M = Messages;
    // Built at the first call and kept for the whole run. Building the rows just stores the
    // lambdas; the module is not called until a test runs one, after SetUp.
    static const std::vector<MessageError> rows = {
        {"EncryptWithoutInit", CKR_OPERATION_NOT_INITIALIZED,
         [](M &, F *t, S s) { return encrypt_with(t, s, gcm_params(12, 128)); }},
        {"NextWithoutBegin", CKR_OPERATION_NOT_INITIALIZED,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_ULONG len = sizeof OUT;
             // The parameter is null as well, yet the missing Begin is the error expected: the
             // state is looked at before the arguments.
             return t->C_EncryptMessageNext(s, nullptr, 0, DATA, 4, OUT, &len, 0);
         }},
        {"SignWithoutInit", CKR_OPERATION_NOT_INITIALIZED,
         [](M &, F *t, S s) {
             CK_ULONG len = sizeof OUT;
             return t->C_SignMessage(s, nullptr, 0, DATA, 4, OUT, &len);
         }},
        {"FinalWithoutInit", CKR_OPERATION_NOT_INITIALIZED,
         [](M &, F *t, S s) { return t->C_MessageVerifyFinal(s); }},
        {"InitTwice", CKR_OPERATION_ACTIVE,
         [](M &m, F *t, S s) {
             CK_OBJECT_HANDLE key = static_cast<MessageErrors &>(m).aes_key();
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, key));
             // A different direction from the first Init, so the row shows that an encryption and
             // a decryption by message cannot be active together in one session.
             return t->C_MessageDecryptInit(s, &GCM, key);
         }},
        {"BeginTwice", CKR_OPERATION_ACTIVE,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_GCM_MESSAGE_PARAMS params = gcm_params(12, 128);
             EXPECT_CKR(CKR_OK, t->C_EncryptMessageBegin(s, &params, sizeof params, nullptr, 0));
             return t->C_EncryptMessageBegin(s, &params, sizeof params, nullptr, 0);
         }},
        {"CipherWithoutMessageForm", CKR_MECHANISM_INVALID,
         [](M &m, F *t, S s) {
             // The mechanism has no IV either, but the answer is that it has no message form, not
             // that its parameter is wrong.
             return t->C_MessageEncryptInit(s, &CBC, static_cast<MessageErrors &>(m).aes_key());
         }},
        {"GcmForSigning", CKR_MECHANISM_INVALID,
         [](M &m, F *t, S s) {
             return t->C_MessageSignInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key());
         }},
        {"WrongKeyUsage", CKR_KEY_FUNCTION_NOT_PERMITTED,
         [](M &m, F *t, S s) {
             return t->C_MessageEncryptInit(s, &GCM,
                                            static_cast<MessageErrors &>(m).labelled(CKO_SECRET_KEY, "hmac"));
         }},
        {"SignWithAPublicKey", CKR_KEY_FUNCTION_NOT_PERMITTED,
         [](M &m, F *t, S s) {
             CK_MECHANISM rsa = {CKM_SHA256_RSA_PKCS, nullptr, 0};
             // The mechanism does sign messages, as the RSA tests show, so the refusal is about
             // the key.
             return t->C_MessageSignInit(s, &rsa,
                                         static_cast<MessageErrors &>(m).labelled(CKO_PUBLIC_KEY, "rsa"));
         }},
        {"NoSuchKey", CKR_KEY_HANDLE_INVALID,
         [](M &, F *t, S s) { return t->C_MessageEncryptInit(s, &GCM, 0x7fff0000); }},
        {"NullMechanism", CKR_ARGUMENTS_BAD,
         [](M &m, F *t, S s) {
             return t->C_MessageEncryptInit(s, nullptr, static_cast<MessageErrors &>(m).aes_key());
         }},
        {"NullParameter", CKR_ARGUMENTS_BAD,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_ULONG len = sizeof OUT;
             // A null parameter is a bad argument, whereas the next row passes a real one with a
             // wrong size and gets the mechanism parameter error.
             return t->C_EncryptMessage(s, nullptr, 0, nullptr, 0, DATA, 4, OUT, &len);
         }},
        {"ParameterOfAnotherSize", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             // With 8-byte longs and pointers both GCM parameter structures take 48 bytes, so the
             // size of the other one alone would be accepted. Taking 8 off claims 40.
             return encrypt_with(t, s, gcm_params(12, 128), sizeof(CK_GCM_PARAMS) - 8);
         }},
        {"NoIv", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             return encrypt_with(t, s, gcm_params(0, 128));
         }},
        {"TagOf100Bits", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             return encrypt_with(t, s, gcm_params(12, 100));
         }},
        {"MoreFixedBitsThanTheIv", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             // The 12-byte IV has 96 bits, so 97 is the smallest fixed part that cannot fit.
             return encrypt_with(t, s, gcm_params(12, 128, CKG_GENERATE_RANDOM, 97));
         }},
        {"UnknownGenerator", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             // The constant is one that PKCS #11 defines; it is this token that does not offer it.
             // The IV, tag and fixed length are valid, so the generator is what gets refused.
             return encrypt_with(t, s, gcm_params(12, 128, CKG_GENERATE_COUNTER_XOR, 32));
         }},
        {"CounterRunsOut", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             // Two free bits: four IVs, then none.
             for (int i = 0; i < 4; i++)
                 EXPECT_CKR(CKR_OK, encrypt_with(t, s, gcm_params(12, 128, CKG_GENERATE_COUNTER, 94)));
             // 96 - 94 leaves 2 bits, which count through 2 * 2 = 4 values. The fifth call has to
             // fail, because wrapping around would repeat an IV under the same key.
             return encrypt_with(t, s, gcm_params(12, 128, CKG_GENERATE_COUNTER, 94));
         }},
        {"LastPartWithAnotherTagLength", CKR_MECHANISM_PARAM_INVALID,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_GCM_MESSAGE_PARAMS params = gcm_params(12, 128);
             EXPECT_CKR(CKR_OK, t->C_EncryptMessageBegin(s, &params, sizeof params, nullptr, 0));
             // Changed between Begin and the last part: the message was begun for a tag of 128
             // bits and would end with one of 96.
             params.ulTagBits = 96;
             CK_ULONG len = sizeof OUT;
             return t->C_EncryptMessageNext(s, &params, sizeof params, DATA, 4, OUT, &len,
                                            CKF_END_OF_MESSAGE);
         }},
        {"UnknownNextFlag", CKR_ARGUMENTS_BAD,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_GCM_MESSAGE_PARAMS params = gcm_params(12, 128);
             EXPECT_CKR(CKR_OK, t->C_EncryptMessageBegin(s, &params, sizeof params, nullptr, 0));
             CK_ULONG len = sizeof OUT;
             // The value 0x2 is not CKF_END_OF_MESSAGE. Refusing it keeps a mistaken flag from
             // passing as an ordinary middle part.
             return t->C_EncryptMessageNext(s, &params, sizeof params, DATA, 4, OUT, &len, 0x2);
         }},
        {"RsaPkcsInParts", CKR_FUNCTION_NOT_SUPPORTED,
         [](M &m, F *t, S s) {
             CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
             EXPECT_CKR(CKR_OK,
                        t->C_MessageSignInit(
                            s, &rsa, static_cast<MessageErrors &>(m).labelled(CKO_PRIVATE_KEY, "rsa")));
             EXPECT_CKR(CKR_OK, t->C_SignMessageBegin(s, nullptr, 0));
             // CKM_RSA_PKCS signs the data as given, without a hash that could take it in piece by
             // piece. Begin accepts it, and the refusal comes with the first part.
             return t->C_SignMessageNext(s, nullptr, 0, DATA, 4, nullptr, nullptr);
         }},
        {"Slot52StillHasNoMessageForm", CKR_MECHANISM_INVALID,
         [](M &, F *t, S) {
             // Opens a second session, on another slot, and leaves the fixture's session aside.
             // Finalising the module in TearDown closes it.
             CK_SESSION_HANDLE mock = 0;
             EXPECT_CKR(CKR_OK,
                        t->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &mock));
             CK_ULONG len = sizeof OUT;
             EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
                        t->C_SignMessage(mock, nullptr, 0, DATA, 4, OUT, &len));
             return t->C_MessageEncryptInit(mock, &GCM, MOCK_PUBLIC_KEY_CAPITALIZE);
         }},
        {"NoLengthPointer", CKR_ARGUMENTS_BAD,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_GCM_MESSAGE_PARAMS params = gcm_params(12, 128);
             return t->C_EncryptMessage(s, &params, sizeof params, nullptr, 0, DATA, 4, OUT, nullptr);
         }},
        {"TooSmallABuffer", CKR_BUFFER_TOO_SMALL,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(s, &GCM, static_cast<MessageErrors &>(m).aes_key()));
             CK_GCM_MESSAGE_PARAMS params = gcm_params(12, 128);
             // One byte less than the 4 that are needed. The row also checks that len is corrected
             // to 4 along with the error.
             CK_ULONG len = 3;
             CK_RV rv = t->C_EncryptMessage(s, &params, sizeof params, nullptr, 0, DATA, 4, OUT, &len);
             EXPECT_EQ(4u, len);
             return rv;
         }},
        {"ShortHmacSignature", CKR_SIGNATURE_LEN_RANGE,
         [](M &m, F *t, S s) {
             EXPECT_CKR(CKR_OK,
                        t->C_MessageVerifyInit(
                            s, &HMAC, static_cast<MessageErrors &>(m).labelled(CKO_SECRET_KEY, "hmac")));
             // 3 bytes where an HMAC-SHA-256 value has 32. A wrong length has a code of its own,
             // so the contents of OUT do not matter.
             return t->C_VerifyMessage(s, nullptr, 0, DATA, 4, OUT, 3);
         }},
    };
    return rows;
}

TEST_P(MessageErrors, Answers) {
    // Checks inside a row count towards the same test, so a setup step that fails shows up even
    // when the final code is the expected one.
    EXPECT_CKR(GetParam().rv, GetParam().call(*this, t, session));
}

INSTANTIATE_TEST_SUITE_P(Calls, MessageErrors, testing::ValuesIn(message_errors()), CaseName());

} // namespace

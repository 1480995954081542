// SPDX-License-Identifier: MIT
// Real operations on a token of one's own through the function table: known answers of the published
// documents, signatures and ciphertexts that the openssl command made (tests/data/crypto), the
// standard's operation rules and error codes, and the fault plan and removal on the real path.
#include "fixture.h"
#include "journal-file.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using vantor_test::PrintTo;
using Bytes = std::vector<CK_BYTE>;

// Runs digests, signatures, encryption and recovery with the keys of a token file and compares the
// results with fixed answers. RealToken does the common work: it points the module at the token
// file, initializes it, opens a session and logs the user in, and its helpers find keys by label
// and make the usual pairs of calls. Derived fixtures add a fault plan or a journal through the
// environment, which has to be set before C_Initialize. Most tests share one session, so an
// operation left active there would get in the way of the next start.
const std::string DATA_DIR = VANTOR_SOURCE_DIR "/tests/data/crypto/";
// The token file's own PIN (tests/data/crypto/token-file.txt) and the slot of its token.
const std::string USER_PIN = "1234";
// The plan of RealTokenToPullOut names the same number in "remove:7", so the two must change
// together.
constexpr CK_SLOT_ID REAL_SLOT = 7;

// Reads in binary mode so that signatures and ciphertexts arrive unchanged. A file that does not
// open records a failure with its name, and the caller goes on with empty bytes.
Bytes file_bytes(const std::string &name) {
    std::ifstream in(DATA_DIR + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes two digits at a time, so "0b0c" gives the bytes 0x0b and 0x0c. An odd last digit is
// dropped, and writing the bound as i + 1 keeps an empty string from underflowing.
Bytes hex(const std::string &digits) {
    Bytes out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<CK_BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes text_bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// The PKCS #11 prototypes take input through pointers that are not const, hence the cast. Use it
// for input arguments only: several callers pass constants shared by all the tests.
CK_BYTE *data_of(const Bytes &bytes) {
    return const_cast<CK_BYTE *>(bytes.data());
}

// FIPS 180-4 (example "abc"), RFC 4231 (test cases 1 and 2), FIPS 197 (appendix C.1).
const Bytes SHA256_ABC = hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
const std::string RFC4231_2_DATA = "what do ya want for nothing?";
const Bytes RFC4231_2_MAC = hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
// Twenty bytes of 0x0b. The journal test searches for this repeated pattern, so another key here
// needs other search strings there.
const Bytes RFC4231_1_KEY = Bytes(20, 0x0b);
const std::string RFC4231_1_DATA = "Hi There";
const Bytes RFC4231_1_MAC = hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
const Bytes FIPS197_PLAINTEXT = hex("00112233445566778899aabbccddeeff");
const Bytes FIPS197_CIPHERTEXT = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
// The DER of a SHA-256 DigestInfo up to the digest (RFC 8017, section 9.2).
const Bytes SHA256_DIGEST_INFO = hex("3031300d060960864801650304020105000420");

class RealToken : public testing::Test {
  protected:
    // The variables are set before the module's functions are fetched and initialized, so they are
    // in place whenever it reads them. The login applies to the token and not to one session, so
    // sessions that a test opens later can use the private keys too.
    void SetUp() override {
        setenv("VANTOR_MOCK_OBJECTS", (DATA_DIR + "token-file.txt").c_str(), 1);
        if (plan() != nullptr)
            setenv("VANTOR_MOCK_FAULTS", plan(), 1);
        m = module_functions();
        ASSERT_NE(m, nullptr);
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
        session = open();
        ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_USER,
                                      reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data())),
                                      USER_PIN.size()));
    }
    // m is null when the module could not be fetched, or when a test has finalized the module
    // itself and cleared the pointer. C_Finalize also closes whatever sessions a test left open.
    void TearDown() override {
        if (m != nullptr)
            m->C_Finalize(nullptr);
    }
    // Derived fixtures override this to give a fault plan. SetUp reads it before C_Initialize, and
    // null means that no plan is set.
    virtual const char *plan() const { return nullptr; }

    // Opens a further read-write session on the token, for tests that need two operations side by
    // side. On failure it records the error and returns 0.
    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_CKR(CKR_OK, m->C_OpenSession(REAL_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                            &handle));
        return handle;
    }
    // The one object of the class with the label.
    CK_OBJECT_HANDLE object(CK_OBJECT_CLASS object_class, const char *label) {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class}, text_attr(CKA_LABEL, label)};
        // Room for two handles although one is wanted: a second object with the same class and
        // label then shows as a count of 2 instead of going unnoticed. With no match the result is
        // 0, which is no valid handle.
        CK_OBJECT_HANDLE found[2] = {};
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(session, templ, 2));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(session, found, 2, &count));
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(session));
        EXPECT_EQ(1u, count) << label;
        return found[0];
    }
    CK_OBJECT_HANDLE private_rsa() { return object(CKO_PRIVATE_KEY, "rsa"); }
    CK_OBJECT_HANDLE public_rsa() { return object(CKO_PUBLIC_KEY, "rsa"); }
    CK_OBJECT_HANDLE hmac_key() { return object(CKO_SECRET_KEY, "hmac"); }

    // A single-part call's output after its length query, in the session.
    template <class Call> Bytes two_calls(Call call) {
        // The null buffer asks for the length and must leave the operation running, so each use of
        // this helper checks that rule as well. The standard lets the first answer be larger than
        // the real output, as can happen with a padded decryption, so the buffer is cut to the
        // length that the second call reports.
        CK_ULONG len = 0;
        EXPECT_CKR(CKR_OK, call(nullptr, &len));
        Bytes out(len);
        EXPECT_CKR(CKR_OK, call(out.data(), &len));
        out.resize(len);
        return out;
    }
    // Starts and finishes a single-part signature. A zero for the last argument means the
    // fixture's own session; pass another when that one is busy. The mechanism is taken by value
    // so that its address can be handed to C_SignInit.
    Bytes sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, const Bytes &data, CK_SESSION_HANDLE in = 0) {
        CK_SESSION_HANDLE s = in != 0 ? in : session;
        EXPECT_CKR(CKR_OK, m->C_SignInit(s, &mechanism, key));
        return two_calls(
            [&](CK_BYTE *out, CK_ULONG *len) { return m->C_Sign(s, data_of(data), data.size(), out, len); });
    }
    // Expects the start to succeed but hands back the answer of C_Verify unchecked, so that
    // callers can expect a refusal as well as a success.
    CK_RV verify(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, const Bytes &data, const Bytes &signature) {
        EXPECT_CKR(CKR_OK, m->C_VerifyInit(session, &mechanism, key));
        return m->C_Verify(session, data_of(data), data.size(), data_of(signature), signature.size());
    }

    CK_FUNCTION_LIST *m = nullptr;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(RealToken, Sha256OfAbcInOneAndInParts) {
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    const Bytes abc = text_bytes("abc");
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    EXPECT_EQ(SHA256_ABC, two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_Digest(session, data_of(abc), abc.size(), out, len);
              }));
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256)) << "the digest ended with its answer";
    // Feeds "a" and then "bc", which must give the same digest as "abc" in one piece.
    ASSERT_CKR(CKR_OK, m->C_DigestUpdate(session, data_of(abc), 1));
    ASSERT_CKR(CKR_OK, m->C_DigestUpdate(session, data_of(abc) + 1, 2));
    // Eight bytes cannot hold a SHA-256 digest of 32. The call must report the length needed and
    // keep the operation, so that the caller can come back with a larger buffer.
    Bytes small(8);
    CK_ULONG len = small.size();
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, m->C_DigestFinal(session, small.data(), &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(SHA256_ABC,
              two_calls([&](CK_BYTE *out, CK_ULONG *n) { return m->C_DigestFinal(session, out, n); }))
        << "neither the length query nor the buffer too small ended it";
    // This time the digest had been delivered, so nothing is left to finish.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, m->C_DigestFinal(session, small.data(), &len));
}

TEST_F(RealToken, SavedDigestGoesOnInAnotherSession) {
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    const Bytes abc = text_bytes("abc");
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    // The state is taken after "ab". The second session supplies only the "c", so the right digest
    // at the end proves that the first two bytes travelled with the state.
    ASSERT_CKR(CKR_OK, m->C_DigestUpdate(session, data_of(abc), 2));
    Bytes state =
        two_calls([&](CK_BYTE *out, CK_ULONG *len) { return m->C_GetOperationState(session, out, len); });
    ASSERT_FALSE(state.empty());
    CK_SESSION_HANDLE other = open();
    // The 5 stands where an encryption key's handle goes. A saved digest needs no key, so the call
    // is refused, and the session must still accept the same state in the next call.
    EXPECT_CKR(CKR_KEY_NOT_NEEDED, m->C_SetOperationState(other, state.data(), state.size(), 5, 0));
    ASSERT_CKR(CKR_OK, m->C_SetOperationState(other, state.data(), state.size(), 0, 0));
    ASSERT_CKR(CKR_OK, m->C_DigestUpdate(other, data_of(abc) + 2, 1));
    EXPECT_EQ(SHA256_ABC,
              two_calls([&](CK_BYTE *out, CK_ULONG *len) { return m->C_DigestFinal(other, out, len); }));

    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    // The digest in this session has ended with its C_DigestFinal, so a signature may start here.
    ASSERT_CKR(CKR_OK, m->C_SignInit(other, &hmac, hmac_key()));
    CK_ULONG len = 0;
    EXPECT_CKR(CKR_STATE_UNSAVEABLE, m->C_GetOperationState(other, nullptr, &len)) << "a signature's state";
}

TEST_F(RealToken, DigestKeyFeedsASecretKeysValueOnly) {
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    // The token's "hmac" key holds these four bytes, so digesting them directly and digesting the
    // key must agree.
    const Bytes jefe = text_bytes("Jefe");
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    Bytes direct = two_calls([&](CK_BYTE *out, CK_ULONG *len) {
        return m->C_Digest(session, data_of(jefe), jefe.size(), out, len);
    });
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    ASSERT_CKR(CKR_OK, m->C_DigestKey(session, hmac_key()));
    EXPECT_EQ(direct,
              two_calls([&](CK_BYTE *out, CK_ULONG *len) { return m->C_DigestFinal(session, out, len); }));
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    // A private RSA key is not a secret key and has no single value to feed to the digest.
    EXPECT_CKR(CKR_KEY_INDIGESTIBLE, m->C_DigestKey(session, private_rsa()));
    CK_ULONG len = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, m->C_DigestFinal(session, nullptr, &len))
        << "the error ended it";
}

TEST_F(RealToken, HmacSha256OfRfc4231Case2) {
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    const Bytes data = text_bytes(RFC4231_2_DATA);
    EXPECT_EQ(RFC4231_2_MAC, sign(hmac, hmac_key(), data));
    EXPECT_CKR(CKR_OK, verify(hmac, hmac_key(), data, RFC4231_2_MAC));
    // The wrong MAC has the right length of 32 bytes, so the answer concerns its value and not its
    // length.
    EXPECT_CKR(CKR_SIGNATURE_INVALID, verify(hmac, hmac_key(), data, Bytes(RFC4231_1_MAC)));
}

TEST_F(RealToken, Aes128EcbOfFips197AppendixC1) {
    CK_MECHANISM ecb = {CKM_AES_ECB, nullptr, 0};
    const CK_OBJECT_HANDLE aes = object(CKO_SECRET_KEY, "aes");
    ASSERT_CKR(CKR_OK, m->C_EncryptInit(session, &ecb, aes));
    EXPECT_EQ(FIPS197_CIPHERTEXT, two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_Encrypt(session, data_of(FIPS197_PLAINTEXT), FIPS197_PLAINTEXT.size(), out,
                                      len);
              }));
    ASSERT_CKR(CKR_OK, m->C_DecryptInit(session, &ecb, aes));
    // Twice the size of the data. The update writes 16 bytes, and the final call gets the 16 that
    // remain and must add none, because ECB without padding has nothing left over after a whole
    // block.
    Bytes plain(32);
    CK_ULONG len = plain.size();
    ASSERT_CKR(CKR_OK, m->C_DecryptUpdate(session, data_of(FIPS197_CIPHERTEXT), 16, plain.data(), &len));
    EXPECT_EQ(16u, len);
    CK_ULONG last = plain.size() - len;
    ASSERT_CKR(CKR_OK, m->C_DecryptFinal(session, plain.data() + len, &last));
    plain.resize(len + last);
    EXPECT_EQ(FIPS197_PLAINTEXT, plain);
}

TEST_F(RealToken, DualFunctionsFeedBothOperations) {
    CK_MECHANISM ecb = {CKM_AES_ECB, nullptr, 0};
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    const CK_OBJECT_HANDLE aes = object(CKO_SECRET_KEY, "aes");
    // The digest of the plaintext as C_Digest gives it, in a session of its own.
    CK_SESSION_HANDLE other = open();
    ASSERT_CKR(CKR_OK, m->C_DigestInit(other, &sha256));
    const Bytes digest = two_calls([&](CK_BYTE *out, CK_ULONG *len) {
        return m->C_Digest(other, data_of(FIPS197_PLAINTEXT), FIPS197_PLAINTEXT.size(), out, len);
    });
    // The digest in this session is finished by now, so the same session can make the MAC. Both
    // serve as the expected values for the dual functions below.
    const Bytes mac = sign(hmac, hmac_key(), FIPS197_PLAINTEXT, other);

    // Ends both halves of a dual operation. The single 16-byte block has already come out of the
    // update, so the encryption's final call must give 0 bytes. The flag chooses which final call
    // delivers the digest or the MAC.
    auto finals = [&](bool hash_signs) {
        Bytes rest(16);
        CK_ULONG len = rest.size();
        EXPECT_CKR(CKR_OK, m->C_EncryptFinal(session, rest.data(), &len));
        EXPECT_EQ(0u, len);
        return two_calls([&](CK_BYTE *out, CK_ULONG *n) {
            return hash_signs ? m->C_SignFinal(session, out, n) : m->C_DigestFinal(session, out, n);
        });
    };
    Bytes out(16);
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, m->C_EncryptInit(session, &ecb, aes));
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    // Had this length query fed the digest, it would cover the plaintext twice and the comparison
    // after finals would fail.
    ASSERT_CKR(CKR_OK, m->C_DigestEncryptUpdate(session, data_of(FIPS197_PLAINTEXT), 16, nullptr, &len));
    EXPECT_EQ(16u, len) << "a length query feeds neither";
    ASSERT_CKR(CKR_OK, m->C_DigestEncryptUpdate(session, data_of(FIPS197_PLAINTEXT), 16, out.data(), &len));
    EXPECT_EQ(FIPS197_CIPHERTEXT, out);
    EXPECT_EQ(digest, finals(false));

    ASSERT_CKR(CKR_OK, m->C_EncryptInit(session, &ecb, aes));
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &hmac, hmac_key()));
    // Each update overwrites len with what it wrote, so it is set back to the room available
    // before the next one.
    len = out.size();
    ASSERT_CKR(CKR_OK, m->C_SignEncryptUpdate(session, data_of(FIPS197_PLAINTEXT), 16, out.data(), &len));
    EXPECT_EQ(FIPS197_CIPHERTEXT, out);
    EXPECT_EQ(mac, finals(true));

    // Ends the decryption alone, with no bytes left to deliver. The digest or verification that
    // ran beside it is finished by the caller.
    auto decrypt_final = [&] {
        Bytes rest(16);
        CK_ULONG n = rest.size();
        EXPECT_CKR(CKR_OK, m->C_DecryptFinal(session, rest.data(), &n));
        EXPECT_EQ(0u, n);
    };
    ASSERT_CKR(CKR_OK, m->C_DecryptInit(session, &ecb, aes));
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    len = out.size();
    // What is digested here is the recovered plaintext and not the ciphertext, so the result must
    // equal the digest from the encrypting direction.
    ASSERT_CKR(CKR_OK, m->C_DecryptDigestUpdate(session, data_of(FIPS197_CIPHERTEXT), 16, out.data(), &len));
    EXPECT_EQ(FIPS197_PLAINTEXT, out);
    decrypt_final();
    EXPECT_EQ(digest, two_calls([&](CK_BYTE *o, CK_ULONG *n) { return m->C_DigestFinal(session, o, n); }));

    ASSERT_CKR(CKR_OK, m->C_DecryptInit(session, &ecb, aes));
    ASSERT_CKR(CKR_OK, m->C_VerifyInit(session, &hmac, hmac_key()));
    len = out.size();
    // Likewise the verification sees the plaintext, so the MAC made over the plaintext in the
    // other session must match.
    ASSERT_CKR(CKR_OK, m->C_DecryptVerifyUpdate(session, data_of(FIPS197_CIPHERTEXT), 16, out.data(), &len));
    EXPECT_EQ(FIPS197_PLAINTEXT, out);
    decrypt_final();
    EXPECT_CKR(CKR_OK, m->C_VerifyFinal(session, data_of(mac), mac.size()));

    // Without both operations the call does nothing.
    ASSERT_CKR(CKR_OK, m->C_EncryptInit(session, &ecb, aes));
    len = out.size();
    // An encryption is running, but the earlier digest has ended, so one of the two operations
    // needed is absent.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               m->C_DigestEncryptUpdate(session, data_of(FIPS197_PLAINTEXT), 16, out.data(), &len));
}

TEST_F(RealToken, RsaSignatureIsOpensslsByteForByte) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes message = file_bytes("token-message.txt");
    const Bytes expected = file_bytes("token-sha256.sig");
    // PKCS #1 v1.5 signatures contain no random part, so the same key and message give the same
    // bytes whoever signs. PSS signatures use a salt, which is why those are verified further down
    // and not compared.
    EXPECT_EQ(expected, sign(mechanism, private_rsa(), message));

    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, private_rsa()));
    ASSERT_CKR(CKR_OK, m->C_SignUpdate(session, data_of(message), 10));
    // The message must be at least 10 bytes long, since the unsigned subtraction would otherwise
    // wrap to a huge length.
    ASSERT_CKR(CKR_OK, m->C_SignUpdate(session, data_of(message) + 10, message.size() - 10));
    EXPECT_EQ(expected,
              two_calls([&](CK_BYTE *out, CK_ULONG *len) { return m->C_SignFinal(session, out, len); }));

    // The same signature from CKM_RSA_PKCS over the DigestInfo the module's digest completes.
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &sha256));
    // A copy of the 19 constant bytes, to which the 32 of the digest are added: 51 bytes to sign.
    Bytes info = SHA256_DIGEST_INFO;
    Bytes digest = two_calls([&](CK_BYTE *out, CK_ULONG *len) {
        return m->C_Digest(session, data_of(message), message.size(), out, len);
    });
    info.insert(info.end(), digest.begin(), digest.end());
    CK_MECHANISM raw = {CKM_RSA_PKCS, nullptr, 0};
    // CKM_RSA_PKCS pads what it is given and neither hashes it nor adds a DigestInfo, so the
    // caller has to build that first.
    EXPECT_EQ(expected, sign(raw, private_rsa(), info));
}

TEST_F(RealToken, VerifiesWhatOpensslSigned) {
    const Bytes message = file_bytes("token-message.txt");
    CK_MECHANISM pkcs = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    EXPECT_CKR(CKR_OK, verify(pkcs, public_rsa(), message, file_bytes("token-sha256.sig")));
    // The salt length of 32 and the two hash choices are part of what is verified; they have to
    // agree with how the file's signature was made.
    CK_RSA_PKCS_PSS_PARAMS params = {CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM pss = {CKM_SHA256_RSA_PKCS_PSS, &params, sizeof params};
    const Bytes pss_signature = file_bytes("token-sha256-pss.sig");
    EXPECT_CKR(CKR_OK, verify(pss, public_rsa(), message, pss_signature));
    Bytes wrong = pss_signature;
    // One flipped bit leaves the length alone, so the signature is judged by its value. The
    // 10-byte one below fails on its length alone.
    wrong[100] ^= 1;
    EXPECT_CKR(CKR_SIGNATURE_INVALID, verify(pss, public_rsa(), message, wrong));
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE, verify(pkcs, public_rsa(), message, Bytes(10, 1)));
    // A verification ends with its answer, whatever it is.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, m->C_VerifyUpdate(session, data_of(message), 1));

    // What the public key recovers from openssl's signature is the DigestInfo of the message.
    CK_MECHANISM raw = {CKM_RSA_PKCS, nullptr, 0};
    ASSERT_CKR(CKR_OK, m->C_VerifyRecoverInit(session, &raw, public_rsa()));
    Bytes signature = file_bytes("token-sha256.sig");
    Bytes recovered = two_calls([&](CK_BYTE *out, CK_ULONG *len) {
        return m->C_VerifyRecover(session, signature.data(), signature.size(), out, len);
    });
    // An ASSERT, because the comparison below reads 19 bytes of the result and must not run past a
    // shorter one. The expected size is 19 + 32 = 51.
    ASSERT_EQ(SHA256_DIGEST_INFO.size() + 32, recovered.size());
    EXPECT_TRUE(std::equal(SHA256_DIGEST_INFO.begin(), SHA256_DIGEST_INFO.end(), recovered.begin()));
}

TEST_F(RealToken, DecryptsWhatOpensslEncryptedWithOaep) {
    // SHA-1 for the hash and the mask, with an empty label: the null source data goes with its
    // length of 0. Decryption works only with the parameters used to encrypt.
    CK_RSA_PKCS_OAEP_PARAMS params = {CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM oaep = {CKM_RSA_PKCS_OAEP, &params, sizeof params};
    ASSERT_CKR(CKR_OK, m->C_DecryptInit(session, &oaep, private_rsa()));
    Bytes ciphertext = file_bytes("token-oaep.bin");
    EXPECT_EQ(file_bytes("token-message.txt"), two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_Decrypt(session, ciphertext.data(), ciphertext.size(), out, len);
              }));
}

TEST_F(RealToken, SignRecoverGivesBackTheDataThroughThePublicKey) {
    CK_MECHANISM raw = {CKM_RSA_PKCS, nullptr, 0};
    const Bytes data = text_bytes("recover me");
    ASSERT_CKR(CKR_OK, m->C_SignRecoverInit(session, &raw, private_rsa()));
    Bytes signature = two_calls([&](CK_BYTE *out, CK_ULONG *len) {
        return m->C_SignRecover(session, data_of(data), data.size(), out, len);
    });
    // A signature is as long as the modulus: 256 bytes for a 2048-bit key, although the data has
    // only 10.
    EXPECT_EQ(256u, signature.size());
    ASSERT_CKR(CKR_OK, m->C_VerifyRecoverInit(session, &raw, public_rsa()));
    EXPECT_EQ(data, two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_VerifyRecover(session, signature.data(), signature.size(), out, len);
              }));
}

TEST_F(RealToken, AlwaysAuthenticateKeyWaitsForTheContextLogin) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes message = file_bytes("token-message.txt");
    // The start succeeds although the key wants a login of its own; the demand appears when the
    // key is about to be used.
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa always")));
    Bytes signature(256);
    CK_ULONG len = signature.size();
    // Neither this refusal nor the wrong PIN after it ends the signature. The successful C_Sign
    // below still belongs to the C_SignInit above.
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN,
               m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    EXPECT_CKR(CKR_PIN_INCORRECT, m->C_Login(session, CKU_CONTEXT_SPECIFIC,
                                             reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>("9999")), 4));
    ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_CONTEXT_SPECIFIC,
                                  reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data())),
                                  USER_PIN.size()));
    ASSERT_CKR(CKR_OK, m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    // This key signs just as the plain "rsa" key does, so the same file holds the expected bytes.
    EXPECT_EQ(file_bytes("token-sha256.sig"), signature);
    // The next signature with the key asks again; one with the plain key does not.
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa always")));
    // The multi-part path must ask for the login too, not just C_Sign.
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, m->C_SignUpdate(session, data_of(message), message.size()));
    // The first session has been left with a signature begun and not finished, so the plain key is
    // tried in a session of its own.
    CK_SESSION_HANDLE other = open();
    EXPECT_EQ(file_bytes("token-sha256.sig"), sign(mechanism, private_rsa(), message, other));
}

TEST_F(RealToken, OperationRulesOfTheStandard) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes message = file_bytes("token-message.txt");
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, private_rsa()));
    // The refused second start must not disturb the first, which the successful C_Sign further
    // down relies on.
    EXPECT_CKR(CKR_OPERATION_ACTIVE, m->C_SignInit(session, &mechanism, private_rsa()));
    CK_MECHANISM sha256 = {CKM_SHA256, nullptr, 0};
    EXPECT_CKR(CKR_OPERATION_ACTIVE, m->C_DigestInit(session, &sha256))
        << "one digest, sign or verify at a time";
    // One byte short of the 256 needed, the closest case that has to be refused. As with the
    // digest, the operation survives and the corrected call succeeds.
    Bytes signature(255);
    CK_ULONG len = signature.size();
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL,
               m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    EXPECT_EQ(256u, len);
    signature.resize(len);
    ASSERT_CKR(CKR_OK, m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    // Delivering the signature ended the operation, so the same call again finds none.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));

    // A failed call ends its operation.
    CK_MECHANISM raw = {CKM_RSA_PKCS, nullptr, 0};
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &raw, private_rsa()));
    // PKCS #1 v1.5 padding takes at least 11 bytes, so a 256-byte key signs at most 245. Unlike a
    // buffer that is too small, this error ends the operation.
    Bytes too_long(300, 1);
    EXPECT_CKR(CKR_DATA_LEN_RANGE,
               m->C_Sign(session, too_long.data(), too_long.size(), signature.data(), &len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               m->C_Sign(session, data_of(message), 10, signature.data(), &len));
}

TEST_F(RealToken, DestroyedOrChangedKeyObjects) {
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &secret, sizeof secret},
                            {CKA_KEY_TYPE, &generic, sizeof generic},
                            bool_attr(CKA_SIGN, &yes),
                            {CKA_VALUE, data_of(RFC4231_1_KEY), RFC4231_1_KEY.size()}};
    CK_OBJECT_HANDLE key = 0;
    // The template does not ask for a token object, so this is a session object that lives no
    // longer than its session.
    ASSERT_CKR(CKR_OK, m->C_CreateObject(session, templ, 4, &key));
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    const Bytes hi = text_bytes(RFC4231_1_DATA);
    EXPECT_EQ(RFC4231_1_MAC, sign(hmac, key, hi));

    // The usage attribute is read at every start, the key built once.
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE sign_off = bool_attr(CKA_SIGN, &no);
    ASSERT_CKR(CKR_OK, m->C_SetAttributeValue(session, key, &sign_off, 1));
    // The same key signed a moment ago, so a permission remembered from that first use would
    // wrongly let this start through.
    EXPECT_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED, m->C_SignInit(session, &hmac, key));
    CK_ATTRIBUTE sign_on = bool_attr(CKA_SIGN, &yes);
    ASSERT_CKR(CKR_OK, m->C_SetAttributeValue(session, key, &sign_on, 1));
    // With the permission back, the key must still give the right MAC: changing an attribute has
    // not harmed its value.
    EXPECT_EQ(RFC4231_1_MAC, sign(hmac, key, hi));

    // A running operation keeps its key when the object goes.
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &hmac, key));
    // The object goes between the start and the data. The operation must therefore hold the key
    // itself, not look it up again by its handle.
    ASSERT_CKR(CKR_OK, m->C_DestroyObject(session, key));
    EXPECT_EQ(RFC4231_1_MAC, two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_Sign(session, data_of(hi), hi.size(), out, len);
              }));
    // The handle is dead for new operations, even though the one already started could finish.
    EXPECT_CKR(CKR_KEY_HANDLE_INVALID, m->C_SignInit(session, &hmac, key));
}

TEST_F(RealToken, RandomFromTheSystemAndNoSeed) {
    Bytes one(64), two(64);
    ASSERT_CKR(CKR_OK, m->C_GenerateRandom(session, one.data(), one.size()));
    ASSERT_CKR(CKR_OK, m->C_GenerateRandom(session, two.data(), two.size()));
    // Two equal draws of 64 random bytes have a chance of 1 in 2^512, so equality means the output
    // repeats. The next check rules out a buffer that was left as zeros.
    EXPECT_NE(one, two);
    EXPECT_NE(Bytes(64), one);
    Bytes seed = text_bytes("seed");
    EXPECT_CKR(CKR_RANDOM_SEED_NOT_SUPPORTED, m->C_SeedRandom(session, seed.data(), seed.size()));
    Bytes big(1 << 20);
    ASSERT_CKR(CKR_OK, m->C_GenerateRandom(session, big.data(), big.size()));
    // Of 2^20 even bytes about 2^20 / 256 = 4096 are zero. The bounds of more than 0 and fewer
    // than 8192 are wide enough for chance, yet catch output whose tail was not filled.
    EXPECT_GT(std::count(big.begin(), big.end(), 0), 0);
    EXPECT_LT(std::count(big.begin(), big.end(), 0), 1 << 13) << "a megabyte of the system's bytes";
}

// A call of C_GetInfo pulls the token out of its slot.
class RealTokenToPullOut : public RealToken {
  protected:
    // The 7 is REAL_SLOT. The test calls C_GetInfo at the moment when the token should vanish.
    const char *plan() const override { return "C_GetInfo=remove:7"; }
};

TEST_F(RealTokenToPullOut, SessionClosedOrTokenPulledOutWhileASignatureWorks) {
    // A large multi-part signature works long enough for another thread to see it at work: its
    // session answers CKR_OPERATION_ACTIVE meanwhile. Then its session or its token goes.
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    // 128 MiB, so that hashing it outlasts the polling below. A much smaller buffer could be
    // finished before the main thread sees the signature at work.
    const Bytes big(128 << 20, 'x');
    const CK_OBJECT_HANDLE key = private_rsa();
    // The round that pulls the token out has to come second: after it there is no token on which
    // to open a session or use the key.
    for (bool pull_out : {false, true}) {
        CK_SESSION_HANDLE working = open();
        ASSERT_CKR(CKR_OK, m->C_SignInit(working, &mechanism, key));
        // Both threads wait here for each other, so polling does not begin before the signing
        // thread is running.
        std::latch start(2);
        std::atomic<bool> done{false};
        // Needs no atomic: the signing thread writes it once, and this thread reads it after the
        // join.
        CK_RV answer = CKR_OK;
        std::thread signer([&] {
            start.arrive_and_wait();
            answer = m->C_SignUpdate(working, data_of(big), big.size());
            done = true;
        });
        start.arrive_and_wait();
        CK_ULONG len = 0;
        bool seen = false;
        // Before the update has begun, the query gives some other answer and the loop simply asks
        // again. It stops on CKR_OPERATION_ACTIVE, or when the signature is done, so a signature
        // that is too quick cannot make it hang.
        while (!done && !(seen = m->C_GetOperationState(working, nullptr, &len) == CKR_OPERATION_ACTIVE)) {
        }
        if (pull_out) {
            CK_INFO info;
            EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
        } else {
            EXPECT_CKR(CKR_OK, m->C_CloseSession(working));
        }
        // The join comes before the ASSERT, because leaving the function with a thread still
        // joinable would terminate the program.
        signer.join();
        ASSERT_TRUE(seen) << "the signature ended before it was seen at work";
        // The running call has to report why it was cut short: a closed session and a removed
        // token have different codes.
        EXPECT_CKR(pull_out ? CKR_DEVICE_REMOVED : CKR_SESSION_CLOSED, answer);
    }
}

class RealTokenUnderPlan : public RealToken {
  protected:
    const char *plan() const override {
        // The entries are numbered by call of C_Sign: the first fails, the second signs and then
        // fails, the third is delayed. The test follows that order, so another C_Sign call put
        // between them would shift the plan.
        return "C_Sign@1=CKR_DEVICE_ERROR;C_Sign@2=after:CKR_DEVICE_ERROR;C_Sign@3=delay:20";
    }
};

TEST_F(RealTokenUnderPlan, FaultOnARealSignatureEndsIt) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes message = file_bytes("token-message.txt");
    // The buffer has its full size from the start, since a length query would be a further call of
    // C_Sign beside the three that the plan numbers.
    Bytes signature(256);
    CK_ULONG len = signature.size();
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, private_rsa()));
    EXPECT_CKR(CKR_DEVICE_ERROR,
               m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    // C_SignUpdate serves as the probe for a running operation, as it does not touch the count of
    // C_Sign calls.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, m->C_SignUpdate(session, data_of(message), 1))
        << "the plan's error ends the operation as the standard's rules say";
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, private_rsa()));
    EXPECT_CKR(CKR_DEVICE_ERROR,
               m->C_Sign(session, data_of(message), message.size(), signature.data(), &len));
    EXPECT_EQ(file_bytes("token-sha256.sig"), signature) << "after: runs the real signature first";
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, m->C_SignUpdate(session, data_of(message), 1));
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, private_rsa()));
    // The buffer already holds the right signature from the second round. Without clearing it, the
    // last comparison would pass even if the third call wrote nothing.
    std::fill(signature.begin(), signature.end(), 0);
    EXPECT_CKR(CKR_OK, m->C_Sign(session, data_of(message), message.size(), signature.data(), &len))
        << "a delay, then the real signature";
    EXPECT_EQ(file_bytes("token-sha256.sig"), signature);
}

class RealTokenFailingDecrypts : public RealToken {
  protected:
    const char *plan() const override { return "C_Decrypt=CKR_DEVICE_ERROR"; }
};

// A key that demands its own login leaves the session waiting for it once an operation starts.
// When the operation fails for another reason, that wait has to go too, or a later context login
// would be accepted for an operation that no longer exists.
TEST_F(RealTokenFailingDecrypts, AnEndedDecryptionTakesItsPendingContextLoginWithIt) {
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    ASSERT_CKR(CKR_OK, m->C_DecryptInit(session, &mechanism, object(CKO_PRIVATE_KEY, "rsa always")));
    // Filler and not a real ciphertext: the plan's error is the expected answer, so the content
    // does not matter.
    Bytes ciphertext(256, 1);
    CK_BYTE plain[256];
    CK_ULONG len = sizeof plain;
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_Decrypt(session, ciphertext.data(), ciphertext.size(), plain, &len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               m->C_Login(session, CKU_CONTEXT_SPECIFIC,
                          reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data())),
                          USER_PIN.size()))
        << "no operation waits for the login any more";
}

// The hex digits of an attribute line of the token file (the RSA key's material).
std::string token_file_hex(const std::string &name) {
    std::ifstream in(DATA_DIR + "token-file.txt");
    std::string line;
    while (std::getline(in, line)) {
        // The 5 added below is the length of " = 0x". For a line "CKA_PRIME_1 = 0xab" the result
        // starts 11 + 5 characters after the match and is "ab". The first matching line wins, and
        // everything to its end is returned.
        size_t at = line.find(name + " = 0x");
        if (at != std::string::npos)
            return line.substr(at + name.size() + 5);
    }
    ADD_FAILURE() << name << " not in the token file";
    return "";
}

class RealTokenJournal : public RealToken {
  protected:
    // The journal's variable must be set first, because the base SetUp initializes the module and
    // logs in, and that login is one of the calls that pass the PIN.
    void SetUp() override {
        setenv("VANTOR_MOCK_JOURNAL", journal.path().c_str(), 1);
        RealToken::SetUp();
    }
    JournalFile journal;
};

TEST_F(RealTokenJournal, ShowsNoKeyValueAndNoPin) {
    // A private key and a secret key made by C_CreateObject, each used for a real signature.
    std::vector<Bytes> parts;
    std::vector<CK_ATTRIBUTE> templ;
    CK_OBJECT_CLASS private_class = CKO_PRIVATE_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    templ.push_back({CKA_CLASS, &private_class, sizeof private_class});
    templ.push_back({CKA_KEY_TYPE, &rsa, sizeof rsa});
    templ.push_back(bool_attr(CKA_SIGN, &yes));
    // Makes the key ask for a context login, so that the PIN passes through a second kind of
    // C_Login call while the journal is being written.
    templ.push_back(bool_attr(CKA_ALWAYS_AUTHENTICATE, &yes));
    const std::pair<CK_ATTRIBUTE_TYPE, const char *> material[] = {
        {CKA_MODULUS, "CKA_MODULUS"},
        {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT"},
        {CKA_PRIVATE_EXPONENT, "CKA_PRIVATE_EXPONENT"},
        {CKA_PRIME_1, "CKA_PRIME_1"},
        {CKA_PRIME_2, "CKA_PRIME_2"},
        {CKA_EXPONENT_1, "CKA_EXPONENT_1"},
        {CKA_EXPONENT_2, "CKA_EXPONENT_2"},
        {CKA_COEFFICIENT, "CKA_COEFFICIENT"}};
    // The template holds bare pointers into these byte vectors, so they must stay alive and
    // unchanged until C_CreateObject returns. Reserving room for all of them also means that no
    // element is moved while the loop adds more.
    parts.reserve(std::size(material));
    for (const auto &[type, name] : material) {
        // The created key gets the numbers of the token's own RSA key, which is why its signature
        // can be compared with the same file below.
        parts.push_back(hex(token_file_hex(name)));
        templ.push_back({type, parts.back().data(), parts.back().size()});
    }
    CK_OBJECT_HANDLE created = 0;
    ASSERT_CKR(CKR_OK, m->C_CreateObject(session, templ.data(), templ.size(), &created));
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    const Bytes message = file_bytes("token-message.txt");
    ASSERT_CKR(CKR_OK, m->C_SignInit(session, &mechanism, created));
    ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_CONTEXT_SPECIFIC,
                                  reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(USER_PIN.data())),
                                  USER_PIN.size()));
    EXPECT_EQ(file_bytes("token-sha256.sig"), two_calls([&](CK_BYTE *out, CK_ULONG *len) {
                  return m->C_Sign(session, data_of(message), message.size(), out, len);
              }));

    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_ATTRIBUTE secret_templ[] = {{CKA_CLASS, &secret, sizeof secret},
                                   {CKA_KEY_TYPE, &generic, sizeof generic},
                                   bool_attr(CKA_SIGN, &yes),
                                   {CKA_VALUE, data_of(RFC4231_1_KEY), RFC4231_1_KEY.size()}};
    ASSERT_CKR(CKR_OK, m->C_CreateObject(session, secret_templ, 4, &created));
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    EXPECT_EQ(RFC4231_1_MAC, sign(hmac, created, text_bytes(RFC4231_1_DATA)));
    CK_BYTE value[64];
    // Asks for the secret value on purpose. The answer is not checked, because whether the module
    // reveals or refuses it, the value must not reach the journal.
    CK_ATTRIBUTE read_back[] = {{CKA_CLASS, &secret, sizeof secret}, {CKA_VALUE, value, sizeof value}};
    m->C_GetAttributeValue(session, created, read_back, 2);
    // The journal is read after the module has been finalized, so that it is complete. Clearing m
    // keeps TearDown from finalizing a second time.
    m->C_Finalize(nullptr);
    m = nullptr;

    std::string text = journal.text();
    // Without this check an empty journal would pass all the searches below.
    ASSERT_NE(std::string::npos, text.find("C_Sign")) << "the journal was written";
    std::string lower = text;
    // Lower case makes the hex searches independent of how the journal writes its digits. The
    // lambda takes an unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(std::string::npos, text.find("\"" + USER_PIN + "\"")) << "the PIN as text";
    // The characters "1234" are the bytes 31 32 33 34.
    EXPECT_EQ(std::string::npos, lower.find("31323334")) << "the PIN in hex";
    // Four of the key's twenty equal bytes are enough to find it, even if the journal had cut the
    // value short.
    EXPECT_EQ(std::string::npos, lower.find("0b0b0b0b")) << "the secret key's value";
    // The same bytes as a JSON string would escape them, two in a row.
    EXPECT_EQ(std::string::npos, text.find("\\u000b\\u000b")) << "the secret key's value as text";
    // The modulus and the public exponent are left out, being public. The first 16 digits, 8
    // bytes, also find a shortened value; they are compared with lower-case text, so the token
    // file must write its digits in lower case.
    for (const char *name : {"CKA_PRIVATE_EXPONENT", "CKA_PRIME_1", "CKA_PRIME_2", "CKA_EXPONENT_1",
                             "CKA_EXPONENT_2", "CKA_COEFFICIENT"})
        EXPECT_EQ(std::string::npos, lower.find(token_file_hex(name).substr(0, 16))) << name;
}

// The error codes of an operation's start, in the standard's order of checks.
struct InitRow {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    CK_OBJECT_CLASS object_class; // with label, the key
    const char *label;            // null for a handle that names nothing
    bool sign;                    // C_SignInit, else C_EncryptInit
    CK_RV expected;
};

class RealInit : public RealToken, public testing::WithParamInterface<InitRow> {};

TEST_P(RealInit, Answers) {
    const InitRow &row = GetParam();
    CK_MECHANISM mechanism = {row.mechanism, nullptr, 0};
    // A row without a label skips the search, which would record a failure for an object that is
    // not there, and uses a number that no object is expected to have.
    CK_OBJECT_HANDLE key = row.label != nullptr ? object(row.object_class, row.label) : 0x7fff0000;
    EXPECT_CKR(row.expected, row.sign ? m->C_SignInit(session, &mechanism, key)
                                      : m->C_EncryptInit(session, &mechanism, key));
    // A failed start leaves no operation behind.
    if (row.expected != CKR_OK) {
        // A running operation would answer this null-buffer query with a length and CKR_OK, so the
        // error shows that the refused start left nothing behind.
        CK_ULONG len = 0;
        EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, row.sign ? m->C_SignFinal(session, nullptr, &len)
                                                           : m->C_EncryptFinal(session, nullptr, &len));
    }
}

// MechanismBeforeKey is wrong in two ways, mechanism and handle, and so fixes which check comes
// first. SecretKeyForRsa uses a key that may sign, so the permission cannot be the reason for its
// refusal. The two rows without parameters name keys that fit, which leaves the missing parameter
// as the cause. Where the label is null, the class is not read.
const InitRow init_rows[] = {
    {"Works", CKM_SHA256_RSA_PKCS, CKO_PRIVATE_KEY, "rsa", true, CKR_OK},
    {"MockMechanismIsNotServed", CKM_MOCK_PREFIX, CKO_PRIVATE_KEY, "rsa", true, CKR_MECHANISM_INVALID},
    {"DigestIsNoSignature", CKM_SHA256, CKO_PRIVATE_KEY, "rsa", true, CKR_MECHANISM_INVALID},
    {"SignatureOnlyMechanismDoesNotEncrypt", CKM_SHA256_RSA_PKCS, CKO_PUBLIC_KEY, "rsa", false,
     CKR_MECHANISM_INVALID},
    {"MechanismBeforeKey", CKM_MOCK_PREFIX, 0, nullptr, true, CKR_MECHANISM_INVALID},
    {"KeyMayNotSign", CKM_SHA256_HMAC, CKO_SECRET_KEY, "aes", true, CKR_KEY_FUNCTION_NOT_PERMITTED},
    {"PublicKeyMayNotSign", CKM_SHA256_RSA_PKCS, CKO_PUBLIC_KEY, "rsa", true, CKR_KEY_FUNCTION_NOT_PERMITTED},
    {"NoSuchKey", CKM_SHA256_RSA_PKCS, 0, nullptr, true, CKR_KEY_HANDLE_INVALID},
    {"SecretKeyForRsa", CKM_SHA256_RSA_PKCS, CKO_SECRET_KEY, "hmac", true, CKR_KEY_TYPE_INCONSISTENT},
    {"DataObjectForHmac", CKM_SHA256_HMAC, CKO_DATA, "data", true, CKR_KEY_TYPE_INCONSISTENT},
    {"PssWithoutItsParameters", CKM_RSA_PKCS_PSS, CKO_PRIVATE_KEY, "rsa", true, CKR_MECHANISM_PARAM_INVALID},
    {"OaepWithoutItsParameters", CKM_RSA_PKCS_OAEP, CKO_PUBLIC_KEY, "rsa", false,
     CKR_MECHANISM_PARAM_INVALID},
};

// Each row becomes a test of its own with a fresh token and session, so a start that fails in one
// cannot affect another.
INSTANTIATE_TEST_SUITE_P(Rows, RealInit, testing::ValuesIn(init_rows), CaseName());

} // namespace

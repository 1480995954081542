// SPDX-License-Identifier: MIT
// Real signatures on a token of one's own under threads in the linked mock: sixteen threads sign on
// sessions of their own while others read the token's objects and mechanisms, all starting together;
// a key pair generated beside signatures; two threads racing one session's signature get one
// signature and one refusal, never a torn one.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

const std::string DATA_DIR = VANTOR_SOURCE_DIR "/tests/data/crypto/";
constexpr CK_SLOT_ID REAL_SLOT = 7;
// The first test runs all sixteen signers, 16 x 8 = 128 signatures; the key pair test halves them,
// 8 x 8 = 64. An odd value would lose one signer to the integer division there.
constexpr int SIGNERS = 16;
constexpr int READERS = 4;
constexpr int SIGNATURES = 8;

// A file that cannot be opened gives an empty vector and no error, so a caller has to check the
// size itself.
Bytes file_bytes(const std::string &name) {
    std::ifstream in(DATA_DIR + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RealThreads : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_CKR(CKR_OK, mock_module_load_objects((DATA_DIR + "token-file.txt").c_str()));
        m = module_functions();
        ASSERT_NE(m, nullptr);
        CK_C_INITIALIZE_ARGS args = {};
        args.flags = CKF_OS_LOCKING_OK;
        ASSERT_CKR(CKR_OK, m->C_Initialize(&args));
        first = open();
        CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
        // PKCS#11 shares a login among all of an application's sessions on a token, so the
        // sessions the threads open later can use the private key without logging in. It lapses
        // when the last session closes, which is why this one stays open for the whole test.
        ASSERT_CKR(CKR_OK, m->C_Login(first, CKU_USER, pin, sizeof pin));
        key = find(CKO_PRIVATE_KEY);
        public_key = find(CKO_PUBLIC_KEY);
    }
    // googletest runs this even when an ASSERT ended SetUp early, so the pointer may still be
    // null. Finalising also closes the sessions the threads opened and never closed themselves;
    // each test joins its threads before it gets here.
    void TearDown() override {
        if (m != nullptr)
            m->C_Finalize(nullptr);
    }
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and
    // the caller carries on with whatever handle it gets, 0 if none was written.
    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE session = 0;
        EXPECT_CKR(CKR_OK, m->C_OpenSession(REAL_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        return session;
    }
    // Asks for one object at most, so a count of 1 proves that a match exists, not that it is the
    // only one. The search runs on the shared first session and therefore belongs in SetUp, before
    // there are threads.
    CK_OBJECT_HANDLE find(CK_OBJECT_CLASS object_class) {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class}, text_attr(CKA_LABEL, "rsa")};
        CK_OBJECT_HANDLE found = 0;
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(first, templ, 2));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(first, &found, 1, &count));
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(first));
        EXPECT_EQ(1u, count);
        return found;
    }

    CK_FUNCTION_LIST *m = nullptr;
    CK_SESSION_HANDLE first = 0;
    CK_OBJECT_HANDLE key = 0;
    CK_OBJECT_HANDLE public_key = 0;
    const Bytes message = file_bytes("token-message.txt");
    // PKCS#1 v1.5 signing has no random part, so the same key and message give these bytes each
    // time and threads can compare whole signatures with them.
    const Bytes expected = file_bytes("token-sha256.sig");
};

TEST_F(RealThreads, SixteenSignersBesideReaders) {
    // A 2048-bit RSA signature is 2048 / 8 = 256 bytes. This also catches a missing data file,
    // which would have been read as empty.
    ASSERT_EQ(256u, expected.size());
    // Counts 16 + 4 = 20 arrivals. Each thread opens its session before arriving, so what overlaps
    // after the latch is the signing and reading.
    std::latch start(SIGNERS + READERS);
    std::atomic<int> signers_left{SIGNERS};
    std::atomic<int> wrong{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < SIGNERS; i++) {
        threads.emplace_back([&] {
            CK_SESSION_HANDLE session = open();
            CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
            start.arrive_and_wait();
            for (int n = 0; n < SIGNATURES; n++) {
                // A fresh buffer each time: a reused one would still hold the right bytes from the
                // last turn and could hide a call that wrote nothing.
                Bytes signature(256);
                CK_ULONG len = signature.size();
                if (m->C_SignInit(session, &mechanism, key) != CKR_OK ||
                    m->C_Sign(session, const_cast<CK_BYTE *>(message.data()), message.size(),
                              signature.data(), &len) != CKR_OK ||
                    signature != expected)
                    ++wrong;
            }
            // Counted down whether or not the signatures were right, because the readers loop
            // until this reaches zero.
            --signers_left;
        });
    }
    for (int i = 0; i < READERS; i++) {
        threads.emplace_back([&] {
            CK_SESSION_HANDLE session = open();
            start.arrive_and_wait();
            while (signers_left.load() > 0) {
                CK_BYTE label[16];
                // Rebuilt on each pass because the call overwrites ulValueLen with the label's
                // length, 3 for "rsa"; reused, it would offer a buffer of only 3 bytes.
                CK_ATTRIBUTE attr = {CKA_LABEL, label, sizeof label};
                CK_MECHANISM_INFO info;
                if (m->C_GetAttributeValue(session, public_key, &attr, 1) != CKR_OK || attr.ulValueLen != 3 ||
                    m->C_GetMechanismInfo(REAL_SLOT, CKM_SHA256_RSA_PKCS, &info) != CKR_OK)
                    ++wrong;
                ++reads;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(reads.load(), 0);
}

TEST_F(RealThreads, KeyPairGeneratedBesideSigners) {
    std::latch start(SIGNERS / 2 + 1);
    std::atomic<int> wrong{0};
    // Written by the generating thread alone and read by the test only after the join, so it needs
    // no atomic. It starts as an error so that it cannot pass for success unless the call has
    // answered.
    CK_RV generated = CKR_GENERAL_ERROR;
    CK_OBJECT_HANDLE made_public = 0, made_private = 0;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        CK_SESSION_HANDLE session = open();
        CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_ULONG bits = 2048;
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE public_templ[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, bool_attr(CKA_VERIFY, &yes)};
        CK_ATTRIBUTE private_templ[] = {bool_attr(CKA_SIGN, &yes)};
        start.arrive_and_wait();
        generated = m->C_GenerateKeyPair(session, &mechanism, public_templ, 2, private_templ, 1, &made_public,
                                         &made_private);
        // The new pair signs and verifies in the session that made it.
        CK_MECHANISM sha256 = {CKM_SHA256_RSA_PKCS, nullptr, 0};
        Bytes signature(256);
        CK_ULONG len = signature.size();
        // No stored signature exists for a new key, so the pair is checked against itself. The
        // chain stops at the first failure, which keeps the zero handles from being used when
        // generation failed.
        if (generated != CKR_OK || m->C_SignInit(session, &sha256, made_private) != CKR_OK ||
            m->C_Sign(session, const_cast<CK_BYTE *>(message.data()), message.size(), signature.data(),
                      &len) != CKR_OK ||
            m->C_VerifyInit(session, &sha256, made_public) != CKR_OK ||
            m->C_Verify(session, const_cast<CK_BYTE *>(message.data()), message.size(), signature.data(),
                        len) != CKR_OK)
            ++wrong;
    });
    for (int i = 0; i < SIGNERS / 2; i++) {
        threads.emplace_back([&] {
            CK_SESSION_HANDLE session = open();
            CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
            start.arrive_and_wait();
            for (int n = 0; n < SIGNATURES; n++) {
                Bytes signature(256);
                CK_ULONG len = signature.size();
                if (m->C_SignInit(session, &mechanism, key) != CKR_OK ||
                    m->C_Sign(session, const_cast<CK_BYTE *>(message.data()), message.size(),
                              signature.data(), &len) != CKR_OK ||
                    signature != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_CKR(CKR_OK, generated);
    EXPECT_EQ(0, wrong.load());
}

TEST_F(RealThreads, TwoCallsOnOneSessionsSignature) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    for (int round = 0; round < 32; round++) {
        // Also proves that the last round ended the operation: one left active would make this
        // call fail.
        ASSERT_CKR(CKR_OK, m->C_SignInit(first, &mechanism, key));
        std::latch start(2);
        CK_RV answers[2] = {};
        Bytes signatures[2] = {Bytes(256), Bytes(256)};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; i++) {
            // The index is copied because the loop changes it while the thread runs; each thread
            // then writes only its own answer and buffer.
            threads.emplace_back([&, i] {
                CK_ULONG len = 256;
                start.arrive_and_wait();
                answers[i] = m->C_Sign(first, const_cast<CK_BYTE *>(message.data()), message.size(),
                                       signatures[i].data(), &len);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // One signs; the other finds the signature at work or already over.
        int signed_ = 0;
        for (int i = 0; i < 2; i++) {
            if (answers[i] == CKR_OK) {
                ++signed_;
                EXPECT_EQ(expected, signatures[i]);
            } else {
                EXPECT_TRUE(answers[i] == CKR_OPERATION_ACTIVE || answers[i] == CKR_OPERATION_NOT_INITIALIZED)
                    << ckr_name(answers[i]);
            }
        }
        // Two would mean that one C_SignInit had paid for two signatures, none that the calls had
        // refused each other.
        EXPECT_EQ(1, signed_);
    }
}

} // namespace

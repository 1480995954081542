// SPDX-License-Identifier: MIT
// What the layer fetches once per process and libcrypto could not give while memory ran out is
// fetched again at the next need: a passing shortage does not disable a mechanism for good.
#include "crypto.h"
#include "libcrypto.h"

#include "ckr.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>
#include <stdlib.h>
#include <string>

namespace {

using namespace vantor_mock;

// libcrypto's allocations through the test's allocation hook, so that they can fail on demand.
void *crypto_malloc(size_t size, const char *, int) {
    return malloc(size);
}
void *crypto_realloc(void *block, size_t size, const char *, int) {
    return realloc(block, size);
}
void crypto_free(void *block, const char *, int) {
    free(block);
}

struct Case {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    crypto::Method method;
};

class CryptoFetchMemory : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Before libcrypto's first allocation in this process (each test runs in a process of its own).
        ASSERT_EQ(CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free), 1);
        ASSERT_TRUE(crypto::start());
    }
};

TEST_P(CryptoFetchMemory, AFetchThatRanOutOfMemoryIsTriedAgain) {
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_KEY_TYPE key_type = CKK_GENERIC_SECRET;
    CK_BYTE value[32] = {7};
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                            {CKA_KEY_TYPE, &key_type, sizeof key_type},
                            {CKA_VALUE, value, sizeof value},
                            {CKA_INVALID, nullptr, 0}};
    crypto::Key *key = nullptr;
    ASSERT_CKR(CKR_OK, crypto::key_from_object(attrs, &key));
    const CK_MECHANISM mechanism = {GetParam().mechanism, nullptr, 0};
    crypto::Operation *op = nullptr;
    {
        auto failing = FailingAllocations::after(0);
        EXPECT_CKR(CKR_HOST_MEMORY, crypto::make_operation(&mechanism, GetParam().method, key, &op));
    }
    EXPECT_EQ(op, nullptr);
    ASSERT_CKR(CKR_OK, crypto::make_operation(&mechanism, GetParam().method, key, &op));
    CK_BYTE out[64];
    CK_ULONG out_len = sizeof out;
    EXPECT_CKR(CKR_OK, op->once(value, sizeof value, out, &out_len));
    EXPECT_EQ(out_len, 32u);
    delete op;
    crypto::key_unref(key);
}

const Case CASES[] = {
    {"Digest", CKM_SHA256, crypto::Method::digest},
    {"Hmac", CKM_SHA256_HMAC, crypto::Method::sign},
};

INSTANTIATE_TEST_SUITE_P(Mechanisms, CryptoFetchMemory, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// Threads that all make the first HMAC operation of the process at once race to publish the
// fetched digest and template; each gets the MAC that the test's own libcrypto computes.
TEST(CryptoFetchRace, ThreadsFetchingAtOnceAllGetTheRightMac) {
    ASSERT_TRUE(crypto::start());
    CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
    CK_KEY_TYPE key_type = CKK_GENERIC_SECRET;
    CK_BYTE value[32] = {3, 1, 4, 1, 5};
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                            {CKA_KEY_TYPE, &key_type, sizeof key_type},
                            {CKA_VALUE, value, sizeof value},
                            {CKA_INVALID, nullptr, 0}};
    crypto::Key *key = nullptr;
    ASSERT_CKR(CKR_OK, crypto::key_from_object(attrs, &key));
    const CK_BYTE data[] = "the same message in every thread";
    unsigned char expected[32];
    unsigned int expected_len = 0;
    ASSERT_NE(HMAC(EVP_sha256(), value, sizeof value, data, sizeof data, expected, &expected_len), nullptr);
    constexpr int N_THREADS = 8;
    std::latch ready(N_THREADS);
    std::vector<std::vector<CK_BYTE>> macs(N_THREADS);
    std::vector<CK_RV> answers(N_THREADS, CKR_GENERAL_ERROR);
    std::vector<std::thread> threads;
    for (int t = 0; t < N_THREADS; t++) {
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            const CK_MECHANISM mechanism = {CKM_SHA256_HMAC, nullptr, 0};
            crypto::Operation *op = nullptr;
            answers[t] = crypto::make_operation(&mechanism, crypto::Method::sign, key, &op);
            if (answers[t] != CKR_OK)
                return;
            macs[t].assign(32, 0);
            CK_ULONG len = 32;
            answers[t] = op->once(data, sizeof data, macs[t].data(), &len);
            delete op;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < N_THREADS; t++) {
        EXPECT_CKR(CKR_OK, answers[t]) << t;
        EXPECT_EQ(macs[t], std::vector<CK_BYTE>(expected, expected + expected_len)) << t;
    }
    crypto::key_unref(key);
}

} // namespace

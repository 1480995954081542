// SPDX-License-Identifier: MIT
// Copies of private key material that the cryptography layer frees, on success and on every path
// where memory runs out, are wiped first: no freed block still holds the private exponent.
#include "crypto.h"
#include "libcrypto.h"

#include "ckr.h"
#include "failing-alloc.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string.h>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<unsigned char>;

Bytes file_bytes(const std::string &name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run of the private exponent's bytes that no freed block may hold, big-endian and in the
// machine's order (as libcrypto's integer parameters hold it).
unsigned char secret_window[24];
unsigned char reversed_window[24];
std::atomic<long> found_in_freed{0};
std::atomic<bool> scan_libcrypto{false};

void look_at(void *block) {
    const size_t size = malloc_usable_size(block);
    if (size >= sizeof secret_window &&
        (memmem(block, size, secret_window, sizeof secret_window) != nullptr ||
         memmem(block, size, reversed_window, sizeof reversed_window) != nullptr))
        found_in_freed++;
}

void free_hook(void *block) {
    look_at(block);
}

} // namespace

// The allocator behind the test's allocation hook, which libcrypto's own allocations bypass.
extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_realloc(void *block, size_t size);
extern "C" void __real_free(void *block);

namespace {

// libcrypto's own allocations, so that its frees of the layer's parameters are seen too.
void *crypto_malloc(size_t size, const char *, int) {
    return __real_malloc(size);
}
void *crypto_realloc(void *block, size_t size, const char *, int) {
    return __real_realloc(block, size);
}
void crypto_free(void *block, const char *, int) {
    if (block != nullptr && scan_libcrypto)
        look_at(block);
    __real_free(block);
}

// A private number of a test key, read by the test's own libcrypto.
Bytes private_number(const Bytes &pem, const char *name) {
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    BIGNUM *d = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &d), 1);
    Bytes out(static_cast<size_t>(BN_num_bytes(d)));
    BN_bn2bin(d, out.data());
    BN_clear_free(d);
    EVP_PKEY_free(pkey);
    return out;
}

class CryptoSecretWipe : public testing::Test {
  protected:
    void SetUp() override {
        // Before libcrypto's first allocation in this process (each test runs in a process of its own).
        ASSERT_EQ(CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free), 1);
        ASSERT_TRUE(crypto::start());
        pem_ = file_bytes("encoded-rsa-2048.pem");
        const Bytes d = private_number(pem_, OSSL_PKEY_PARAM_RSA_D);
        ASSERT_GT(d.size(), 64u);
        set_window(d.data() + 32);
    }
    void set_window(const unsigned char *secret) {
        memcpy(secret_window, secret, sizeof secret_window);
        for (size_t i = 0; i < sizeof secret_window; i++)
            reversed_window[i] = secret_window[sizeof secret_window - 1 - i];
        found_in_freed = 0;
    }
    void TearDown() override {
        vantor_test_on_free(nullptr);
        scan_libcrypto = false;
    }

    Bytes pem_;
};

// Reads the private key of pem with each allocation failing in turn.
void read_failing_each_allocation(const Bytes &pem) {
    bool finished = false;
    for (long k = 1; k < 200 && !finished; k++) {
        CK_ATTRIBUTE *material = nullptr;
        vantor_test_on_free(free_hook);
        CK_RV rv = CKR_OK;
        {
            auto failing = FailingAllocations::number(k);
            rv = crypto::material_from_encoded(CKO_PRIVATE_KEY, pem.data(), pem.size(), &material);
            finished = vantor_test_allocation_failures() == 0;
        }
        vantor_test_on_free(nullptr);
        EXPECT_TRUE(rv == CKR_OK || rv == CKR_HOST_MEMORY) << rv << " with allocation " << k << " failing";
        EXPECT_EQ(found_in_freed.load(), 0) << "allocation " << k << " failing";
        found_in_freed = 0;
        vantor_attrs_free(material);
    }
    EXPECT_TRUE(finished);
}

TEST_F(CryptoSecretWipe, MaterialOfAnRsaPrivateKeyIsWipedOnEveryFailedAllocation) {
    read_failing_each_allocation(pem_);
}

TEST_F(CryptoSecretWipe, MaterialOfAnEcPrivateKeyIsWipedOnEveryFailedAllocation) {
    const Bytes pem = file_bytes("encoded-p256.pem");
    const Bytes scalar = private_number(pem, OSSL_PKEY_PARAM_PRIV_KEY);
    ASSERT_GE(scalar.size(), 28u);
    set_window(scalar.data() + 2);
    read_failing_each_allocation(pem);
}

TEST_F(CryptoSecretWipe, BuildingAPrivateKeyLeavesNoCopyOfItsExponentBehind) {
    CK_ATTRIBUTE *material = nullptr;
    ASSERT_CKR(CKR_OK, crypto::material_from_encoded(CKO_PRIVATE_KEY, pem_.data(), pem_.size(), &material));
    CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE class_attr = {CKA_CLASS, &object_class, sizeof object_class};
    material = vantor_attrs_build(material, &class_attr, nullptr);
    ASSERT_NE(material, nullptr);
    crypto::Key *key = nullptr;
    found_in_freed = 0;
    scan_libcrypto = true;
    vantor_test_on_free(free_hook);
    ASSERT_CKR(CKR_OK, crypto::key_from_object(material, &key));
    vantor_test_on_free(nullptr);
    scan_libcrypto = false;
    EXPECT_EQ(found_in_freed.load(), 0);
    crypto::key_unref(key);
    vantor_attrs_free(material);
}

} // namespace

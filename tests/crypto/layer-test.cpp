// SPDX-License-Identifier: MIT
// The cryptography layer's frame: libcrypto loads on first need into a context of the module's own,
// and the mechanism table is what C_GetMechanismList will list.
#include "crypto.h"
#include "libcrypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using namespace vantor_mock;

TEST(CryptoLayer, StartsOnceWithAContextOfItsOwn) {
    ASSERT_TRUE(crypto::start());
    ASSERT_NE(crypto::lib, nullptr);
    ASSERT_NE(crypto::context, nullptr);
    EXPECT_TRUE(crypto::start());
    // The module's context is not the default one that the program's own calls use.
    EVP_MD *own = crypto::lib->EVP_MD_fetch(crypto::context, "SHA256", nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(EVP_MD_get0_provider(own), nullptr);
    crypto::lib->EVP_MD_free(own);
}

TEST(CryptoLayer, TheLegacyProviderServesSingleDes) {
    ASSERT_TRUE(crypto::start());
    ASSERT_TRUE(crypto::legacy());
    EVP_CIPHER *des = crypto::lib->EVP_CIPHER_fetch(crypto::context, "DES-CBC", nullptr);
    EXPECT_NE(des, nullptr);
    crypto::lib->EVP_CIPHER_free(des);
    // The program's default context never got the legacy provider.
    EVP_CIPHER *outside = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    EXPECT_EQ(outside, nullptr);
    EVP_CIPHER_free(outside);
}

TEST(CryptoLayer, MechanismsAreListedInTheOrderOfTheirNumbersOnce) {
    ASSERT_GT(crypto::n_mechanisms, 0u);
    for (size_t i = 1; i < crypto::n_mechanisms; i++)
        EXPECT_LT(crypto::mechanisms[i - 1].type, crypto::mechanisms[i].type) << i;
    EXPECT_EQ(crypto::find_mechanism(CKM_SHA256_RSA_PKCS)->flags, CKF_SIGN | CKF_VERIFY);
    EXPECT_EQ(crypto::find_mechanism(CKM_MOCK_PREFIX), nullptr);
}

} // namespace

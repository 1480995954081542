// SPDX-License-Identifier: MIT
// A mechanism without a parameter is answered alike by every family: a parameter of no bytes is no
// parameter, whatever its pointer, and one with bytes is CKR_MECHANISM_PARAM_INVALID.
#include "crypto.h"
#include "libcrypto.h"

#include "ckr.h"
#include "vantor-mock/attrs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vantor_mock;

struct NoParameter {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    crypto::Method method;
    CK_KEY_TYPE key_type; // CKK_VENDOR_DEFINED: no key
    // Bytes of CKA_VALUE that the test takes from its 32-byte buffer, so a row may not ask for
    // more than 32. A row without a key leaves it 0.
    CK_ULONG key_len;
};

const NoParameter NO_PARAMETER[] = {
    {"Sha256", CKM_SHA256, crypto::Method::digest, CKK_VENDOR_DEFINED, 0},
    {"Sha256Hmac", CKM_SHA256_HMAC, crypto::Method::sign, CKK_GENERIC_SECRET, 32},
    {"AesEcb", CKM_AES_ECB, crypto::Method::encrypt, CKK_AES, 16},
    {"AesCmac", CKM_AES_CMAC, crypto::Method::sign, CKK_AES, 16},
};

class CryptoNoParameter : public testing::TestWithParam<NoParameter> {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// The same mechanism is started twice with the same non-null pointer, and just the length differs:
// 0 bytes must give CKR_OK, sizeof(CK_ULONG) bytes CKR_MECHANISM_PARAM_INVALID. So the length
// decides, not the pointer.
TEST_P(CryptoNoParameter, AnEmptyParameterIsNoneAndBytesAreRefused) {
    const NoParameter &row = GetParam();
    crypto::Key *key = nullptr;
    CK_BYTE value[32] = {1, 2, 3};
    // The digest row takes no key, so key stays null and is passed on as such; the other rows
    // build a secret key from an attribute list that CKA_INVALID ends.
    if (row.key_type != CKK_VENDOR_DEFINED) {
        CK_OBJECT_CLASS object_class = CKO_SECRET_KEY;
        CK_KEY_TYPE key_type = row.key_type;
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &object_class, sizeof object_class},
                                {CKA_KEY_TYPE, &key_type, sizeof key_type},
                                {CKA_VALUE, value, row.key_len},
                                {CKA_INVALID, nullptr, 0}};
        ASSERT_CKR(CKR_OK, crypto::key_from_object(attrs, &key));
    }
    CK_ULONG parameter = 0;
    crypto::Operation *op = nullptr;
    const CK_MECHANISM empty = {row.mechanism, &parameter, 0};
    EXPECT_CKR(CKR_OK, crypto::make_operation(&empty, row.method, key, &op));
    delete op;
    // Cleared so that the null check below speaks of the refused call and not of the operation
    // just deleted.
    op = nullptr;
    const CK_MECHANISM bytes = {row.mechanism, &parameter, sizeof parameter};
    EXPECT_CKR(CKR_MECHANISM_PARAM_INVALID, crypto::make_operation(&bytes, row.method, key, &op));
    EXPECT_EQ(op, nullptr);
    crypto::key_unref(key);
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoNoParameter, testing::ValuesIn(NO_PARAMETER),
                         [](const testing::TestParamInfo<NoParameter> &info) {
                             return std::string(info.param.name);
                         });

class CryptoKeyPairParameter : public testing::TestWithParam<CK_MECHANISM_TYPE> {
  protected:
    void SetUp() override { ASSERT_TRUE(crypto::start()); }
};

// The template carries both a modulus size and curve parameters, so one body serves the RSA and
// the EC mechanism, and a missing attribute cannot be the reason of the refusal.
TEST_P(CryptoKeyPairParameter, AParameterWithBytesIsRefused) {
    CK_ULONG bits = 1024;
    CK_BYTE p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    CK_ATTRIBUTE templ[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_EC_PARAMS, p256, sizeof p256}};
    CK_ULONG parameter = 0;
    const CK_MECHANISM mechanism = {GetParam(), &parameter, sizeof parameter};
    CK_ATTRIBUTE *public_material = nullptr;
    CK_ATTRIBUTE *private_material = nullptr;
    EXPECT_CKR(CKR_MECHANISM_PARAM_INVALID, crypto::generate_key_pair(&mechanism, templ, 2, nullptr, 0,
                                                                      &public_material, &private_material));
    // Both are null after the expected refusal; the frees matter when a call succeeds against
    // expectation and hands out material.
    vantor_attrs_free(public_material);
    vantor_attrs_free(private_material);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, CryptoKeyPairParameter,
                         testing::Values(CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_EC_KEY_PAIR_GEN));

} // namespace

// SPDX-License-Identifier: MIT
// Each entry of the cryptography layer loads libcrypto itself when it is the process's first call
// of the layer: no caller has to call start() before.
#include "crypto.h"

#include "ckr.h"

#include <gtest/gtest.h>

namespace {

using namespace vantor_mock;

// Each test runs in a process of its own, so that the call below is the process's first.
TEST(CryptoFirstCall, ReadingEncodedBytesStartsTheLibrary) {
    const CK_BYTE noise[] = {'n', 'o', 'i', 's', 'e'};
    CK_ATTRIBUTE *material = nullptr;
    EXPECT_CKR(CKR_ATTRIBUTE_VALUE_INVALID,
               crypto::material_from_encoded(CKO_CERTIFICATE, noise, sizeof noise, &material));
    EXPECT_EQ(material, nullptr);
}

TEST(CryptoFirstCall, UnwrappingPkcs8StartsTheLibrary) {
    // SEQUENCE { INTEGER 0, SEQUENCE { } }: the shape of a PrivateKeyInfo, with nothing inside.
    const CK_BYTE der[] = {0x30, 0x05, 0x02, 0x01, 0x00, 0x30, 0x00};
    CK_ATTRIBUTE *material = nullptr;
    EXPECT_CKR(CKR_WRAPPED_KEY_INVALID, crypto::private_key_from_pkcs8(der, sizeof der, &material));
    EXPECT_EQ(material, nullptr);
}

TEST(CryptoFirstCall, MakingADigestStartsTheLibrary) {
    const CK_MECHANISM mechanism = {CKM_SHA256, nullptr, 0};
    crypto::Operation *op = nullptr;
    ASSERT_CKR(CKR_OK, crypto::make_operation(&mechanism, crypto::Method::digest, nullptr, &op));
    delete op;
}

} // namespace

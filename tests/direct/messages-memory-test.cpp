// SPDX-License-Identifier: MIT
// Exhausted memory in the message functions on a token of one's own: with each of their heap
// allocations refused in turn, a call answers CKR_HOST_MEMORY or succeeds, and the operation then
// works as if nothing had happened.
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

const std::string TOKEN_FILE = VANTOR_SOURCE_DIR "/tests/data/crypto/token-file.txt";
constexpr CK_SLOT_ID REAL_SLOT = 7;
// The token file's "hmac" key is "Jefe": RFC 4231, test case 2.
const std::string RFC4231_2_DATA = "what do ya want for nothing?";
constexpr CK_BYTE RFC4231_2_MAC_START[] = {0x5b, 0xdc, 0xc1, 0x46};

// An open session on the token, its AES key made and the "hmac" key found.
struct Token {
    CK_FUNCTION_LIST_3_0 *t = &mock_module_3_0;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE aes = 0;
    CK_OBJECT_HANDLE hmac = 0;

    Token() {
        setenv("VANTOR_MOCK_OBJECTS", TOKEN_FILE.c_str(), 1);
        EXPECT_CKR(CKR_OK, t->C_Initialize(nullptr));
        EXPECT_CKR(CKR_OK, t->C_OpenSession(REAL_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
        CK_ATTRIBUTE find_aes[] = {{CKA_CLASS, &secret, sizeof secret}, text_attr(CKA_LABEL, "aes")};
        CK_ATTRIBUTE find_hmac[] = {{CKA_CLASS, &secret, sizeof secret}, text_attr(CKA_LABEL, "hmac")};
        aes = find(find_aes);
        hmac = find(find_hmac);
    }
    ~Token() { t->C_Finalize(nullptr); }
    CK_OBJECT_HANDLE find(CK_ATTRIBUTE *templ) {
        CK_OBJECT_HANDLE found = 0;
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, t->C_FindObjectsInit(session, templ, 2));
        EXPECT_CKR(CKR_OK, t->C_FindObjects(session, &found, 1, &count));
        EXPECT_CKR(CKR_OK, t->C_FindObjectsFinal(session));
        return found;
    }
};

// A GCM message and an HMAC message, each Init and call refused one allocation at a time.
TEST(MessagesMemory, EveryRefusedAllocationAnswersHostMemory) {
    for (long k = 1;; k++) {
        Token token;
        CK_FUNCTION_LIST_3_0 *t = token.t;
        CK_MECHANISM gcm = {CKM_AES_GCM, nullptr, 0};
        CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
        CK_BYTE iv[12] = {};
        CK_BYTE tag[16] = {};
        CK_GCM_MESSAGE_PARAMS params = {iv, sizeof iv, 0, CKG_GENERATE_COUNTER, tag, 128};
        CK_BYTE plain[20] = {1, 2, 3};
        CK_BYTE out[32];
        Bytes data(RFC4231_2_DATA.begin(), RFC4231_2_DATA.end());
        std::vector<CK_RV> answers;
        long refused = 0;
        {
            auto failing = FailingAllocations::number(k);
            answers.push_back(t->C_MessageEncryptInit(token.session, &gcm, token.aes));
            CK_ULONG len = sizeof out;
            answers.push_back(t->C_EncryptMessage(token.session, &params, sizeof params, nullptr, 0, plain,
                                                  sizeof plain, out, &len));
            // A session runs one message operation at a time.
            t->C_MessageEncryptFinal(token.session);
            answers.push_back(t->C_MessageSignInit(token.session, &hmac, token.hmac));
            len = sizeof out;
            answers.push_back(
                t->C_SignMessage(token.session, nullptr, 0, data.data(), data.size(), out, &len));
            refused = vantor_test_allocation_failures();
        }
        for (CK_RV rv : answers)
            EXPECT_TRUE(rv == CKR_OK || rv == CKR_HOST_MEMORY || rv == CKR_OPERATION_NOT_INITIALIZED)
                << "allocation " << k << ": " << ckr_name(rv);
        // A refused Init leaves no operation; its call then finds none.
        if (answers[0] != CKR_OK) {
            EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, answers[1]);
        }
        // The signature works on; then a new encryption.
        if (answers[2] != CKR_OK) {
            EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, answers[3]);
            EXPECT_CKR(CKR_OK, t->C_MessageSignInit(token.session, &hmac, token.hmac));
        }
        CK_ULONG len = sizeof out;
        EXPECT_CKR(CKR_OK, t->C_SignMessage(token.session, nullptr, 0, data.data(), data.size(), out, &len));
        EXPECT_EQ(32u, len);
        EXPECT_EQ(0, memcmp(out, RFC4231_2_MAC_START, sizeof RFC4231_2_MAC_START)) << "allocation " << k;
        EXPECT_CKR(CKR_OK, t->C_MessageSignFinal(token.session));
        EXPECT_CKR(CKR_OK, t->C_MessageEncryptInit(token.session, &gcm, token.aes));
        len = sizeof out;
        EXPECT_CKR(CKR_OK, t->C_EncryptMessage(token.session, &params, sizeof params, nullptr, 0, plain,
                                               sizeof plain, out, &len));
        if (refused == 0)
            break;
        ASSERT_LT(k, 1000) << "the calls allocate without end";
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Real operations on a token of one's own when memory runs out: every failing allocation of the
// start and the single-part call answers CKR_HOST_MEMORY and leaves no operation behind, and the next
// try, with memory, gives the known answer.
#include "failing-alloc.h"
#include "fixture.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

// The macro has to expand to a string literal, as it is joined to the path at compile time. The
// path ends in a slash, so file names can follow directly.
const std::string DATA_DIR = VANTOR_SOURCE_DIR "/tests/data/crypto/";

// Reads in binary mode, so that signatures and digests come through unchanged. A file that can't
// be opened gives an empty result, which then fails the comparison with the answer.
Bytes file_bytes(const std::string &name) {
    std::ifstream in(DATA_DIR + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RealMemoryCase {
    const char *name;
    CK_MECHANISM_TYPE mechanism;
    CK_OBJECT_CLASS key_class; // with the label "rsa"; CKO_DATA for a digest, which has no key
    bool sign;                 // C_SignInit and C_Sign, else C_DigestInit and C_Digest
    const char *expected;      // the file of the answer
};

// Lets a failing test print the case's name instead of its raw bytes.
std::ostream &operator<<(std::ostream &os, const RealMemoryCase &c) {
    return os << c.name;
}

class RealMemoryTest : public testing::TestWithParam<RealMemoryCase> {
  protected:
    // The user is logged in because the signature case looks up a private key.
    void SetUp() override {
        ASSERT_CKR(CKR_OK, mock_module_load_objects((DATA_DIR + "token-file.txt").c_str()));
        m = module_functions();
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, m->C_OpenSession(7, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
        ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_USER, pin, sizeof pin));
    }
    void TearDown() override {
        if (m != nullptr)
            m->C_Finalize(nullptr);
    }
    // Searches by class and the label "rsa", since a key pair may share the label. It gives 0 if
    // nothing matches.
    CK_OBJECT_HANDLE find(CK_OBJECT_CLASS object_class) {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &object_class, sizeof object_class}, text_attr(CKA_LABEL, "rsa")};
        CK_OBJECT_HANDLE found = 0;
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(session, templ, 2));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(session, &found, 1, &count));
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(session));
        return found;
    }

    CK_FUNCTION_LIST *m = nullptr;
    CK_SESSION_HANDLE session = 0;
};

// As in the object tests, round k lets allocation k fail until a round meets no failure. The start
// and the single-part call are counted together, so the failure moves from the first into the
// second as k grows.
TEST_P(RealMemoryTest, EveryFailingAllocationLeavesNoOperation) {
    const RealMemoryCase &c = GetParam();
    // Looked up before the loop, so the search's allocations are not among those made to fail.
    const CK_OBJECT_HANDLE key = c.sign ? find(c.key_class) : 0;
    const Bytes message = file_bytes("token-message.txt");
    const Bytes expected = file_bytes(c.expected);
    CK_MECHANISM mechanism = {c.mechanism, nullptr, 0};
    long k = 1;
    for (; k < 200; k++) {
        // More than either answer needs; an RSA signature is as long as the modulus, and 512 bytes
        // would hold one of 4096 bits.
        Bytes out(512);
        CK_ULONG len = out.size();
        // rv keeps CKR_OK when the start fails, as the second call is then skipped.
        CK_RV init_rv, rv = CKR_OK;
        long failures;
        {
            StderrCapture quiet;
            FailingAllocations failing = FailingAllocations::number(k);
            init_rv = c.sign ? m->C_SignInit(session, &mechanism, key) : m->C_DigestInit(session, &mechanism);
            if (init_rv == CKR_OK)
                rv = c.sign ? m->C_Sign(session, const_cast<CK_BYTE *>(message.data()), message.size(),
                                        out.data(), &len)
                            : m->C_Digest(session, const_cast<CK_BYTE *>(message.data()), message.size(),
                                          out.data(), &len);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, init_rv);
            ASSERT_CKR(CKR_OK, rv);
            // Cut to the length the call reported, 32 bytes for SHA-256, before it is compared
            // with the file.
            out.resize(len);
            EXPECT_EQ(expected, out);
            break;
        }
        // The failure may show in either call: the start's answer counts if it failed, otherwise
        // that of the second call.
        EXPECT_CKR(CKR_HOST_MEMORY, init_rv == CKR_OK ? rv : init_rv) << "allocation " << k;
        CK_ULONG final_len = 0;
        // Probes for a leftover operation. With one still active, a null buffer would merely ask
        // for the length and answer CKR_OK. The next round's start depends on there being none.
        EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.sign ? m->C_SignFinal(session, nullptr, &final_len)
                                                         : m->C_DigestFinal(session, nullptr, &final_len))
            << "allocation " << k;
    }
    // The loop leaves k at 200 only if each round met a failure.
    EXPECT_LT(k, 200) << "the call never got through";
    // Success at k = 1 would mean that no failure had been tested.
    EXPECT_GT(k, 1) << "the call allocated nothing";
}

const RealMemoryCase cases[] = {
    {"RsaSignature", CKM_SHA256_RSA_PKCS, CKO_PRIVATE_KEY, true, "token-sha256.sig"},
    {"Sha256Digest", CKM_SHA256, CKO_DATA, false, "token-message.sha256"},
};

INSTANTIATE_TEST_SUITE_P(Calls, RealMemoryTest, testing::ValuesIn(cases), CaseName());

} // namespace

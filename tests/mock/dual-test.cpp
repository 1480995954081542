// SPDX-License-Identifier: MIT
// Dual-function updates: an encrypt or decrypt update followed by a digest, sign or verify update.
#include "fixture.h"

#include <string>

namespace {

// Checks the four combined update calls, which run an encrypt or decrypt step and then feed a
// digest, sign or verify operation in the same session. A case starts both operations, makes one
// combined call, and then finishes the second operation to learn how many bytes reached it. The
// second step runs only if the first returns CKR_OK, and its own failure does not undo the output
// already written. A separate test covers bad arguments, which are rejected by the first step.
const std::string DEFAULT_SIGN_PREFIX = std::string("inrwia-tbswxq:\0", 15) + "plank";

// The names follow the PKCS#11 functions, not the order of work: DIGEST_ENCRYPT and SIGN_ENCRYPT
// also encrypt before they feed the second operation.
enum class Dual { DIGEST_ENCRYPT, DECRYPT_DIGEST, SIGN_ENCRYPT, DECRYPT_VERIFY };
// The hash-side operation started before the call; SIGN_PENDING still waits for its context login.
enum class Second { NONE, DIGEST, SIGN, SIGN_PENDING, VERIFY };

struct DualCase {
    const char *name;
    Dual dual;
    // May deliberately not match the combined call, as with VERIFY under DECRYPT_DIGEST, to show
    // that the second step is refused while the first still delivers its output.
    Second second;
    CK_ULONG room; // output room; 0 asks for the length only
    CK_RV expected;
    const char *output; // what the first step wrote, or null when it wrote nothing
    int counted;        // what the second operation counted, or -1 when there is none to check
};

std::ostream &operator<<(std::ostream &os, const DualCase &c) {
    return os << c.name;
}

bool encrypting(Dual d) {
    return d == Dual::DIGEST_ENCRYPT || d == Dual::SIGN_ENCRYPT;
}

class DualTest : public UserSessionTest, public testing::WithParamInterface<DualCase> {
  protected:
    // A fatal assertion in here returns only from this helper, so the test must check
    // HasFatalFailure() after calling it.
    void start(Second second) {
        CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
        CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
        switch (second) {
        case Second::NONE:
            break;
        case Second::DIGEST:
            ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
            break;
        case Second::SIGN:
            ASSERT_CKR(CKR_OK, module->C_SignInit(session, &prefix, 5));
            // The context login belongs to the signature just started, so it has to follow
            // C_SignInit. Without it the sign step answers CKR_USER_NOT_LOGGED_IN, which is what
            // SIGN_PENDING tests.
            ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
            break;
        case Second::SIGN_PENDING:
            ASSERT_CKR(CKR_OK, module->C_SignInit(session, &prefix, 5));
            break;
        case Second::VERIFY:
            ASSERT_CKR(CKR_OK, module->C_VerifyInit(session, &prefix, 6));
            break;
        }
    }
    // Finishes the second operation and checks what it counted.
    void check_count(Second second, int counted) {
        std::string count = std::to_string(counted);
        CK_BYTE out[64];
        CK_ULONG len = sizeof out;
        switch (second) {
        case Second::NONE:
            break;
        case Second::DIGEST:
            ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, out, &len));
            EXPECT_EQ(count, text(out, len));
            break;
        case Second::SIGN_PENDING:
            // The late login lets the signature finish. Its count must be 0, because the update
            // made before the login was refused.
            ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
            [[fallthrough]];
        case Second::SIGN:
            ASSERT_CKR(CKR_OK, module->C_SignFinal(session, out, &len));
            // The prefix contains a zero byte, so both sides are compared as strings of known
            // length. A count of 3 gives the 20 prefix bytes followed by "3".
            EXPECT_EQ(DEFAULT_SIGN_PREFIX + count, text(out, len));
            break;
        case Second::VERIFY: {
            // A verification does not reveal its count, so the expected signature is built from it
            // and the module must accept that.
            std::string sig = DEFAULT_SIGN_PREFIX + count;
            EXPECT_CKR(CKR_OK,
                       module->C_VerifyFinal(session, reinterpret_cast<CK_BYTE *>(sig.data()), sig.size()));
            break;
        }
        }
    }
};

TEST_P(DualTest, FirstStepThenSecond) {
    const DualCase &c = GetParam();
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    // The encryption or decryption is started first, and starting the second operation afterwards
    // must leave it running.
    if (encrypting(c.dual))
        ASSERT_CKR(CKR_OK, module->C_EncryptInit(session, &capitalize, 4));
    else
        ASSERT_CKR(CKR_OK, module->C_DecryptInit(session, &capitalize, 3));
    start(c.second);
    if (HasFatalFailure())
        return;

    // Mixed case makes both directions visible: encrypting gives "ABC" and decrypting gives "abc",
    // and neither equals the input.
    CK_BYTE in[3] = {'a', 'B', 'c'};
    // The dashes show whether the call wrote anything.
    CK_BYTE out[3] = {'-', '-', '-'};
    CK_ULONG len = c.room;
    CK_BYTE *dest = c.room == 0 ? nullptr : out;
    // No case expects this value, so a Dual value missing from the switch would fail the test.
    CK_RV rv = CKR_GENERAL_ERROR;
    switch (c.dual) {
    case Dual::DIGEST_ENCRYPT:
        rv = module->C_DigestEncryptUpdate(session, in, 3, dest, &len);
        break;
    case Dual::DECRYPT_DIGEST:
        rv = module->C_DecryptDigestUpdate(session, in, 3, dest, &len);
        break;
    case Dual::SIGN_ENCRYPT:
        rv = module->C_SignEncryptUpdate(session, in, 3, dest, &len);
        break;
    case Dual::DECRYPT_VERIFY:
        rv = module->C_DecryptVerifyUpdate(session, in, 3, dest, &len);
        break;
    }
    EXPECT_CKR(c.expected, rv);
    // The length is 3 after success, a length query, a short buffer or a failed second step, so it
    // alone does not tell whether output was written.
    EXPECT_EQ(3u, len);
    EXPECT_EQ(c.output != nullptr ? std::string(c.output) : std::string("---"), text(out, 3));
    // With room 2 the first step fails and the second counts 0. With room 0 the query returns
    // CKR_OK, so the second step still counts 3; repeating the call with a real buffer would count
    // the same data again.
    if (c.counted >= 0)
        check_count(c.second, c.counted);

    // The encryption or decryption goes on after every outcome.
    len = sizeof out;
    // The second operation may already be finished here, which must not have ended the encryption
    // or decryption.
    if (encrypting(c.dual))
        EXPECT_CKR(CKR_OK, module->C_EncryptUpdate(session, in, 3, out, &len));
    else
        EXPECT_CKR(CKR_OK, module->C_DecryptUpdate(session, in, 3, out, &len));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DualTest,
    testing::Values(DualCase{"DigestEncrypt", Dual::DIGEST_ENCRYPT, Second::DIGEST, 3, CKR_OK, "ABC", 3},
                    DualCase{"DigestEncryptWithoutDigest", Dual::DIGEST_ENCRYPT, Second::NONE, 3,
                             CKR_OPERATION_NOT_INITIALIZED, "ABC", -1},
                    DualCase{"DigestEncryptLengthQueryStillCounts", Dual::DIGEST_ENCRYPT, Second::DIGEST, 0,
                             CKR_OK, nullptr, 3},
                    DualCase{"DigestEncryptTooSmallStopsFirst", Dual::DIGEST_ENCRYPT, Second::DIGEST, 2,
                             CKR_BUFFER_TOO_SMALL, nullptr, 0},
                    DualCase{"DecryptDigest", Dual::DECRYPT_DIGEST, Second::DIGEST, 3, CKR_OK, "abc", 3},
                    DualCase{"DecryptDigestLengthQueryStillCounts", Dual::DECRYPT_DIGEST, Second::DIGEST, 0,
                             CKR_OK, nullptr, 3},
                    DualCase{"DecryptDigestDuringVerification", Dual::DECRYPT_DIGEST, Second::VERIFY, 3,
                             CKR_OPERATION_NOT_INITIALIZED, "abc", 0},
                    DualCase{"SignEncrypt", Dual::SIGN_ENCRYPT, Second::SIGN, 3, CKR_OK, "ABC", 3},
                    DualCase{"SignEncryptContextPending", Dual::SIGN_ENCRYPT, Second::SIGN_PENDING, 3,
                             CKR_USER_NOT_LOGGED_IN, "ABC", 0},
                    DualCase{"DecryptVerify", Dual::DECRYPT_VERIFY, Second::VERIFY, 3, CKR_OK, "abc", 3},
                    DualCase{"DecryptVerifyLengthQueryStillCounts", Dual::DECRYPT_VERIFY, Second::VERIFY, 0,
                             CKR_OK, nullptr, 3},
                    DualCase{"DecryptVerifyDuringDigest", Dual::DECRYPT_VERIFY, Second::DIGEST, 3,
                             CKR_OPERATION_NOT_INITIALIZED, "abc", 0}),
    CaseName());

// The argument checks are those of the first step, reported under its name; nothing is counted.
class DualCheckTest : public SessionTest {};

// No encryption, signature or verification is started, yet the calls that need them report bad
// arguments instead of a missing operation. The argument checks therefore come before the check
// for an active operation.
TEST_F(DualCheckTest, ChecksAreTheFirstStepChecks) {
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_DecryptInit(session, &capitalize, 3));
    ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
    CK_BYTE buf[4] = {'a', 'b', 'c', 'd'};
    CK_ULONG len = sizeof buf;
    {
        // Each call gets its own capture in its own scope, so a message is matched only against
        // the call that printed it.
        StderrCapture capture;
        EXPECT_CKR(CKR_DATA_INVALID, module->C_DigestEncryptUpdate(session, nullptr, 4, buf, &len));
        EXPECT_EQ("vantor: 'part != NULL' not true at mock_C_EncryptUpdate\n", capture.text());
    }
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_DecryptDigestUpdate(session, buf, 4, buf, nullptr));
        EXPECT_EQ("vantor: 'part_len' not true at mock_C_DecryptUpdate\n", capture.text());
    }
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ENCRYPTED_DATA_INVALID, module->C_DecryptVerifyUpdate(session, nullptr, 4, buf, &len));
        EXPECT_EQ("vantor: 'encrypted_part' not true at mock_C_DecryptUpdate\n", capture.text());
    }
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_SignEncryptUpdate(session, buf, 4, buf, nullptr));
        EXPECT_EQ("vantor: 'encrypted_part_len != NULL' not true at mock_C_EncryptUpdate\n", capture.text());
    }
    // Here the arguments are fine and only the session is unknown, so this call reaches the handle
    // check.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_DecryptDigestUpdate(session + 1000, buf, 4, buf, &len));
    // The digest was active throughout, and any call that had fed it would have added to the
    // total. It must still be "0".
    ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, buf, &len));
    EXPECT_EQ("0", text(buf, len));
}

} // namespace

// SPDX-License-Identifier: MIT
// Digesting with the count mechanism, through the function table.
#include "fixture.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the PKCS#11 digest calls with CKM_MOCK_COUNT, whose digest is the decimal text of a
// running total: updates add the data length and C_DigestKey adds the numeric value of the key
// handle. The helpers here wrap the init, update, final order that the module requires, and both
// plain and parameterized tests build on them. The total lives in the session, where a new digest
// init resets it, a digest init replaces a running verification and a search init ends the digest.
// The tests check totals, retries after short buffers, and which failed calls leave the total
// untouched.
class CountDigestTest : public SessionTest {
  protected:
    CK_RV digest_init(CK_MECHANISM_TYPE type = CKM_MOCK_COUNT) {
        CK_MECHANISM mech = {type, nullptr, 0};
        return module->C_DigestInit(session, &mech);
    }
    CK_RV update(CK_ULONG len) {
        std::vector<CK_BYTE> data(len, 'x');
        return module->C_DigestUpdate(session, data.data(), len);
    }
    // Finishes the digest and returns its text; empty with a failure recorded when it fails.
    std::string final_text() {
        // The longest count tested has 20 digits, so 32 bytes leave room to spare.
        CK_BYTE out[32];
        CK_ULONG len = sizeof out;
        CK_RV rv = module->C_DigestFinal(session, out, &len);
        // A fatal gtest assertion needs a void function. This one returns a string, so it records
        // a non-fatal failure and lets the caller's comparison run.
        EXPECT_CKR(CKR_OK, rv);
        return rv == CKR_OK ? text(out, len) : std::string();
    }
};

// One step fed to a digest: data of a length, data of a length through a null pointer, or a key.
struct DigestStep {
    enum Kind { DATA, NULL_DATA, KEY } kind;
    // A byte length for DATA and NULL_DATA, but an object handle for KEY.
    CK_ULONG value;
};

struct DigestSequenceCase {
    const char *name;
    std::vector<DigestStep> steps;
    const char *digest;
};

// gtest uses this to print a failing case. It must stay in the same namespace as the type to be
// found by argument-dependent lookup; otherwise the raw bytes of the struct are printed.
std::ostream &operator<<(std::ostream &os, const DigestSequenceCase &c) {
    return os << c.name;
}

// The session fixture already brings in testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CountDigestSequenceTest : public CountDigestTest,
                                public testing::WithParamInterface<DigestSequenceCase> {};

TEST_P(CountDigestSequenceTest, DigestIsTheCount) {
    ASSERT_CKR(CKR_OK, digest_init());
    for (const DigestStep &step : GetParam().steps) {
        switch (step.kind) {
        case DigestStep::DATA:
            // This allocates as many bytes as it counts, so cases that need a huge total reach it
            // with a KEY step instead.
            ASSERT_CKR(CKR_OK, update(step.value));
            break;
        case DigestStep::NULL_DATA:
            ASSERT_CKR(CKR_OK, module->C_DigestUpdate(session, nullptr, step.value));
            break;
        case DigestStep::KEY:
            ASSERT_CKR(CKR_OK, module->C_DigestKey(session, step.value));
            break;
        }
    }
    EXPECT_EQ(GetParam().digest, final_text());
}

// KeyCountsItsHandle gives 3 + 4 = 7 because the handle's number is added, not the size of the
// key, which is also why 9999 works without an object. The sum is unsigned and wraps: ULONG_MAX
// plus 2 leaves 1. The twenty-digit text assumes a 64-bit unsigned long.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CountDigestSequenceTest,
    testing::Values(
        DigestSequenceCase{"TwoUpdates", {{DigestStep::DATA, 3}, {DigestStep::DATA, 4}}, "7"},
        DigestSequenceCase{"NothingFed", {}, "0"},
        DigestSequenceCase{"KeyCountsItsHandle", {{DigestStep::DATA, 3}, {DigestStep::KEY, 4}}, "7"},
        DigestSequenceCase{"KeyThatNamesNoObject", {{DigestStep::KEY, 9999}}, "9999"},
        DigestSequenceCase{"NullDataIsCounted", {{DigestStep::NULL_DATA, 5}}, "5"},
        DigestSequenceCase{"ThreeDigits", {{DigestStep::DATA, 200}, {DigestStep::DATA, 50}}, "250"},
        DigestSequenceCase{"TwentyDigits", {{DigestStep::KEY, ULONG_MAX}}, "18446744073709551615"},
        DigestSequenceCase{
            "CountWrapsAround", {{DigestStep::KEY, ULONG_MAX}, {DigestStep::NULL_DATA, 2}}, "1"}),
    CaseName());

TEST_F(CountDigestTest, DigestCarriesNoTerminatingZero) {
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(250));
    CK_BYTE out[8];
    // The buffer has room for a terminator after the three digits, and the 0xAA fill makes such a
    // write visible in out[3].
    memset(out, 0xAA, sizeof out);
    CK_ULONG len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, out, &len));
    EXPECT_EQ(3u, len);
    EXPECT_EQ("250", text(out, 3));
    EXPECT_EQ(0xAA, out[3]);
}

TEST_F(CountDigestTest, FinalAnswersLengthAndTooSmallAndKeepsTheDigest) {
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(12));
    CK_ULONG len = 0;
    // A null output pointer asks for the length: the total 12 has two digits, so len becomes 2 and
    // the digest stays active.
    ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, nullptr, &len));
    EXPECT_EQ(2u, len);

    CK_BYTE out[2] = {'-', '-'};
    len = 1;
    // One byte cannot hold "12". The call reports the needed length, writes no partial digit over
    // the dashes and leaves the digest ready for a retry.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_DigestFinal(session, out, &len));
    EXPECT_EQ(2u, len);
    EXPECT_EQ("--", text(out, 2));

    // Here len is still the 2 set by the failed call, which is exactly the room needed. This
    // success ends the operation, so the update and key calls after it are refused.
    ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, out, &len));
    EXPECT_EQ("12", text(out, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, update(1));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_DigestKey(session, 4));
}

// A length query and a buffer too small count nothing, so the retries count the data once.
TEST_F(CountDigestTest, SinglePartRetriesCountOnce) {
    ASSERT_CKR(CKR_OK, digest_init());
    CK_BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CK_BYTE out[2];
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data, 12, nullptr, &len));
    EXPECT_EQ(2u, len);

    len = 1;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_Digest(session, data, 12, out, &len));
    EXPECT_EQ(2u, len);

    // The room is the 2 reported by the failed call. Had the two earlier calls counted their data,
    // the total would be 36 instead of 12.
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data, 12, out, &len));
    EXPECT_EQ("12", text(out, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_Digest(session, data, 12, out, &len));
}

TEST_F(CountDigestTest, LengthQueryThenOneByteBuffer) {
    ASSERT_CKR(CKR_OK, digest_init());
    CK_BYTE data[3] = {'a', 'b', 'c'};
    CK_BYTE out[1];
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data, 3, nullptr, &len));
    EXPECT_EQ(1u, len);
    // The queried length of 1 is passed back unchanged as the room, so a buffer that fits exactly
    // must be accepted.
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data, 3, out, &len));
    EXPECT_EQ("3", text(out, len));
}

TEST_F(CountDigestTest, FailedInitKeepsTheDigestButEndsTheSearch) {
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(4));
    // The mechanism is refused before the running digest is touched, so the 4 bytes already
    // counted can still be finished.
    EXPECT_CKR(CKR_MECHANISM_INVALID, digest_init(CKM_MOCK_CAPITALIZE));
    EXPECT_EQ("4", final_text());

    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    // The refused init still ends the active search, so the next C_FindObjects finds no operation.
    // The final_text call above had already ended the digest.
    EXPECT_CKR(CKR_MECHANISM_INVALID, digest_init(CKM_MOCK_PREFIX));
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, found, 4, &count));
}

// A second init without a final call is accepted and drops the old total: the result is 2, not 4 +
// 2 = 6.
TEST_F(CountDigestTest, InitRestartsTheCount) {
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(4));
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(2));
    EXPECT_EQ("2", final_text());
}

TEST_F(CountDigestTest, SignatureOperationsShareTheState) {
    CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_VerifyInit(session, &prefix, 6));
    // The session has an active operation, but it is a verification, so the digest calls must look
    // at its kind and not merely at whether something is running.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, update(1));
    CK_BYTE out[4];
    CK_ULONG len = sizeof out;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_DigestFinal(session, out, &len));

    // A digest init replaces the verification.
    ASSERT_CKR(CKR_OK, digest_init());
    CK_BYTE part[2] = {1, 2};
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_VerifyUpdate(session, part, 2));
    // The refused verify update passed two bytes; a result of "0" shows that they did not leak
    // into the new digest.
    EXPECT_EQ("0", final_text());
}

// The reverse of a digest init ending a search: starting a search, even with an empty template,
// discards a running digest.
TEST_F(CountDigestTest, SearchEndsTheDigest) {
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, update(1));
}

// The other arguments are valid, so the session handle is the only reason to refuse these calls.
// The offset of 1000 is meant to miss any open session.
TEST_F(CountDigestTest, UnknownSession) {
    CK_MECHANISM mech = {CKM_MOCK_COUNT, nullptr, 0};
    CK_ULONG len = 4;
    CK_BYTE out[4];
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_DigestInit(session + 1000, &mech));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_DigestUpdate(session + 1000, out, 1));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_DigestKey(session + 1000, 4));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_DigestFinal(session + 1000, out, &len));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_Digest(session + 1000, out, 1, out, &len));
}

struct DigestCheckCase {
    const char *name;
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
    CK_RV expected;
    // The complete text expected on stderr, including the newline, since the comparison is exact.
    const char *line;
};

std::ostream &operator<<(std::ostream &os, const DigestCheckCase &c) {
    return os << c.name;
}

class CountDigestCheckTest : public CountDigestTest, public testing::WithParamInterface<DigestCheckCase> {};

// A digest of 3 bytes is running before the bad call. Finishing it with "3" afterwards proves that
// the call neither ended the operation nor changed the total.
TEST_P(CountDigestCheckTest, ReportsAndKeepsTheDigest) {
    const DigestCheckCase &c = GetParam();
    ASSERT_CKR(CKR_OK, digest_init());
    ASSERT_CKR(CKR_OK, update(3));
    // Capturing starts after the setup, so the text compared below comes from the checked call
    // alone.
    StderrCapture capture;
    CK_RV rv = c.call(module, session);
    std::string err = capture.text();
    EXPECT_CKR(c.expected, rv);
    EXPECT_EQ(std::string(c.line), err);
    EXPECT_EQ("3", final_text());
}

// Static storage lets the lambdas below use the buffer without capturing it.
CK_BYTE digest_buf[4];

INSTANTIATE_TEST_SUITE_P(
    Checks, CountDigestCheckTest,
    testing::Values(
        DigestCheckCase{"InitNullMechanism",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_DigestInit(s, nullptr); },
                        CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_DigestInit\n"},
        DigestCheckCase{
            "FinalNullLength",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_DigestFinal(s, digest_buf, nullptr); },
            CKR_ARGUMENTS_BAD, "vantor: 'digest_len != NULL' not true at mock_C_DigestFinal\n"},
        DigestCheckCase{"SinglePartNullLengthBeforeCounting",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // The length pointer is checked before the 4 bytes are counted;
                            // otherwise the digest would end as 7 instead of 3.
                            return m->C_Digest(s, digest_buf, 4, digest_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'digest_len' not true at mock_C_Digest\n"},
        DigestCheckCase{"SinglePartNullLengthBeforeSession",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // Both the session and the length pointer are bad here.
                            // CKR_ARGUMENTS_BAD shows that the pointer is checked first.
                            return m->C_Digest(s + 1000, digest_buf, 4, digest_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'digest_len' not true at mock_C_Digest\n"}),
    CaseName());

} // namespace

// SPDX-License-Identifier: MIT
// Seeded random data: the session's seed repeated from its first byte.
#include "fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the module's C_SeedRandom and C_GenerateRandom through the session that SessionTest
// supplies. The two helpers carry strings in and out, and the tests compare the output with text
// worked out by hand. The seed is state of a session and survives until a later C_SeedRandom
// succeeds, so most checks seed first and then draw. The rest cover zero lengths, null buffers,
// unknown handles and a seed that is too long.
class SeededRandomTest : public SessionTest {
  protected:
    std::string random(CK_ULONG len) {
        // The spare last byte stays '-' unless the module writes more than len bytes.
        std::vector<CK_BYTE> out(len + 1, '-');
        EXPECT_CKR(CKR_OK, module->C_GenerateRandom(session, out.data(), len));
        EXPECT_EQ('-', out[len]) << "wrote past the requested length";
        return text(out.data(), len);
    }
    CK_RV seed(const std::string &s) {
        std::vector<CK_BYTE> bytes(s.begin(), s.end());
        return module->C_SeedRandom(session, bytes.data(), bytes.size());
    }
};

TEST_F(SeededRandomTest, NewSessionRepeatsRandom) {
    // A new session starts with the seed "random": 15 bytes are two whole copies and "ran".
    EXPECT_EQ("randomrandomran", random(15));
}

TEST_F(SeededRandomTest, SeedIsRepeatedFromTheStartEveryTime) {
    ASSERT_CKR(CKR_OK, seed("abc"));
    EXPECT_EQ("abcabca", random(7));
    // Had the position carried over from the call before, this would read "bcabcab".
    EXPECT_EQ("abcabca", random(7));
    EXPECT_EQ("ab", random(2));
}

TEST_F(SeededRandomTest, LongestSeedAndLargeOutput) {
    std::string longest(128, ' ');
    for (size_t i = 0; i < longest.size(); i++)
        longest[i] = static_cast<char>('!' + i % 90);
    ASSERT_CKR(CKR_OK, seed(longest));
    // No multiple of either seed length: 1000003 leaves 67 after copies of 128 and 4 after copies
    // of 7, so the output ends inside a copy.
    const CK_ULONG len = 1000003;
    std::string out = random(len);
    for (CK_ULONG i = 0; i < len; i++)
        ASSERT_EQ(longest[i % 128], out[i]) << "byte " << i;

    ASSERT_CKR(CKR_OK, seed("1234567"));
    out = random(len);
    for (CK_ULONG i = 0; i < len; i++)
        ASSERT_EQ("1234567"[i % 7], out[i]) << "byte " << i;
}

TEST_F(SeededRandomTest, TooLongSeedKeepsTheOldOne) {
    ASSERT_CKR(CKR_OK, seed("xy"));
    // One byte more than the 128 accepted above.
    EXPECT_CKR(CKR_RANDOM_SEED_NOT_SUPPORTED, seed(std::string(129, 'z')));
    EXPECT_EQ("xyx", random(3));
}

TEST_F(SeededRandomTest, NothingAskedNothingWritten) {
    CK_BYTE out = '-';
    ASSERT_CKR(CKR_OK, module->C_GenerateRandom(session, &out, 0));
    EXPECT_EQ('-', out);
    EXPECT_CKR(CKR_OK, module->C_GenerateRandom(session, nullptr, 0));
}

// An empty seed cannot fill a buffer: the call refuses at once and leaves it alone.
TEST_F(SeededRandomTest, EmptySeedHasNoRandomData) {
    ASSERT_CKR(CKR_OK, module->C_SeedRandom(session, nullptr, 0));
    CK_BYTE out[4] = {'-', '-', '-', '-'};
    EXPECT_CKR(CKR_RANDOM_NO_RNG, module->C_GenerateRandom(session, out, sizeof out));
    EXPECT_EQ("----", text(out, sizeof out));
    EXPECT_CKR(CKR_OK, module->C_GenerateRandom(session, out, 0));
    ASSERT_CKR(CKR_OK, seed("q"));
    EXPECT_EQ("qqqq", random(4));
}

TEST_F(SeededRandomTest, SeedsBelongToTheirSession) {
    CK_SESSION_HANDLE other = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &other));
    ASSERT_CKR(CKR_OK, seed("abc"));
    CK_BYTE out[6];
    ASSERT_CKR(CKR_OK, module->C_GenerateRandom(other, out, sizeof out));
    // The other session still has its starting seed, although "abc" was set in the first.
    EXPECT_EQ("random", text(out, sizeof out));
}

TEST_F(SeededRandomTest, UnknownSession) {
    CK_BYTE buf[2] = {'a', 'b'};
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_SeedRandom(session + 1000, buf, 2));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GenerateRandom(session + 1000, buf, 2));
}

// Null buffers with a length are refused with a report, before the session is looked up.
TEST_F(SeededRandomTest, NullBuffersWithLengthAreRefused) {
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_SeedRandom(session, nullptr, 3));
        EXPECT_EQ("vantor: 'seed != NULL || seed_len == 0' not true at mock_C_SeedRandom\n", capture.text());
    }
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GenerateRandom(session + 1000, nullptr, 3));
        EXPECT_EQ("vantor: 'random_data != NULL || random_len == 0' not true at mock_C_GenerateRandom\n",
                  capture.text());
    }
    // The refused null seed left the starting seed in place.
    EXPECT_EQ("ran", random(3));
}

} // namespace

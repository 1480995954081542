// SPDX-License-Identifier: MIT
// The murmur3 hash: reference values, output layout and independence from how input is split.
#include "vantor-mock/hash.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Checks vantor_hash_murmur3 against fixed 32-bit values and then against itself with the input
// cut into several ranges. The function takes an output address and pairs of pointer and length,
// closed by a null pointer. hash_of gives the hash of a text passed as one range, which the split
// tests use as their reference.
uint32_t hash_of(const std::string &text) {
    uint32_t hash = 0;
    vantor_hash_murmur3(&hash, text.data(), text.size(), nullptr);
    return hash;
}

// Holds each byte value once, zero and those above 127 included, so reading the input as a C
// string or as signed numbers would change the hash.
std::string all_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; i++)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

struct Reference {
    const char *name;
    std::string input;
    uint32_t expected;
};

class HashReference : public testing::TestWithParam<Reference> {};

TEST_P(HashReference, MatchesPublishedMurmur3WithSeed42) {
    EXPECT_EQ(GetParam().expected, hash_of(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(
    Values, HashReference,
    testing::Values(Reference{"empty", "", 0x087fcd5c}, Reference{"abc", "abc", 0x4e4f1e68},
                    Reference{"abcd", "abcd", 0xe860e5cc}, Reference{"abcde", "abcde", 0xaeda2bf0},
                    Reference{"fox", "The quick brown fox jumps over the lazy dog", 0x347ca102},
                    Reference{"all_bytes", all_bytes(), 0xa89526f3}),
    CaseName());

// The output lies in a larger array filled with 0xaa, which shows a write past the fourth byte.
// The value is taken out with memcpy, as the array need not be aligned for a uint32_t.
TEST(Hash, WritesFourBytesInMachineOrder) {
    unsigned char out[8];
    memset(out, 0xaa, sizeof out);
    vantor_hash_murmur3(out, "abc", 3, nullptr);
    uint32_t value;
    memcpy(&value, out, sizeof value);
    EXPECT_EQ(0x4e4f1e68u, value);
    for (int i = 4; i < 8; i++)
        EXPECT_EQ(0xaa, out[i]) << "byte " << i;
}

TEST(Hash, TwoRangesGiveTheOneRangeHash) {
    uint32_t split = 0;
    // The lengths are spelled size_t because variable arguments are not converted to the type the
    // callee reads. Murmur3 works on four-byte blocks, so the first block here joins "ab" with
    // "cd".
    vantor_hash_murmur3(&split, "ab", size_t{2}, "cde", size_t{3}, nullptr);
    EXPECT_EQ(0xaeda2bf0u, split);
}

class HashSplit : public testing::TestWithParam<std::string> {};

// Every cut of the text into three ranges, empty ones included, and a fourth empty range in between.
TEST_P(HashSplit, EverySplitGivesTheOneRangeHash) {
    const std::string &text = GetParam();
    const char *data = text.data();
    size_t n = text.size();
    uint32_t whole = hash_of(text);
    // i and j may be equal and may be 0 or n. For the empty text that leaves one cut; for the
    // 43-character sentence it is 44 * 45 / 2 = 990 cuts.
    for (size_t i = 0; i <= n; i++) {
        for (size_t j = i; j <= n; j++) {
            uint32_t three = 0;
            vantor_hash_murmur3(&three, data, i, data + i, j - i, data + j, n - j, nullptr);
            EXPECT_EQ(whole, three) << "cut at " << i << " and " << j;
            uint32_t four = 0;
            vantor_hash_murmur3(&four, data, i, "", size_t{0}, data + i, j - i, data + j, n - j, nullptr);
            EXPECT_EQ(whole, four) << "cut at " << i << " and " << j << " with an empty range";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, HashSplit,
                         testing::Values(std::string(), std::string("a"), std::string("abcd"),
                                         std::string("abcde"), std::string("abcdefghi"),
                                         std::string("The quick brown fox jumps over the lazy dog")));

// The first block has to be gathered from four ranges, and the last three bytes are the remainder.
TEST(Hash, OneByteRangesGiveTheOneRangeHash) {
    const char *t = "abcdefg";
    uint32_t bytes = 0;
    vantor_hash_murmur3(&bytes, t, size_t{1}, t + 1, size_t{1}, t + 2, size_t{1}, t + 3, size_t{1}, t + 4,
                        size_t{1}, t + 5, size_t{1}, t + 6, size_t{1}, nullptr);
    EXPECT_EQ(hash_of("abcdefg"), bytes);
}

// An empty range must not be taken for the end of the list; only the null pointer ends it.
TEST(Hash, EmptyFirstRangeAndOnlyEmptyRanges) {
    uint32_t later = 0;
    vantor_hash_murmur3(&later, "", size_t{0}, "abc", size_t{3}, nullptr);
    EXPECT_EQ(0x4e4f1e68u, later);
    uint32_t empties = 0;
    vantor_hash_murmur3(&empties, "", size_t{0}, "", size_t{0}, nullptr);
    EXPECT_EQ(0x087fcd5cu, empties);
}

} // namespace

// SPDX-License-Identifier: MIT
// Byte buffer: growth, terminated mode, steal, reset, the sticky failed flag and fixed blocks.
#include "vantor-mock/buffer.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Goes by len and not by a NUL, so it also works for buffers without a terminator and shows
// whether len itself is right.
std::string contents(const vantor_buffer &buffer) {
    return std::string(static_cast<const char *>(buffer.data), buffer.len);
}

TEST(Buffer, TerminatedInitKeepsReserveAndNul) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init_null(&buffer, 128));
    EXPECT_EQ(buffer.flags, VANTOR_BUFFER_TERMINATED);
    // A length of -1 makes the call measure the text, so 2 bytes are added.
    vantor_buffer_add(&buffer, "ab", -1);
    EXPECT_EQ(buffer.len, 2u);
    EXPECT_EQ(buffer.size, 128u);
    // Compares three bytes, the third being the NUL behind "ab". It lies within size but is not
    // counted in len.
    EXPECT_EQ(memcmp(buffer.data, "ab", 3), 0);
    vantor_buffer_uninit(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.len, 0u);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.flags, 0);
    EXPECT_EQ(buffer.frealloc, nullptr);
    EXPECT_EQ(buffer.frelease, nullptr);
}

// Even an append of 0 bytes needs room for the NUL, so the empty buffer has to allocate its first
// 16 bytes. The returned pointer is the end of the data: the start at first, and data + 3 once
// "xyz" is in.
TEST(Buffer, AppendingNothingToTerminatedWritesTheNul) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init_null(&buffer, 0));
    char *at = static_cast<char *>(vantor_buffer_append(&buffer, 0));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, buffer.data);
    EXPECT_EQ(*at, '\0');
    EXPECT_EQ(buffer.size, 16u);

    vantor_buffer_add(&buffer, "xyz", 3);
    at = static_cast<char *>(vantor_buffer_append(&buffer, 0));
    EXPECT_EQ(at, static_cast<char *>(buffer.data) + 3);
    EXPECT_EQ(*at, '\0');
    EXPECT_EQ(buffer.len, 3u);
    vantor_buffer_uninit(&buffer);
}

// The vectors run in parallel: sizes[i] is the size expected after appends[i], so both need the
// same number of entries.
struct GrowthCase {
    const char *name;
    bool terminated;
    size_t reserve;
    std::vector<size_t> appends;
    std::vector<size_t> sizes; // size after each append
};

class BufferGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(BufferGrowth, SizesFollowTheDoublingSequence) {
    const GrowthCase &c = GetParam();
    vantor_buffer buffer;
    ASSERT_TRUE(c.terminated ? vantor_buffer_init_null(&buffer, c.reserve)
                             : vantor_buffer_init(&buffer, c.reserve));
    std::string expected;
    for (size_t i = 0; i < c.appends.size(); i++) {
        // Each append uses its own letter, so a chunk that is lost, misplaced or overwritten when
        // the block moves shows in the final comparison.
        std::string chunk(c.appends[i], static_cast<char>('a' + i));
        vantor_buffer_add(&buffer, chunk.data(), static_cast<ssize_t>(chunk.size()));
        expected += chunk;
        EXPECT_EQ(buffer.size, c.sizes[i]) << "after append " << i;
    }
    EXPECT_EQ(contents(buffer), expected);
    if (c.terminated) {
        EXPECT_EQ(static_cast<char *>(buffer.data)[buffer.len], '\0');
    }
    vantor_buffer_uninit(&buffer);
}

// A full block doubles, with 16 as the smallest size, unless the bytes needed are more. In
// NeededBeatsDouble 10 + 100 is 110, above twice 16, so the size becomes 110. In
// DoublingTerminated 15 bytes and the NUL just fill 16, one more byte needs 17 and gives 32, 31
// bytes with the NUL still fit, and the next byte gives 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferGrowth,
    testing::Values(GrowthCase{"OneByte", false, 0, {1}, {16}},
                    GrowthCase{"FortyAtOnce", false, 0, {40}, {40}},
                    GrowthCase{"FortyAtOnceTerminated", true, 0, {40}, {41}},
                    GrowthCase{"Doubling", false, 0, {1, 15, 1, 16, 32}, {16, 16, 32, 64, 128}},
                    GrowthCase{"DoublingTerminated", true, 0, {15, 1, 15, 1}, {16, 32, 32, 64}},
                    GrowthCase{"NeededBeatsDouble", false, 0, {10, 100}, {16, 110}},
                    GrowthCase{"FromReserve", false, 10, {10, 1}, {10, 20}}),
    CaseName());

TEST(Buffer, StealHandsOverTheBlockAndEmpties) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init_null(&buffer, 0));
    vantor_buffer_add(&buffer, "hello", -1);
    size_t length = 99;
    // The block passes to the caller, who releases it with free. The length leaves out the NUL,
    // though the text is still terminated. The flag stays in the buffer, so what is added later is
    // terminated as well.
    char *text = static_cast<char *>(vantor_buffer_steal(&buffer, &length));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.len, 0u);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.flags, VANTOR_BUFFER_TERMINATED);
    free(text);

    // Stealing again gives nothing; the buffer can still be filled.
    EXPECT_EQ(vantor_buffer_steal(&buffer, &length), nullptr);
    // The length is written even when there is nothing to hand over, so the 5 from the first steal
    // does not linger.
    EXPECT_EQ(length, 0u);
    vantor_buffer_add(&buffer, "again", -1);
    EXPECT_EQ(buffer.size, 16u);
    text = static_cast<char *>(vantor_buffer_steal(&buffer, nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "again");
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.len, 0u);
    free(text);
    vantor_buffer_uninit(&buffer);
}

TEST(Buffer, FailedGrowthIsStickyUntilReset) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init(&buffer, 0));
    vantor_buffer_add(&buffer, "abc", 3);
    ASSERT_EQ(buffer.size, 16u);
    // Remembered to show that a failed growth, and later a small reset, leave the same block in
    // place.
    void *block = buffer.data;
    {
        StderrCapture capture;
        void *at;
        {
            auto failing = FailingAllocations::after(0);
            // The buffer holds 3 of 16 bytes, so 20 more need 23 and force a growth, which the
            // guard refuses.
            at = vantor_buffer_append(&buffer, 20);
        }
        EXPECT_EQ(at, nullptr);
        EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at buffer_realloc\n"
                                  "vantor: shouldn't be reached at vantor_buffer_append\n");
    }
    EXPECT_FALSE(vantor_buffer_ok(&buffer));
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer.size, 16u);
    EXPECT_EQ(contents(buffer), "abc");

    // Allocation works again, but the buffer refuses until it is reset.
    {
        StderrCapture capture;
        EXPECT_EQ(vantor_buffer_append(&buffer, 1), nullptr);
        vantor_buffer_add(&buffer, "d", 1);
        EXPECT_EQ(vantor_buffer_steal(&buffer, nullptr), nullptr);
        // Four lines for three calls: the append reports once, the add twice, since its inner
        // append is refused and it then sees the null result, and the steal once.
        EXPECT_EQ(capture.text(), "vantor: 'vantor_buffer_ok (buffer)' not true at vantor_buffer_append\n"
                                  "vantor: 'vantor_buffer_ok (buffer)' not true at vantor_buffer_append\n"
                                  "vantor: 'at != NULL' not true at vantor_buffer_add\n"
                                  "vantor: 'vantor_buffer_ok (buffer)' not true at vantor_buffer_steal\n");
    }
    EXPECT_EQ(contents(buffer), "abc");

    // A reset below the current size keeps the block and allocates nothing.
    {
        // The limit of 100 is not meant to be reached; the guard is here to count, and the count
        // must stay at 0.
        auto failing = FailingAllocations::after(100);
        EXPECT_TRUE(vantor_buffer_reset(&buffer, 8));
        EXPECT_EQ(vantor_test_allocation_count(), 0);
    }
    EXPECT_TRUE(vantor_buffer_ok(&buffer));
    EXPECT_EQ(buffer.len, 0u);
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer.size, 16u);
    vantor_buffer_add(&buffer, "xy", 2);
    EXPECT_EQ(contents(buffer), "xy");

    // 64 is above the current 16, so this reset has to allocate, and it still leaves the buffer
    // empty.
    EXPECT_TRUE(vantor_buffer_reset(&buffer, 64));
    EXPECT_EQ(buffer.size, 64u);
    EXPECT_EQ(buffer.len, 0u);
    vantor_buffer_uninit(&buffer);
}

// Each layer reports in turn, from the reallocation up through the append to the add, so one
// refused allocation gives three lines. The failure count of 1 shows that the request is not
// repeated.
TEST(Buffer, AddOnFailedGrowthWritesThreeLines) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init_null(&buffer, 0));
    StderrCapture capture;
    long failures;
    {
        auto failing = FailingAllocations::after(0);
        vantor_buffer_add(&buffer, "text", -1);
        failures = vantor_test_allocation_failures();
    }
    EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at buffer_realloc\n"
                              "vantor: shouldn't be reached at vantor_buffer_append\n"
                              "vantor: 'at != NULL' not true at vantor_buffer_add\n");
    EXPECT_FALSE(vantor_buffer_ok(&buffer));
    EXPECT_EQ(buffer.len, 0u);
    EXPECT_EQ(failures, 1);
    vantor_buffer_uninit(&buffer);
}

TEST(Buffer, FailedInitAndResetReportFailure) {
    vantor_buffer buffer;
    {
        StderrCapture capture;
        bool ok;
        {
            auto failing = FailingAllocations::after(0);
            ok = vantor_buffer_init(&buffer, 32);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at buffer_realloc\n");
    }
    // A failed init still leaves the fields defined: no data, size 0 and the failed flag. That is
    // what allows the resets below without a second init.
    EXPECT_FALSE(vantor_buffer_ok(&buffer));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);

    // A reset that has to grow the block fails the same way and leaves the buffer failed.
    {
        StderrCapture capture;
        bool ok;
        {
            auto failing = FailingAllocations::after(0);
            ok = vantor_buffer_reset(&buffer, 64);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at buffer_realloc\n");
    }
    EXPECT_FALSE(vantor_buffer_ok(&buffer));

    // The same call succeeds once memory is available and clears the flag, so a reset is enough to
    // recover from a failed init.
    EXPECT_TRUE(vantor_buffer_reset(&buffer, 64));
    EXPECT_TRUE(vantor_buffer_ok(&buffer));
    EXPECT_EQ(buffer.size, 64u);
    vantor_buffer_uninit(&buffer);
}

TEST(Buffer, FixedBlockRefusesToGrow) {
    char block[8];
    vantor_buffer buffer;
    // The given size also becomes the length, so the block starts out as 8 bytes of content. The
    // reset to 0 below is needed before anything can be added.
    vantor_buffer_init_full(&buffer, block, sizeof block, 0, nullptr, nullptr);
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer.len, 8u);
    EXPECT_EQ(buffer.size, 8u);
    EXPECT_TRUE(vantor_buffer_reset(&buffer, 0));
    EXPECT_EQ(buffer.len, 0u);

    // Eight bytes fit exactly because the buffer is not in terminated mode; with a NUL to store
    // they would need nine.
    vantor_buffer_add(&buffer, "12345678", 8);
    EXPECT_EQ(memcmp(block, "12345678", 8), 0);
    {
        StderrCapture capture;
        vantor_buffer_add(&buffer, "9", 1);
        EXPECT_EQ(capture.text(), "vantor: 'buffer->frealloc != NULL' not true at buffer_realloc\n"
                                  "vantor: shouldn't be reached at vantor_buffer_append\n"
                                  "vantor: 'at != NULL' not true at vantor_buffer_add\n");
    }
    EXPECT_EQ(buffer.data, block);
    EXPECT_EQ(buffer.len, 8u);
    EXPECT_EQ(buffer.size, 8u);
    // Having no reallocation function is refused as a precondition and does not set the failed
    // flag, unlike an allocation that fails. The contents stay usable.
    EXPECT_EQ(buffer.flags, 0);

    // Without a release function the block stays the caller's.
    vantor_buffer_uninit(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
}

// The flag is reported as a misuse but is stored all the same, together with the other flag and
// both functions, so the buffer refuses work from the start.
TEST(Buffer, InitFullWithFailedFlagStartsFailed) {
    vantor_buffer buffer;
    StderrCapture capture;
    vantor_buffer_init_full(&buffer, nullptr, 0, VANTOR_BUFFER_FAILED | VANTOR_BUFFER_TERMINATED, realloc,
                            free);
    EXPECT_EQ(capture.text(),
              "vantor: '!(flags & VANTOR_BUFFER_FAILED)' not true at vantor_buffer_init_full\n");
    EXPECT_EQ(buffer.flags, VANTOR_BUFFER_FAILED | VANTOR_BUFFER_TERMINATED);
    EXPECT_EQ(buffer.frealloc, &realloc);
    EXPECT_EQ(buffer.frelease, &free);
    EXPECT_FALSE(vantor_buffer_ok(&buffer));
    vantor_buffer_uninit(&buffer);
}

TEST(Buffer, UninitOfNullIsReported) {
    StderrCapture capture;
    vantor_buffer_uninit(nullptr);
    EXPECT_EQ(capture.text(), "vantor: 'buffer != NULL' not true at vantor_buffer_uninit\n");
}

// A buffer state, an append that must be refused, and the one line it should print. The len serves
// as the size too, since init_full sets both from one argument.
struct OverflowCase {
    const char *name;
    int flags;
    size_t len;
    size_t append;
    const char *line;
};

class BufferOverflow : public testing::TestWithParam<OverflowCase> {};

// The size checks refuse before anything is allocated or touched, so a fake block is never read.
TEST_P(BufferOverflow, RefusedBeforeAllocating) {
    const OverflowCase &c = GetParam();
    static char fake[1];
    vantor_buffer buffer;
    // There is no release function, because the fake block is static and must not be freed. The
    // reallocation function is set, so a refusal cannot come from a missing one.
    vantor_buffer_init_full(&buffer, fake, c.len, c.flags, realloc, nullptr);
    StderrCapture capture;
    void *at;
    long allocations;
    {
        auto failing = FailingAllocations::after(100);
        at = vantor_buffer_append(&buffer, c.append);
        allocations = vantor_test_allocation_count();
    }
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(capture.text(), c.line);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(buffer.len, c.len);
    // A refusal by the size checks leaves the buffer usable, as the failed flag is kept for
    // allocations that went wrong.
    EXPECT_TRUE(vantor_buffer_ok(&buffer));
}

// Both lines quote the library's conditions word for word, so a change to those checks has to be
// repeated here.
#define SUM_LINE  "vantor: 'SIZE_MAX - (terminator + length) > buffer->len' not true at vantor_buffer_append\n"
#define SIZE_LINE "vantor: 'buffer->size < SIZE_MAX / 2' not true at vantor_buffer_append\n"

// In PastLength, SIZE_MAX - (SIZE_MAX - 10) is 10, which is not above the length of 10, so the sum
// is refused at its exact limit. HalfOfMemory passes that check, as one more byte still fits, but
// its size equals SIZE_MAX / 2 and fails the strict comparison that guards the doubling.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferOverflow,
    testing::Values(OverflowCase{"Everything", 0, 0, SIZE_MAX, SUM_LINE},
                    OverflowCase{"EverythingTerminated", VANTOR_BUFFER_TERMINATED, 0, SIZE_MAX, SUM_LINE},
                    OverflowCase{"AllButOneTerminated", VANTOR_BUFFER_TERMINATED, 0, SIZE_MAX - 1, SUM_LINE},
                    OverflowCase{"PastLength", 0, 10, SIZE_MAX - 10, SUM_LINE},
                    OverflowCase{"HalfOfMemory", 0, SIZE_MAX / 2, 1, SIZE_LINE}),
    CaseName());

} // namespace

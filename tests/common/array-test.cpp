// SPDX-License-Identifier: MIT
// The pointer array: capacities, insertion, removal, clearing, element ownership and exhausted memory.
#include "vantor-mock/array.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Test elements are small integers cast to pointers. Nothing dereferences them, so tests can
// compare them by number and no memory stands behind them.
void *item(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// File-wide because a destroyer receives just the element and no context. TearDown may still add
// entries through vantor_array_free, so SetUp clears the list before each test.
std::vector<uintptr_t> destroyed;

void record_element(void *element) {
    destroyed.push_back(reinterpret_cast<uintptr_t>(element));
}

// Reads the first num slots straight from the struct, so spare capacity past num is not looked at.
std::vector<uintptr_t> contents(const vantor_array *array) {
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < array->num; i++)
        out.push_back(reinterpret_cast<uintptr_t>(array->elements[i]));
    return out;
}

class ArrayTest : public testing::Test {
  protected:
    void SetUp() override { destroyed.clear(); }
    // Frees whatever the member still points to, null included. A test that frees the array itself
    // must set the member to null first, or it would be freed twice here.
    void TearDown() override { vantor_array_free(array); }

    // Stores the array in the member instead of returning it, because the ASSERT macros can be
    // used only in functions that return void.
    void make(vantor_destroyer destroy_element, std::initializer_list<uintptr_t> values) {
        array = vantor_array_new(destroy_element);
        ASSERT_NE(nullptr, array);
        for (uintptr_t value : values)
            ASSERT_TRUE(vantor_array_push(array, item(value)));
    }

    vantor_array *array = nullptr;
};

TEST_F(ArrayTest, NewArrayIsEmptyWithRoomForSixteen) {
    make(nullptr, {});
    EXPECT_EQ(0u, array->num);
    EXPECT_EQ(16u, array->capacity);
    EXPECT_NE(nullptr, array->elements);
    EXPECT_EQ(nullptr, array->destroy_element);
}

TEST_F(ArrayTest, CapacityDoublesAtTheSeventeenthAndThirtyThirdPush) {
    make(nullptr, {});
    for (uintptr_t n = 1; n <= 65; n++) {
        ASSERT_TRUE(vantor_array_push(array, item(n)));
        // The capacity doubles on the push that no longer fits: push 16 leaves it at 16, push 17
        // makes it 32, push 33 makes it 64 and push 65 makes it 128.
        uint32_t expected = n <= 16 ? 16 : n <= 32 ? 32 : n <= 64 ? 64 : 128;
        ASSERT_EQ(expected, array->capacity) << "after " << n << " pushes";
        ASSERT_EQ(n, array->num);
    }
    // Growth has to carry the old elements over in order: slot 0 still holds 1 and slot 64 holds
    // 65.
    for (uint32_t i = 0; i < 65; i++)
        EXPECT_EQ(i + 1, reinterpret_cast<uintptr_t>(array->elements[i]));
}

struct Insertion {
    const char *name;
    // May equal num, which appends: with three elements, index 3 is the last one accepted.
    uint32_t index;
    std::vector<uintptr_t> expected;
};

class ArrayInsert : public ArrayTest, public testing::WithParamInterface<Insertion> {};

TEST_P(ArrayInsert, PlacesTheElementAtTheIndex) {
    make(nullptr, {1, 2, 3});
    ASSERT_TRUE(vantor_array_insert(array, GetParam().index, item(9)));
    EXPECT_EQ(GetParam().expected, contents(array));
}

INSTANTIATE_TEST_SUITE_P(Positions, ArrayInsert,
                         testing::Values(Insertion{"Front", 0, {9, 1, 2, 3}},
                                         Insertion{"Middle", 2, {1, 2, 9, 3}},
                                         Insertion{"AtNumAppends", 3, {1, 2, 3, 9}}),
                         [](const testing::TestParamInfo<Insertion> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ArrayTest, InsertIntoEmptyArrayAndAcrossGrowth) {
    make(nullptr, {});
    // Inserting 16 down to 1 at the front leaves 1 to 16 in ascending order and fills the initial
    // capacity exactly.
    for (uintptr_t n = 16; n >= 1; n--)
        ASSERT_TRUE(vantor_array_insert(array, 0, item(n)));
    // The seventeenth element forces growth and a shift in one call: 100 lands between 8 and 9,
    // and the capacity becomes 32.
    ASSERT_TRUE(vantor_array_insert(array, 8, item(100)));
    EXPECT_EQ(32u, array->capacity);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 100, 9, 10, 11, 12, 13, 14, 15, 16}),
              contents(array));
}

TEST_F(ArrayTest, InsertPastTheEndReportsAndChangesNothing) {
    make(record_element, {1, 2});
    // The capture must stand before the call, since the failed precondition is reported on stderr.
    // Index 3 is one past the 2 that an array of two elements accepts.
    StderrCapture capture;
    EXPECT_FALSE(vantor_array_insert(array, 3, item(9)));
    EXPECT_EQ("vantor: 'index <= array->num' not true at vantor_array_insert\n", capture.text());
    EXPECT_EQ((std::vector<uintptr_t>{1, 2}), contents(array));
    // A refused element is not passed to the destroyer, so it stays with the caller.
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(ArrayTest, RemoveDestroysOnlyTheRemovedElement) {
    make(record_element, {1, 2, 3});
    vantor_array_remove(array, 0);
    EXPECT_EQ((std::vector<uintptr_t>{2, 3}), contents(array));
    EXPECT_EQ((std::vector<uintptr_t>{1}), destroyed);
    // Indexes refer to the shortened array: after the first removal, index 1 is the element 3 that
    // began at index 2.
    vantor_array_remove(array, 1);
    EXPECT_EQ((std::vector<uintptr_t>{2}), contents(array));
    EXPECT_EQ((std::vector<uintptr_t>{1, 3}), destroyed);
    EXPECT_EQ(16u, array->capacity);
}

TEST_F(ArrayTest, RemoveWithoutDestructorDestroysNothing) {
    make(nullptr, {1, 2, 3});
    vantor_array_remove(array, 1);
    EXPECT_EQ((std::vector<uintptr_t>{1, 3}), contents(array));
}

TEST_F(ArrayTest, ClearDestroysInOrderAndKeepsTheStorage) {
    make(record_element, {});
    for (uintptr_t n = 1; n <= 20; n++)
        vantor_array_push(array, item(n));
    // Twenty pushes have grown the array once, to 32. Keeping the pointer lets the test tell kept
    // storage from storage that was freed and allocated again.
    void **storage = array->elements;
    vantor_array_clear(array);
    EXPECT_EQ(0u, array->num);
    EXPECT_EQ(32u, array->capacity);
    EXPECT_EQ(storage, array->elements);
    ASSERT_EQ(20u, destroyed.size());
    for (uintptr_t n = 1; n <= 20; n++)
        EXPECT_EQ(n, destroyed[n - 1]);
    EXPECT_TRUE(vantor_array_push(array, item(5)));
    EXPECT_EQ((std::vector<uintptr_t>{5}), contents(array));
}

TEST_F(ArrayTest, ClearWithoutDestructorOnlyResetsTheCount) {
    make(nullptr, {1, 2});
    vantor_array_clear(array);
    EXPECT_EQ(0u, array->num);
    EXPECT_EQ(16u, array->capacity);
}

TEST_F(ArrayTest, FreeDestroysEveryElementAndIgnoresNull) {
    vantor_array_free(nullptr);
    make(record_element, {4, 5, 6});
    vantor_array_free(array);
    // Keeps TearDown from freeing the same array again.
    array = nullptr;
    EXPECT_EQ((std::vector<uintptr_t>{4, 5, 6}), destroyed);
}

// Owned elements are really freed (LSan sees a leak otherwise).
TEST_F(ArrayTest, OwnsHeapElementsThroughFree) {
    array = vantor_array_new(free);
    ASSERT_NE(nullptr, array);
    // Forty pushes cross the growth steps at 17 and 33, so the owned pointers must survive two
    // moves. The removal frees one block, the clear frees 39, and TearDown frees the one pushed
    // last.
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(vantor_array_push(array, malloc(8)));
    vantor_array_remove(array, 3);
    vantor_array_clear(array);
    ASSERT_TRUE(vantor_array_push(array, malloc(8)));
}

TEST(ArrayMemory, NewFailingAtTheRecordOrTheStorageLeavesNothing) {
    vantor_array *array;
    {
        // Allocation 1 is the array record and allocation 2, refused further down, is the element
        // storage. Only the second case goes through maybe_expand_array and so has its report
        // checked.
        auto fail = FailingAllocations::number(1);
        array = vantor_array_new(nullptr);
    }
    EXPECT_EQ(nullptr, array);

    std::string text;
    {
        StderrCapture capture;
        auto fail = FailingAllocations::number(2);
        array = vantor_array_new(nullptr);
        text = capture.text();
    }
    EXPECT_EQ(nullptr, array);
    EXPECT_EQ("vantor: 'new_memory != NULL' not true at maybe_expand_array\n", text);
}

struct Growing {
    const char *name;
    // A plain function pointer, which the lambdas in the rows convert to because they capture
    // nothing.
    bool (*call)(vantor_array *array);
    const char *line;
};

class ArrayGrowthFailure : public ArrayTest, public testing::WithParamInterface<Growing> {};

// A full array that cannot grow reports twice and keeps its elements.
TEST_P(ArrayGrowthFailure, WritesBothLinesAndChangesNothing) {
    // Sixteen elements fill the first storage, so the next push or insert has to allocate.
    make(record_element, {});
    for (uintptr_t n = 1; n <= 16; n++)
        vantor_array_push(array, item(n));
    void **storage = array->elements;
    bool done;
    std::string text;
    {
        StderrCapture capture;
        auto fail = FailingAllocations::after(0);
        done = GetParam().call(array);
        text = capture.text();
    }
    EXPECT_FALSE(done);
    // The inner function reports first, then the caller that received its failure, so the order of
    // the two lines matters.
    EXPECT_EQ(std::string("vantor: 'new_memory != NULL' not true at maybe_expand_array\n") + GetParam().line,
              text);
    EXPECT_EQ(16u, array->num);
    EXPECT_EQ(16u, array->capacity);
    EXPECT_EQ(storage, array->elements);
    // Slot 15 still holding 16 shows that the insert at index 0 shifted nothing before it found
    // that it could not grow.
    EXPECT_EQ(16u, reinterpret_cast<uintptr_t>(array->elements[15]));
    EXPECT_TRUE(destroyed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ArrayGrowthFailure,
    testing::Values(Growing{"Push", [](vantor_array *array) { return vantor_array_push(array, item(17)); },
                            "vantor: shouldn't be reached at vantor_array_push\n"},
                    Growing{"Insert",
                            [](vantor_array *array) { return vantor_array_insert(array, 0, item(17)); },
                            "vantor: shouldn't be reached at vantor_array_insert\n"}),
    CaseName());

} // namespace

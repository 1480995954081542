// SPDX-License-Identifier: MIT
// The dictionary: growth, replacement and ownership rules, steal/remove/clear, iteration order,
// the ready-made callback pairs and exhausted memory.
#include "vantor-mock/dict.h"
#include "vantor-mock/hash.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a number into a pointer with no memory behind it. That is enough for keys and values here
// because the direct callbacks look at the pointer itself, and it makes the chain easy to predict:
// the number modulo the chain count.
void *key_of(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}
uintptr_t value_of(void *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Every destroy callback and every hash/equality call, in order.
std::vector<std::string> calls;
int hash_calls;
int equal_calls;

// Expected and recorded entries both go through this function, so the form that %p takes on a
// platform does not matter to the comparison.
std::string named(const char *what, void *pointer) {
    char text[64];
    snprintf(text, sizeof text, "%s %p", what, pointer);
    return text;
}

// Only notes the address and frees nothing, so tests may hand over made-up pointers and local
// variables as if they were owned.
void record_key(void *key) {
    calls.push_back(named("key", key));
}
void record_value(void *value) {
    calls.push_back(named("value", value));
}

uint32_t counting_hash(const void *key) {
    hash_calls++;
    return vantor_dict_direct_hash(key);
}

bool counting_equal(const void *one, const void *two) {
    equal_calls++;
    return vantor_dict_direct_equal(one, two);
}

// Every key lands in chain 0 whatever the chain count.
uint32_t constant_hash(const void *) {
    // The stored hashes are equal too, so comparing hashes rules nothing out and the equality
    // callback alone separates the keys.
    return 0;
}

class DictTest : public testing::Test {
  protected:
    void SetUp() override {
        // Cleared at the start of a test, because freeing the dictionary in TearDown can itself
        // add entries to calls.
        calls.clear();
        hash_calls = 0;
        equal_calls = 0;
    }
    // A test that has freed the dictionary itself leaves dict null, which vantor_dict_free
    // accepts.
    void TearDown() override { vantor_dict_free(dict); }

    void make_direct(vantor_destroyer destroy_key = nullptr, vantor_destroyer destroy_value = nullptr) {
        dict = vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, destroy_key, destroy_value);
        ASSERT_NE(nullptr, dict);
    }

    std::vector<uintptr_t> iteration_keys() {
        std::vector<uintptr_t> keys;
        vantor_dict_iter iter;
        vantor_dict_iterate(dict, &iter);
        void *key;
        while (vantor_dict_next(&iter, &key, nullptr))
            keys.push_back(value_of(key));
        return keys;
    }

    vantor_dict *dict = nullptr;
};

TEST_F(DictTest, NewDictionaryIsEmptyWithNineChains) {
    make_direct();
    EXPECT_EQ(0u, vantor_dict_size(dict));
    EXPECT_EQ(9u, dict->bucket_count);
    EXPECT_EQ(0u, dict->item_count);
}

// Growth to 2n+1 chains as soon as there is more than one entry per chain; nothing is lost.
TEST_F(DictTest, GrowsAtTheTenthTwentiethFortiethAndEightiethEntry) {
    make_direct();
    for (uintptr_t n = 1; n <= 80; n++) {
        ASSERT_TRUE(vantor_dict_set(dict, key_of(n), key_of(n * 100)));
        // Growth comes when the entries outnumber the chains: the tenth turns 9 into 2 * 9 + 1 =
        // 19, the twentieth 19 into 39, the fortieth 39 into 79 and the eightieth 79 into 159.
        uint32_t expected = n <= 9 ? 9 : n <= 19 ? 19 : n <= 39 ? 39 : n <= 79 ? 79 : 159;
        ASSERT_EQ(expected, dict->bucket_count) << "after " << n << " entries";
        ASSERT_EQ(n, vantor_dict_size(dict));
    }
    for (uintptr_t n = 1; n <= 80; n++)
        EXPECT_EQ(n * 100, value_of(vantor_dict_get(dict, key_of(n))));
}

TEST_F(DictTest, GrowthDoesNotRehashAndLookupComparesHashesFirst) {
    dict = vantor_dict_new(counting_hash, counting_equal, nullptr, nullptr);
    ASSERT_NE(nullptr, dict);
    for (uintptr_t n = 1; n <= 9; n++)
        vantor_dict_set(dict, key_of(n), key_of(n));
    // The tenth entry triggers the growth. The one call expected is for key 10 itself; more would
    // mean that stored entries were hashed again instead of using the hash kept with them.
    hash_calls = 0;
    vantor_dict_set(dict, key_of(10), key_of(10));
    EXPECT_EQ(19u, dict->bucket_count);
    EXPECT_EQ(1, hash_calls);

    // 21 and 40 share chain 2 with 2 in 19 chains; only the entry with the same hash is compared.
    vantor_dict_set(dict, key_of(21), key_of(21));
    vantor_dict_set(dict, key_of(40), key_of(40));
    equal_calls = 0;
    EXPECT_EQ(40u, value_of(vantor_dict_get(dict, key_of(40))));
    EXPECT_EQ(1, equal_calls);
    equal_calls = 0;
    // 59 is 2 modulo 19 as well, so its chain holds 2, 21 and 40, yet none of them has the hash 59
    // and the equality callback is not reached.
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(59)));
    EXPECT_EQ(0, equal_calls);
}

// Pointer-valued keys with an equality of the caller's: the same rules, through a growth.
TEST_F(DictTest, DirectHashWithOwnEqualityComparesHashesFirst) {
    dict = vantor_dict_new(vantor_dict_direct_hash, counting_equal, nullptr, nullptr);
    ASSERT_NE(nullptr, dict);
    for (uintptr_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 40})
        ASSERT_TRUE(vantor_dict_set(dict, key_of(n), key_of(n * 100)));
    EXPECT_EQ(19u, dict->bucket_count);
    equal_calls = 0;
    EXPECT_EQ(4000u, value_of(vantor_dict_get(dict, key_of(40))));
    EXPECT_EQ(1, equal_calls);
    equal_calls = 0;
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(59)));
    EXPECT_EQ(0, equal_calls);
    EXPECT_TRUE(vantor_dict_remove(dict, key_of(21)));
    // In nine chains 2 is in chain 2 and 21 in chain 3. The growth at the tenth entry meets 2
    // first and then pushes 21 in front of it, and 40 is appended later: 21, 2, 40. Taking out 21
    // leaves 2, 40 ahead of 3.
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 40, 3, 4, 5, 6, 7, 8, 9}), iteration_keys());
}

TEST_F(DictTest, KeysWithTheSameHashStayApart) {
    dict = vantor_dict_new(constant_hash, vantor_dict_direct_equal, nullptr, nullptr);
    ASSERT_NE(nullptr, dict);
    for (uintptr_t n = 1; n <= 12; n++)
        ASSERT_TRUE(vantor_dict_set(dict, key_of(n), key_of(n + 1000)));
    EXPECT_EQ(12u, vantor_dict_size(dict));
    for (uintptr_t n = 1; n <= 12; n++)
        EXPECT_EQ(n + 1000, value_of(vantor_dict_get(dict, key_of(n))));
    // Key 6 has neighbours on both sides in the single chain, so its removal must join them or the
    // rest of the chain would be lost.
    EXPECT_TRUE(vantor_dict_remove(dict, key_of(6)));
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(6)));
    EXPECT_EQ(1007u, value_of(vantor_dict_get(dict, key_of(7))));
}

// Replacing an entry: which of the stored key and value the dictionary destroys.
struct Replacement {
    const char *name;
    bool other_key;     // an equal key at another address
    int second_value;   // 0: the same value pointer, 1: another value, 2: null
    // A stored key or value is destroyed only if the new pointer differs from it; with the same
    // pointer the entry would be left holding something already destroyed.
    bool key_destroyed; // the first key
    bool value_destroyed;
};

class DictReplacement : public DictTest, public testing::WithParamInterface<Replacement> {};

TEST_P(DictReplacement, DestroysOnlyWhatIsReplaced) {
    const Replacement &row = GetParam();
    dict = vantor_dict_new(vantor_dict_str_hash, vantor_dict_str_equal, record_key, record_value);
    ASSERT_NE(nullptr, dict);
    // Two arrays, because equal string literals may share one address and the test needs equal
    // text at different ones.
    char first_key[] = "alpha";
    char second_key[] = "alpha";
    int first_value = 1;
    int second_value = 2;
    ASSERT_TRUE(vantor_dict_set(dict, first_key, &first_value));

    void *key = row.other_key ? second_key : first_key;
    void *value = row.second_value == 0   ? static_cast<void *>(&first_value)
                  : row.second_value == 1 ? static_cast<void *>(&second_value)
                                          : nullptr;
    ASSERT_TRUE(vantor_dict_set(dict, key, value));

    std::vector<std::string> expected;
    if (row.key_destroyed)
        expected.push_back(named("key", first_key));
    if (row.value_destroyed)
        expected.push_back(named("value", &first_value));
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(1u, vantor_dict_size(dict));
    EXPECT_EQ(value, vantor_dict_get(dict, "alpha"));

    // The entry now holds the given key: stealing hands it out.
    void *stored_key = nullptr;
    // The steal also empties the dictionary, so the free in TearDown has no pointers to these
    // local variables left to pass to the callbacks.
    EXPECT_TRUE(vantor_dict_steal(dict, "alpha", &stored_key, nullptr));
    EXPECT_EQ(key, stored_key);
}

// With an equal key and the same value only the key pointer changes, so the old key goes and the
// value stays. A null second value counts as a different pointer, so the first value is destroyed.
INSTANTIATE_TEST_SUITE_P(Rules, DictReplacement,
                         testing::Values(Replacement{"SameKeySameValue", false, 0, false, false},
                                         Replacement{"SameKeyOtherValue", false, 1, false, true},
                                         Replacement{"SameKeyNullValue", false, 2, false, true},
                                         Replacement{"EqualKeySameValue", true, 0, true, false},
                                         Replacement{"EqualKeyOtherValue", true, 1, true, true}),
                         [](const testing::TestParamInfo<Replacement> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(DictTest, NullValueKeepsTheKeyPresent) {
    make_direct(nullptr, record_value);
    vantor_dict_set(dict, key_of(5), key_of(50));
    ASSERT_TRUE(vantor_dict_set(dict, key_of(5), nullptr));
    // The result is the same as for an absent key; the size and the successful steal below show
    // that the entry is there.
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(5)));
    EXPECT_EQ(1u, vantor_dict_size(dict));
    // Starts non-null, so that the null seen afterwards must have been written by the steal.
    void *value = key_of(1);
    EXPECT_TRUE(vantor_dict_steal(dict, key_of(5), nullptr, &value));
    EXPECT_EQ(nullptr, value);
}

TEST_F(DictTest, AbsentKeyFindsNothingAndCallsNothing) {
    make_direct(record_key, record_value);
    vantor_dict_set(dict, key_of(3), key_of(30));
    // Marker values: a failed steal must leave both outputs as they were.
    void *key = key_of(77);
    void *value = key_of(78);
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(4)));
    EXPECT_FALSE(vantor_dict_steal(dict, key_of(4), &key, &value));
    EXPECT_FALSE(vantor_dict_remove(dict, key_of(4)));
    EXPECT_EQ(77u, value_of(key));
    EXPECT_EQ(78u, value_of(value));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(1u, vantor_dict_size(dict));
}

TEST_F(DictTest, StealHandsOutKeyAndValueWithoutDestroying) {
    make_direct(record_key, record_value);
    vantor_dict_set(dict, key_of(3), key_of(30));
    vantor_dict_set(dict, key_of(4), key_of(40));
    void *key = nullptr;
    void *value = nullptr;
    EXPECT_TRUE(vantor_dict_steal(dict, key_of(3), &key, &value));
    EXPECT_EQ(3u, value_of(key));
    EXPECT_EQ(30u, value_of(value));
    // Both outputs may be null; the entry is still taken out, and the caller has to keep track of
    // its key and value by other means.
    EXPECT_TRUE(vantor_dict_steal(dict, key_of(4), nullptr, nullptr));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(0u, vantor_dict_size(dict));
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(3)));
}

TEST_F(DictTest, RemoveDestroysKeyThenValue) {
    make_direct(record_key, record_value);
    vantor_dict_set(dict, key_of(3), key_of(30));
    // 12 is 3 modulo 9, so both keys share chain 3 and the removal of the first must leave the
    // second reachable.
    vantor_dict_set(dict, key_of(12), key_of(120));
    EXPECT_TRUE(vantor_dict_remove(dict, key_of(3)));
    EXPECT_EQ((std::vector<std::string>{named("key", key_of(3)), named("value", key_of(30))}), calls);
    EXPECT_EQ(1u, vantor_dict_size(dict));
    EXPECT_EQ(120u, value_of(vantor_dict_get(dict, key_of(12))));
}

TEST_F(DictTest, ClearDestroysEverythingAndKeepsTheChainCount) {
    make_direct(record_key, record_value);
    for (uintptr_t n = 1; n <= 10; n++)
        vantor_dict_set(dict, key_of(n), key_of(n * 10));
    ASSERT_EQ(19u, dict->bucket_count);
    vantor_dict_clear(dict);
    EXPECT_EQ(20u, calls.size());
    EXPECT_EQ(0u, vantor_dict_size(dict));
    EXPECT_EQ(19u, dict->bucket_count);
    EXPECT_TRUE(iteration_keys().empty());
    // The emptied chains are used again, so clearing must not leave pointers to freed entries in
    // them.
    EXPECT_TRUE(vantor_dict_set(dict, key_of(4), key_of(44)));
    EXPECT_EQ(44u, value_of(vantor_dict_get(dict, key_of(4))));
}

TEST_F(DictTest, FreeDestroysEveryEntryAndIgnoresNull) {
    vantor_dict_free(nullptr);
    make_direct(record_key, record_value);
    for (uintptr_t n = 1; n <= 5; n++)
        vantor_dict_set(dict, key_of(n), key_of(n * 10));
    vantor_dict_free(dict);
    // TearDown frees dict again, so it has to be null by then.
    dict = nullptr;
    EXPECT_EQ(10u, calls.size());
}

TEST_F(DictTest, NullCallbacksOwnNothing) {
    make_direct();
    vantor_dict_set(dict, key_of(1), key_of(10));
    // Replacing, removing and clearing are the places where a destroy callback would run; each has
    // to skip a null one.
    vantor_dict_set(dict, key_of(1), key_of(11));
    EXPECT_TRUE(vantor_dict_remove(dict, key_of(1)));
    vantor_dict_set(dict, key_of(2), key_of(20));
    vantor_dict_clear(dict);
    EXPECT_EQ(0u, vantor_dict_size(dict));
}

TEST_F(DictTest, IteratingAnEmptyDictionaryEndsAtOnce) {
    make_direct();
    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    void *key = key_of(1);
    void *value = key_of(2);
    EXPECT_FALSE(vantor_dict_next(&iter, &key, &value));
    EXPECT_EQ(1u, value_of(key));
    EXPECT_EQ(2u, value_of(value));
    EXPECT_FALSE(vantor_dict_next(&iter, nullptr, nullptr));
}

TEST_F(DictTest, IterationFollowsChainsInAscendingOrder) {
    make_direct();
    for (uintptr_t key : {6, 4, 2, 5, 3})
        vantor_dict_set(dict, key_of(key), key_of(key * 10));
    // Each of these keys has a chain to itself, so walking the chains from 0 upwards gives
    // ascending keys whatever the insertion order. The keys themselves are not sorted, as 11
    // before 2 in the next test shows.
    EXPECT_EQ((std::vector<uintptr_t>{2, 3, 4, 5, 6}), iteration_keys());

    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    void *key;
    void *value;
    ASSERT_TRUE(vantor_dict_next(&iter, &key, &value));
    EXPECT_EQ(2u, value_of(key));
    EXPECT_EQ(20u, value_of(value));
}

// Within a chain, entries added since the last growth follow in insertion order.
TEST_F(DictTest, ChainsKeepInsertionOrder) {
    make_direct();
    // All three are 2 modulo 9 and share one chain; three entries cause no growth, so nothing
    // reorders them.
    for (uintptr_t key : {11, 2, 20})
        vantor_dict_set(dict, key_of(key), nullptr);
    EXPECT_EQ((std::vector<uintptr_t>{11, 2, 20}), iteration_keys());
}

// Growth pushes each entry at the head of its new chain, in the order of the walk.
TEST_F(DictTest, GrowthRebuildsChainsInReverseWalkOrder) {
    make_direct();
    // Multiples of 19 spread over the 9 chains (0 and 171 share chain 0), then all share chain 0 of 19.
    for (uintptr_t j = 0; j < 10; j++)
        vantor_dict_set(dict, key_of(19 * j), nullptr);
    ASSERT_EQ(19u, dict->bucket_count);
    // 19 * j lies in chain j modulo 9, so the walk meets 0, 171, 19, 38 and so on up to 152. Each
    // is pushed in front of those before it, which gives the list backwards: 152 first, then down
    // to 19, 171 and 0.
    EXPECT_EQ((std::vector<uintptr_t>{152, 133, 114, 95, 76, 57, 38, 19, 171, 0}), iteration_keys());
}

TEST_F(DictTest, RemovingTheEntryJustHandedOutKeepsTheIteration) {
    make_direct(record_key, nullptr);
    // 2, 11 and 20 share chain 2, so the next entry is in the chain of the removed one.
    std::vector<uintptr_t> keys = {2, 11, 20, 3, 4, 13, 8};
    for (uintptr_t key : keys)
        vantor_dict_set(dict, key_of(key), key_of(key + 1));
    std::vector<uintptr_t> expected = iteration_keys();

    std::vector<uintptr_t> seen;
    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    void *key;
    while (vantor_dict_next(&iter, &key, nullptr)) {
        seen.push_back(value_of(key));
        // From here on the iterator cannot rely on the entry it has just returned, so its way to
        // the next one must not lead through it.
        EXPECT_TRUE(vantor_dict_remove(dict, key));
    }
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(keys.size(), calls.size());
    EXPECT_EQ(0u, vantor_dict_size(dict));
}

TEST_F(DictTest, StealingEveryOtherHandedOutEntryKeepsTheIteration) {
    make_direct();
    // Thirty keys bring two growths, at the tenth and the twentieth entry, to 39 chains. Each key
    // then sits in a chain of its own, so here the iterator has to find another chain for every
    // step.
    for (uintptr_t key = 1; key <= 30; key++)
        vantor_dict_set(dict, key_of(key), key_of(key));
    std::vector<uintptr_t> expected = iteration_keys();
    std::vector<uintptr_t> seen;
    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    void *key;
    while (vantor_dict_next(&iter, &key, nullptr)) {
        seen.push_back(value_of(key));
        if (seen.size() % 2 == 0) {
            EXPECT_TRUE(vantor_dict_steal(dict, key, nullptr, nullptr));
        }
    }
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(15u, vantor_dict_size(dict));
}

// The ready-made pairs.
TEST(DictPairs, DirectPairUsesThePointerValueNullIncluded) {
    // The hash keeps the low 32 bits, so 0x100000005 gives 5. Equality compares the full pointer,
    // which keeps 7 and 0x100000007 apart although their hashes agree.
    EXPECT_EQ(5u, vantor_dict_direct_hash(key_of(uintptr_t{0x100000005})));
    EXPECT_TRUE(vantor_dict_direct_equal(key_of(7), key_of(7)));
    EXPECT_FALSE(vantor_dict_direct_equal(key_of(7), key_of(uintptr_t{0x100000007})));

    vantor_dict *dict = vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, nullptr);
    ASSERT_NE(nullptr, dict);
    int value = 0;
    // Null is an ordinary key with this pair, since the pointer is hashed and compared but never
    // followed.
    EXPECT_TRUE(vantor_dict_set(dict, nullptr, &value));
    EXPECT_EQ(&value, vantor_dict_get(dict, nullptr));
    EXPECT_TRUE(vantor_dict_remove(dict, nullptr));
    vantor_dict_free(dict);
}

TEST(DictPairs, StringPairHashesTheTextBytes) {
    uint32_t expected = 0;
    vantor_hash_murmur3(&expected, "label", size_t{5}, nullptr);
    EXPECT_EQ(expected, vantor_dict_str_hash("label"));
    EXPECT_EQ(0x087fcd5cu, vantor_dict_str_hash(""));
    char copy[] = "label";
    EXPECT_TRUE(vantor_dict_str_equal("label", copy));
    EXPECT_FALSE(vantor_dict_str_equal("label", "Label"));
    EXPECT_FALSE(vantor_dict_str_equal("label", "labels"));
}

TEST(DictPairs, UlongPairComparesAllBitsButHashesTheLowOnes) {
    unsigned long low = 7;
    unsigned long high = 0x100000007UL;
    unsigned long low_again = 7;
    // The keys are pointers, and the number is read through them. 0x100000007 is cut to its low 32
    // bits, 7, so both keys share a hash and a chain.
    EXPECT_EQ(7u, vantor_dict_ulongptr_hash(&low));
    EXPECT_EQ(7u, vantor_dict_ulongptr_hash(&high));
    EXPECT_TRUE(vantor_dict_ulongptr_equal(&low, &low_again));
    EXPECT_FALSE(vantor_dict_ulongptr_equal(&low, &high));

    vantor_dict *dict =
        vantor_dict_new(vantor_dict_ulongptr_hash, vantor_dict_ulongptr_equal, nullptr, nullptr);
    ASSERT_NE(nullptr, dict);
    vantor_dict_set(dict, &low, key_of(1));
    vantor_dict_set(dict, &high, key_of(2));
    EXPECT_EQ(2u, vantor_dict_size(dict));
    // Both stored hashes are 7, so only the equality on the whole numbers can pick the right
    // entry; low_again shows that the address of the key does not matter.
    EXPECT_EQ(1u, value_of(vantor_dict_get(dict, &low_again)));
    vantor_dict_free(dict);
}

TEST(DictPairs, IntPairTakesTheBitsAsUnsigned) {
    int minus_one = -1;
    int other = -1;
    int two = 2;
    // -1 has all 32 bits set, which read as unsigned is 0xffffffff.
    EXPECT_EQ(0xffffffffu, vantor_dict_intptr_hash(&minus_one));
    EXPECT_EQ(2u, vantor_dict_intptr_hash(&two));
    EXPECT_TRUE(vantor_dict_intptr_equal(&minus_one, &other));
    EXPECT_FALSE(vantor_dict_intptr_equal(&minus_one, &two));
}

#ifndef NDEBUG
struct NullArgument {
    const char *name;
    void (*call)();
    // The asserted expression as assert prints it; it tells which check stopped the process, not
    // just that it died.
    const char *assertion;
};

// The name ends in DeathTest, which makes GoogleTest run this suite ahead of those without that
// ending.
class DictAssertionDeathTest : public testing::TestWithParam<NullArgument> {};

TEST_P(DictAssertionDeathTest, NullArgumentEndsTheProcess) {
    EXPECT_DEATH(GetParam().call(), std::string("Assertion `") + GetParam().assertion + "' failed");
}

// At namespace scope, so that the lambdas in the table can use them without a capture and still
// convert to a plain function pointer.
int some_int = 1;
unsigned long some_ulong = 1;

// Each row has one forbidden null, so the named check is the one that fails; the null destroyers
// passed to vantor_dict_new are permitted. The two sides of an equality have rows of their own
// because each is asserted separately.
INSTANTIATE_TEST_SUITE_P(
    Calls, DictAssertionDeathTest,
    testing::Values(
        NullArgument{"NewWithoutHash",
                     [] { vantor_dict_new(nullptr, vantor_dict_direct_equal, nullptr, nullptr); },
                     "hash_func"},
        NullArgument{"NewWithoutEqual",
                     [] { vantor_dict_new(vantor_dict_direct_hash, nullptr, nullptr, nullptr); },
                     "equal_func"},
        NullArgument{"StrEqualFirst", [] { vantor_dict_str_equal(nullptr, "a"); }, "string_one"},
        NullArgument{"StrEqualSecond", [] { vantor_dict_str_equal("a", nullptr); }, "string_two"},
        NullArgument{"UlongHash", [] { vantor_dict_ulongptr_hash(nullptr); }, "to_ulong"},
        NullArgument{"UlongEqualFirst", [] { vantor_dict_ulongptr_equal(nullptr, &some_ulong); },
                     "ulong_one"},
        NullArgument{"UlongEqualSecond", [] { vantor_dict_ulongptr_equal(&some_ulong, nullptr); },
                     "ulong_two"},
        NullArgument{"IntHash", [] { vantor_dict_intptr_hash(nullptr); }, "to_int"},
        NullArgument{"IntEqualFirst", [] { vantor_dict_intptr_equal(nullptr, &some_int); }, "int_one"},
        NullArgument{"IntEqualSecond", [] { vantor_dict_intptr_equal(&some_int, nullptr); }, "int_two"}),
    CaseName());
#endif

// Exhausted memory.
TEST(DictMemory, NewFailingAtTheRecordOrTheChainsLeavesNothing) {
    for (long k : {1, 2}) {
        vantor_dict *dict;
        long attempts;
        {
            auto fail = FailingAllocations::number(k);
            dict = vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, nullptr);
            attempts = vantor_test_allocation_count();
        }
        EXPECT_EQ(nullptr, dict) << "allocation " << k;
        // The failure ends the attempt: with k = 1 the chain array is never asked for, and with k
        // = 2 nothing follows it.
        EXPECT_EQ(k, attempts);
    }
}

TEST_F(DictTest, SetFailingAtTheEntryReportsAndChangesNothing) {
    make_direct(record_key, record_value);
    vantor_dict_set(dict, key_of(1), key_of(10));
    bool stored;
    std::string text;
    {
        StderrCapture capture;
        auto fail = FailingAllocations::after(0);
        // Key 10 is 1 modulo 9, the chain of key 1, so a half-linked entry would show up in the
        // lookup or the walk below.
        stored = vantor_dict_set(dict, key_of(10), key_of(100));
        text = capture.text();
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ("vantor: shouldn't be reached at vantor_dict_set\n", text);
    EXPECT_EQ(1u, vantor_dict_size(dict));
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(10)));
    EXPECT_EQ((std::vector<uintptr_t>{1}), iteration_keys());
    // A failed set does not take ownership: neither the new pair nor the old one is destroyed, so
    // key 10 and its value remain the caller's.
    EXPECT_TRUE(calls.empty());
}

TEST_F(DictTest, GrowthFailureKeepsTheChainsAndTheSetSucceeds) {
    make_direct();
    for (uintptr_t n = 1; n <= 9; n++)
        vantor_dict_set(dict, key_of(n), key_of(n));
    bool stored;
    {
        // The entry is the first allocation, the larger chain array the second.
        auto fail = FailingAllocations::number(2);
        // A failed growth costs only longer chains: ten entries stay in nine chains, with 1 and 10
        // sharing chain 1.
        stored = vantor_dict_set(dict, key_of(10), key_of(10));
    }
    EXPECT_TRUE(stored);
    EXPECT_EQ(9u, dict->bucket_count);
    EXPECT_EQ(10u, vantor_dict_size(dict));
    for (uintptr_t n = 1; n <= 10; n++)
        EXPECT_EQ(n, value_of(vantor_dict_get(dict, key_of(n))));

    // Replacing a value runs the growth check again.
    EXPECT_TRUE(vantor_dict_set(dict, key_of(3), key_of(33)));
    EXPECT_EQ(19u, dict->bucket_count);
    EXPECT_EQ(33u, value_of(vantor_dict_get(dict, key_of(3))));
}

TEST_F(DictTest, LookupReplacementStealAndRemoveAllocateNothing) {
    make_direct();
    for (uintptr_t n = 1; n <= 5; n++)
        vantor_dict_set(dict, key_of(n), key_of(n));
    long attempts;
    {
        // Any allocation would fail from here on, so a hidden one could break a result as well as
        // the count. Five entries in nine chains also leave the growth check nothing to do.
        auto fail = FailingAllocations::after(0);
        EXPECT_EQ(2u, value_of(vantor_dict_get(dict, key_of(2))));
        EXPECT_TRUE(vantor_dict_set(dict, key_of(2), key_of(22)));
        EXPECT_TRUE(vantor_dict_steal(dict, key_of(3), nullptr, nullptr));
        EXPECT_TRUE(vantor_dict_remove(dict, key_of(4)));
        vantor_dict_iter iter;
        vantor_dict_iterate(dict, &iter);
        while (vantor_dict_next(&iter, nullptr, nullptr)) {
        }
        attempts = vantor_test_allocation_count();
    }
    EXPECT_EQ(0, attempts);
    EXPECT_EQ(22u, value_of(vantor_dict_get(dict, key_of(2))));
}

// Values that keep room for their entry: a block of VANTOR_DICT_ENTRY_ROOM bytes and then the value.
std::vector<void *> roomy_values;

void *roomy_value() {
    auto *block = static_cast<char *>(std::malloc(VANTOR_DICT_ENTRY_ROOM + sizeof(void *)));
    roomy_values.push_back(block + VANTOR_DICT_ENTRY_ROOM);
    return block + VANTOR_DICT_ENTRY_ROOM;
}

bool is_roomy(void *value) {
    return std::find(roomy_values.begin(), roomy_values.end(), value) != roomy_values.end();
}

void *room_before(void *value) {
    return is_roomy(value) ? static_cast<char *>(value) - VANTOR_DICT_ENTRY_ROOM : nullptr;
}

// Frees either kind of value: a roomy one by its block, a plain one (from malloc) as it is.
void free_value(void *value) {
    calls.push_back(named("value", value));
    if (is_roomy(value)) {
        roomy_values.erase(std::find(roomy_values.begin(), roomy_values.end(), value));
        std::free(static_cast<char *>(value) - VANTOR_DICT_ENTRY_ROOM);
    } else {
        std::free(value);
    }
}

class DictRoomTest : public DictTest {
  protected:
    void make_roomy() {
        make_direct(nullptr, free_value);
        vantor_dict_set_entry_room(dict, room_before);
    }
    void TearDown() override {
        DictTest::TearDown();
        dict = nullptr;
        EXPECT_TRUE(roomy_values.empty()) << "a value with room was not destroyed";
        roomy_values.clear();
    }
};

TEST_F(DictRoomTest, ValuesWithRoomTakeNoAllocationAndGoWithTheirDestroyer) {
    make_roomy();
    std::vector<void *> values;
    long attempts;
    {
        auto fail = FailingAllocations::after(1000);
        for (uintptr_t n = 1; n <= 5; n++) {
            values.push_back(roomy_value());
            ASSERT_TRUE(vantor_dict_set(dict, key_of(n), values.back()));
        }
        // Five values and nothing else.
        attempts = vantor_test_allocation_count();
    }
    EXPECT_EQ(5, attempts);
    for (uintptr_t n = 1; n <= 5; n++)
        EXPECT_EQ(values[n - 1], vantor_dict_get(dict, key_of(n)));
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4, 5}), iteration_keys());

    // Growth relinks entries in place; removal and clearing destroy the value and its entry with it.
    for (uintptr_t n = 6; n <= 12; n++)
        ASSERT_TRUE(vantor_dict_set(dict, key_of(n), roomy_value()));
    EXPECT_EQ(19u, dict->bucket_count);
    EXPECT_TRUE(vantor_dict_remove(dict, key_of(3)));
    EXPECT_EQ(nullptr, vantor_dict_get(dict, key_of(3)));
    EXPECT_EQ(11u, vantor_dict_size(dict));
    vantor_dict_clear(dict);
    EXPECT_EQ(0u, vantor_dict_size(dict));
    EXPECT_EQ(12u, calls.size());
}

TEST_F(DictRoomTest, ReplacingAValueMovesItsEntryOut) {
    make_roomy();
    void *first = roomy_value();
    ASSERT_TRUE(vantor_dict_set(dict, key_of(7), first));
    void *second = roomy_value();
    long attempts;
    {
        // Into the new value's room: nothing allocated.
        auto fail = FailingAllocations::after(0);
        EXPECT_TRUE(vantor_dict_set(dict, key_of(7), second));
        attempts = vantor_test_allocation_count();
    }
    EXPECT_EQ(0, attempts);
    EXPECT_EQ(second, vantor_dict_get(dict, key_of(7)));
    EXPECT_EQ((std::vector<std::string>{named("value", first)}), calls);

    // A plain value needs an entry of its own: without memory for it nothing changes.
    void *plain = std::malloc(8);
    bool stored;
    {
        StderrCapture capture;
        auto fail = FailingAllocations::after(0);
        stored = vantor_dict_set(dict, key_of(7), plain);
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(second, vantor_dict_get(dict, key_of(7)));
    EXPECT_EQ(1u, calls.size());
    EXPECT_TRUE(vantor_dict_set(dict, key_of(7), plain));
    EXPECT_EQ(plain, vantor_dict_get(dict, key_of(7)));
    EXPECT_EQ(named("value", second), calls.back());
    EXPECT_EQ((std::vector<uintptr_t>{7}), iteration_keys());
}

TEST_F(DictRoomTest, StealingHandsOverTheValueWithItsEntry) {
    make_roomy();
    void *value = roomy_value();
    ASSERT_TRUE(vantor_dict_set(dict, key_of(4), value));
    ASSERT_TRUE(vantor_dict_set(dict, key_of(13), roomy_value()));
    void *stolen = nullptr;
    EXPECT_TRUE(vantor_dict_steal(dict, key_of(4), nullptr, &stolen));
    EXPECT_EQ(value, stolen);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ((std::vector<uintptr_t>{13}), iteration_keys());
    // The stolen value can go into another dictionary, its room holding the new entry.
    vantor_dict *other =
        vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, free_value);
    ASSERT_NE(nullptr, other);
    vantor_dict_set_entry_room(other, room_before);
    EXPECT_TRUE(vantor_dict_set(other, key_of(4), stolen));
    EXPECT_EQ(stolen, vantor_dict_get(other, key_of(4)));
    vantor_dict_free(other);
}

TEST_F(DictRoomTest, OnlyADictionaryKeyedByThePointerPlacesEntries) {
    dict = vantor_dict_new(counting_hash, counting_equal, nullptr, free_value);
    ASSERT_NE(nullptr, dict);
    vantor_dict_set_entry_room(dict, room_before);
    void *value = roomy_value();
    long attempts;
    {
        auto fail = FailingAllocations::after(1000);
        EXPECT_TRUE(vantor_dict_set(dict, key_of(2), value));
        attempts = vantor_test_allocation_count();
    }
    EXPECT_EQ(1, attempts);
    EXPECT_EQ(value, vantor_dict_get(dict, key_of(2)));
}

} // namespace

// SPDX-License-Identifier: MIT
// Attribute arrays: building and ownership, typed lookups, removal, matching, hashing, exhausted memory.
#include "vantor-mock/attrs.h"
#include "vantor-mock/hash.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// In PKCS #11 this is the all-ones CK_ULONG, so a signed length of -1 converts to the same value.
// Some match rows below depend on that.
constexpr CK_ULONG unavailable = CK_UNAVAILABLE_INFORMATION;

struct AttrsDeleter {
    // Frees the array along with the values it owns. Calls that consume an array are therefore
    // given release(), or the same block would be freed twice.
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsDeleter>;

// Borrows the value; the cast is there because pValue is not const. The length is taken as given
// and need not fit the bytes, which lets rows describe null values with a length or unavailable
// ones.
CK_ATTRIBUTE raw_attr(CK_ATTRIBUTE_TYPE type, const void *value, CK_ULONG length) {
    return {type, const_cast<void *>(value), length};
}

// Needs a non-null value and a length that is a real byte count. An entry marked unavailable must
// not be passed, since its length would be taken as the number of bytes to read.
std::string value_of(const CK_ATTRIBUTE &attr) {
    return std::string(static_cast<const char *>(attr.pValue), attr.ulValueLen);
}

// A heap copy of a text without its terminator, for the functions that adopt values.
void *heap_text(const char *text) {
    size_t length = std::strlen(text);
    // An empty text still asks for one byte, because malloc(0) may return null and that would read
    // as a missing value.
    void *copy = std::malloc(length == 0 ? 1 : length);
    std::memcpy(copy, text, length);
    return copy;
}

// Builds an owned array from borrowed entries. The values are copied, so they need to last only
// for the call. Entries of type CKA_INVALID are dropped, and an empty list still gives an array,
// holding just its terminator.
Attrs build_from(std::vector<CK_ATTRIBUTE> entries) {
    return Attrs(vantor_attrs_buildn(nullptr, entries.data(), entries.size()));
}

// Lists the types up to the terminator, in order and with duplicates, so one comparison checks
// count, order and terminator together. A null array gives an empty list.
std::vector<CK_ATTRIBUTE_TYPE> types_of(const CK_ATTRIBUTE *attrs) {
    std::vector<CK_ATTRIBUTE_TYPE> types;
    for (; !vantor_attrs_terminator(attrs); ++attrs)
        types.push_back(attrs->type);
    return types;
}

// Builds the line a failed precondition prints. The condition must match the checked expression
// character for character, and the function is the one that holds the check: failures in buildn,
// take and merge are reported from attrs_build.
std::string report(const char *condition, const char *function) {
    return std::string("vantor: '") + condition + "' not true at " + function + "\n";
}

TEST(AttrsBasics, NullArrayReadsAsEmpty) {
    EXPECT_EQ(vantor_attrs_count(nullptr), 0u);
    EXPECT_TRUE(vantor_attrs_terminator(nullptr));
    EXPECT_EQ(vantor_attrs_find(nullptr, CKA_LABEL), nullptr);
    EXPECT_FALSE(vantor_attrs_remove(nullptr, CKA_LABEL));
    vantor_attrs_free(nullptr);

    // An array built by hand on the stack needs its own CKA_INVALID entry at the end, because the
    // uncounted functions stop there.
    CK_ATTRIBUTE entries[] = {text_attr(CKA_LABEL, "a"), raw_attr(CKA_INVALID, nullptr, 0)};
    EXPECT_FALSE(vantor_attrs_terminator(&entries[0]));
    EXPECT_TRUE(vantor_attrs_terminator(&entries[1]));
    EXPECT_EQ(vantor_attrs_count(entries), 1u);
}

TEST(AttrsBuild, VarargsOntoNullCopiesValuesAndSkipsInvalid) {
    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "label");
    // Storing an entry of this type would end the array early: the id after it could not be
    // reached and the count would be 1.
    CK_ATTRIBUTE skipped = text_attr(CKA_INVALID, "skipped");
    CK_ATTRIBUTE id = text_attr(CKA_ID, "id");
    // The argument list ends at a null pointer. The cast gives it the same pointer type as the
    // other arguments, as nothing converts arguments passed through an ellipsis to a parameter
    // type.
    Attrs attrs(vantor_attrs_build(nullptr, &label, &skipped, &id, static_cast<CK_ATTRIBUTE *>(nullptr)));
    ASSERT_NE(attrs, nullptr);
    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    // A different address shows that the value was copied, not borrowed from the caller.
    EXPECT_NE(attrs.get()[0].pValue, label.pValue);
    EXPECT_EQ(value_of(attrs.get()[0]), "label");
    EXPECT_EQ(value_of(attrs.get()[1]), "id");
}

TEST(AttrsBuild, ReplacesInPlaceAndAppendsNewTypes) {
    Attrs attrs = build_from({text_attr(CKA_ID, "i"), text_attr(CKA_LABEL, "a"), text_attr(CKA_VALUE, "v")});
    CK_ATTRIBUTE update[] = {text_attr(CKA_APPLICATION, "app"), text_attr(CKA_LABEL, "bc")};
    // The array is passed with get() so that attrs still owns it if the assertion below ends the
    // test, as it would after a refused resize.
    CK_ATTRIBUTE *grown = vantor_attrs_buildn(attrs.get(), update, 2);
    ASSERT_NE(grown, nullptr);
    // After success the old pointer may be stale, because the resize can move the block. Ownership
    // is dropped without freeing and taken up again on the returned pointer.
    attrs.release();
    attrs.reset(grown);

    // The label is replaced at its old index 1 and the new type goes to index 3, although the
    // update lists the new type first.
    ASSERT_EQ(types_of(grown),
              (std::vector<CK_ATTRIBUTE_TYPE>{CKA_ID, CKA_LABEL, CKA_VALUE, CKA_APPLICATION}));
    EXPECT_EQ(grown[1].ulValueLen, 2u);
    EXPECT_EQ(value_of(grown[1]), "bc");
    EXPECT_NE(grown[1].pValue, update[1].pValue);
    EXPECT_EQ(value_of(grown[0]), "i");
    EXPECT_EQ(value_of(grown[3]), "app");
}

TEST(AttrsBuild, KeepsDuplicatesOfOneCallAndSkipsInvalidEntries) {
    // Replacement looks only at entries that were there before the call. The array starts out
    // empty, so both labels are appended, and a lookup finds the earlier one.
    Attrs attrs = build_from({text_attr(CKA_LABEL, "first"), text_attr(CKA_INVALID, "x"),
                              text_attr(CKA_LABEL, "second"), text_attr(CKA_ID, "id")});
    ASSERT_NE(attrs, nullptr);
    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_LABEL, CKA_ID}));
    EXPECT_EQ(vantor_attrs_find(attrs.get(), CKA_LABEL), &attrs.get()[0]);
    EXPECT_EQ(value_of(attrs.get()[1]), "second");
}

TEST(AttrsBuild, DuplicatesOfAPresentTypeReplaceTheSameEntry) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "old"), text_attr(CKA_ID, "id")});
    // Here the label is already present, so both updates land on index 0 in turn. The later value,
    // "two", stays and the count does not grow.
    CK_ATTRIBUTE update[] = {text_attr(CKA_LABEL, "one"), text_attr(CKA_LABEL, "two")};
    CK_ATTRIBUTE *grown = vantor_attrs_buildn(attrs.release(), update, 2);
    attrs.reset(grown);
    ASSERT_NE(grown, nullptr);
    ASSERT_EQ(types_of(grown), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    EXPECT_EQ(value_of(grown[0]), "two");
}

struct ValueCase {
    const char *name;
    const void *value;
    CK_ULONG length;
    // False for a null input, which must stay null while its length is kept as given, 5 in one row
    // and 0 in another.
    bool expect_value;
};

class AttrsBuildValue : public testing::TestWithParam<ValueCase> {};

TEST_P(AttrsBuildValue, CopiesOrKeepsNull) {
    const ValueCase &row = GetParam();
    CK_ATTRIBUTE in = raw_attr(CKA_VALUE, row.value, row.length);
    Attrs attrs(vantor_attrs_buildn(nullptr, &in, 1));
    ASSERT_NE(attrs, nullptr);
    ASSERT_EQ(vantor_attrs_count(attrs.get()), 1u);
    const CK_ATTRIBUTE &out = attrs.get()[0];
    EXPECT_EQ(out.ulValueLen, row.length);
    if (!row.expect_value) {
        EXPECT_EQ(out.pValue, nullptr);
        return;
    }
    // The zero-length row comes through here too: an empty but present value gets a block of its
    // own, which keeps it distinct from a null one. The comparison below then covers zero bytes.
    ASSERT_NE(out.pValue, nullptr);
    EXPECT_NE(out.pValue, row.value);
    EXPECT_EQ(std::memcmp(out.pValue, row.value, row.length), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, AttrsBuildValue,
                         testing::Values(ValueCase{"Bytes", "abc", 3, true},
                                         ValueCase{"ZeroLength", "abc", 0, true},
                                         ValueCase{"NullWithLength", nullptr, 5, false},
                                         ValueCase{"NullEmpty", nullptr, 0, false}),
                         [](const testing::TestParamInfo<ValueCase> &info) { return info.param.name; });

TEST(AttrsTake, AdoptsValueAtTheOldPosition) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "old"), text_attr(CKA_ID, "id")});
    // Not freed in this test: once the call succeeds, the block belongs to the array.
    void *value = heap_text("new");
    CK_ATTRIBUTE *grown = vantor_attrs_take(attrs.release(), CKA_LABEL, value, 3);
    attrs.reset(grown);
    ASSERT_NE(grown, nullptr);
    ASSERT_EQ(types_of(grown), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    // The same address shows that take adopts the block where the build functions would copy it.
    EXPECT_EQ(grown[0].pValue, value);
    EXPECT_EQ(grown[0].ulValueLen, 3u);

    void *extra = heap_text("v");
    // A type that is not present yet is appended, again with the caller's own block.
    grown = vantor_attrs_take(attrs.release(), CKA_VALUE, extra, 1);
    attrs.reset(grown);
    ASSERT_NE(grown, nullptr);
    ASSERT_EQ(types_of(grown), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID, CKA_VALUE}));
    EXPECT_EQ(grown[2].pValue, extra);
}

TEST(AttrsMerge, WithoutReplaceKeepsTheFirstValueAndAdoptsNewTypes) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "kept")});
    // This value loses to the label already present, so the merge has to free it; nothing here
    // holds a pointer to it any more.
    CK_ATTRIBUTE *merge = vantor_attrs_take(nullptr, CKA_LABEL, heap_text("dropped"), 7);
    void *id = heap_text("id");
    merge = vantor_attrs_take(merge, CKA_ID, id, 2);
    ASSERT_NE(merge, nullptr);

    // The merge consumes both arrays, so neither is used or freed afterwards. The result may sit
    // at a new address.
    CK_ATTRIBUTE *merged = vantor_attrs_merge(attrs.release(), merge, false);
    attrs.reset(merged);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(types_of(merged), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    EXPECT_EQ(value_of(merged[0]), "kept");
    // The new type's value moves over without a copy, so its address is unchanged.
    EXPECT_EQ(merged[1].pValue, id);
}

TEST(AttrsMerge, WithReplaceAdoptsTheIncomingValueInPlace) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "old"), text_attr(CKA_ID, "id")});
    void *label = heap_text("new");
    CK_ATTRIBUTE *merge = vantor_attrs_take(nullptr, CKA_LABEL, label, 3);
    ASSERT_NE(merge, nullptr);

    CK_ATTRIBUTE *merged = vantor_attrs_merge(attrs.release(), merge, true);
    attrs.reset(merged);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(types_of(merged), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    // The incoming block takes the place of the old label at index 0, and the id behind it keeps
    // its position.
    EXPECT_EQ(merged[0].pValue, label);
}

TEST(AttrsMerge, NullFirstArrayReturnsTheSecond) {
    CK_ATTRIBUTE *merge = vantor_attrs_take(nullptr, CKA_LABEL, heap_text("x"), 1);
    ASSERT_NE(merge, nullptr);
    // With no target the incoming array itself is the result, so it must be owned only once, here
    // through merged.
    Attrs merged(vantor_attrs_merge(nullptr, merge, true));
    EXPECT_EQ(merged.get(), merge);
    EXPECT_EQ(vantor_attrs_count(merged.get()), 1u);
}

TEST(AttrsDup, CopiesEveryValueAndNullGivesAnEmptyArray) {
    // A null source gives a real array that holds only the terminator, so a null result can mean
    // failure.
    Attrs empty(vantor_attrs_dup(nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(vantor_attrs_terminator(empty.get()));

    // The middle entry has a length but no value, and the label occurs twice. A copy has to keep
    // both oddities: the null stays null with length 4, and the second label is not folded into
    // the first.
    Attrs source =
        build_from({text_attr(CKA_LABEL, "a"), raw_attr(CKA_ID, nullptr, 4), text_attr(CKA_LABEL, "b")});
    Attrs copy(vantor_attrs_dup(source.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(types_of(copy.get()), types_of(source.get()));
    EXPECT_NE(copy.get()[0].pValue, source.get()[0].pValue);
    EXPECT_EQ(value_of(copy.get()[0]), "a");
    EXPECT_EQ(copy.get()[1].pValue, nullptr);
    EXPECT_EQ(copy.get()[1].ulValueLen, 4u);
    EXPECT_EQ(value_of(copy.get()[2]), "b");
}

// Typed lookups: entries of the right type that fail the length or null test are passed over.
enum class Lookup { Bool, Ulong, Value };

// The entries are listed without a terminator. The test adds it for the uncounted lookups and
// gives the counted ones the number from before that.
struct LookupCase {
    const char *name;
    Lookup lookup;
    CK_ATTRIBUTE_TYPE type;
    std::vector<CK_ATTRIBUTE> entries;
    int expected; // index of the qualifying entry, or -1
};

const CK_BBOOL yes = CK_TRUE;
const CK_BBOOL no = CK_FALSE;
// Four bytes is the wrong size for both typed lookups, which want 1 byte for a CK_BBOOL and 8 for
// a CK_ULONG. These values sit at file scope because the rows keep pointers to them until the
// tests run.
const uint32_t four_bytes = 1;
// All eight bytes differ, so a read that is too short or shifted gives another number. The rows
// pass a length of 8, which takes CK_ULONG to be 8 bytes wide.
const CK_ULONG eight_bytes = 0x1122334455667788UL;

class AttrsTypedLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AttrsTypedLookup, TakesTheFirstQualifyingEntry) {
    const LookupCase &row = GetParam();
    std::vector<CK_ATTRIBUTE> entries = row.entries;
    CK_ULONG count = entries.size();
    entries.push_back(raw_attr(CKA_INVALID, nullptr, 0));
    // Taken only after the terminator has been pushed, because push_back may move the entries and
    // leave an earlier pointer dangling.
    const CK_ATTRIBUTE *expected = row.expected < 0 ? nullptr : &entries[row.expected];

    switch (row.lookup) {
    case Lookup::Bool: {
        // 0x55 is neither CK_TRUE nor CK_FALSE, so the check can tell an output left alone after a
        // failed lookup from one that was written.
        CK_BBOOL found = 0x55, found_n = 0x55;
        EXPECT_EQ(vantor_attrs_find_bool(entries.data(), row.type, &found), expected != nullptr);
        EXPECT_EQ(vantor_attrs_findn_bool(entries.data(), count, row.type, &found_n), expected != nullptr);
        CK_BBOOL want = expected ? *static_cast<CK_BBOOL *>(expected->pValue) : 0x55;
        EXPECT_EQ(found, want);
        EXPECT_EQ(found_n, want);
        break;
    }
    case Lookup::Ulong: {
        CK_ULONG found = 99, found_n = 99;
        EXPECT_EQ(vantor_attrs_find_ulong(entries.data(), row.type, &found), expected != nullptr);
        EXPECT_EQ(vantor_attrs_findn_ulong(entries.data(), count, row.type, &found_n), expected != nullptr);
        CK_ULONG want = expected ? *static_cast<CK_ULONG *>(expected->pValue) : 99;
        EXPECT_EQ(found, want);
        EXPECT_EQ(found_n, want);
        break;
    }
    case Lookup::Value: {
        // As in the other cases, the output starts at a marker, 99, and must still hold it when
        // nothing qualifies.
        CK_ULONG length = 99;
        EXPECT_EQ(vantor_attrs_find_value(entries.data(), row.type, &length),
                  expected ? expected->pValue : nullptr);
        EXPECT_EQ(length, expected ? expected->ulValueLen : 99);
        // The length output is optional: passing null must give the same value pointer.
        EXPECT_EQ(vantor_attrs_find_value(entries.data(), row.type, nullptr),
                  expected ? expected->pValue : nullptr);
        // find_valid applies the same test but returns the entry instead of its value.
        EXPECT_EQ(vantor_attrs_find_valid(entries.data(), row.type), expected);
        break;
    }
    }
}

// In ValueAfterEmptyUnavailableAndNull, entry 0 has length 0, entry 1 is unavailable and entry 2
// is null, so entry 3 is found with length 2. BoolAfterNullValue ends at a CK_FALSE, which shows
// that the lookup's success is separate from the flag it reads.
INSTANTIATE_TEST_SUITE_P(
    Rows, AttrsTypedLookup,
    testing::Values(
        LookupCase{"BoolOfLengthFour", Lookup::Bool, CKA_TOKEN, {raw_attr(CKA_TOKEN, &four_bytes, 4)}, -1},
        LookupCase{"BoolAfterWideEntry",
                   Lookup::Bool,
                   CKA_TOKEN,
                   {raw_attr(CKA_TOKEN, &four_bytes, 4), raw_attr(CKA_TOKEN, &yes, 1)},
                   1},
        LookupCase{
            "BoolAfterNullValue",
            Lookup::Bool,
            CKA_TOKEN,
            {raw_attr(CKA_PRIVATE, &yes, 1), raw_attr(CKA_TOKEN, nullptr, 1), raw_attr(CKA_TOKEN, &no, 1)},
            2},
        LookupCase{"UlongAfterShortEntry",
                   Lookup::Ulong,
                   CKA_CLASS,
                   {raw_attr(CKA_CLASS, &four_bytes, 4), raw_attr(CKA_CLASS, &eight_bytes, 8)},
                   1},
        LookupCase{"UlongNullValue", Lookup::Ulong, CKA_CLASS, {raw_attr(CKA_CLASS, nullptr, 8)}, -1},
        LookupCase{"ValueAfterEmptyUnavailableAndNull",
                   Lookup::Value,
                   CKA_LABEL,
                   {raw_attr(CKA_LABEL, "a", 0), raw_attr(CKA_LABEL, "b", unavailable),
                    raw_attr(CKA_LABEL, nullptr, 3), text_attr(CKA_LABEL, "cd")},
                   3},
        LookupCase{"ValueEmptyOnly", Lookup::Value, CKA_LABEL, {raw_attr(CKA_LABEL, "a", 0)}, -1}),
    [](const testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

TEST(AttrsFind, CountedFormsIgnoreTerminatorsAndStopAtCount) {
    CK_ATTRIBUTE entries[] = {text_attr(CKA_LABEL, "a"), raw_attr(CKA_INVALID, nullptr, 0),
                              raw_attr(CKA_TOKEN, &yes, 1), raw_attr(CKA_CLASS, &eight_bytes, 8)};
    // The terminator at index 1 hides the token from the uncounted search. With a count of 3 the
    // search passes over it and reaches index 2, and with a count of 2 it stops just short.
    EXPECT_EQ(vantor_attrs_find(entries, CKA_TOKEN), nullptr);
    EXPECT_EQ(vantor_attrs_findn(entries, 3, CKA_TOKEN), &entries[2]);
    EXPECT_EQ(vantor_attrs_findn(entries, 2, CKA_TOKEN), nullptr);
    CK_BBOOL flag = CK_FALSE;
    EXPECT_TRUE(vantor_attrs_findn_bool(entries, 3, CKA_TOKEN, &flag));
    EXPECT_EQ(flag, CK_TRUE);
    CK_ULONG number = 0;
    // The class sits at index 3, so it takes a count of 4 to include it.
    EXPECT_FALSE(vantor_attrs_findn_ulong(entries, 3, CKA_CLASS, &number));
    EXPECT_TRUE(vantor_attrs_findn_ulong(entries, 4, CKA_CLASS, &number));
    EXPECT_EQ(number, eight_bytes);
}

TEST(AttrsRemove, RemovesOnlyTheFirstAndKeepsOrder) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "first"), text_attr(CKA_ID, "id"),
                              text_attr(CKA_LABEL, "second"), text_attr(CKA_VALUE, "v")});
    EXPECT_TRUE(vantor_attrs_remove(attrs.get(), CKA_LABEL));
    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_ID, CKA_LABEL, CKA_VALUE}));
    // Only the first label goes; the second moves down from index 2 to index 1 with its value
    // intact.
    EXPECT_EQ(value_of(attrs.get()[1]), "second");

    EXPECT_FALSE(vantor_attrs_remove(attrs.get(), CKA_CLASS));
    EXPECT_EQ(vantor_attrs_count(attrs.get()), 3u);

    // Removes the last entry, where nothing but the terminator is left to move down.
    EXPECT_TRUE(vantor_attrs_remove(attrs.get(), CKA_VALUE));
    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_ID, CKA_LABEL}));
    EXPECT_EQ(value_of(attrs.get()[0]), "id");
}

TEST(AttrsPurge, DropsUnavailableEntriesInOrder) {
    // The array is built with take because it adopts a block without needing the length to be its
    // real size; this entry pairs one byte with the unavailable marker. The purge has to free that
    // byte as it drops the entry, and must also cope with the null one further on.
    CK_ATTRIBUTE *attrs = vantor_attrs_take(nullptr, CKA_LABEL, heap_text("a"), unavailable);
    attrs = vantor_attrs_take(attrs, CKA_ID, heap_text("b"), 1);
    attrs = vantor_attrs_take(attrs, CKA_VALUE, nullptr, unavailable);
    attrs = vantor_attrs_take(attrs, CKA_APPLICATION, heap_text("d"), 1);
    Attrs owned(attrs);
    ASSERT_NE(attrs, nullptr);

    // Works in place, so attrs and owned still point at the array afterwards.
    vantor_attrs_purge(attrs);
    ASSERT_EQ(types_of(attrs), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_ID, CKA_APPLICATION}));
    EXPECT_EQ(value_of(attrs[0]), "b");
    EXPECT_EQ(value_of(attrs[1]), "d");
}

TEST(AttrsPurge, NullArrayIsReported) {
    // Unlike count, find, remove and free, which accept null quietly, purge treats a null array as
    // a failed precondition and reports it.
    StderrCapture capture;
    vantor_attrs_purge(nullptr);
    EXPECT_EQ(capture.text(), report("array != NULL", "vantor_attrs_purge"));
}

// vantor_attr_match_value: length -1 marks a NUL-terminated text.
struct MatchCase {
    const char *name;
    CK_ATTRIBUTE attr;
    // The attribute is stored by value and cannot itself be null, so this flag tells the test to
    // pass a null pointer instead.
    bool null_attr;
    const void *value;
    ssize_t length;
    bool expected;
};

class AttrsMatchValue : public testing::TestWithParam<MatchCase> {};

TEST_P(AttrsMatchValue, ComparesLengthAndBytes) {
    const MatchCase &row = GetParam();
    const CK_ATTRIBUTE *attr = row.null_attr ? nullptr : &row.attr;
    EXPECT_EQ(vantor_attr_match_value(attr, row.value, row.length), row.expected);
}

// A named array with its own address, so a match against the literal "abc" has to come from
// comparing bytes, not pointers.
const char abc_copy[] = "abc";

// With length -1 a text is measured first: "abc" gives 3, which fails against the 4 of "abcd". A
// null text cannot be measured, so -1 stays the all-ones length and matches only a null value
// marked unavailable. Two nulls match when their lengths agree, as with 4 and 4, but a null does
// not match a value that is present even if the lengths agree.
INSTANTIATE_TEST_SUITE_P(
    Rows, AttrsMatchValue,
    testing::Values(
        MatchCase{"NullAttribute", {}, true, "abc", 3, false},
        MatchCase{"EqualBytes", text_attr(CKA_LABEL, "abc"), false, abc_copy, 3, true},
        MatchCase{"OtherLength", text_attr(CKA_LABEL, "abc"), false, abc_copy, 2, false},
        MatchCase{"OtherBytes", text_attr(CKA_LABEL, "abc"), false, "abd", 3, false},
        MatchCase{"Text", text_attr(CKA_LABEL, "abc"), false, abc_copy, -1, true},
        MatchCase{"TextOfOtherLength", text_attr(CKA_LABEL, "abcd"), false, abc_copy, -1, false},
        MatchCase{"NullValues", raw_attr(CKA_LABEL, nullptr, 4), false, nullptr, 4, true},
        MatchCase{"NullAgainstBytes", raw_attr(CKA_LABEL, nullptr, 3), false, "abc", 3, false},
        MatchCase{"BytesAgainstNull", text_attr(CKA_LABEL, "abc"), false, nullptr, 3, false},
        MatchCase{"NullTextMatchesUnavailableNull", raw_attr(CKA_LABEL, nullptr, unavailable), false, nullptr,
                  -1, true},
        MatchCase{"NullTextAgainstEmptyNull", raw_attr(CKA_LABEL, nullptr, 0), false, nullptr, -1, false},
        MatchCase{"NullTextAgainstBytes", raw_attr(CKA_LABEL, "", unavailable), false, nullptr, -1, false}),
    [](const testing::TestParamInfo<MatchCase> &info) { return info.param.name; });

TEST(AttrsEqual, SameTypeAndValue) {
    // The bytes behind the two pointers differ, but with length 0 they do not count, so the
    // attributes are equal.
    CK_ATTRIBUTE one = raw_attr(CKA_LABEL, "x", 0);
    CK_ATTRIBUTE two = raw_attr(CKA_LABEL, "y", 0);
    EXPECT_TRUE(vantor_attr_equal(&one, &two));
    // Null values are equal when type and length agree; no byte may be read, although the length
    // says 6.
    CK_ATTRIBUTE null_one = raw_attr(CKA_ID, nullptr, 6);
    CK_ATTRIBUTE null_two = raw_attr(CKA_ID, nullptr, 6);
    EXPECT_TRUE(vantor_attr_equal(&null_one, &null_two));
    CK_ATTRIBUTE other_type = raw_attr(CKA_ID, "x", 0);
    EXPECT_FALSE(vantor_attr_equal(&one, &other_type));
    // A null attribute on either side compares as unequal instead of being read.
    EXPECT_FALSE(vantor_attr_equal(&one, nullptr));
    EXPECT_FALSE(vantor_attr_equal(nullptr, &one));
    EXPECT_TRUE(vantor_attr_equal(&one, &one));
    CK_ATTRIBUTE bytes = text_attr(CKA_LABEL, "ab");
    CK_ATTRIBUTE other_bytes = text_attr(CKA_LABEL, "ac");
    EXPECT_FALSE(vantor_attr_equal(&bytes, &other_bytes));
}

TEST(AttrsMatch, EveryTemplateAttributeEqualsTheFirstOfItsType) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "a"), text_attr(CKA_ID, "id"), text_attr(CKA_LABEL, "b")});
    CK_ATTRIBUTE end = raw_attr(CKA_INVALID, nullptr, 0);
    // The template lists the id before the label while the array has them the other way round:
    // order plays no part in matching.
    CK_ATTRIBUTE both[] = {text_attr(CKA_ID, "id"), text_attr(CKA_LABEL, "a"), end};
    // An entry with this value exists at index 2, but only the first label, "a", is compared, so
    // the template does not match.
    CK_ATTRIBUTE second_label[] = {text_attr(CKA_LABEL, "b"), end};
    CK_ATTRIBUTE missing[] = {text_attr(CKA_ID, "id"), text_attr(CKA_VALUE, "v"), end};

    // A template without entries asks for nothing and matches, whether it is null or just a
    // terminator.
    EXPECT_TRUE(vantor_attrs_match(attrs.get(), &end));
    EXPECT_TRUE(vantor_attrs_match(attrs.get(), nullptr));
    EXPECT_TRUE(vantor_attrs_match(attrs.get(), both));
    EXPECT_FALSE(vantor_attrs_match(attrs.get(), second_label));
    EXPECT_FALSE(vantor_attrs_match(attrs.get(), missing));
    EXPECT_FALSE(vantor_attrs_match(nullptr, both));

    EXPECT_TRUE(vantor_attrs_matchn(attrs.get(), both, 2));
    // The count ends the template after the id, so the value attribute that would fail is not
    // looked at.
    EXPECT_TRUE(vantor_attrs_matchn(attrs.get(), missing, 1));
    EXPECT_FALSE(vantor_attrs_matchn(attrs.get(), missing, 2));
    EXPECT_TRUE(vantor_attrs_matchn(attrs.get(), nullptr, 0));
}

// Reference hash for the test below. vantor_hash_murmur3 takes pairs of data and length up to a
// null pointer, cast here so that it has a pointer type when passed through the ellipsis.
uint32_t murmur(const void *data, size_t length) {
    uint32_t hash = 0;
    vantor_hash_murmur3(&hash, data, length, static_cast<const void *>(nullptr));
    return hash;
}

TEST(AttrsHash, TypeThenValueBytes) {
    EXPECT_EQ(vantor_attr_hash(nullptr), 0u);

    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "ab");
    // The expected input is the type in native byte order followed directly by the value: 8 + 2 =
    // 10 bytes where CK_ULONG has 8. The value's length is not part of it.
    unsigned char stream[sizeof(CK_ULONG) + 2];
    CK_ULONG type = CKA_LABEL;
    std::memcpy(stream, &type, sizeof type);
    std::memcpy(stream + sizeof type, "ab", 2);
    EXPECT_EQ(vantor_attr_hash(&label), murmur(stream, sizeof stream));

    // The same two bytes at another address must hash alike, so the pointer cannot be part of the
    // input.
    CK_ATTRIBUTE copy = raw_attr(CKA_LABEL, abc_copy, 2);
    EXPECT_EQ(vantor_attr_hash(&copy), vantor_attr_hash(&label));

    uint32_t type_alone = murmur(&type, sizeof type);
    // Without a value the length of 5 must be ignored, which leaves the type as the only input.
    CK_ATTRIBUTE no_value = raw_attr(CKA_LABEL, nullptr, 5);
    EXPECT_EQ(vantor_attr_hash(&no_value), type_alone);
    // A length that marks missing information is never taken as a byte count.
    std::unique_ptr<void, decltype(&std::free)> one_byte(heap_text("z"), &std::free);
    CK_ATTRIBUTE unavailable_value = raw_attr(CKA_LABEL, one_byte.get(), unavailable);
    EXPECT_EQ(vantor_attr_hash(&unavailable_value), type_alone);
}

// Exhausted memory and impossible sizes: each of the three reports, and what is left afterwards.
TEST(AttrsBuildFailure, SizeOverflowLeavesTheArrayUntouched) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "a")});
    CK_ATTRIBUTE add = text_attr(CKA_ID, "id");
    // Both calls break the same condition in different halves. With one entry present, 1 +
    // SIZE_MAX wraps to 0, which is less than the current count. From a null array, 0 + SIZE_MAX
    // does not wrap but leaves no room to count the terminator. The check has to come before the
    // entries are read, since only one exists.
    std::string expected = report("current <= length && length < SIZE_MAX", "attrs_build");

    StderrCapture wraps;
    EXPECT_EQ(vantor_attrs_buildn(attrs.get(), &add, SIZE_MAX), nullptr);
    EXPECT_EQ(wraps.text(), expected);

    StderrCapture largest;
    EXPECT_EQ(vantor_attrs_buildn(nullptr, &add, SIZE_MAX), nullptr);
    EXPECT_EQ(largest.text(), expected);

    ASSERT_EQ(vantor_attrs_count(attrs.get()), 1u);
    EXPECT_EQ(value_of(attrs.get()[0]), "a");
}

TEST(AttrsBuildFailure, ResizeFailureLeavesTheArrayValid) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "a"), text_attr(CKA_ID, "id")});
    // Mixes a replacement with a new type. The label must still be "a" after the failure, so
    // nothing may be replaced before the resize has succeeded.
    CK_ATTRIBUTE add[] = {text_attr(CKA_LABEL, "new"), text_attr(CKA_VALUE, "v")};
    std::string expected = report("new_memory != NULL", "attrs_build");

    StderrCapture refused;
    CK_ATTRIBUTE *result;
    {
        // The resize is the first allocation of the call. The braces end the refusal before the
        // checks below, which allocate memory of their own.
        auto failing = FailingAllocations::number(1);
        result = vantor_attrs_buildn(attrs.get(), add, 2);
    }
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(refused.text(), expected);

    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID}));
    EXPECT_EQ(value_of(attrs.get()[0]), "a");
    EXPECT_EQ(value_of(attrs.get()[1]), "id");
}

TEST(AttrsBuildFailure, TakeAndMergeKeepOwnershipClearWhenTheResizeFails) {
    Attrs attrs = build_from({text_attr(CKA_LABEL, "a")});
    void *value = heap_text("id");
    CK_ATTRIBUTE *merge = vantor_attrs_take(nullptr, CKA_ID, heap_text("m"), 1);
    ASSERT_NE(merge, nullptr);

    StderrCapture capture;
    CK_ATTRIBUTE *taken, *merged;
    {
        // Refuses every allocation from here to the end of the block, so both calls fail at their
        // resize.
        auto failing = FailingAllocations::after(0);
        taken = vantor_attrs_take(attrs.get(), CKA_ID, value, 2);
        // The merge array goes with its values; under LSan a leak here fails the run.
        merged = vantor_attrs_merge(attrs.get(), merge, true);
    }
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(merged, nullptr);
    std::string line = report("new_memory != NULL", "attrs_build");
    // Both calls reach the same check in attrs_build, so the same line appears twice, once for
    // each.
    EXPECT_EQ(capture.text(), line + line);

    // The refused value is still the caller's.
    std::free(value);
    ASSERT_EQ(types_of(attrs.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL}));
    EXPECT_EQ(value_of(attrs.get()[0]), "a");
}

// The value copy fails after the resize: the partly built array goes, without leaks or double frees.
struct CopyFailureCase {
    const char *name;
    std::vector<CK_ATTRIBUTE> add;
    // Counted from 1 within the call: the resize is allocation 1, and the value copies follow in
    // the order of the entries.
    long failing_allocation;
};

class AttrsCopyFailure : public testing::TestWithParam<CopyFailureCase> {};

TEST_P(AttrsCopyFailure, ReportsAndFreesThePartlyBuiltArray) {
    const CopyFailureCase &row = GetParam();
    // Ownership is given up before the call, because a failed copy consumes the array. The resize
    // has already succeeded by then, so the old pointer can no longer be relied on. This differs
    // from a failed resize, which leaves the array with the caller.
    CK_ATTRIBUTE *attrs = build_from({text_attr(CKA_LABEL, "a"), text_attr(CKA_ID, "id")}).release();
    ASSERT_NE(attrs, nullptr);

    StderrCapture capture;
    CK_ATTRIBUTE *result;
    long refused;
    {
        auto failing = FailingAllocations::number(row.failing_allocation);
        result = vantor_attrs_buildn(attrs, row.add.data(), row.add.size());
        // Read while the refusal is still in force. A count of 1 confirms that the chosen
        // allocation was really reached, so the row tests the copy it means to.
        refused = vantor_test_allocation_failures();
    }
    EXPECT_EQ(result, nullptr);
    vantor_attrs_free(result);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(capture.text(), report("attr->pValue != NULL", "attrs_build"));
}

// In AfterReplacingInPlace, allocation 1 is the resize, 2 copies the new label and 3, the refused
// one, copies the value. ReplacingInPlace fails on the replacement instead, after the new entry
// has been copied. ZeroLengthBlock shows that even an empty value needs a block of its own, so
// allocation 2 can fail there too.
INSTANTIATE_TEST_SUITE_P(
    Rows, AttrsCopyFailure,
    testing::Values(
        CopyFailureCase{"FirstCopy", {text_attr(CKA_VALUE, "v"), text_attr(CKA_APPLICATION, "x")}, 2},
        CopyFailureCase{"ZeroLengthBlock", {raw_attr(CKA_VALUE, "v", 0)}, 2},
        CopyFailureCase{"AfterReplacingInPlace", {text_attr(CKA_LABEL, "bc"), text_attr(CKA_VALUE, "v")}, 3},
        CopyFailureCase{"ReplacingInPlace", {text_attr(CKA_VALUE, "v"), text_attr(CKA_ID, "new")}, 3}),
    [](const testing::TestParamInfo<CopyFailureCase> &info) { return info.param.name; });

// Packed arrays: one block holding the array and its values, read like any other array.
struct PackCase {
    const char *name;
    std::vector<CK_ATTRIBUTE> add;
};

// Each row runs twice, without and with the extra room in front of the array.
class AttrsPack : public testing::TestWithParam<std::tuple<PackCase, bool>> {};

// Kept at file scope because the rows store their addresses, which must stay valid until the tests
// run.
CK_ULONG class_value = CKO_DATA;
CK_BBOOL true_value = CK_TRUE;

TEST_P(AttrsPack, CopiesAsBuildnDoesInOneBlock) {
    const auto &[row, room] = GetParam();
    // The plain array from the same entries is the reference: apart from the memory layout, the
    // packed one must read the same.
    Attrs plain = build_from(row.add);
    ASSERT_NE(plain, nullptr);
    CK_ATTRIBUTE *packed;
    long attempts;
    {
        // The limit is far too high to refuse anything; it is set only so that the allocations are
        // counted. One attempt means that array, values and room share a single block.
        auto counting = FailingAllocations::after(1000);
        packed = vantor_attrs_packn(row.add.data(), row.add.size(), room);
        attempts = vantor_test_allocation_count();
    }
    Attrs owned(packed);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(vantor_attrs_packed(packed));
    EXPECT_FALSE(vantor_attrs_packed(plain.get()));
    ASSERT_EQ(types_of(packed), types_of(plain.get()));
    for (CK_ULONG i = 0; i < vantor_attrs_count(packed); ++i) {
        EXPECT_EQ(packed[i].ulValueLen, plain.get()[i].ulValueLen);
        EXPECT_EQ(packed[i].pValue == nullptr, plain.get()[i].pValue == nullptr);
        // value_of cannot read a null value, and one row pairs null with the unavailable length,
        // so such entries are compared by length and nullness alone.
        if (packed[i].pValue != nullptr && packed[i].ulValueLen > 0) {
            EXPECT_EQ(value_of(packed[i]), value_of(plain.get()[i]));
        }
        // Values of a word or more start on a word.
        if (packed[i].ulValueLen >= 8) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(packed[i].pValue) % 8, 0u);
        }
    }
    // The room is three pointers wide and ends where the array begins, which puts its start 24
    // bytes before the array with 8-byte pointers. An array packed without room, like a plain one,
    // answers null.
    void *expected_room = room ? reinterpret_cast<char *>(packed) - 3 * sizeof(void *) : nullptr;
    EXPECT_EQ(vantor_attrs_entry_room(packed), expected_room);
    EXPECT_EQ(vantor_attrs_entry_room(plain.get()), nullptr);
    // A copy of a packed array is a plain one.
    Attrs copy(vantor_attrs_dup(packed));
    EXPECT_FALSE(vantor_attrs_packed(copy.get()));
    EXPECT_EQ(types_of(copy.get()), types_of(packed));
}

// MixedSizes puts an 8-byte class after a flag and a 3-byte text. Laid end to end it would start
// at offset 4, so the word alignment checked above needs padding there.
INSTANTIATE_TEST_SUITE_P(
    Rows, AttrsPack,
    testing::Combine(testing::Values(PackCase{"SmallObject",
                                              {raw_attr(CKA_CLASS, &class_value, sizeof class_value),
                                               text_attr(CKA_LABEL, "object-0000001")}},
                                     PackCase{"MixedSizes",
                                              {bool_attr(CKA_TOKEN, &true_value), text_attr(CKA_LABEL, "abc"),
                                               raw_attr(CKA_CLASS, &class_value, sizeof class_value),
                                               raw_attr(CKA_ID, "12345", 5)}},
                                     PackCase{"NullZeroLengthAndUnavailable",
                                              {raw_attr(CKA_LABEL, nullptr, 4), raw_attr(CKA_ID, "x", 0),
                                               raw_attr(CKA_VALUE, nullptr, unavailable)}},
                                     PackCase{"InvalidSkippedDuplicatesKept",
                                              {text_attr(CKA_LABEL, "a"), raw_attr(CKA_INVALID, "b", 1),
                                               text_attr(CKA_LABEL, "c")}},
                                     PackCase{"Empty", {}}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<PackCase, bool>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithRoom" : "");
    });

TEST(AttrsPacked, RemoveAndPurgeKeepTheBlockPacked) {
    std::vector<CK_ATTRIBUTE> add = {text_attr(CKA_LABEL, "label"), raw_attr(CKA_ID, nullptr, unavailable),
                                     text_attr(CKA_VALUE, "value"), text_attr(CKA_APPLICATION, "app")};
    Attrs packed(vantor_attrs_packn(add.data(), add.size(), true));
    ASSERT_NE(packed, nullptr);
    // A packed value lies inside the shared block, so removing its entry must not free it on its
    // own; the memory goes when the whole array is freed.
    EXPECT_TRUE(vantor_attrs_remove(packed.get(), CKA_VALUE));
    EXPECT_TRUE(vantor_attrs_packed(packed.get()));
    vantor_attrs_purge(packed.get());
    EXPECT_TRUE(vantor_attrs_packed(packed.get()));
    // Four entries become three when the value is removed, and two when the purge drops the
    // unavailable id. The two that are left still point at their bytes in the block.
    ASSERT_EQ(types_of(packed.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_APPLICATION}));
    EXPECT_EQ(value_of(packed.get()[0]), "label");
    EXPECT_EQ(value_of(packed.get()[1]), "app");
    // The room in front of the array survives both changes.
    EXPECT_NE(vantor_attrs_entry_room(packed.get()), nullptr);
}

// The builders work on a plain copy: the packed block goes once the copy stands.
TEST(AttrsPacked, BuildersGivenAPackedArrayReturnAPlainOne) {
    std::vector<CK_ATTRIBUTE> add = {text_attr(CKA_LABEL, "a"), text_attr(CKA_ID, "id")};
    CK_ATTRIBUTE more = text_attr(CKA_LABEL, "new");
    // The packed array goes straight into the builder with no other owner, so the call has to
    // release it.
    Attrs built(vantor_attrs_buildn(vantor_attrs_packn(add.data(), 2, false), &more, 1));
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(vantor_attrs_packed(built.get()));
    // The plain copy keeps the positions, so the new label replaces index 0 and the id stays at
    // index 1.
    EXPECT_EQ(value_of(built.get()[0]), "new");
    EXPECT_EQ(value_of(built.get()[1]), "id");

    // The same conversion for take, this time from an array packed with room: the adopted value is
    // appended behind the two copied entries.
    Attrs taken(vantor_attrs_take(vantor_attrs_packn(add.data(), 2, true), CKA_VALUE, heap_text("v"), 1));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(types_of(taken.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_LABEL, CKA_ID, CKA_VALUE}));

    // A packed merge source is adopted through a plain copy, and a packed target likewise.
    Attrs merged(vantor_attrs_merge(build_from({text_attr(CKA_APPLICATION, "x")}).release(),
                                    vantor_attrs_packn(add.data(), 2, true), true));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(types_of(merged.get()), (std::vector<CK_ATTRIBUTE_TYPE>{CKA_APPLICATION, CKA_LABEL, CKA_ID}));
    Attrs onto_packed(vantor_attrs_merge(vantor_attrs_packn(add.data(), 2, false),
                                         build_from({text_attr(CKA_ID, "other")}).release(), true));
    ASSERT_NE(onto_packed, nullptr);
    // With replace set, the incoming id takes over index 1 of the copy made from the packed
    // target.
    EXPECT_EQ(value_of(onto_packed.get()[1]), "other");
}

TEST(AttrsPacked, ExhaustedMemoryIsReportedAndLeavesThePackedArray) {
    std::vector<CK_ATTRIBUTE> add = {text_attr(CKA_LABEL, "a"), text_attr(CKA_ID, "id")};
    StderrCapture refused;
    CK_ATTRIBUTE *packed;
    {
        // Packing makes a single allocation, so refusing it leaves nothing to undo; the report
        // comes from vantor_attrs_packn itself.
        auto failing = FailingAllocations::after(0);
        packed = vantor_attrs_packn(add.data(), 2, true);
    }
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(refused.text(), report("block != NULL", "vantor_attrs_packn"));

    // A value too long for memory is refused before anything is allocated.
    CK_ATTRIBUTE huge = raw_attr(CKA_VALUE, "v", unavailable);
    StderrCapture too_long;
    EXPECT_EQ(vantor_attrs_packn(&huge, 1, false), nullptr);
    // Checks only that something is reported, not the wording.
    EXPECT_NE(too_long.text(), "");

    // Both failures below use this one array, passed with get(), so it must come through the first
    // intact to serve in the second.
    Attrs kept(vantor_attrs_packn(add.data(), 2, true));
    ASSERT_NE(kept, nullptr);
    void *value = heap_text("v");
    CK_ATTRIBUTE *taken;
    {
        // The plain copy's resize fails: the packed array stays the caller's, and so does the value.
        StderrCapture capture;
        auto failing = FailingAllocations::number(1);
        taken = vantor_attrs_take(kept.get(), CKA_VALUE, value, 1);
    }
    EXPECT_EQ(taken, nullptr);
    // The refused take did not adopt the value, so it is freed here.
    std::free(value);
    EXPECT_TRUE(vantor_attrs_packed(kept.get()));
    EXPECT_EQ(value_of(kept.get()[1]), "id");
    {
        // The copy is made, its resize for the new entry fails: the copy goes, the packed array stays.
        StderrCapture capture;
        // Allocation 1 is the plain copy's array, 2 and 3 are its values "a" and "id", and 4 is
        // the resize that would make room for the new entry.
        auto failing = FailingAllocations::number(4);
        CK_ATTRIBUTE more = text_attr(CKA_VALUE, "w");
        EXPECT_EQ(vantor_attrs_buildn(kept.get(), &more, 1), nullptr);
    }
    EXPECT_TRUE(vantor_attrs_packed(kept.get()));
    EXPECT_EQ(value_of(kept.get()[0]), "a");
}

} // namespace

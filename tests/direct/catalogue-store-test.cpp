// SPDX-License-Identifier: MIT
// The preloaded token objects as the token store holds them: handles 2 to 6, every attribute in
// order and byte for byte, rebuilt by every initialisation.
#include "catalogue.h"
#include "internal.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vantor_mock;

namespace {

// The store is keyed by the handle's number itself, carried in a pointer that points at no object.
void *key(CK_OBJECT_HANDLE handle) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
}

// Returns the store's own array, not a copy, so a write through it changes the stored object. A
// handle that is not there gives null.
CK_ATTRIBUTE *stored(CK_OBJECT_HANDLE handle) {
    return static_cast<CK_ATTRIBUTE *>(vantor_dict_get(the_objects, key(handle)));
}

class CatalogueObjects : public testing::TestWithParam<CatalogueObject> {
  protected:
    void SetUp() override { ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr)); }
    void TearDown() override { module_finalize(); }
};

TEST_P(CatalogueObjects, HoldsExactlyTheTabledAttributes) {
    const CatalogueObject &object = GetParam();
    CK_ATTRIBUTE *attrs = stored(object.handle);
    ASSERT_NE(nullptr, attrs);
    // Equal counts first, because the loop below indexes both lists by the same i.
    ASSERT_EQ(object.attributes.size(), vantor_attrs_count(attrs));
    CK_ULONG value_bytes = 0;
    for (size_t i = 0; i < object.attributes.size(); ++i) {
        const Expected &expected = object.attributes[i];
        EXPECT_EQ(expected.type, attrs[i].type) << i;
        ASSERT_EQ(expected.value.size(), attrs[i].ulValueLen) << i;
        ASSERT_NE(nullptr, attrs[i].pValue) << i;
        EXPECT_EQ(expected.value,
                  std::string(static_cast<const char *>(attrs[i].pValue), attrs[i].ulValueLen))
            << i;
        value_bytes += attrs[i].ulValueLen;
    }
    EXPECT_EQ(object.value_bytes, value_bytes);
    // The array ends with an entry of type CKA_INVALID, which vantor_attrs_count leaves out, so it
    // sits at the index equal to the count.
    EXPECT_EQ(CKA_INVALID, attrs[object.attributes.size()].type);
    // None is marked as a token object, nor carries a key type, id or modifiable flag.
    for (CK_ATTRIBUTE_TYPE absent : {CKA_TOKEN, CKA_KEY_TYPE, CKA_ID, CKA_MODIFIABLE})
        EXPECT_EQ(nullptr, vantor_attrs_find(attrs, absent)) << absent;
}

INSTANTIATE_TEST_SUITE_P(Handles, CatalogueObjects, testing::ValuesIn(CATALOGUE), CaseName());

class Catalogue : public testing::Test {
  protected:
    void SetUp() override { ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr)); }
    void TearDown() override { module_finalize(); }
};

TEST_F(Catalogue, HoldsHandlesTwoToSixOnly) {
    EXPECT_EQ(5u, vantor_dict_size(the_objects));
    // The neighbours on both sides of the range, and 101, the first handle that issue_handle gives
    // out.
    for (CK_OBJECT_HANDLE handle : {0ul, 1ul, 7ul, 101ul})
        EXPECT_EQ(nullptr, stored(handle)) << handle;
}

TEST_F(Catalogue, EachObjectIsItsOwnCopy) {
    // Every value lives in its own block, so changing one object never changes another.
    CK_ATTRIBUTE *public_key = stored(4);
    CK_ATTRIBUTE *private_key = stored(3);
    ASSERT_NE(nullptr, public_key);
    ASSERT_NE(nullptr, private_key);
    CK_ATTRIBUTE *public_value = vantor_attrs_find(public_key, CKA_VALUE);
    CK_ATTRIBUTE *private_value = vantor_attrs_find(private_key, CKA_VALUE);
    ASSERT_NE(nullptr, public_value);
    ASSERT_NE(nullptr, private_value);
    // Compares addresses, not contents: two objects with equal values would still have to differ
    // here.
    EXPECT_NE(public_value->pValue, private_value->pValue);
}

TEST_F(Catalogue, EveryInitialisationRebuildsIt) {
    // Three kinds of change, one object removed, one edited in place and one added, so that a
    // rebuild which missed any of them would show below.
    ASSERT_TRUE(vantor_dict_remove(the_objects, key(2)));
    static_cast<char *>(vantor_attrs_find(stored(4), CKA_VALUE)->pValue)[0] = 'P';
    // Stores a duplicate, so that handles 6 and 200 do not share one array.
    ASSERT_TRUE(vantor_dict_set(the_objects, key(200), vantor_attrs_dup(stored(6))));
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    EXPECT_EQ(nullptr, the_objects);

    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    EXPECT_EQ(5u, vantor_dict_size(the_objects));
    EXPECT_EQ(nullptr, stored(200));
    CK_ATTRIBUTE *label = vantor_attrs_find(stored(2), CKA_LABEL);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(TEST_TOKEN_LABEL, std::string(static_cast<const char *>(label->pValue), label->ulValueLen));
    CK_ATTRIBUTE *value = vantor_attrs_find(stored(4), CKA_VALUE);
    // The capital P written before finalising is gone, so the value was filled afresh and not
    // carried over.
    EXPECT_EQ("plank", std::string(static_cast<const char *>(value->pValue), value->ulValueLen));
}

TEST_F(Catalogue, ResetOnAnExistingStoreDropsEverythingElse) {
    ASSERT_TRUE(vantor_dict_set(the_objects, key(300), vantor_attrs_dup(stored(2))));
    // Kept to show that a reset empties and refills the same dictionary: the pointer stays valid,
    // while the added object 300 goes.
    vantor_dict *store = the_objects;
    module_reset_objects();
    EXPECT_EQ(store, the_objects);
    EXPECT_EQ(5u, vantor_dict_size(the_objects));
    EXPECT_EQ(nullptr, stored(300));
}

TEST_F(Catalogue, HandlesIssuedLaterStayAboveIt) {
    // The reset between the two calls does not turn the counter back: 101 is followed by 102, so a
    // handle given out before a reset is not given to another object after it.
    EXPECT_EQ(101u, issue_handle());
    module_reset_objects();
    EXPECT_EQ(102u, issue_handle());
}

} // namespace

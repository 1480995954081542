// SPDX-License-Identifier: MIT
// The preloaded token objects as a consumer reads them back through the table: handles 2 to 6 with
// their attributes, private keys hidden until login, and rebuilt by every initialisation.
#include "catalogue.h"

#include <string>
#include <vector>

namespace {

// Reads the preloaded objects back through the function table and compares them with the CATALOGUE
// table. This fixture supplies the two-call attribute read, which the per-object tests, the handle
// check and the rebuild test share; a derived fixture adds one complete search per call. The tests
// work on the shared session handle, which the rebuild test has to replace once it has finalised
// the module.
class Catalogue : public SessionTest {
  protected:
    // Reads one attribute the way a consumer does: ask for the length, then fetch the bytes.
    CK_RV read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string *value) {
        CK_ATTRIBUTE attribute = {type, nullptr, 0};
        CK_RV rv = module->C_GetAttributeValue(session, object, &attribute, 1);
        // Leaving here keeps a refused query from sizing the buffer: the length may then be
        // CK_UNAVAILABLE_INFORMATION, the largest CK_ULONG, which no string can hold.
        if (rv != CKR_OK)
            return rv;
        std::string buffer(attribute.ulValueLen, '\0');
        attribute.pValue = buffer.data();
        rv = module->C_GetAttributeValue(session, object, &attribute, 1);
        // The result is cut to the length the second call reports, and the caller's string stays
        // untouched on failure.
        if (rv == CKR_OK)
            *value = buffer.substr(0, attribute.ulValueLen);
        return rv;
    }
};

class CatalogueObjects : public Catalogue, public testing::WithParamInterface<CatalogueObject> {};

TEST_P(CatalogueObjects, ReadsBackAsTabled) {
    const CatalogueObject &object = GetParam();
    ASSERT_CKR(CKR_OK, login());
    for (const Expected &expected : object.attributes) {
        std::string value;
        ASSERT_CKR(CKR_OK, read(object.handle, expected.type, &value)) << std::hex << expected.type;
        EXPECT_EQ(expected.value, value) << std::hex << expected.type;
    }
}

TEST_P(CatalogueObjects, PrivateOnesAreHiddenUntilLogin) {
    const CatalogueObject &object = GetParam();
    std::string label;
    // There is no login here, so for a private object the refusal comes from the length query
    // inside read.
    EXPECT_CKR(object.is_private ? CKR_USER_NOT_LOGGED_IN : CKR_OK, read(object.handle, CKA_LABEL, &label));
}

TEST_P(CatalogueObjects, NoneIsMarkedAsATokenObject) {
    const CatalogueObject &object = GetParam();
    ASSERT_CKR(CKR_OK, login());
    // The buffer is valid and its length starts at 1, so the unavailable length checked below must
    // have been written by the call.
    CK_BBOOL token = CK_TRUE;
    CK_ATTRIBUTE attribute = {CKA_TOKEN, &token, sizeof token};
    EXPECT_CKR(CKR_ATTRIBUTE_TYPE_INVALID,
               module->C_GetAttributeValue(session, object.handle, &attribute, 1));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, attribute.ulValueLen);
}

INSTANTIATE_TEST_SUITE_P(Handles, CatalogueObjects, testing::ValuesIn(CATALOGUE), CaseName());

// The handles a search with a one-attribute template collects, in the order handed out.
class CatalogueSearch : public Catalogue {
  protected:
    // The search is opened, drained by one fetch of up to 16 handles and closed, so that the next
    // find starts afresh. The count starts at 0, which makes a failed search come back empty.
    std::vector<CK_OBJECT_HANDLE> find(CK_ATTRIBUTE attribute) {
        std::vector<CK_OBJECT_HANDLE> found;
        EXPECT_CKR(CKR_OK, module->C_FindObjectsInit(session, &attribute, 1));
        CK_OBJECT_HANDLE handles[16];
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, module->C_FindObjects(session, handles, 16, &count));
        found.assign(handles, handles + count);
        EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(session));
        return found;
    }
};

TEST_F(CatalogueSearch, PrivateKeysAreFoundOnlyAfterLogin) {
    CK_OBJECT_CLASS private_key = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE by_class = {CKA_CLASS, &private_key, sizeof private_key};
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{}, find(by_class));
    ASSERT_CKR(CKR_OK, login());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{3, 5}), find(by_class));
}

TEST_F(CatalogueSearch, NoneCountsAsATokenObjectInASearch) {
    ASSERT_CKR(CKR_OK, login());
    CK_BBOOL yes = CK_TRUE;
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{}, find({CKA_TOKEN, &yes, sizeof yes}));
    CK_OBJECT_CLASS public_key = CKO_PUBLIC_KEY;
    // This search does find objects, so the empty result above comes from the CKA_TOKEN filter and
    // not from a search that finds nothing.
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{4, 6}), find({CKA_CLASS, &public_key, sizeof public_key}));
}

TEST_F(Catalogue, OnlyHandlesTwoToSixAreObjects) {
    ASSERT_CKR(CKR_OK, login());
    for (CK_OBJECT_HANDLE handle : {0ul, 1ul, 7ul, 100ul}) {
        std::string value;
        EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, read(handle, CKA_CLASS, &value)) << handle;
    }
}

TEST_F(Catalogue, InitialisationRebuildsIt) {
    ASSERT_CKR(CKR_OK, login());
    // One object is removed and one added, so the rebuild has to undo both kinds of change.
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, 2));
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE token_object[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE created = 0;
    ASSERT_CKR(CKR_OK, module->C_CreateObject(session, token_object, 2, &created));

    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The session opened before the finalisation is gone, and read uses this member, so it must be
    // set again first.
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    std::string label;
    ASSERT_CKR(CKR_OK, read(2, CKA_LABEL, &label));
    EXPECT_EQ(TEST_TOKEN_LABEL, label);
    std::string value;
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, read(created, CKA_CLASS, &value));
}

} // namespace

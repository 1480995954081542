// SPDX-License-Identifier: MIT
// Object management through the function table: visibility, sizes, reading, changing, copying and
// destroying objects, and the argument checks.
#include "fixture.h"
#include "vantor-mock/attrs.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;

// Attribute templates point at their values instead of holding them, and want non-const pointers.
// At file scope these two outlive the templates stored in the parameter lists below.
CK_BBOOL yes = CK_TRUE;
CK_BBOOL no = CK_FALSE;

class ObjectsTest : public SessionTest {
  protected:
    // Returns the code of a size query and drops the size: a cheap way to ask whether a session
    // can see an object. Zero for the session stands for the fixture's own, which works because
    // zero is not a valid handle.
    CK_RV size_of(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE in = 0) {
        CK_ULONG size = 0;
        return module->C_GetObjectSize(in ? in : session, object, &size);
    }

    // The value of one attribute, or the return code's name when it cannot be read.
    std::string read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        // Values of up to 64 bytes can be read. A longer one would come back as the name of the
        // error code.
        char buffer[64] = {};
        CK_ATTRIBUTE attr = {type, buffer, sizeof buffer};
        CK_RV rv = module->C_GetAttributeValue(session, object, &attr, 1);
        if (rv != CKR_OK)
            return ckr_name(rv);
        // Built from the returned length, since attribute values are not zero-terminated and may
        // be empty.
        return std::string(buffer, attr.ulValueLen);
    }

    // The counterpart of size_of for objects that must be readable: it returns the size and
    // records a failure if the query does not succeed.
    CK_ULONG size(CK_OBJECT_HANDLE object) {
        CK_ULONG size = 0;
        EXPECT_CKR(CKR_OK, module->C_GetObjectSize(session, object, &size));
        return size;
    }
};

// Every operation on an existing object, with harmless arguments.
struct ObjectCall {
    const char *name;
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE)> call;
};

// Each call brings its own buffers and depends on nothing but the session and object passed in, so
// one test body can check the same access rule for reading, changing, copying and destroying.
const ObjectCall OBJECT_CALLS[] = {
    {"GetAttributeValue",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
         CK_OBJECT_CLASS klass = 0;
         CK_ATTRIBUTE attr = {CKA_CLASS, &klass, sizeof klass};
         return m->C_GetAttributeValue(s, o, &attr, 1);
     }},
    {"GetObjectSize",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
         CK_ULONG size = 0;
         return m->C_GetObjectSize(s, o, &size);
     }},
    {"DestroyObject",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) { return m->C_DestroyObject(s, o); }},
    {"SetAttributeValue",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
         CK_ATTRIBUTE attr = text_attr(CKA_LABEL, "changed");
         return m->C_SetAttributeValue(s, o, &attr, 1);
     }},
    {"CopyObject",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
         // An empty template is valid, so any refusal comes from the source object or the session.
         CK_OBJECT_HANDLE copy = 0;
         return m->C_CopyObject(s, o, nullptr, 0, &copy);
     }},
};

class ObjectsCallTest : public ObjectsTest, public testing::WithParamInterface<ObjectCall> {};

// Handles 3 and 5 are private, while 2, 4 and 6 are open without a login. The private ones are
// called again after the login, so a refused C_DestroyObject must have left them in place.
TEST_P(ObjectsCallTest, PrivateObjectsNeedLogin) {
    auto call = GetParam().call;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, call(module, session, 3));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, call(module, session, 5));
    for (CK_OBJECT_HANDLE handle : {2, 4, 6})
        EXPECT_CKR(CKR_OK, call(module, session, handle)) << "handle " << handle;
    ASSERT_CKR(CKR_OK, login());
    EXPECT_CKR(CKR_OK, call(module, session, 3));
    EXPECT_CKR(CKR_OK, call(module, session, 5));
}

TEST_P(ObjectsCallTest, UnknownHandlesAndSessions) {
    auto call = GetParam().call;
    // The preloaded handles run from 2 to 6, so 1 and 7 are the neighbours on either side and
    // 100000 lies far outside.
    for (CK_OBJECT_HANDLE handle : {1, 7, 100000})
        EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, call(module, session, handle)) << "handle " << handle;
    // Object 2 exists, which leaves the unknown session as the sole reason for the refusal.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, call(module, session + 1000, 2));
}

// Finalising and initialising brings the preloaded objects back, so a destroyed one is lost for
// the current run alone. For the DestroyObject case this also covers destroying the same object
// twice.
TEST_P(ObjectsCallTest, DestroyedObjectIsGoneUntilNextInitialize) {
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, 2));
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, GetParam().call(module, session, 2));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // C_Finalize has ended the fixture's session, so the member is replaced with a live handle for
    // the calls that follow.
    session = open_session();
    EXPECT_CKR(CKR_OK, GetParam().call(module, session, 2));
}

TEST_P(ObjectsCallTest, NotInitialized) {
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, GetParam().call(module, session, 2));
    // Leaves the module initialised, as the test found it.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectsCallTest, testing::ValuesIn(OBJECT_CALLS), CaseName());

// Sums of the value lengths of the preloaded objects.
struct SizeCase {
    CK_OBJECT_HANDLE handle;
    CK_ULONG size;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << "handle " << c.handle;
}

// Handles 3 and 5 are refused without a login, so this test needs the user session rather than the
// plain one.
class ObjectsSizeTest : public UserSessionTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ObjectsSizeTest, CatalogueSizes) {
    CK_ULONG size = 0;
    ASSERT_CKR(CKR_OK, module->C_GetObjectSize(session, GetParam().handle, &size));
    EXPECT_EQ(GetParam().size, size);
}

// The sums include CK_ULONG values and so depend on the width of that type. With eight bytes,
// handle 2 is 8 for its class plus 10 for "TEST LABEL", which gives 18.
INSTANTIATE_TEST_SUITE_P(Objects, ObjectsSizeTest,
                         testing::Values(SizeCase{2, 18}, SizeCase{3, 48}, SizeCase{4, 44}, SizeCase{5, 42},
                                         SizeCase{6, 41}),
                         [](const auto &info) { return "Handle" + std::to_string(info.param.handle); });

// Reading the label of handle 2 (TEST_TOKEN_LABEL, 10 bytes: "TEST LABEL") into buffers of several sizes.
struct LabelCase {
    const char *name;
    // True passes a null pointer as the buffer, which asks for the length alone.
    bool null_buffer;
    CK_ULONG buffer_len;
    CK_RV rv;
    CK_ULONG len;
    std::string contents;
};

class ObjectsLabelTest : public ObjectsTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(ObjectsLabelTest, ReadLabel) {
    const LabelCase &c = GetParam();
    char buffer[16];
    // The whole 16-byte buffer is compared afterwards, so the '#' fill reveals a byte written past
    // the value as well as one written on failure.
    memset(buffer, '#', sizeof buffer);
    CK_ATTRIBUTE attr = {CKA_LABEL, c.null_buffer ? nullptr : buffer, c.buffer_len};
    EXPECT_CKR(c.rv, module->C_GetAttributeValue(session, 2, &attr, 1));
    EXPECT_EQ(c.len, attr.ulValueLen);
    EXPECT_EQ(c.contents, std::string(buffer, sizeof buffer));
}

// A buffer of 9 for the 10-byte label gets no partial copy, and its length becomes
// CK_UNAVAILABLE_INFORMATION. With 16 bytes of room just 10 are written and no terminator follows,
// so six '#' remain in both successful cases.
INSTANTIATE_TEST_SUITE_P(Objects, ObjectsLabelTest,
                         testing::Values(LabelCase{"NullBuffer", true, 0, CKR_OK, 10, "################"},
                                         LabelCase{"TooSmall", false, 9, CKR_BUFFER_TOO_SMALL,
                                                   CK_UNAVAILABLE_INFORMATION, "################"},
                                         LabelCase{"Exact", false, 10, CKR_OK, 10, TEST_TOKEN_LABEL "######"},
                                         LabelCase{"Larger", false, 16, CKR_OK, 10,
                                                   TEST_TOKEN_LABEL "######"}),
                         CaseName());

// An absent attribute and a too small buffer in one template: the failure noted last wins, and a
// valid entry after them is still filled.
struct MixedCase {
    const char *name;
    bool absent_first;
    CK_RV rv;
};

class ObjectsMixedTest : public ObjectsTest, public testing::WithParamInterface<MixedCase> {};

// Puts the two failing entries in either order before a valid one. Both failing entries must be
// marked unavailable and the valid one filled, whatever code the call returns.
TEST_P(ObjectsMixedTest, LastFailureWins) {
    char value[8] = {};
    char label[1] = {'#'};
    // A start value other than CKO_DATA, so the check below can tell that the entry was filled.
    CK_OBJECT_CLASS klass = 99;
    CK_ATTRIBUTE absent = {CKA_VALUE, value, sizeof value};
    CK_ATTRIBUTE small = {CKA_LABEL, label, sizeof label};
    CK_ATTRIBUTE valid = {CKA_CLASS, &klass, sizeof klass};
    std::vector<CK_ATTRIBUTE> templ =
        GetParam().absent_first ? std::vector{absent, small, valid} : std::vector{small, absent, valid};

    EXPECT_CKR(GetParam().rv, module->C_GetAttributeValue(session, 2, templ.data(), templ.size()));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, templ[0].ulValueLen);
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, templ[1].ulValueLen);
    EXPECT_EQ(sizeof klass, templ[2].ulValueLen);
    EXPECT_EQ(CKO_DATA, klass);
    EXPECT_EQ('#', label[0]);
}

// The same two failures give different codes when swapped, because a later failure overwrites the
// code of an earlier one.
INSTANTIATE_TEST_SUITE_P(Objects, ObjectsMixedTest,
                         testing::Values(MixedCase{"AbsentThenTooSmall", true, CKR_BUFFER_TOO_SMALL},
                                         MixedCase{"TooSmallThenAbsent", false, CKR_ATTRIBUTE_TYPE_INVALID}),
                         CaseName());

TEST_F(ObjectsTest, AllowedMechanismsOfPublicKeys) {
    for (auto [handle, mechanism] : {std::pair<CK_OBJECT_HANDLE, CK_ULONG>{4, 0x80000001}, {6, 0x80000002}}) {
        // There is room for two mechanisms, so the returned length of one CK_MECHANISM_TYPE shows
        // that the list has a single entry and was not cut to fit.
        CK_MECHANISM_TYPE mechanisms[2] = {};
        CK_ATTRIBUTE attr = {CKA_ALLOWED_MECHANISMS, mechanisms, sizeof mechanisms};
        ASSERT_CKR(CKR_OK, module->C_GetAttributeValue(session, handle, &attr, 1));
        EXPECT_EQ(sizeof(CK_MECHANISM_TYPE), attr.ulValueLen);
        EXPECT_EQ(mechanism, mechanisms[0]);
    }
}

// An object created without CKA_TOKEN behaves like one with CKA_TOKEN false: another session gets
// CKR_OBJECT_HANDLE_INVALID, as if it did not exist. With CKA_TOKEN true it is visible to both
// sessions and outlives the one that created it.
TEST_F(ObjectsTest, SessionObjectsStayInTheirSession) {
    CK_SESSION_HANDLE other = open_session();
    CK_OBJECT_HANDLE mine = create({text_attr(CKA_LABEL, "mine")});
    CK_OBJECT_HANDLE shared = create({text_attr(CKA_LABEL, "shared"), bool_attr(CKA_TOKEN, &yes)});
    CK_OBJECT_HANDLE not_token = create({text_attr(CKA_LABEL, "not token"), bool_attr(CKA_TOKEN, &no)});

    EXPECT_CKR(CKR_OK, size_of(mine));
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, size_of(mine, other));
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, size_of(not_token, other));
    EXPECT_CKR(CKR_OK, size_of(shared, other));

    ASSERT_CKR(CKR_OK, module->C_CloseSession(session));
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, size_of(mine, other));
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, size_of(not_token, other));
    EXPECT_CKR(CKR_OK, size_of(shared, other));
}

// The login check must come before a handle is taken. The objects created around the refused call
// get first + 1 and first + 2, with no gap, and the output handle stays zero.
TEST_F(ObjectsTest, PrivateCreationNeedsLoginAndConsumesNoHandle) {
    CK_OBJECT_HANDLE first = create({text_attr(CKA_LABEL, "first")});
    std::vector<CK_ATTRIBUTE> secret = {text_attr(CKA_LABEL, "secret"), bool_attr(CKA_PRIVATE, &yes)};
    CK_OBJECT_HANDLE handle = 0;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN,
               module->C_CreateObject(session, secret.data(), secret.size(), &handle));
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(first + 1, create({text_attr(CKA_LABEL, "second")}));

    ASSERT_CKR(CKR_OK, login());
    CK_OBJECT_HANDLE hidden = create(secret);
    EXPECT_EQ(first + 2, hidden);
    EXPECT_EQ("secret", read(hidden, CKA_LABEL));
}

TEST_F(ObjectsTest, EmptyObject) {
    CK_OBJECT_HANDLE empty = 0;
    // A null template is allowed because the count is zero; with a count of one it would be a bad
    // argument.
    ASSERT_CKR(CKR_OK, module->C_CreateObject(session, nullptr, 0, &empty));
    EXPECT_EQ(0u, size(empty));
    for (CK_ATTRIBUTE_TYPE type : {CKA_CLASS, CKA_LABEL, CKA_TOKEN, CKA_VALUE})
        EXPECT_EQ("CKR_ATTRIBUTE_TYPE_INVALID", read(empty, type));
    // Reading nothing only checks that the object is there.
    EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, empty, nullptr, 0));
}

// The preloaded objects are visible without having CKA_TOKEN, so a consumer asking for it gets an
// error and not a default value.
TEST_F(ObjectsTest, CatalogueCarriesNoTokenAttribute) {
    for (CK_OBJECT_HANDLE handle : {2, 4, 6}) {
        // Neither CK_TRUE nor CK_FALSE, so any write to it would be noticed.
        CK_BBOOL token = 7;
        CK_ATTRIBUTE attr = bool_attr(CKA_TOKEN, &token);
        EXPECT_CKR(CKR_ATTRIBUTE_TYPE_INVALID, module->C_GetAttributeValue(session, handle, &attr, 1));
        EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, attr.ulValueLen);
        EXPECT_EQ(7, token);
    }
}

// A null value with length 5 is accepted and its length kept. It counts towards the size, 5 + 6
// for "hollow" = 11, and reading it reports 5 bytes but leaves the buffer as it was.
TEST_F(ObjectsTest, AttributeWithoutValue) {
    CK_ATTRIBUTE empty_value = {CKA_VALUE, nullptr, 5};
    CK_OBJECT_HANDLE handle = create({empty_value, text_attr(CKA_LABEL, "hollow")});
    EXPECT_EQ(11u, size(handle));
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    CK_ATTRIBUTE attr = {CKA_VALUE, buffer, sizeof buffer};
    EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, handle, &attr, 1));
    EXPECT_EQ(5u, attr.ulValueLen);
    EXPECT_EQ(std::string(8, '#'), std::string(buffer, sizeof buffer));
}

// Copying handle 4 while logged out, with the template merged into the copy.
struct CopyCase {
    const char *name;
    std::vector<CK_ATTRIBUTE> templ;
    CK_RV from_same;  // size query from the copying session
    CK_RV from_other; // size query from a second session
};

class ObjectsCopyTest : public ObjectsTest, public testing::WithParamInterface<CopyCase> {};

// Copies a public object and then asks for its size from two sessions, which shows both where the
// copy was stored and whether it became private.
TEST_P(ObjectsCopyTest, CopyOfPublicKey) {
    CK_SESSION_HANDLE other = open_session();
    // C_CopyObject wants a non-const template and the parameter is const, so the entries are
    // copied. The values they point at are still shared.
    std::vector<CK_ATTRIBUTE> templ = GetParam().templ;
    CK_OBJECT_HANDLE copy = 0;
    ASSERT_CKR(CKR_OK, module->C_CopyObject(session, 4, templ.data(), templ.size(), &copy));
    // Handles of new objects lie above 100, clear of the preloaded ones.
    EXPECT_GT(copy, 100u);
    EXPECT_CKR(GetParam().from_same, size_of(copy));
    EXPECT_CKR(GetParam().from_other, size_of(copy, other));
    EXPECT_EQ("Public Capitalize Key", read(4, CKA_LABEL));
}

// The attributes of the template decide, not those of the source. A private copy may be made while
// logged out, but even its creator cannot then read it. For "PrivateTrue" the other session gets
// CKR_OBJECT_HANDLE_INVALID, so whether a session can see the object is settled before the login
// is considered.
INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectsCopyTest,
    testing::Values(CopyCase{"EmptyTemplate", {}, CKR_OK, CKR_OBJECT_HANDLE_INVALID},
                    CopyCase{"TokenTrue", {bool_attr(CKA_TOKEN, &yes)}, CKR_OK, CKR_OK},
                    CopyCase{"TokenFalse", {bool_attr(CKA_TOKEN, &no)}, CKR_OK, CKR_OBJECT_HANDLE_INVALID},
                    CopyCase{"PrivateTrue",
                             {bool_attr(CKA_PRIVATE, &yes)},
                             CKR_USER_NOT_LOGGED_IN,
                             CKR_OBJECT_HANDLE_INVALID},
                    CopyCase{"PrivateToken",
                             {bool_attr(CKA_PRIVATE, &yes), bool_attr(CKA_TOKEN, &yes)},
                             CKR_USER_NOT_LOGGED_IN,
                             CKR_USER_NOT_LOGGED_IN}),
    CaseName());

// The template replaces the label, adds an ID and leaves the value as inherited. The final
// CKA_INVALID entry has no value and must not add to the size.
TEST_F(ObjectsTest, CopyMergesTemplate) {
    std::vector<CK_ATTRIBUTE> templ = {
        text_attr(CKA_LABEL, "Copy"), text_attr(CKA_ID, "7"), {CKA_INVALID, nullptr, 0}};
    CK_OBJECT_HANDLE copy = 0;
    ASSERT_CKR(CKR_OK, module->C_CopyObject(session, 4, templ.data(), templ.size(), &copy));
    EXPECT_EQ("Copy", read(copy, CKA_LABEL));
    EXPECT_EQ("7", read(copy, CKA_ID));
    EXPECT_EQ("plank", read(copy, CKA_VALUE));
    // The 21-byte label "Public Capitalize Key" gives way to the 4 bytes of "Copy", and the ID
    // adds 1: 44 - 21 + 4 + 1 = 28. The source keeps its 44 bytes.
    EXPECT_EQ(44u - 21 + 4 + 1, size(copy));
    EXPECT_EQ(44u, size(4));
}

TEST_F(ObjectsTest, SetReplacesAndAppends) {
    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "x");
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, 2, &label, 1));
    EXPECT_EQ("x", read(2, CKA_LABEL));
    // 18 bytes less the old 10-byte label plus 1 for "x" leaves 9. The two attributes added below
    // bring 3 and 4 more, which makes 16.
    EXPECT_EQ(9u, size(2));

    CK_ATTRIBUTE added[] = {text_attr(CKA_APPLICATION, "app"), text_attr(CKA_VALUE, "data")};
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, 2, added, 2));
    EXPECT_EQ("app", read(2, CKA_APPLICATION));
    EXPECT_EQ("data", read(2, CKA_VALUE));
    EXPECT_EQ("x", read(2, CKA_LABEL));
    EXPECT_EQ(16u, size(2));
}

// Template entries are never compared with each other: a type the object lacks, given twice, is
// appended twice and the first is read; a type it holds, given twice, is replaced twice in place.
TEST_F(ObjectsTest, CopyAndSetKeepTemplateDuplicates) {
    // CKA_ID is missing from both objects used here and CKA_LABEL is present in both, so one
    // template covers the appended and the replaced kind.
    std::vector<CK_ATTRIBUTE> templ = {text_attr(CKA_ID, "a"), text_attr(CKA_ID, "bb"),
                                       text_attr(CKA_LABEL, "x"), text_attr(CKA_LABEL, "yz")};
    CK_OBJECT_HANDLE copy = 0;
    ASSERT_CKR(CKR_OK, module->C_CopyObject(session, 4, templ.data(), templ.size(), &copy));
    EXPECT_EQ("a", read(copy, CKA_ID));
    EXPECT_EQ("yz", read(copy, CKA_LABEL));
    // Both IDs stay and count, 1 + 2 bytes, although just the first can be read, while the label
    // counts once with its final 2 bytes: 44 - 21 + 5 = 28. For object 2 the same sum is 18 - 10 +
    // 5 = 13.
    EXPECT_EQ(44u - 21 + 1 + 2 + 2, size(copy));

    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, 2, templ.data(), templ.size()));
    EXPECT_EQ("a", read(2, CKA_ID));
    EXPECT_EQ("yz", read(2, CKA_LABEL));
    EXPECT_EQ(18u - 10 + 1 + 2 + 2, size(2));
}

// CKA_TOKEN chooses the store when the object is created. Changing it later changes the attribute
// alone: the session object stays hidden from the other session and the token object stays visible
// to it.
TEST_F(ObjectsTest, SetKeepsObjectInItsStore) {
    CK_SESSION_HANDLE other = open_session();
    CK_OBJECT_HANDLE session_object = create({text_attr(CKA_LABEL, "session")});
    CK_OBJECT_HANDLE token_object = create({text_attr(CKA_LABEL, "token"), bool_attr(CKA_TOKEN, &yes)});

    CK_ATTRIBUTE make_token = bool_attr(CKA_TOKEN, &yes);
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, session_object, &make_token, 1));
    CK_ATTRIBUTE clear_token = bool_attr(CKA_TOKEN, &no);
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, token_object, &clear_token, 1));

    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, size_of(session_object, other));
    EXPECT_CKR(CKR_OK, size_of(token_object, other));
    EXPECT_EQ("session", read(session_object, CKA_LABEL));
}

// Access is judged by the current value of CKA_PRIVATE. A logged-out session can therefore make an
// object private but cannot undo it, since the second change is already refused.
TEST_F(ObjectsTest, MadePrivateIsHiddenAtOnce) {
    CK_ATTRIBUTE make_private = bool_attr(CKA_PRIVATE, &yes);
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, 4, &make_private, 1));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, size_of(4));
    CK_ATTRIBUTE make_public = bool_attr(CKA_PRIVATE, &no);
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_SetAttributeValue(session, 4, &make_public, 1));
    ASSERT_CKR(CKR_OK, login());
    EXPECT_CKR(CKR_OK, size_of(4));
}

// Argument checks come before the session lookup, so they are reported for an invalid session too.
struct ArgumentCase {
    const char *name;
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
    // The full stderr text, which names the failed condition and so tells apart cases that share
    // CKR_ARGUMENTS_BAD.
    const char *line;
};

// Each call breaks one rule and keeps the others, so the reported condition is certain. For
// example, the null template in "CreateNullObject" comes with a count of zero and is valid, which
// leaves the missing output pointer.
const ArgumentCase ARGUMENT_CASES[] = {
    {"CreateNullObject",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_CreateObject(s, nullptr, 0, nullptr); },
     "vantor: 'object' not true at mock_C_CreateObject\n"},
    {"CreateNullTemplate",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_OBJECT_HANDLE h = 0;
         return m->C_CreateObject(s, nullptr, 1, &h);
     },
     "vantor: 'template != NULL || count == 0' not true at mock_C_CreateObject\n"},
    {"CopyFromHandleZero",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_OBJECT_HANDLE h = 0;
         return m->C_CopyObject(s, 0, nullptr, 0, &h);
     },
     "vantor: 'object' not true at mock_C_CopyObject\n"},
    {"CopyNullNewObject",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_CopyObject(s, 2, nullptr, 0, nullptr); },
     "vantor: 'new_object' not true at mock_C_CopyObject\n"},
    {"CopyNullTemplate",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_OBJECT_HANDLE h = 0;
         return m->C_CopyObject(s, 2, nullptr, 2, &h);
     },
     "vantor: 'template != NULL || count == 0' not true at mock_C_CopyObject\n"},
    {"SizeNull", [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_GetObjectSize(s, 2, nullptr); },
     "vantor: 'size != NULL' not true at mock_C_GetObjectSize\n"},
    {"GetNullTemplate",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_GetAttributeValue(s, 2, nullptr, 1); },
     "vantor: 'template != NULL || count == 0' not true at mock_C_GetAttributeValue\n"},
    {"SetNullTemplate",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_SetAttributeValue(s, 2, nullptr, 1); },
     "vantor: 'template != NULL || count == 0' not true at mock_C_SetAttributeValue\n"},
};

class ObjectsArgumentTest : public ObjectsTest, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ObjectsArgumentTest, ReportedBeforeSessionCheck) {
    // The second handle belongs to no session. Getting the same code and report for both shows
    // that the session is not looked up before the arguments are checked.
    for (CK_SESSION_HANDLE target : {session, session + 1000}) {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, GetParam().call(module, target));
        EXPECT_EQ(GetParam().line, capture.text());
    }
}

TEST_P(ObjectsArgumentTest, ConsumesNoHandleAndChangesNothing) {
    CK_OBJECT_HANDLE before = create({text_attr(CKA_LABEL, "before")});
    {
        // Keeps the expected report out of the test output; its text is compared in the test
        // above.
        StderrCapture capture;
        GetParam().call(module, session);
    }
    // Consecutive handles before and after the call show that a refused create or copy has not
    // taken one. The label of object 2 is then read because several of the cases name that object.
    EXPECT_EQ(before + 1, create({text_attr(CKA_LABEL, "after")}));
    EXPECT_EQ(TEST_TOKEN_LABEL, read(2, CKA_LABEL));
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectsArgumentTest, testing::ValuesIn(ARGUMENT_CASES), CaseName());

} // namespace

// SPDX-License-Identifier: MIT
// Object operations and the search when memory runs out: every allocation of a call is made to fail
// in turn, and each failure must answer CKR_HOST_MEMORY and leave the stores, the session and the
// handle counter exactly as they were.
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;

// Templates hold only a pointer to their value, and pValue is not const, so this flag and the
// class below are plain variables that outlive every call.
CK_BBOOL yes = CK_TRUE;
CK_OBJECT_CLASS public_key = CKO_PUBLIC_KEY;

// The stores use the handle number itself as the key pointer, so a lookup needs no key object:
// handle 4 becomes the pointer value 4. describe_store() casts it back.
void *key_of(CK_ULONG handle) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
}

// Every object of a store, by handle, with its attributes in order.
std::string describe_store(vantor_dict *store) {
    if (store == nullptr)
        return "none\n";
    // The map sorts by handle, so two descriptions of an unchanged store are equal whatever order
    // the dictionary hands its entries out in.
    std::map<uintptr_t, CK_ATTRIBUTE *> objects;
    vantor_dict_iter iter;
    vantor_dict_iterate(store, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (vantor_dict_next(&iter, &key, &value))
        objects[reinterpret_cast<uintptr_t>(key)] = static_cast<CK_ATTRIBUTE *>(value);
    std::ostringstream out;
    for (auto [handle, attrs] : objects) {
        out << handle << ":";
        // Attributes are written in array order, with type and length, so a reordered or resized
        // array also shows as a difference. A one-byte value "x" of type 258 reads " 258/1=x".
        for (CK_ATTRIBUTE *attr = attrs; !vantor_attrs_terminator(attr); attr++) {
            out << " " << attr->type << "/" << attr->ulValueLen << "=";
            // Without a value pointer only type and length are written; the length then says
            // nothing about readable bytes.
            if (attr->pValue != nullptr)
                out << std::string(static_cast<char *>(attr->pValue), attr->ulValueLen);
        }
        out << "\n";
    }
    return out.str();
}

// The case lambdas below are not members of the fixture, so this class makes public what they need
// from SessionTest.
class MemoryTest : public SessionTest {
  public:
    CK_FUNCTION_LIST *functions() { return module; }
    CK_SESSION_HANDLE current() { return session; }
    using SessionTest::create;

    // Gives the module's own session record, through which the tests read and set state that the
    // C_ functions don't show. describe() fetches it anew each time instead of keeping the
    // pointer.
    Session *record() {
        Session *sess = nullptr;
        EXPECT_CKR(CKR_OK, vantor_mock::lookup_session(session, &sess));
        return sess;
    }

    // Everything a failed call must leave as it was.
    std::string describe() {
        // The state is flattened into one string so that a single comparison covers it all and a
        // mismatch prints both sides. It allocates, so it has to run while no allocation hook is
        // set.
        std::ostringstream out;
        Session *sess = record();
        out << "counter " << vantor_mock::unique_identifier << "\ntoken\n"
            << describe_store(vantor_mock::the_objects) << "session\n"
            << describe_store(sess->objects) << "finding " << sess->finding << " crypto "
            << sess->crypto_mechanism << " hash " << sess->hash_mechanism << " matches";
        // No match list and an empty one read the same here; the list's entries are object handles
        // stored as pointers, written in their order.
        if (sess->matches != nullptr) {
            for (unsigned i = 0; i < sess->matches->num; i++)
                out << " " << reinterpret_cast<uintptr_t>(sess->matches->elements[i]);
        }
        return out.str();
    }

    // The call sets ulValueLen to the label's real length and adds no terminator, so the string is
    // built from the length: "fresh" gives 5 bytes of the 64.
    std::string label(CK_OBJECT_HANDLE object) {
        char buffer[64];
        CK_ATTRIBUTE attr = {CKA_LABEL, buffer, sizeof buffer};
        EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, object, &attr, 1));
        return std::string(buffer, attr.ulValueLen);
    }
};

// One call that allocates, what to prepare first, and what must hold once it succeeds.
struct MemoryCase {
    // Names the test instance through CaseName().
    const char *name;
    // Runs once, before the first round; a null function means that nothing needs preparing.
    std::function<void(MemoryTest &)> setup;
    // Runs once for each failing allocation and once more for the success, so it must be
    // repeatable from the same state. It writes the new handle, if the call makes one, to the
    // second argument.
    std::function<CK_RV(MemoryTest &, CK_OBJECT_HANDLE *)> call;
    // Runs only after the successful round. For calls that make no object the handle is 0 and the
    // lambda ignores it.
    std::function<void(MemoryTest &, CK_OBJECT_HANDLE)> check;
};

// Forty attributes of distinct vendor types: a merge too large for the on-stack view.
std::vector<CK_ATTRIBUTE> many_attributes() {
    // Static because the returned attributes keep pointing at it after the function has ended.
    static const char value[] = "v";
    std::vector<CK_ATTRIBUTE> attrs;
    // The types run from CKA_VENDOR_DEFINED + 0 to + 39. As no two are equal, each adds an
    // attribute to the target instead of replacing one.
    for (CK_ULONG i = 0; i < 40; i++)
        attrs.push_back({CKA_VENDOR_DEFINED + i, const_cast<char *>(value), 1});
    return attrs;
}

const MemoryCase MEMORY_CASES[] = {
    {"CreateSessionObject", nullptr,
     [](MemoryTest &t, CK_OBJECT_HANDLE *out) {
         // Without CKA_TOKEN the object belongs to the session, which is why the check looks in
         // the session's store.
         CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "fresh"), text_attr(CKA_VALUE, "abc")};
         return t.functions()->C_CreateObject(t.current(), templ, 2, out);
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE made) {
         EXPECT_EQ("fresh", t.label(made));
         EXPECT_NE(nullptr, vantor_dict_get(t.record()->objects, key_of(made)));
     }},
    {"CreateTokenObject", nullptr,
     [](MemoryTest &t, CK_OBJECT_HANDLE *out) {
         // CKA_TOKEN set to true sends the new object to the token's store instead of the
         // session's.
         CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "fresh"), {CKA_TOKEN, &yes, sizeof yes}};
         return t.functions()->C_CreateObject(t.current(), templ, 2, out);
     },
     [](MemoryTest &, CK_OBJECT_HANDLE made) {
         EXPECT_NE(nullptr, vantor_dict_get(vantor_mock::the_objects, key_of(made)));
     }},
    {"CopyToSession", nullptr,
     [](MemoryTest &t, CK_OBJECT_HANDLE *out) {
         // Object 4 is a token object that the fixture provides. The check reads its label again,
         // since the new label must reach the copy alone.
         CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "copy")};
         return t.functions()->C_CopyObject(t.current(), 4, templ, 1, out);
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE made) {
         EXPECT_EQ("copy", t.label(made));
         EXPECT_EQ("Public Capitalize Key", t.label(4));
     }},
    {"CopyToToken", nullptr,
     [](MemoryTest &t, CK_OBJECT_HANDLE *out) {
         // The template names no label, so the copy must carry over that of object 2, while
         // CKA_TOKEN decides the store it lands in.
         CK_ATTRIBUTE templ[] = {{CKA_TOKEN, &yes, sizeof yes}, text_attr(CKA_ID, "x")};
         return t.functions()->C_CopyObject(t.current(), 2, templ, 2, out);
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE made) {
         EXPECT_EQ(TEST_TOKEN_LABEL, t.label(made));
         EXPECT_NE(nullptr, vantor_dict_get(vantor_mock::the_objects, key_of(made)));
     }},
    {"SetTokenObject", nullptr,
     [](MemoryTest &t, CK_OBJECT_HANDLE *) {
         // Two attributes in one call: a failure between them must not leave the label changed
         // without the id, which describe() would show.
         CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "renamed"), text_attr(CKA_ID, "id")};
         return t.functions()->C_SetAttributeValue(t.current(), 4, templ, 2);
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE) { EXPECT_EQ("renamed", t.label(4)); }},
    {"SetSessionObjectWithManyAttributes", [](MemoryTest &t) { t.create({text_attr(CKA_LABEL, "target")}); },
     [](MemoryTest &t, CK_OBJECT_HANDLE *) {
         std::vector<CK_ATTRIBUTE> templ = many_attributes();
         // The target is the newest object, so the counter still holds its handle. That stays true
         // in each round because a failed call may not move the counter.
         return t.functions()->C_SetAttributeValue(t.current(), vantor_mock::unique_identifier, templ.data(),
                                                   templ.size());
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE) {
         auto *attrs = static_cast<CK_ATTRIBUTE *>(
             vantor_dict_get(t.record()->objects, key_of(vantor_mock::unique_identifier)));
         // The 40 vendor attributes plus the label the target was created with make 41.
         EXPECT_EQ(41u, vantor_attrs_count(attrs));
     }},
    {"FindWhileSearching",
     [](MemoryTest &t) {
         // A null template with count 0 matches without any condition, so a match list exists
         // before the call under test.
         ASSERT_CKR(CKR_OK, t.functions()->C_FindObjectsInit(t.current(), nullptr, 0));
         CK_OBJECT_HANDLE first = 0;
         CK_ULONG count = 0;
         // Taking one handle leaves the search half read; a failed new search has to keep that
         // list as it is.
         ASSERT_CKR(CKR_OK, t.functions()->C_FindObjects(t.current(), &first, 1, &count));
         // Set directly so that the session has mechanism state to lose. describe() writes both
         // fields, so a failed start that clears either is caught.
         t.record()->crypto_mechanism = 0x80000001;
         t.record()->hash_mechanism = 0x80000006;
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE *) {
         CK_ATTRIBUTE templ[] = {{CKA_CLASS, &public_key, sizeof public_key}};
         return t.functions()->C_FindObjectsInit(t.current(), templ, 1);
     },
     [](MemoryTest &t, CK_OBJECT_HANDLE) {
         // A search that does start clears the mechanism set above.
         EXPECT_EQ(0u, t.record()->crypto_mechanism);
         CK_OBJECT_HANDLE found[4] = {};
         CK_ULONG count = 0;
         ASSERT_CKR(CKR_OK, t.functions()->C_FindObjects(t.current(), found, 4, &count));
         // There is room for four handles, so a count of 2 shows that the new template replaced
         // the old search and that only public keys 4 and 6 match.
         EXPECT_EQ(2u, count);
         EXPECT_EQ(4u, found[0]);
         EXPECT_EQ(6u, found[1]);
     }},
};

class ObjectsMemoryTest : public MemoryTest, public testing::WithParamInterface<MemoryCase> {};

// Round k lets allocation k fail. A call that needs three allocations fails for k = 1, 2 and 3,
// and at k = 4 nothing is left to fail, so it succeeds and the test ends there.
TEST_P(ObjectsMemoryTest, EachAllocationFailsCleanly) {
    const MemoryCase &c = GetParam();
    if (c.setup)
        c.setup(*this);
    // An ASSERT inside the setup lambda leaves only the lambda, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());

    for (long k = 1; k < 100; k++) {
        std::string before = describe();
        uint32_t counter = vantor_mock::unique_identifier;
        CK_OBJECT_HANDLE made = 0;
        CK_RV rv;
        long failures;
        {
            // Swallows what the module prints about the failures. It is declared before the hook,
            // so the hook is gone before the capture ends.
            StderrCapture quiet;
            auto hook = FailingAllocations::number(k);
            rv = c.call(*this, &made);
            // Read while the hook is still in place; 0 means that the call finished with fewer
            // than k allocations.
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv) << "with " << k - 1 << " allocations";
            // Success at k = 1 would mean that no failure had been tried at all.
            ASSERT_GT(k, 1) << "the call allocates nothing";
            // Calls that only change or search leave the handle at 0. One that makes an object
            // takes exactly the next number, so the failed rounds consumed none.
            if (made != 0) {
                EXPECT_EQ(counter + 1u, made);
            }
            c.check(*this, made);
            return;
        }
        ASSERT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k << " failed";
        EXPECT_EQ(0u, made) << "allocation " << k << " failed";
        // Fatal, because the next round relies on starting from the state this one began with.
        ASSERT_EQ(before, describe()) << "allocation " << k << " failed";
    }
    FAIL() << "the call never succeeded";
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectsMemoryTest, testing::ValuesIn(MEMORY_CASES), CaseName());

TEST_F(MemoryTest, TakeObjectRefusedByTheStore) {
    CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "refused")};
    // Built before the hook is set, so that only the module's own allocations fail.
    CK_ATTRIBUTE *attrs = vantor_attrs_buildn(nullptr, templ, 1);
    ASSERT_NE(nullptr, attrs);
    std::string token = describe_store(vantor_mock::the_objects);
    uint32_t counter = vantor_mock::unique_identifier;
    std::string text;
    {
        StderrCapture capture;
        {
            // The hook has an inner scope of its own, so that reading the captured text afterwards
            // has memory again.
            auto hook = FailingAllocations::after(0);
            mock_module_take_object(MOCK_SLOT_ONE_ID, attrs);
        }
        text = capture.text();
    }
    // The array was handed over, so the module freed it; the handle stays consumed.
    EXPECT_EQ("vantor: shouldn't be reached at vantor_dict_set\n"
              "vantor: shouldn't be reached at mock_module_take_object\n",
              text);
    EXPECT_EQ(counter + 1, vantor_mock::unique_identifier);
    EXPECT_EQ(token, describe_store(vantor_mock::the_objects));
}

// Unlike taking an object, adding one copies the array: when the copy fails, the array still
// belongs to the caller, who frees it at the end.
TEST_F(MemoryTest, AddObjectCopyFails) {
    CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "kept")};
    CK_ATTRIBUTE *attrs = vantor_attrs_buildn(nullptr, templ, 1);
    ASSERT_NE(nullptr, attrs);
    std::string token = describe_store(vantor_mock::the_objects);
    uint32_t counter = vantor_mock::unique_identifier;
    std::string text;
    {
        StderrCapture capture;
        {
            auto hook = FailingAllocations::after(0);
            mock_module_add_object(MOCK_SLOT_ONE_ID, attrs);
        }
        text = capture.text();
    }
    const std::string line = "vantor: 'copy != NULL' not true at mock_module_add_object\n";
    // Keeps the subtraction below from wrapping around when the text is shorter than the line.
    ASSERT_GE(text.size(), line.size());
    // Only the end is compared, as other messages may come before this line.
    EXPECT_EQ(line, text.substr(text.size() - line.size()));
    // The copy comes before the handle is assigned, so its failure consumes none.
    EXPECT_EQ(counter, vantor_mock::unique_identifier);
    EXPECT_EQ(token, describe_store(vantor_mock::the_objects));
    vantor_attrs_free(attrs);
}

} // namespace

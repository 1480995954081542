// SPDX-License-Identifier: MIT
// Object search through the function table: matching, visibility, order, snapshot semantics, the
// argument checks, and a search over a large session store.
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;

using Handles = std::vector<CK_OBJECT_HANDLE>;

// Attributes hold pointers, so these values need addresses that stay valid. The match table below
// is built when the tests are registered and read only when they run, which rules out locals.
CK_BBOOL yes = CK_TRUE;
CK_BBOOL no = CK_FALSE;
CK_OBJECT_CLASS private_key = CKO_PRIVATE_KEY;
CK_OBJECT_CLASS public_key = CKO_PUBLIC_KEY;

// The attribute points at the caller's class value, which must outlive each use of the template.
CK_ATTRIBUTE class_attr(CK_OBJECT_CLASS *klass) {
    return {CKA_CLASS, klass, sizeof *klass};
}

// Wraps the init, fetch and final calls of a search. find runs all three, while drain does only
// the fetching, so a test can start a search, change something and then see what the search still
// hands out.
class FindTest : public SessionTest {
  protected:
    // Hands out what is left of the active search, batch by batch.
    Handles drain(CK_SESSION_HANDLE in, CK_ULONG batch) {
        Handles all;
        std::vector<CK_OBJECT_HANDLE> buffer(batch);
        for (;;) {
            // One more than a correct call may report. If the module leaves the count alone, the
            // check below fails and the loop ends, with no copy past the buffer and no endless
            // round.
            CK_ULONG count = batch + 1;
            EXPECT_CKR(CKR_OK, module->C_FindObjects(in, buffer.data(), batch, &count));
            EXPECT_LE(count, batch);
            if (count == 0 || count > batch)
                return all;
            all.insert(all.end(), buffer.begin(), buffer.begin() + count);
        }
    }

    // A zero handle means the fixture's own session. The template is taken by value because the C
    // function wants a non-const pointer, and an empty one finds every visible object.
    Handles find(std::vector<CK_ATTRIBUTE> templ, CK_SESSION_HANDLE in = 0) {
        in = in ? in : session;
        EXPECT_CKR(CKR_OK, module->C_FindObjectsInit(in, templ.data(), templ.size()));
        Handles found = drain(in, 10);
        EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(in));
        return found;
    }
};

// Templates over the preloaded objects, logged out and in.
struct MatchCase {
    const char *name;
    // All the attributes must match for an object to be found; none at all matches everything
    // visible.
    std::vector<CK_ATTRIBUTE> templ;
    Handles logged_out;
    Handles logged_in;
};

// Joins the search helpers with a table row, so that each row becomes a test of its own.
class FindMatchTest : public FindTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(FindMatchTest, Catalogue) {
    // The logged-out search must come first, because the login changes what the same session can
    // see.
    EXPECT_EQ(GetParam().logged_out, find(GetParam().templ));
    ASSERT_CKR(CKR_OK, login());
    EXPECT_EQ(GetParam().logged_in, find(GetParam().templ));
}

// Objects 3 and 5 are the private keys and appear only after login. Values match whole: the label
// TEST and the first four bytes of plank find nothing. Two different classes cannot both hold, so
// ClassTwice is empty. Object 2 is visible but in neither the Private nor the NotPrivate row, so
// an attribute that an object lacks does not count as false.
INSTANTIATE_TEST_SUITE_P(
    Find, FindMatchTest,
    testing::Values(
        MatchCase{"Everything", {}, {2, 4, 6}, {2, 3, 4, 5, 6}},
        MatchCase{"PrivateKeys", {class_attr(&private_key)}, {}, {3, 5}},
        MatchCase{"PublicKeys", {class_attr(&public_key)}, {4, 6}, {4, 6}},
        MatchCase{"LabelPrefix", {text_attr(CKA_LABEL, "TEST")}, {}, {}},
        MatchCase{"Label", {text_attr(CKA_LABEL, TEST_TOKEN_LABEL)}, {2}, {2}},
        MatchCase{"NotPrivate", {bool_attr(CKA_PRIVATE, &no)}, {4, 6}, {4, 6}},
        MatchCase{"Private", {bool_attr(CKA_PRIVATE, &yes)}, {}, {3, 5}},
        MatchCase{"Token", {bool_attr(CKA_TOKEN, &yes)}, {}, {}},
        MatchCase{"ValueAndClass", {text_attr(CKA_VALUE, "plank"), class_attr(&public_key)}, {4, 6}, {4, 6}},
        MatchCase{"ClassTwice", {class_attr(&public_key), class_attr(&private_key)}, {}, {}},
        MatchCase{"ShortValue", {{CKA_VALUE, const_cast<char *>("plank"), 4}}, {}, {}}),
    CaseName());

TEST_F(FindTest, OneAtATimeInAscendingOrder) {
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    for (CK_OBJECT_HANDLE expected : {2, 4, 6}) {
        CK_OBJECT_HANDLE handle = 0;
        // Preset to a wrong number, so the 1 checked below must have been written by the call.
        CK_ULONG count = 9;
        ASSERT_CKR(CKR_OK, module->C_FindObjects(session, &handle, 1, &count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(expected, handle);
    }
    // A used-up search stays active: it keeps answering CKR_OK with a count of zero and leaves the
    // handle buffer alone. Only C_FindObjectsFinal ends it, after which both calls report that no
    // search is running.
    for (int i = 0; i < 3; i++) {
        CK_OBJECT_HANDLE handle = 77;
        CK_ULONG count = 9;
        EXPECT_CKR(CKR_OK, module->C_FindObjects(session, &handle, 1, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(77u, handle);
    }
    EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(session));

    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, &handle, 1, &count));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjectsFinal(session));
}

// Token and session objects made in turn, enough of them that the session's store grows: the walk
// meets them out of order, and the search still hands them out by ascending handle.
TEST_F(FindTest, InterleavedStoresComeOutInAscendingOrder) {
    CK_OBJECT_CLASS data = CKO_DATA;
    // Starts with the five preloaded objects; new handles are added as they are made.
    Handles made = {2, 3, 4, 5, 6};
    for (int i = 0; i < 24; i++) {
        // Every third object is a token object, so the 24 split into 8 in the token store and 16
        // in the session's.
        CK_ATTRIBUTE attrs[] = {class_attr(&data), bool_attr(CKA_TOKEN, i % 3 == 0 ? &yes : &no)};
        CK_OBJECT_HANDLE handle = 0;
        ASSERT_CKR(CKR_OK, module->C_CreateObject(session, attrs, 2, &handle));
        made.push_back(handle);
    }
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    // One place more than the objects made, so a surplus or repeated hit shows up in the
    // comparison and is not cut off.
    Handles found(made.size() + 1);
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, module->C_FindObjects(session, found.data(), found.size(), &count));
    found.resize(count);
    EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(session));
    // The catalogue's private keys need a login; the rest is every object, lowest handle first.
    made.erase(std::remove_if(made.begin(), made.end(), [](CK_OBJECT_HANDLE h) { return h == 3 || h == 5; }),
               made.end());
    EXPECT_EQ(made, found);
}

// The walk meets the hits as ascending runs: the token store's, and the session store's, which starts
// where the handles wrap around its chain count. However the runs fall, the search hands them out
// lowest handle first.
struct RunsCase {
    const char *name;
    int handles_burnt;   // sessions opened and closed first, moving the handles on
    int session_objects; // then session objects
    int token_objects;   // then token objects
    int alternating;     // then this many token and session objects in turn
};

class FindRunsTest : public FindTest, public testing::WithParamInterface<RunsCase> {};

TEST_P(FindRunsTest, HitsComeOutInAscendingOrder) {
    const RunsCase &row = GetParam();
    // Each open takes a handle even though the session is closed at once, so the objects made
    // later start at a different place in the store's chains.
    for (int i = 0; i < row.handles_burnt; i++) {
        CK_SESSION_HANDLE other = open_session();
        ASSERT_CKR(CKR_OK, module->C_CloseSession(other));
    }
    CK_OBJECT_CLASS data = CKO_DATA;
    // Nobody logs in here, so the preloaded private keys 3 and 5 are left out from the start.
    Handles made = {2, 4, 6};
    auto create = [&](bool token) {
        CK_ATTRIBUTE attrs[] = {class_attr(&data), bool_attr(CKA_TOKEN, token ? &yes : &no)};
        CK_OBJECT_HANDLE handle = 0;
        ASSERT_CKR(CKR_OK, module->C_CreateObject(session, attrs, 2, &handle));
        made.push_back(handle);
    };
    for (int i = 0; i < row.session_objects; i++)
        create(false);
    for (int i = 0; i < row.token_objects; i++)
        create(true);
    // Even rounds make token objects and odd ones session objects, so neighbouring handles lie in
    // different stores and the runs stay short.
    for (int i = 0; i < row.alternating; i++)
        create(i % 2 == 0);
    std::sort(made.begin(), made.end());
    // find fetches ten at a time, so the order must also hold from one batch to the next. ManyRuns
    // has 83 hits: eight full batches, one of three and an empty one.
    EXPECT_EQ(made, find({}));
}

INSTANTIATE_TEST_SUITE_P(Rows, FindRunsTest,
                         testing::Values(RunsCase{"OneRun", 0, 3, 0, 0},
                                         RunsCase{"WrappedSessionStore", 7, 30, 0, 0},
                                         RunsCase{"WrappedAfterGrowing", 13, 100, 0, 0},
                                         RunsCase{"TokenObjectsAbove", 3, 25, 4, 0},
                                         RunsCase{"InterleavedRuns", 5, 20, 0, 30},
                                         RunsCase{"ManyRuns", 0, 0, 0, 80}),
                         [](const testing::TestParamInfo<RunsCase> &info) { return info.param.name; });

TEST_F(FindTest, NoSearchActive) {
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, &handle, 1, &count));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjectsFinal(session));
    // No open session has this handle. The arguments are otherwise valid, so the answer shows that
    // the session is looked up before the search state is.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_FindObjectsInit(session + 1000, nullptr, 0));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_FindObjects(session + 1000, &handle, 1, &count));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_FindObjectsFinal(session + 1000));
}

// The hits are fixed by the init. Object 4 is still handed out after it was destroyed, the object
// made later is not, and the login does not bring in 3 and 5.
TEST_F(FindTest, SnapshotAtInit) {
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, 4));
    create({text_attr(CKA_LABEL, "later")});
    ASSERT_CKR(CKR_OK, login());
    EXPECT_EQ((Handles{2, 4, 6}), drain(session, 10));
}

TEST_F(FindTest, NewInitStartsAfresh) {
    std::vector<CK_ATTRIBUTE> templ = {class_attr(&public_key)};
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, templ.data(), templ.size()));
    EXPECT_EQ((Handles{4, 6}), drain(session, 1));
    // The first search was read to its end but never finalised; a new init is accepted all the
    // same and replaces it.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_EQ((Handles{2, 4, 6}), drain(session, 2));
}

TEST_F(FindTest, SessionAndTokenObjects) {
    CK_SESSION_HANDLE other = open_session();
    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "mixed");
    // A braced list is evaluated from left to right, so the objects are made in the order written
    // and their handles ascend, as the searches below expect.
    Handles made = {
        create({label, bool_attr(CKA_TOKEN, &yes)}),        create({label}),
        create({label, bool_attr(CKA_TOKEN, &yes)}, other), create({label, bool_attr(CKA_TOKEN, &no)}),
        create({label, bool_attr(CKA_TOKEN, &yes)}),
    };
    EXPECT_EQ((Handles{made[0], made[1], made[2], made[3], made[4]}), find({label}));
    // The other session sees the three token objects, whichever session made them, but not the two
    // session objects, of which one left CKA_TOKEN out and one set it to false.
    EXPECT_EQ((Handles{made[0], made[2], made[4]}), find({label}, other));

    ASSERT_CKR(CKR_OK, module->C_CloseSession(session));
    // Closing the session takes its session objects along, while the token objects it made remain.
    EXPECT_EQ((Handles{made[0], made[2], made[4]}), find({label}, other));
}

TEST_F(FindTest, SessionsSearchIndependently) {
    CK_SESSION_HANDLE other = open_session();
    std::vector<CK_ATTRIBUTE> templ = {class_attr(&public_key)};
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, templ.data(), templ.size()));
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(other, nullptr, 0));
    // The search started last is read first, so a state shared between sessions would give the
    // wrong hits in one of the two.
    EXPECT_EQ((Handles{2, 4, 6}), drain(other, 3));
    EXPECT_EQ((Handles{4, 6}), drain(session, 3));
}

// Argument checks come before the session lookup, so they are reported for an invalid session too.
struct FindArgumentCase {
    const char *name;
    // Takes the session as a parameter, so the same faulty call can be made on an invalid handle
    // and on the valid one.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
    // The complete text expected on stderr, not just a part of it.
    const char *line;
};

// Each row gets one argument wrong and keeps the rest valid, so the report can only be about that
// one. A null template is refused for its count of 1; with a count of 0 it is allowed, as other
// tests here do.
const FindArgumentCase FIND_ARGUMENT_CASES[] = {
    {"NullObjects",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_ULONG count = 0;
         return m->C_FindObjects(s, nullptr, 1, &count);
     },
     "vantor: 'objects' not true at mock_C_FindObjects\n"},
    {"NullCount",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_OBJECT_HANDLE handle = 0;
         return m->C_FindObjects(s, &handle, 1, nullptr);
     },
     "vantor: 'object_count' not true at mock_C_FindObjects\n"},
    {"ZeroMax",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
         CK_OBJECT_HANDLE handle = 0;
         CK_ULONG count = 0;
         return m->C_FindObjects(s, &handle, 0, &count);
     },
     "vantor: 'max_object_count != 0' not true at mock_C_FindObjects\n"},
    {"InitNullTemplate",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_FindObjectsInit(s, nullptr, 1); },
     "vantor: 'template != NULL || count == 0' not true at mock_C_FindObjectsInit\n"},
};

class FindArgumentTest : public FindTest, public testing::WithParamInterface<FindArgumentCase> {};

TEST_P(FindArgumentTest, ReportedBeforeSessionCheck) {
    // Started before the faulty calls, so the drain at the end can show that none of them moved,
    // replaced or ended it.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    for (CK_SESSION_HANDLE target : {session + 1000, session}) {
        // A new capture for each target, so the text compared is the report of one call alone.
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, GetParam().call(module, target));
        EXPECT_EQ(GetParam().line, capture.text());
    }
    // The search in progress is untouched.
    EXPECT_EQ((Handles{2, 4, 6}), drain(session, 10));
}

INSTANTIATE_TEST_SUITE_P(Find, FindArgumentTest, testing::ValuesIn(FIND_ARGUMENT_CASES), CaseName());

TEST_F(FindTest, LargeSessionStore) {
    constexpr CK_ULONG objects = 100000;
    CK_ATTRIBUTE bulk = text_attr(CKA_LABEL, "bulk");
    CK_OBJECT_HANDLE first = 0;
    CK_OBJECT_HANDLE last = 0;
    for (CK_ULONG i = 0; i < objects; i++) {
        CK_ULONG number = i;
        // Each object shares the label but holds its own loop number as raw bytes, so the label
        // finds all of them and label with value finds exactly one.
        CK_ATTRIBUTE templ[] = {bulk, {CKA_VALUE, &number, sizeof number}};
        ASSERT_CKR(CKR_OK, module->C_CreateObject(session, templ, 2, &last));
        if (i == 0)
            first = last;
    }

    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, &bulk, 1));
    // 100000 hits in batches of 4096 take 25 calls, the last of them partly filled, and one more
    // that returns nothing.
    Handles found = drain(session, 4096);
    ASSERT_EQ(objects, found.size());
    EXPECT_EQ(first, found.front());
    EXPECT_EQ(last, found.back());
    // Strictly rising handles rule out duplicates as well as disorder. The assertion stops at the
    // first bad pair and does not report thousands.
    for (size_t i = 1; i < found.size(); i++)
        ASSERT_LT(found[i - 1], found[i]) << "at " << i;

    CK_ULONG middle = objects / 2;
    CK_ATTRIBUTE one[] = {bulk, {CKA_VALUE, &middle, sizeof middle}};
    // Nothing else takes a handle while the objects are made, so they are numbered without gaps
    // and the object with value 50000 has the handle first + 50000.
    EXPECT_EQ((Handles{first + middle}), find({one[0], one[1]}));
}

} // namespace

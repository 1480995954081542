// SPDX-License-Identifier: MIT
// The test-control interface of the linked mock: the initialised flag, reset, adding and taking
// objects, and the object walker (with a C_Finalize from its visitor while the control socket is
// served); a control socket refused at C_Initialize leaves all of it alone.
#include "control-client.h"
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"
#include "vantor-mock/mock.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vantor_test::PrintTo;

using Handles = std::vector<CK_OBJECT_HANDLE>;

CK_BBOOL yes = CK_TRUE;

// A fresh attribute array holding copies of the given attributes.
CK_ATTRIBUTE *make_attrs(std::vector<CK_ATTRIBUTE> templ) {
    CK_ATTRIBUTE *attrs = vantor_attrs_buildn(nullptr, templ.data(), templ.size());
    EXPECT_NE(nullptr, attrs);
    return attrs;
}

struct Visit {
    CK_OBJECT_HANDLE handle;
    std::string label;
};

struct Walk {
    std::vector<Visit> visits;
    size_t stop_after = SIZE_MAX;
};

CK_BBOOL record_visit(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data) {
    auto *walk = static_cast<Walk *>(visit_data);
    CK_ATTRIBUTE *label = vantor_attrs_find(attrs, CKA_LABEL);
    std::string text;
    if (label != nullptr && label->pValue != nullptr)
        text.assign(static_cast<char *>(label->pValue), label->ulValueLen);
    walk->visits.push_back({handle, text});
    return walk->visits.size() < walk->stop_after ? CK_TRUE : CK_FALSE;
}

std::vector<Visit> walk(CK_SESSION_HANDLE session = 0, size_t stop_after = SIZE_MAX) {
    Walk state;
    state.stop_after = stop_after;
    mock_module_enumerate_objects(session, record_visit, &state);
    return state.visits;
}

Handles handles_of(const std::vector<Visit> &visits, bool sorted = true) {
    Handles handles;
    for (const Visit &visit : visits)
        handles.push_back(visit.handle);
    if (sorted)
        std::sort(handles.begin(), handles.end());
    return handles;
}

// The handle of the one walked object with this label, or 0.
CK_OBJECT_HANDLE labelled(const char *label, CK_SESSION_HANDLE session = 0) {
    CK_OBJECT_HANDLE found = 0;
    for (const Visit &visit : walk(session)) {
        if (visit.label == label) {
            EXPECT_EQ(0u, found) << "two objects labelled " << label;
            found = visit.handle;
        }
    }
    return found;
}

class ControlTest : public SessionTest {
  protected:
    Handles find(std::vector<CK_ATTRIBUTE> templ, CK_SESSION_HANDLE in) {
        EXPECT_CKR(CKR_OK, module->C_FindObjectsInit(in, templ.data(), templ.size()));
        CK_OBJECT_HANDLE buffer[16];
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, module->C_FindObjects(in, buffer, 16, &count));
        EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(in));
        return Handles(buffer, buffer + count);
    }
};

TEST(ControlLifecycle, InitializedFollowsTheModule) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(CK_TRUE, mock_module_initialized());
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    mock_module_reset();
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    // A reset module may be initialised again at once, and finalised as usual.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(CK_TRUE, mock_module_initialized());
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST(ControlLifecycle, ResetBeforeAnyInitialize) {
    mock_module_reset();
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk()));
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    mock_module_reset();
}

TEST_F(ControlTest, ResetBringsBackTheCatalogue) {
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, 2));
    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "changed");
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, 4, &label, 1));
    create({text_attr(CKA_LABEL, "token"), {CKA_TOKEN, &yes, sizeof yes}});
    create({text_attr(CKA_LABEL, "session")});
    CK_ATTRIBUTE *added = make_attrs({text_attr(CKA_LABEL, "added")});
    mock_module_add_object(MOCK_SLOT_ONE_ID, added);
    vantor_attrs_free(added);
    ASSERT_CKR(CKR_OK, login());

    mock_module_reset();
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk()));
    // The session is gone with the session table; naming it only walks the token store.
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk(session)));
    EXPECT_EQ(4u, labelled("Public Capitalize Key"));
    EXPECT_EQ(2u, labelled(TEST_TOKEN_LABEL));

    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    session = open_session();
    // The reset logged the user out.
    CK_ULONG size = 0;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_GetObjectSize(session, 3, &size));
}

TEST_F(ControlTest, AddObjectCopiesTheArray) {
    CK_ATTRIBUTE *attrs = make_attrs({text_attr(CKA_LABEL, "added")});
    mock_module_add_object(MOCK_SLOT_ONE_ID, attrs);
    vantor_attrs_free(attrs);

    CK_OBJECT_HANDLE added = labelled("added");
    EXPECT_GT(added, session);
    CK_SESSION_HANDLE other = open_session();
    CK_ATTRIBUTE templ = text_attr(CKA_LABEL, "added");
    EXPECT_EQ((Handles{added}), find({templ}, session));
    EXPECT_EQ((Handles{added}), find({templ}, other));
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(other, added));
    EXPECT_EQ(0u, labelled("added"));
}

TEST_F(ControlTest, TakeObjectKeepsTheArray) {
    CK_ATTRIBUTE *attrs = make_attrs({text_attr(CKA_LABEL, "taken")});
    mock_module_take_object(MOCK_SLOT_ONE_ID, attrs);
    // The store holds the very array it was given; the store frees it at finalisation.
    std::pair<CK_ATTRIBUTE *, bool> seen(attrs, false);
    mock_module_enumerate_objects(
        0,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR held, void *data) -> CK_BBOOL {
            auto *pair = static_cast<std::pair<CK_ATTRIBUTE *, bool> *>(data);
            if (held == pair->first)
                pair->second = true;
            return CK_TRUE;
        },
        &seen);
    EXPECT_TRUE(seen.second);
    EXPECT_EQ((Handles{labelled("taken")}), find({text_attr(CKA_LABEL, "taken")}, session));
}

TEST_F(ControlTest, AddedObjectsTakeConsecutiveHandles) {
    CK_ATTRIBUTE *copied = make_attrs({text_attr(CKA_LABEL, "one")});
    mock_module_add_object(MOCK_SLOT_ONE_ID, copied);
    vantor_attrs_free(copied);
    mock_module_take_object(MOCK_SLOT_ONE_ID, make_attrs({text_attr(CKA_LABEL, "two")}));
    CK_OBJECT_HANDLE between = open_session();
    mock_module_take_object(MOCK_SLOT_ONE_ID, make_attrs({text_attr(CKA_LABEL, "three")}));
    CK_OBJECT_HANDLE one = labelled("one");
    EXPECT_EQ(session + 1, one);
    EXPECT_EQ(one + 1, labelled("two"));
    EXPECT_EQ(one + 2, between);
    EXPECT_EQ(one + 3, labelled("three"));
}

TEST_F(ControlTest, AddedPrivateObjectNeedsLogin) {
    CK_ATTRIBUTE templ[] = {text_attr(CKA_LABEL, "secret"), {CKA_PRIVATE, &yes, sizeof yes}};
    mock_module_take_object(MOCK_SLOT_ONE_ID, make_attrs({templ[0], templ[1]}));
    CK_OBJECT_HANDLE secret = labelled("secret");
    EXPECT_NE(0u, secret);
    EXPECT_EQ(Handles{}, find({templ[0]}, session));
    ASSERT_CKR(CKR_OK, login());
    EXPECT_EQ((Handles{secret}), find({templ[0]}, session));
}

TEST_F(ControlTest, WalkerVisitsTokenThenSessionObjects) {
    CK_OBJECT_HANDLE mine = create({text_attr(CKA_LABEL, "mine")});
    ASSERT_CKR(CKR_OK, login());
    CK_OBJECT_HANDLE hidden = create({text_attr(CKA_LABEL, "hidden"), {CKA_PRIVATE, &yes, sizeof yes}});
    ASSERT_CKR(CKR_OK, module->C_Logout(session));
    CK_SESSION_HANDLE other = open_session();

    std::vector<Visit> visits = walk(session);
    ASSERT_EQ(7u, visits.size());
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(std::vector<Visit>(visits.begin(), visits.begin() + 5)));
    EXPECT_EQ((Handles{mine, hidden}), handles_of(std::vector<Visit>(visits.begin() + 5, visits.end())));

    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk(other)));
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk(0)));
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk(other + 1000)));
}

TEST_F(ControlTest, VisitorStopsTheWalk) {
    create({text_attr(CKA_LABEL, "mine")});
    std::vector<Visit> visits = walk(session, 1);
    ASSERT_EQ(1u, visits.size());
    EXPECT_GE(visits[0].handle, 2u);
    EXPECT_LE(visits[0].handle, 6u);
    // Stopping at the last token object still skips the session's objects.
    EXPECT_EQ(5u, walk(session, 5).size());
    EXPECT_EQ(6u, walk(session, 6).size());
}

TEST_F(ControlTest, WalkerWithoutVisitor) {
    StderrCapture capture;
    mock_module_enumerate_objects(session, nullptr, nullptr);
    EXPECT_EQ("vantor: 'func != NULL' not true at mock_module_enumerate_objects\n", capture.text());
}

// A visitor that changes what is being walked: on its first visit of a token object or of a session
// object it makes one call, and the walk goes on safely (the sanitizer builds see any freed memory):
// destroyed objects are skipped, and a store that is gone ends the walk.
struct IntrusionCase {
    const char *name;
    bool in_session_store; // acts on its first session object, else on its first token object
    void (*act)(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE current,
                const Handles &own);
    size_t visits;
    bool initialised_after;
};

struct Intrusion {
    const IntrusionCase *row;
    CK_FUNCTION_LIST *module;
    CK_SESSION_HANDLE session;
    Handles own;
    Handles visited;
    Handles destroyed;
    bool acted = false;
};

CK_BBOOL intrude(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data) {
    auto *walk = static_cast<Intrusion *>(visit_data);
    EXPECT_NE(nullptr, vantor_attrs_find(attrs, CKA_LABEL)) << handle;
    walk->visited.push_back(handle);
    bool session_object = handle > walk->session;
    if (!walk->acted && session_object == walk->row->in_session_store) {
        walk->acted = true;
        walk->row->act(walk->module, walk->session, handle, walk->own);
        if (session_object) {
            for (CK_OBJECT_HANDLE other : walk->own) {
                if (other != handle)
                    walk->destroyed.push_back(other);
            }
        }
    }
    return CK_TRUE;
}

void destroy_the_others(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE current,
                        const Handles &own) {
    for (CK_OBJECT_HANDLE other : own) {
        if (other != current) {
            EXPECT_CKR(CKR_OK, module->C_DestroyObject(session, other));
        }
    }
}
void close_walked_session(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE,
                          const Handles &) {
    EXPECT_CKR(CKR_OK, module->C_CloseSession(session));
}
void close_all_sessions(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE, CK_OBJECT_HANDLE, const Handles &) {
    EXPECT_CKR(CKR_OK, module->C_CloseAllSessions(MOCK_SLOT_ONE_ID));
}
void finalize(CK_FUNCTION_LIST *module, CK_SESSION_HANDLE, CK_OBJECT_HANDLE, const Handles &) {
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}
void reset(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE, const Handles &) {
    mock_module_reset();
}

// Five token objects, then (in_session_store) one of the session's before the call.
const IntrusionCase INTRUSION_CASES[] = {
    {"DestroyTheFollowingObjects", true, destroy_the_others, 6, true},
    {"CloseTheWalkedSession", true, close_walked_session, 6, true},
    {"CloseAllSessions", true, close_all_sessions, 6, true},
    {"FinalizeInTheSessionStore", true, finalize, 6, false},
    {"FinalizeInTheTokenStore", false, finalize, 1, false},
    {"ResetInTheTokenStore", false, reset, 1, false},
};

class ControlIntrusionTest : public ControlTest, public testing::WithParamInterface<IntrusionCase> {};

TEST_P(ControlIntrusionTest, WalkSurvivesTheVisitorsCall) {
    Intrusion state{&GetParam(), module, session, {}, {}, {}};
    // Two objects in one chain of the session's store (9 chains, handles nine apart), so that one is
    // the other's next entry; the handles between them go to another session's objects.
    state.own.push_back(create({text_attr(CKA_LABEL, "own")}));
    CK_SESSION_HANDLE elsewhere = open_session();
    while (create({text_attr(CKA_LABEL, "elsewhere")}, elsewhere) + 1 < state.own[0] + 9) {
    }
    state.own.push_back(create({text_attr(CKA_LABEL, "own")}));
    ASSERT_EQ(state.own[0] + 9, state.own[1]);
    mock_module_enumerate_objects(session, intrude, &state);

    EXPECT_TRUE(state.acted);
    EXPECT_EQ(GetParam().visits, state.visited.size());
    Handles sorted = state.visited;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end())) << "an object visited twice";
    for (CK_OBJECT_HANDLE gone : state.destroyed)
        EXPECT_EQ(state.visited.end(), std::find(state.visited.begin(), state.visited.end(), gone)) << gone;
    EXPECT_EQ(GetParam().initialised_after ? CK_TRUE : CK_FALSE, mock_module_initialized());
}

INSTANTIATE_TEST_SUITE_P(Calls, ControlIntrusionTest, testing::ValuesIn(INTRUSION_CASES), CaseName());

// C_Finalize from a visitor while the control socket is served: the walker holds the lock, which the
// serving thread may be waiting for, so the thread serves on (a client asking meanwhile gets its answer
// once the walk is over) until the next C_Finalize ends it and removes the socket.
TEST(ControlWalk, FinalizeFromTheVisitorWhileTheSocketIsServed) {
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    ASSERT_EQ("ok", client.ask("ping"));
    struct State {
        CK_FUNCTION_LIST *module;
        ControlClient &client;
        int visits = 0;
    } state{module, client};
    mock_module_enumerate_objects(
        0,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
            auto *s = static_cast<State *>(data);
            s->visits++;
            // The serving thread waits for the lock with this command while the visitor finalises.
            EXPECT_TRUE(s->client.send("status\n"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_CKR(CKR_OK, s->module->C_Finalize(nullptr));
            return CK_TRUE;
        },
        &state);
    EXPECT_EQ(1, state.visits) << "the walk ends with the store it walked";
    EXPECT_EQ(0u, client.answer().rfind("ok initialized=no ", 0));
    EXPECT_EQ("ok", client.ask("ping"));
    // The next initialisation keeps the thread that serves on; its C_Finalize ends it.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(0u, client.ask("status").rfind("ok initialized=yes ", 0));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_EQ("(eof)", client.answer());
    struct stat st;
    EXPECT_NE(0, lstat(path.c_str(), &st)) << "the socket was removed";
}

// exit() from a visitor while the control socket is served: the serving thread may be waiting for the
// lock the walk holds, so the exit must not wait for it; the socket still goes. The exit runs in a
// fresh process (a death test that executes the binary again), since a forked child serves nothing.
TEST(ControlWalk, ExitFromTheVisitorWhileTheSocketIsServedRemovesTheSocket) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDirectory scratch;
    // The child runs this body again: it takes the parent's path from the environment.
    if (getenv("VANTOR_TEST_EXIT_SOCKET") == nullptr)
        setenv("VANTOR_TEST_EXIT_SOCKET", (scratch / "control.sock").c_str(), 1);
    std::string path = getenv("VANTOR_TEST_EXIT_SOCKET");
    EXPECT_EXIT(
        {
            alarm(20);
            setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
            CK_FUNCTION_LIST *module = module_functions();
            if (module == nullptr || module->C_Initialize(nullptr) != CKR_OK)
                _exit(1);
            ControlClient client(path);
            if (client.ask("ping") != "ok")
                _exit(2);
            mock_module_enumerate_objects(
                0,
                [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
                    // The serving thread waits for the lock with this command while the visitor exits.
                    static_cast<ControlClient *>(data)->send("status\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    exit(7);
                },
                &client);
            _exit(3);
        },
        ::testing::ExitedWithCode(7), "");
    struct stat st;
    EXPECT_NE(0, lstat(path.c_str(), &st)) << "the socket was removed";
}

TEST_F(ControlTest, WalkerWithoutMemoryForItsListVisitsNothing) {
    create({text_attr(CKA_LABEL, "mine")});
    for (long k = 1; k <= 2; ++k) {
        StderrCapture capture;
        std::vector<Visit> visits;
        {
            FailingAllocations refused = FailingAllocations::number(k);
            visits = walk(session);
        }
        // The token store's list, then the session store's: the walk ends where its list is missing.
        EXPECT_EQ(k == 1 ? 0u : 5u, visits.size()) << k;
        EXPECT_EQ("vantor: 'handles != NULL || count == 0' not true at mock_module_enumerate_objects\n",
                  capture.text());
    }
    EXPECT_EQ(6u, walk(session).size());
}

// A delay rule never sleeps with the lock held: a call from the visitor runs inside the walker's hold
// at once, and the walker serves its delay after releasing the lock, while other threads' calls go on.
TEST_F(ControlTest, DelayOfACallFromTheVisitorIsServedAfterTheWalk) {
    using Clock = std::chrono::steady_clock;
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo=delay:400"));
    struct State {
        CK_FUNCTION_LIST *module;
        std::atomic<bool> called{false};
        Clock::duration call{};
    } state{module};
    std::thread other([&] {
        while (!state.called)
            std::this_thread::yield();
        // Blocked until the walk lets go of the lock, then served while the walker waits.
        CK_SESSION_HANDLE opened = open_session();
        EXPECT_CKR(CKR_OK, module->C_CloseSession(opened));
    });
    Clock::time_point start = Clock::now();
    mock_module_enumerate_objects(
        session,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
            auto *s = static_cast<State *>(data);
            CK_INFO info;
            Clock::time_point before = Clock::now();
            EXPECT_CKR(CKR_OK, s->module->C_GetInfo(&info));
            s->call = Clock::now() - before;
            s->called = true;
            return CK_FALSE;
        },
        &state);
    Clock::time_point walk_end = Clock::now();
    other.join();
    Clock::time_point other_end = Clock::now();
    EXPECT_LT(state.call, std::chrono::milliseconds(300)) << "the visitor's call slept inside the walk";
    EXPECT_GE(walk_end - start, std::chrono::milliseconds(400)) << "the delay was not served";
    // The other thread's call was served during the walker's wait, not after it.
    EXPECT_LT(other_end - walk_end, std::chrono::milliseconds(300));
    EXPECT_CKR(CKR_OK, mock_module_set_faults(nullptr));
}

// Calls that are refused: nothing is added, no handle is consumed and the caller keeps its array.
struct RefusedCase {
    const char *name;
    void (*call)(CK_SLOT_ID, CK_ATTRIBUTE_PTR);
    CK_SLOT_ID slot;
    bool null_attrs;
    const char *line;
};

const RefusedCase REFUSED_CASES[] = {
    {"TakeOtherSlot", mock_module_take_object, MOCK_SLOT_TWO_ID, false,
     "vantor: 'slot_id == MOCK_SLOT_ONE_ID' not true at mock_module_take_object\n"},
    {"TakeNull", mock_module_take_object, MOCK_SLOT_ONE_ID, true,
     "vantor: 'attrs != NULL' not true at mock_module_take_object\n"},
    {"AddOtherSlot", mock_module_add_object, 0, false,
     "vantor: 'slot_id == MOCK_SLOT_ONE_ID' not true at mock_module_add_object\n"},
    {"AddNull", mock_module_add_object, MOCK_SLOT_ONE_ID, true,
     "vantor: 'attrs != NULL' not true at mock_module_add_object\n"},
};

class ControlRefusedTest : public ControlTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ControlRefusedTest, NothingAdded) {
    const RefusedCase &c = GetParam();
    CK_ATTRIBUTE *attrs = c.null_attrs ? nullptr : make_attrs({text_attr(CKA_LABEL, "refused")});
    {
        StderrCapture capture;
        c.call(c.slot, attrs);
        EXPECT_EQ(c.line, capture.text());
    }
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk()));
    EXPECT_EQ(session + 1, open_session());
    vantor_attrs_free(attrs);
}

INSTANTIATE_TEST_SUITE_P(Control, ControlRefusedTest, testing::ValuesIn(REFUSED_CASES), CaseName());

// Without a token store (before the first initialisation, after finalisation) the calls report and
// touch nothing; the caller keeps its array.
struct NoStoreCase {
    const char *name;
    std::function<void(CK_ATTRIBUTE *)> call;
    const char *line;
};

const NoStoreCase NO_STORE_CASES[] = {
    {"Take", [](CK_ATTRIBUTE *attrs) { mock_module_take_object(MOCK_SLOT_ONE_ID, attrs); },
     "vantor: 'the_objects != NULL' not true at mock_module_take_object\n"},
    {"Add", [](CK_ATTRIBUTE *attrs) { mock_module_add_object(MOCK_SLOT_ONE_ID, attrs); },
     "vantor: 'the_objects != NULL' not true at mock_module_add_object\n"},
    {"Walk",
     [](CK_ATTRIBUTE *) {
         Walk state;
         mock_module_enumerate_objects(0, record_visit, &state);
         EXPECT_TRUE(state.visits.empty());
     },
     "vantor: 'the_objects != NULL' not true at mock_module_enumerate_objects\n"},
};

class ControlNoStoreTest : public testing::TestWithParam<NoStoreCase> {};

TEST_P(ControlNoStoreTest, BeforeInitializeAndAfterFinalize) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    CK_ATTRIBUTE *attrs = make_attrs({text_attr(CKA_LABEL, "orphan")});
    {
        StderrCapture capture;
        GetParam().call(attrs);
        EXPECT_EQ(GetParam().line, capture.text());
    }

    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE first = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &first));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    {
        StderrCapture capture;
        GetParam().call(attrs);
        EXPECT_EQ(GetParam().line, capture.text());
    }

    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE second = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &second));
    EXPECT_EQ(first + 1, second);
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk()));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    vantor_attrs_free(attrs);
}

INSTANTIATE_TEST_SUITE_P(Control, ControlNoStoreTest, testing::ValuesIn(NO_STORE_CASES), CaseName());

TEST_F(ControlTest, SearchEndsCryptoOperations) {
    Session *sess = nullptr;
    ASSERT_CKR(CKR_OK, vantor_mock::lookup_session(session, &sess));
    sess->crypto_mechanism = 0x80000001;
    sess->hash_mechanism = 0x80000006;
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_EQ(0u, sess->crypto_mechanism);
    EXPECT_EQ(0u, sess->hash_mechanism);
    EXPECT_TRUE(sess->finding);

    // A search that lost its flag to another operation can be started again.
    sess->finding = false;
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, &handle, 1, &count));
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_CKR(CKR_OK, module->C_FindObjects(session, &handle, 1, &count));
    EXPECT_EQ(2u, handle);
}

// A control socket that cannot start fails C_Initialize after the token's store and session table
// were built: the module stays as the call found it, the store of the earlier reset with its added
// object included, and the next C_Initialize starts cleanly once the cause is gone.
struct SocketRefusal {
    const char *name;
    CK_FLAGS flags;
    // Puts the cause in place at the path; the second call takes it away again.
    std::function<bool(const std::string &path, bool cause)> arrange;
    CK_RV rv;
};

const SocketRefusal SOCKET_REFUSALS[] = {
    {"ThreadsForbidden", CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK,
     [](const std::string &, bool) { return true; }, CKR_NEED_TO_CREATE_THREADS},
    {"PathIsAFile", CKF_OS_LOCKING_OK,
     [](const std::string &path, bool cause) {
         if (!cause)
             return unlink(path.c_str()) == 0;
         FILE *file = fopen(path.c_str(), "w");
         return file != nullptr && fclose(file) == 0;
     },
     CKR_GENERAL_ERROR},
};

class ControlSocketRefusedTest : public testing::TestWithParam<SocketRefusal> {};

TEST_P(ControlSocketRefusedTest, LeavesTheModuleAsItWas) {
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    mock_module_reset();
    mock_module_take_object(MOCK_SLOT_ONE_ID, make_attrs({text_attr(CKA_LABEL, "kept")}));
    Handles before = handles_of(walk());
    ASSERT_EQ(6u, before.size());
    ASSERT_TRUE(GetParam().arrange(path, true));

    CK_C_INITIALIZE_ARGS args = {};
    args.flags = GetParam().flags;
    {
        StderrCapture capture;
        EXPECT_CKR(GetParam().rv, module->C_Initialize(&args));
        EXPECT_EQ(0u, capture.text().rfind("vantor: VANTOR_MOCK_CONTROL: ", 0)) << capture.text();
    }
    EXPECT_EQ(CK_FALSE, mock_module_initialized());
    EXPECT_EQ(before, handles_of(walk())) << "the store of the reset, not the one C_Initialize built";
    EXPECT_NE(0u, labelled("kept"));
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED,
               module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
    struct stat st;
    EXPECT_EQ(GetParam().rv == CKR_GENERAL_ERROR, lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
        << "no socket, and the file at the path left alone";

    ASSERT_TRUE(GetParam().arrange(path, false));
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, module->C_Initialize(&args));
    EXPECT_EQ((Handles{2, 3, 4, 5, 6}), handles_of(walk())) << "the catalogue, as after any C_Initialize";
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ("ok initialized=yes token=present sessions=1 logged-in=no faults= objects= journal=",
              control_ask(path, "status"));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_NE(0, lstat(path.c_str(), &st));
}

INSTANTIATE_TEST_SUITE_P(Control, ControlSocketRefusedTest, testing::ValuesIn(SOCKET_REFUSALS), CaseName());

} // namespace

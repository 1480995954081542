// SPDX-License-Identifier: MIT
// Concurrent consumers: sixteen threads drive the loaded module at once, as NSS and SunPKCS11 do
// after initialising with CKF_OS_LOCKING_OK, and afterwards nothing they kept may be missing.
#include "control-client.h"
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 16;
constexpr int ITERATIONS = 60;
constexpr auto TIME_LIMIT = std::chrono::seconds(30);

CK_BBOOL TRUE_VALUE = CK_TRUE;
CK_OBJECT_CLASS DATA_CLASS = CKO_DATA;

// The first few failed checks of all threads, for the report.
class Failures {
  public:
    void add(std::string what) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++count_;
        if (messages_.size() < 20)
            messages_.push_back(std::move(what));
    }
    int count() const { return count_; }
    std::string text() const {
        std::string out;
        for (const std::string &message : messages_)
            out += message + "\n";
        return out;
    }

  private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::vector<std::string> messages_;
};

// What one thread made: every handle it was given, and the token objects it left in place.
struct Outcome {
    std::vector<CK_ULONG> handles;
    std::vector<std::pair<std::string, CK_OBJECT_HANDLE>> kept;
};

class Worker {
  public:
    Worker(CK_FUNCTION_LIST *module, int id, Failures &failures, Outcome &outcome,
           std::chrono::steady_clock::time_point deadline)
        : module_(module), id_(id), failures_(failures), outcome_(outcome), deadline_(deadline) {}

    void run() {
        for (int i = 0; i < ITERATIONS && std::chrono::steady_clock::now() < deadline_; ++i)
            iteration(i);
    }

  private:
    bool check(CK_RV rv, CK_RV expected, const char *call, int i) {
        if (rv == expected)
            return true;
        failures_.add("thread " + std::to_string(id_) + " round " + std::to_string(i) + ": " + call +
                      " returned " + ckr_name(rv) + ", expected " + ckr_name(expected));
        return false;
    }

    bool check(bool ok, const std::string &what, int i) {
        if (!ok)
            failures_.add("thread " + std::to_string(id_) + " round " + std::to_string(i) + ": " + what);
        return ok;
    }

    // The handles a search for this label finds in the session.
    std::vector<CK_OBJECT_HANDLE> find_label(CK_SESSION_HANDLE session, const std::string &label, int i) {
        std::vector<CK_OBJECT_HANDLE> found;
        CK_ATTRIBUTE match[] = {{CKA_LABEL, const_cast<char *>(label.data()), label.size()}};
        if (!check(module_->C_FindObjectsInit(session, match, 1), CKR_OK, "C_FindObjectsInit", i))
            return found;
        CK_OBJECT_HANDLE handles[8];
        CK_ULONG count = 0;
        if (check(module_->C_FindObjects(session, handles, 8, &count), CKR_OK, "C_FindObjects", i))
            found.assign(handles, handles + count);
        check(module_->C_FindObjectsFinal(session), CKR_OK, "C_FindObjectsFinal", i);
        return found;
    }

    CK_OBJECT_HANDLE create(CK_SESSION_HANDLE session, const std::string &label, bool token, int i) {
        CK_ATTRIBUTE attrs[] = {
            {CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
            {CKA_LABEL, const_cast<char *>(label.data()), label.size()},
            {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE},
        };
        CK_OBJECT_HANDLE object = 0;
        if (!check(module_->C_CreateObject(session, attrs, token ? 3 : 2, &object), CKR_OK, "C_CreateObject",
                   i))
            return 0;
        outcome_.handles.push_back(object);
        return object;
    }

    void encrypt(CK_SESSION_HANDLE session, int i) {
        CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        if (!check(module_->C_EncryptInit(session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE), CKR_OK,
                   "C_EncryptInit", i))
            return;
        std::string text = "thread " + std::to_string(id_) + " says hello";
        std::string out(text.size(), '\0');
        CK_ULONG out_len = out.size();
        if (!check(module_->C_Encrypt(session, reinterpret_cast<CK_BYTE *>(text.data()), text.size(),
                                      reinterpret_cast<CK_BYTE *>(out.data()), &out_len),
                   CKR_OK, "C_Encrypt", i))
            return;
        std::string upper = text;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
        check(out_len == text.size() && out == upper, "C_Encrypt gave '" + out + "'", i);
    }

    // Signs with the private prefix key (the user is logged in module-wide) and verifies the result.
    void sign_and_verify(CK_SESSION_HANDLE session, int i) {
        CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
        if (!check(module_->C_SignInit(session, &prefix, MOCK_PRIVATE_KEY_PREFIX), CKR_OK, "C_SignInit", i))
            return;
        if (!check(module_->C_Login(session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(), INITIAL_PIN.size()),
                   CKR_OK, "C_Login", i))
            return;
        CK_BYTE data[] = {'a', 'b', 'c'};
        CK_BYTE signature[64];
        CK_ULONG signature_len = sizeof signature;
        if (!check(module_->C_Sign(session, data, sizeof data, signature, &signature_len), CKR_OK, "C_Sign",
                   i))
            return;
        static const char expected[] = "inrwia-tbswxq:\0plank3";
        check(signature_len == sizeof expected - 1 && memcmp(signature, expected, signature_len) == 0,
              "C_Sign gave a wrong signature", i);
        if (!check(module_->C_VerifyInit(session, &prefix, MOCK_PUBLIC_KEY_PREFIX), CKR_OK, "C_VerifyInit",
                   i))
            return;
        check(module_->C_Verify(session, data, sizeof data, signature, signature_len), CKR_OK, "C_Verify", i);
    }

    void iteration(int i) {
        CK_SESSION_HANDLE session = 0;
        if (!check(module_->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                          nullptr, &session),
                   CKR_OK, "C_OpenSession", i))
            return;
        outcome_.handles.push_back(session);

        CK_SESSION_INFO info;
        if (check(module_->C_GetSessionInfo(session, &info), CKR_OK, "C_GetSessionInfo", i))
            check(info.slotID == MOCK_SLOT_ONE_ID && info.state == CKS_RW_USER_FUNCTIONS,
                  "C_GetSessionInfo state", i);

        // Appended piece by piece: gcc 12 at -O3 misreads "literal" + std::string as overlapping copies.
        std::string base = "t";
        base += std::to_string(id_);
        base += '-';
        base += std::to_string(i);
        CK_OBJECT_HANDLE own = create(session, base + "-session", false, i);
        CK_OBJECT_HANDLE kept = create(session, base + "-kept", true, i);
        CK_OBJECT_HANDLE gone = create(session, base + "-gone", true, i);

        std::vector<CK_OBJECT_HANDLE> found = find_label(session, base + "-session", i);
        check(found.size() == 1 && found[0] == own, "search for the session object", i);
        found = find_label(session, base + "-kept", i);
        check(found.size() == 1 && found[0] == kept, "search for the kept token object", i);

        char label[64];
        CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label}};
        if (check(module_->C_GetAttributeValue(session, kept, read, 1), CKR_OK, "C_GetAttributeValue", i)) {
            std::string expected = base + "-kept";
            check(std::string(label, read[0].ulValueLen) == expected, "label of the kept object", i);
        }

        encrypt(session, i);
        sign_and_verify(session, i);

        if (gone != 0)
            check(module_->C_DestroyObject(session, gone), CKR_OK, "C_DestroyObject", i);
        check(find_label(session, base + "-gone").empty(), "a destroyed object is still found", i);
        check(module_->C_CloseSession(session), CKR_OK, "C_CloseSession", i);
        if (kept != 0)
            outcome_.kept.emplace_back(base + "-kept", kept);
    }

    std::vector<CK_OBJECT_HANDLE> find_label(CK_SESSION_HANDLE session, const std::string &label) {
        return find_label(session, label, -1);
    }

    CK_FUNCTION_LIST *module_;
    int id_;
    Failures &failures_;
    Outcome &outcome_;
    std::chrono::steady_clock::time_point deadline_;
};

class ConcurrentConsumers : public testing::Test {
  protected:
    void SetUp() override {
        module = module_functions();
        ASSERT_NE(nullptr, module);
        // What NSS passes: no callbacks, the library may use the system's own locking.
        CK_C_INITIALIZE_ARGS args = {};
        args.flags = CKF_OS_LOCKING_OK;
        ASSERT_CKR(CKR_OK, module->C_Initialize(&args));
        ASSERT_CKR(CKR_OK,
                   module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    }
    void TearDown() override {
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }

    CK_FUNCTION_LIST *module = nullptr;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(ConcurrentConsumers, SixteenThreadsLoseNothing) {
    Failures failures;
    std::vector<Outcome> outcomes(THREADS);
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int id = 0; id < THREADS; ++id) {
        threads.emplace_back([&, id] {
            while (!go.load())
                std::this_thread::yield();
            Worker(module, id, failures, outcomes[id], deadline).run();
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.count()) << failures.text();

    // Every handle was given out once: sessions and objects share one counter.
    std::vector<CK_ULONG> all = {session};
    size_t kept_count = 0;
    for (const Outcome &outcome : outcomes) {
        all.insert(all.end(), outcome.handles.begin(), outcome.handles.end());
        kept_count += outcome.kept.size();
    }
    std::set<CK_ULONG> distinct(all.begin(), all.end());
    EXPECT_EQ(all.size(), distinct.size()) << "a handle was given out twice";
    EXPECT_EQ(0u, distinct.count(0));
    EXPECT_GT(kept_count, 0u);

    // Every kept token object is still there under its own handle, and nothing else was added.
    for (const Outcome &outcome : outcomes) {
        for (const auto &[label, handle] : outcome.kept) {
            CK_ATTRIBUTE match[] = {{CKA_LABEL, const_cast<char *>(label.data()), label.size()}};
            ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, match, 1));
            CK_OBJECT_HANDLE found[4];
            CK_ULONG count = 0;
            ASSERT_CKR(CKR_OK, module->C_FindObjects(session, found, 4, &count));
            ASSERT_CKR(CKR_OK, module->C_FindObjectsFinal(session));
            ASSERT_EQ(1u, count) << label;
            EXPECT_EQ(handle, found[0]) << label;
        }
    }
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    std::vector<CK_OBJECT_HANDLE> every(kept_count + 16);
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, module->C_FindObjects(session, every.data(), every.size(), &count));
    EXPECT_EQ(5 + kept_count, count) << "the token holds the catalogue and the kept objects only";
}

// Threads that each open and close sessions while others list and inspect theirs: the session table
// is the busiest shared structure, and every session must answer for itself throughout.
TEST_F(ConcurrentConsumers, SessionTableUnderChurn) {
    std::atomic<int> wrong{0};
    std::vector<std::vector<CK_ULONG>> issued(THREADS);
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    std::vector<std::thread> threads;
    for (int id = 0; id < THREADS; ++id) {
        threads.emplace_back([&, id] {
            for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; ++i) {
                // Fetching the table again while others call through it changes nothing they see.
                CK_FUNCTION_LIST *list = nullptr;
                if (module_get_function_list()(&list) != CKR_OK || list != module)
                    ++wrong;
                CK_SESSION_HANDLE handles[4];
                for (CK_SESSION_HANDLE &handle : handles) {
                    CK_FLAGS flags = CKF_SERIAL_SESSION | (id % 2 ? CKF_RW_SESSION : 0);
                    if (module->C_OpenSession(MOCK_SLOT_ONE_ID, flags, nullptr, nullptr, &handle) != CKR_OK) {
                        ++wrong;
                        handle = 0;
                        continue;
                    }
                    issued[id].push_back(handle);
                }
                for (CK_SESSION_HANDLE handle : handles) {
                    CK_SESSION_INFO info;
                    if (handle == 0)
                        continue;
                    if (module->C_GetSessionInfo(handle, &info) != CKR_OK ||
                        (info.flags & CKF_RW_SESSION) != (id % 2 ? CKF_RW_SESSION : 0u))
                        ++wrong;
                    if (module->C_CloseSession(handle) != CKR_OK)
                        ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    std::set<CK_ULONG> distinct;
    size_t total = 0;
    for (const auto &handles : issued) {
        distinct.insert(handles.begin(), handles.end());
        total += handles.size();
    }
    EXPECT_EQ(total, distinct.size()) << "a session handle was given out twice";
    // Only the fixture's own session is left open.
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(session, &info));
}

// Readers on sessions of their own while writers rewrite one token object, log in and out and make
// and drop objects: a read sees one whole value or the other, never a mix, and every call succeeds.
TEST_F(ConcurrentConsumers, ReadersSeeWholeValuesWhileWritersChangeThem) {
    const std::string first(24, 'a'), second(24, 'b');
    CK_ATTRIBUTE attrs[] = {
        {CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
        {CKA_LABEL, const_cast<char *>(first.data()), first.size()},
        {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE},
    };
    CK_OBJECT_HANDLE shared = 0;
    ASSERT_CKR(CKR_OK, module->C_CreateObject(session, attrs, 3, &shared));

    std::atomic<int> wrong{0};
    std::atomic<long> reads{0};
    std::atomic<bool> writing{true};
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) {
        threads.emplace_back([&, id] {
            CK_SESSION_HANDLE own = 0;
            if (module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                      &own) != CKR_OK) {
                ++wrong;
                return;
            }
            // The readers start after the writers: on a loaded machine they may not run before 2000
            // changes are done, so the writers go on until the readers have read a few times.
            for (int i = 0; (i < 2000 || reads.load() < 8) && std::chrono::steady_clock::now() < deadline;
                 ++i) {
                const std::string &label = (i + id) % 2 ? first : second;
                CK_ATTRIBUTE change[] = {{CKA_LABEL, const_cast<char *>(label.data()), label.size()}};
                if (module->C_SetAttributeValue(own, shared, change, 1) != CKR_OK)
                    ++wrong;
                CK_OBJECT_HANDLE object = 0;
                if (module->C_CreateObject(own, attrs, 2, &object) != CKR_OK ||
                    module->C_DestroyObject(own, object) != CKR_OK)
                    ++wrong;
                if (id == 0 && i % 50 == 0) {
                    CK_RV rv = module->C_Logout(own);
                    if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN)
                        ++wrong;
                    rv = module->C_Login(own, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size());
                    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
                        ++wrong;
                }
            }
            module->C_CloseSession(own);
        });
    }
    std::vector<std::thread> readers;
    for (int id = 0; id < 8; ++id) {
        readers.emplace_back([&] {
            CK_SESSION_HANDLE own = 0;
            if (module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &own) !=
                CKR_OK) {
                ++wrong;
                return;
            }
            while (writing.load() && std::chrono::steady_clock::now() < deadline) {
                char label[64];
                CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label}};
                CK_ULONG size = 0;
                CK_TOKEN_INFO token;
                CK_SESSION_INFO info;
                if (module->C_GetAttributeValue(own, shared, read, 1) != CKR_OK ||
                    module->C_GetObjectSize(own, shared, &size) != CKR_OK ||
                    module->C_GetTokenInfo(MOCK_SLOT_ONE_ID, &token) != CKR_OK ||
                    module->C_GetSessionInfo(own, &info) != CKR_OK) {
                    ++wrong;
                    continue;
                }
                std::string seen(label, read[0].ulValueLen);
                if ((seen != first && seen != second) || size != sizeof DATA_CLASS + 1 + first.size())
                    ++wrong;
                ++reads;
            }
            module->C_CloseSession(own);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    writing = false;
    for (std::thread &thread : readers)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(reads.load(), 0);
}

} // namespace

namespace {

// Under a fault plan: the same sixteen threads, each call of C_GetInfo answering a code that spells
// its own number, while delayed and lost-answer calls run beside them.
constexpr int PLANNED_CALLS = 50;
constexpr CK_RV NUMBERED = CKR_VENDOR_DEFINED;

std::string numbering_plan() {
    std::string plan = "C_GetSlotInfo=delay:0;C_GetTokenInfo=after:CKR_DEVICE_ERROR";
    for (int number = 1; number <= THREADS * PLANNED_CALLS; ++number)
        plan += ";C_GetInfo@" + std::to_string(number) + "=" + std::to_string(NUMBERED + number);
    return plan;
}

class ConcurrentConsumersUnderPlan : public ConcurrentConsumers {
  protected:
    void SetUp() override {
        setenv("VANTOR_MOCK_FAULTS", numbering_plan().c_str(), 1);
        ConcurrentConsumers::SetUp();
    }
};

TEST_F(ConcurrentConsumersUnderPlan, EveryCallGetsItsOwnNumber) {
    std::vector<std::vector<CK_RV>> answers(THREADS);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < THREADS; ++id) {
        threads.emplace_back([&, id] {
            for (int i = 0; i < PLANNED_CALLS; ++i) {
                CK_INFO info;
                answers[id].push_back(module->C_GetInfo(&info));
                CK_SLOT_INFO slot;
                if (module->C_GetSlotInfo(MOCK_SLOT_ONE_ID, &slot) != CKR_OK)
                    ++wrong;
                CK_TOKEN_INFO token = {};
                if (module->C_GetTokenInfo(MOCK_SLOT_ONE_ID, &token) != CKR_DEVICE_ERROR ||
                    memcmp(token.label, TEST_TOKEN_LABEL, sizeof TEST_TOKEN_LABEL - 1) != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    std::vector<CK_RV> all;
    for (const auto &thread_answers : answers)
        all.insert(all.end(), thread_answers.begin(), thread_answers.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(static_cast<size_t>(THREADS * PLANNED_CALLS), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(NUMBERED + i + 1, all[i]) << "the numbers handed out are exactly 1 to n";
    CK_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info)) << "past the plan's last number";
}

} // namespace

namespace {

// Steered through the control socket: a client changes the fault plan and asks for the status over
// and over while the sixteen threads call. The plans only slow the calls the threads make or fail
// one they never make, so every thread must still get exactly its answers.
const char *const STEERING_PLANS[] = {
    "faults C_Encrypt=delay:0;C_GetInfo=CKR_DEVICE_ERROR",
    "faults C_CreateObject@3+=delay:0;C_GetAttributeValue=delay:0",
    "faults",
    "faults C_SignInit=delay:1;C_WaitForSlotEvent=CKR_NO_EVENT",
};

class SteeredConsumers : public ConcurrentConsumers {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        path = scratch / "control.sock";
        setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
        ConcurrentConsumers::SetUp();
    }

    ScratchDirectory scratch;
    std::string path;
};

TEST_F(SteeredConsumers, AClientChangingPlansDisturbsNoCall) {
    Failures failures;
    std::vector<Outcome> outcomes(THREADS);
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, wrong{0};
    std::thread steering([&] {
        ControlClient client(path);
        for (size_t i = 0; !done.load(); ++i) {
            const char *line = STEERING_PLANS[i % std::size(STEERING_PLANS)];
            if (client.ask(line) != "ok")
                ++wrong;
            if (client.ask("status").rfind("ok initialized=yes token=present sessions=", 0) != 0)
                ++wrong;
            if (i % 16 == 0) {
                // A connection of its own now and then: clients come one after the other.
                client.close();
                if (!client.connect(path))
                    ++wrong;
            }
            ++answered;
        }
    });
    std::vector<std::thread> threads;
    for (int id = 0; id < THREADS; ++id)
        threads.emplace_back([&, id] { Worker(module, id, failures, outcomes[id], deadline).run(); });
    for (std::thread &thread : threads)
        thread.join();
    done = true;
    steering.join();
    EXPECT_EQ(0, failures.count()) << failures.text();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(answered.load(), 0);
}

// C_Finalize ends the serving thread while a client keeps it busy with commands that need the lock:
// neither may wait for the other.
TEST_F(SteeredConsumers, FinalizeAndInitializeWhileAClientAsks) {
    std::atomic<bool> done{false};
    std::thread asking([&] {
        ControlClient client;
        while (!done.load()) {
            if (!client.connected() && !client.connect(path)) {
                std::this_thread::yield();
                continue;
            }
            if (client.ask("status").rfind("ok ", 0) != 0)
                client.close();
        }
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    }
    done = true;
    asking.join();
    EXPECT_EQ("ok", control_ask(path, "ping"));
}

// The token pulled out and put back over and over by one thread (C_GetInfo removes it,
// C_GetFunctionStatus inserts it) while others work on sessions, list the slots and wait for events.
constexpr int PLUG_ROUNDS = 200;
constexpr int WORKERS = 8;
constexpr int WAITERS = 3;

class ConcurrentConsumersWithHotPlug : public ConcurrentConsumers {
  protected:
    void SetUp() override {
        setenv("VANTOR_MOCK_FAULTS", "C_GetInfo=remove;C_GetFunctionStatus=insert", 1);
        ConcurrentConsumers::SetUp();
    }
};

// One consumer's rounds: every answer is the one a present token gives or the one an absent token
// gives, a closed session never answers again, and its session object goes with it.
void hotplug_worker(CK_FUNCTION_LIST *m, int id, std::atomic<bool> &plugging, std::atomic<int> &wrong,
                    std::atomic<long> &rounds, std::vector<CK_OBJECT_HANDLE> &kept) {
    CK_OBJECT_HANDLE lost_object = 0;
    for (int i = 0; plugging.load(); ++i, ++rounds) {
        CK_SLOT_ID list[2] = {0, 0};
        CK_ULONG count = 2;
        if (m->C_GetSlotList(CK_TRUE, list, &count) != CKR_OK || count > 1 ||
            (count == 1 && list[0] != TOKEN_SLOT))
            ++wrong;
        CK_SLOT_INFO slot;
        if (m->C_GetSlotInfo(TOKEN_SLOT, &slot) != CKR_OK ||
            (slot.flags != CKF_REMOVABLE_DEVICE && slot.flags != (CKF_REMOVABLE_DEVICE | CKF_TOKEN_PRESENT)))
            ++wrong;

        CK_SESSION_HANDLE session = 0;
        CK_RV rv =
            m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
        if (rv == CKR_TOKEN_NOT_PRESENT)
            continue;
        if (rv != CKR_OK) {
            ++wrong;
            continue;
        }
        // The session object of a session that a removal closed is gone from every other session.
        CK_ULONG size = 0;
        if (lost_object != 0) {
            rv = m->C_GetObjectSize(session, lost_object, &size);
            if (rv != CKR_OBJECT_HANDLE_INVALID && rv != CKR_SESSION_HANDLE_INVALID)
                ++wrong;
            lost_object = 0;
        }
        std::string label = "w" + std::to_string(id) + "-" + std::to_string(i);
        CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
                                {CKA_LABEL, label.data(), label.size()},
                                {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
        CK_OBJECT_HANDLE own = 0, token_object = 0;
        bool closed = false;
        // Each call either does its work or finds the session closed; once closed it stays closed.
        auto step = [&](CK_RV answer) {
            if (answer == CKR_SESSION_HANDLE_INVALID)
                closed = true;
            else if (answer != CKR_OK || closed)
                ++wrong;
            return !closed;
        };
        if (step(m->C_CreateObject(session, attrs, 2, &own)) &&
            step(m->C_CreateObject(session, attrs, 3, &token_object)))
            kept.push_back(token_object);
        CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        CK_BYTE data[] = {'a', 'b'}, out[2];
        CK_ULONG out_len = sizeof out;
        if (step(m->C_EncryptInit(session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE)) &&
            step(m->C_Encrypt(session, data, sizeof data, out, &out_len)) && (out[0] != 'A' || out[1] != 'B'))
            ++wrong;
        CK_SESSION_INFO info;
        step(m->C_GetSessionInfo(session, &info));
        rv = m->C_CloseSession(session);
        if (closed ? rv != CKR_SESSION_HANDLE_INVALID : (rv != CKR_OK && rv != CKR_SESSION_HANDLE_INVALID))
            ++wrong;
        if (rv == CKR_SESSION_HANDLE_INVALID && own != 0)
            lost_object = own;
    }
}

// The token objects the workers kept are all there, and there are some.
void expect_kept(CK_FUNCTION_LIST *m, const std::vector<std::vector<CK_OBJECT_HANDLE>> &kept) {
    CK_SESSION_HANDLE reader = 0;
    ASSERT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &reader));
    size_t kept_count = 0;
    for (const auto &handles : kept) {
        for (CK_OBJECT_HANDLE handle : handles) {
            CK_ULONG size = 0;
            EXPECT_CKR(CKR_OK, m->C_GetObjectSize(reader, handle, &size));
        }
        kept_count += handles.size();
    }
    EXPECT_GT(kept_count, 0u);
}

TEST_F(ConcurrentConsumersWithHotPlug, NoCallSeesAHalfRemovedToken) {
    std::atomic<bool> plugging{true};
    std::atomic<int> wrong{0};
    std::atomic<long> waited{0}, polled{0}, rounds{0};
    std::vector<std::vector<CK_OBJECT_HANDLE>> kept(WORKERS);
    std::vector<std::thread> workers, waiters;
    for (int id = 0; id < WORKERS; ++id)
        workers.emplace_back([&, id] { hotplug_worker(module, id, plugging, wrong, rounds, kept[id]); });
    for (int id = 0; id < WAITERS; ++id) {
        waiters.emplace_back([&, id] {
            // Blocking waits until C_Finalize ends them; one thread polls instead.
            for (;;) {
                CK_SLOT_ID slot = 0;
                CK_RV rv = module->C_WaitForSlotEvent(id == 0 ? CKF_DONT_BLOCK : 0, &slot, nullptr);
                if (rv == CKR_CRYPTOKI_NOT_INITIALIZED)
                    return;
                if (rv == CKR_NO_EVENT && id == 0) {
                    std::this_thread::yield();
                    continue;
                }
                if (rv != CKR_OK || slot != TOKEN_SLOT)
                    ++wrong;
                ++(id == 0 ? polled : waited);
            }
        });
    }
    // Until the workers have done a good many rounds, with the token in and out under them.
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    int changes = 0;
    for (int round = 0; (round < PLUG_ROUNDS || rounds.load() < WORKERS * 100) &&
                        std::chrono::steady_clock::now() < deadline;
         ++round, changes += 2) {
        CK_INFO info;
        if (module->C_GetInfo(&info) != CKR_OK)
            ++wrong;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (module->C_GetFunctionStatus(0) != CKR_SESSION_HANDLE_INVALID)
            ++wrong;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    plugging = false;
    for (std::thread &thread : workers)
        thread.join();
    EXPECT_EQ(0, wrong.load());

    // Every token object made survives every removal.
    expect_kept(module, kept);

    // Finalisation wakes every blocked waiter.
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    for (std::thread &thread : waiters)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(waited.load() + polled.load(), 0);
    EXPECT_LE(waited.load() + polled.load(), changes) << "more events than changes";
    EXPECT_GE(rounds.load(), WORKERS * 100);
}

// Steered through the control socket again, with the token: the client pulls it out and puts it back
// and changes the plan between, while sixteen threads call as consumers of a removable token do.
TEST_F(SteeredConsumers, AClientPullingTheTokenOutWhileSixteenThreadsCall) {
    std::atomic<bool> plugging{true};
    std::atomic<int> wrong{0};
    std::atomic<long> rounds{0};
    std::vector<std::vector<CK_OBJECT_HANDLE>> kept(THREADS);
    std::vector<std::thread> workers;
    for (int id = 0; id < THREADS; ++id)
        workers.emplace_back([&, id] { hotplug_worker(module, id, plugging, wrong, rounds, kept[id]); });
    ControlClient client(path);
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    for (int round = 0;
         (round < PLUG_ROUNDS || rounds.load() < THREADS * 50) && std::chrono::steady_clock::now() < deadline;
         ++round) {
        if (client.ask("remove") != "ok" ||
            client.ask(STEERING_PLANS[round % std::size(STEERING_PLANS)]) != "ok")
            ++wrong;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (client.ask("insert") != "ok" ||
            client.ask("status").rfind("ok initialized=yes token=present sessions=", 0) != 0)
            ++wrong;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    plugging = false;
    for (std::thread &thread : workers)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GE(rounds.load(), THREADS * 50);

    // Every token object made survives every removal.
    expect_kept(module, kept);
}

} // namespace

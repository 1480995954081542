// SPDX-License-Identifier: MIT
// Every entry point of every table, every loose variant and every test-control function waits for
// the module-wide lock: while this thread holds it, each call on its own thread is seen blocked on
// the lock itself and does not return until the lock is released.
#include "capture.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <set>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vantor_mock::entry_count;
using vantor_mock::entry_names;

// Calls fn with every argument zero or null: an argument check answers, or an empty module does.
template <typename... Args> CK_RV call_with_zeros(CK_RV (*fn)(Args...)) {
    return fn(Args{}...);
}

template <typename... Args>
CK_RV call_with_zeros(CK_RV (*fn)(XFunctionList *, Args...), XFunctionList *self) {
    return fn(self, Args{}...);
}

struct Call {
    std::string name;
    std::function<void()> run;
};

// Every entry of the list through a standard table.
void add_table(std::vector<Call> &calls, const std::string &table, CK_FUNCTION_LIST *list) {
#define VANTOR_LIST_ENTRY(name, params, args)                                                                \
    calls.push_back({table + ".C_" #name, [list] { call_with_zeros(list->C_##name); }});
    VANTOR_MOCK_ENTRIES(VANTOR_LIST_ENTRY)
#undef VANTOR_LIST_ENTRY
}

// Every entry of the list that the self-passing table has.
void add_x_table(std::vector<Call> &calls, XFunctionList *list) {
#define VANTOR_X_ENTRY(name, params, args)                                                                   \
    [&](auto *x) {                                                                                           \
        if constexpr (requires { x->C_##name; })                                                             \
            calls.push_back({"mock_x_module_no_slots.C_" #name, [x] { call_with_zeros(x->C_##name, x); }});  \
    }(list);
    VANTOR_MOCK_ENTRIES(VANTOR_X_ENTRY)
#undef VANTOR_X_ENTRY
}

// The entries the self-passing table leaves out.
size_t x_table_gaps() {
    size_t gaps = 0;
#define VANTOR_X_GAP(name, params, args)                                                                     \
    [&](auto *x) {                                                                                           \
        if constexpr (!requires { x->C_##name; })                                                            \
            ++gaps;                                                                                          \
    }(static_cast<XFunctionList *>(nullptr));
    VANTOR_MOCK_ENTRIES(VANTOR_X_GAP)
#undef VANTOR_X_GAP
    return gaps;
}

// The public functions that are not table entries: C_GetFunctionList, the loose variants and the
// test-control interface.
std::vector<Call> loose_calls() {
    std::vector<Call> calls;
    calls.push_back({"C_GetFunctionList", [] { call_with_zeros(C_GetFunctionList); }});
#define VANTOR_LOOSE(name, function) calls.push_back({#function, [] { call_with_zeros(function); }});
    VANTOR_MOCK_LOOSE_VARIANTS(VANTOR_LOOSE)
#undef VANTOR_LOOSE
    calls.push_back(
        {"mock_X_Initialize__fails", [] { mock_X_Initialize__fails(&mock_x_module_no_slots, nullptr); }});
    calls.push_back({"mock_module_init", [] { mock_module_init(); }});
    calls.push_back({"mock_module_initialized", [] { mock_module_initialized(); }});
    calls.push_back({"mock_module_reset", [] { mock_module_reset(); }});
    calls.push_back({"mock_module_take_object", [] { mock_module_take_object(0, nullptr); }});
    calls.push_back({"mock_module_add_object", [] { mock_module_add_object(0, nullptr); }});
    calls.push_back(
        {"mock_module_enumerate_objects", [] { mock_module_enumerate_objects(0, nullptr, nullptr); }});
    calls.push_back({"mock_module_remove_token", [] { mock_module_remove_token(); }});
    calls.push_back({"mock_module_insert_token", [] { mock_module_insert_token(); }});
    return calls;
}

std::vector<Call> every_call() {
    std::vector<Call> calls;
    // The handed-out table, with the fork guard in its C_Initialize slot.
    CK_FUNCTION_LIST *module = nullptr;
    C_GetFunctionList(&module);
    add_table(calls, "mock_module", module);
    add_table(calls, "mock_module_no_slots", &mock_module_no_slots);
    add_x_table(calls, &mock_x_module_no_slots);
    for (Call &call : loose_calls())
        calls.push_back(std::move(call));
    return calls;
}

// True while the thread sleeps in a futex call on one of the module lock's own words.
bool blocked_on_module_lock(pid_t tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    FILE *file = fopen(path, "r");
    if (file == nullptr)
        return false;
    long number = -1;
    unsigned long address = 0;
    int fields = fscanf(file, "%ld 0x%lx", &number, &address);
    fclose(file);
    auto lock = reinterpret_cast<uintptr_t>(&vantor_mock::module_mutex);
    return fields == 2 && number == SYS_futex && address >= lock &&
           address < lock + sizeof vantor_mock::module_mutex;
}

// The entry list against the header's table, which the calls below rely on to reach every entry: the
// i-th entry names the i-th function of CK_FUNCTION_LIST, every function of it once; the self-passing
// table has a function for every entry but its gaps.
TEST(ModuleLock, TheListFollowsTheHeadersTable) {
    std::set<std::string> names(entry_names, entry_names + entry_count);
    EXPECT_EQ(entry_count, names.size()) << "a name stands twice in the list";
    EXPECT_EQ(sizeof(CK_FUNCTION_LIST),
              offsetof(CK_FUNCTION_LIST, C_Initialize) + entry_count * sizeof(void *));
    size_t i = 0;
#define VANTOR_LIST_OFFSET(name, params, args)                                                               \
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_Initialize) + i++ * sizeof(void *),                               \
              offsetof(CK_FUNCTION_LIST, C_##name))                                                          \
        << "C_" #name;
    VANTOR_MOCK_ENTRIES(VANTOR_LIST_OFFSET)
#undef VANTOR_LIST_OFFSET
    EXPECT_EQ(sizeof(XFunctionList),
              offsetof(XFunctionList, C_Initialize) + (entry_count - x_table_gaps()) * sizeof(void *));
    EXPECT_EQ(3u, x_table_gaps()) << "C_GetFunctionList, C_GetFunctionStatus and C_CancelFunction";
}

TEST(ModuleLock, EveryEntryPointWaitsForTheLock) {
    std::vector<Call> calls = every_call();
    ASSERT_EQ(3 * entry_count - x_table_gaps() + loose_calls().size(), calls.size());
    std::vector<std::atomic<pid_t>> tids(calls.size());
    std::vector<std::atomic<bool>> returned(calls.size());
    std::vector<std::thread> threads;
    StderrCapture quiet;
    {
        vantor_mock::ModuleLock held;
        for (size_t i = 0; i < calls.size(); ++i) {
            threads.emplace_back([&, i] {
                tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
                calls[i].run();
                returned[i] = true;
            });
        }
        // A call that does not take the lock returns; one that does is seen asleep on the lock. The
        // deadline only ends a broken run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (size_t i = 0; i < calls.size(); ++i) {
            while (!returned[i] && !(tids[i] != 0 && blocked_on_module_lock(tids[i])) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_FALSE(returned[i].load()) << calls[i].name << " returned without the module lock";
            EXPECT_TRUE(tids[i] != 0 && blocked_on_module_lock(tids[i]))
                << calls[i].name << " is not waiting for the module lock";
        }
    }
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(returned[i].load()) << calls[i].name;
    quiet.text();
    if (mock_module_initialized())
        mock_C_Finalize(nullptr);
}

// The lock is taken once per call: an entry point that runs others (C_Encrypt its Update and Final,
// the fork guard C_Initialize) and a visitor that calls back into the module from inside the walker
// complete on one thread without waiting for themselves.
TEST(ModuleLock, ComposedCallsAndVisitorsDoNotWaitForThemselves) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_EQ(CKR_OK, C_GetFunctionList(&module));
    ASSERT_EQ(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK,
              module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    ASSERT_EQ(CKR_OK, module->C_EncryptInit(session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE));
    CK_BYTE text[] = {'a', 'b'};
    CK_BYTE out[2];
    CK_ULONG out_len = sizeof out;
    EXPECT_EQ(CKR_OK, module->C_Encrypt(session, text, sizeof text, out, &out_len));
    EXPECT_EQ(CKR_FUNCTION_NOT_PARALLEL, module->C_CancelFunction(session));
    struct Visit {
        CK_SESSION_HANDLE session;
        int sized = 0;
        int nested = 0;
    } visit{session};
    mock_module_enumerate_objects(
        session,
        [](CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
            auto *v = static_cast<Visit *>(data);
            CK_ULONG size = 0;
            if (mock_C_GetObjectSize(v->session, handle, &size) == CKR_OK)
                ++v->sized;
            // A walk from inside a walk, after which the outer visitor still calls in freely.
            if (v->nested == 0) {
                v->nested = 1;
                mock_module_enumerate_objects(
                    0, [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *) -> CK_BBOOL { return CK_FALSE; },
                    nullptr);
            }
            return CK_TRUE;
        },
        &visit);
    EXPECT_EQ(3, visit.sized) << "the public catalogue objects, sized from inside the walk";
    EXPECT_EQ(CKR_OK, module->C_Finalize(nullptr));
}

} // namespace

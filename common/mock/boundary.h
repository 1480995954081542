// The one way into the module. Every public function (the entry points of every table, the variants,
// the test-control functions, C_GetFunctionList) passes through enter or enter_unnumbered exactly
// once, which takes the module lock; everything behind it requires the lock and never takes it.
#ifndef VANTOR_MOCK_BOUNDARY_H
#define VANTOR_MOCK_BOUNDARY_H

#include "entries.h"
#include "faults.h"
#include "thread-annotations.h"

#include <atomic>
#include <pthread.h>

namespace vantor_mock {

// The module-wide lock: a plain mutex, ready before any constructor runs.
class CAPABILITY("mutex") ModuleMutex {
  public:
    void lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
    void unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }
    // Tells the analysis what the caller knows: this thread already holds the lock.
    void assert_held() const ASSERT_CAPABILITY(this) {}
    // The child of a fork starts with a fresh lock: its only thread never took the inherited one.
    void renew() { pthread_mutex_init(&mutex_, nullptr); }
    pthread_mutex_t *native_handle() { return &mutex_; }

  private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

extern ModuleMutex module_mutex;

// Holds the module lock for one scope.
class SCOPED_CAPABILITY ModuleLock {
  public:
    ModuleLock() ACQUIRE(module_mutex) { module_mutex.lock(); }
    ModuleLock(const ModuleLock &) = delete;
    ModuleLock &operator=(const ModuleLock &) = delete;
    ~ModuleLock() RELEASE() { module_mutex.unlock(); }
};

// The thread whose visitor the object walker is calling, with the lock held on its behalf; 0 when no
// walk is under way. A visitor may call back into the module, and its calls then run inside the walk.
extern std::atomic<pthread_t> visiting_thread;

// Runs body, which requires the module lock, with the lock held, and returns what body returns.
template <typename Body> inline auto enter_unnumbered(Body &&body) {
    if (visiting_thread.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        if (pthread_equal(visiting_thread.load(std::memory_order_relaxed), pthread_self())) {
            module_mutex.assert_held();
            return body();
        }
    }
    ModuleLock lock;
    return body();
}

// The boundary of one call of a standard entry point, through whichever table or linked function. With
// a fault plan installed the call is numbered and may fail unrun, wait without the lock first, or run
// and lose its answer; without one this costs one relaxed load.
template <typename Body> inline CK_RV enter(Entry entry, Body &&body) {
    if (faults_armed.load(std::memory_order_relaxed)) [[unlikely]] {
        FaultDecision fault = fault_number_call(entry);
        switch (fault.action) {
        case FaultAction::fail:
            return fault.value;
        case FaultAction::after:
            enter_unnumbered(static_cast<Body &&>(body));
            return fault.value;
        case FaultAction::delay:
            fault_sleep(fault.value);
            break;
        case FaultAction::none:
            break;
        }
    }
    return enter_unnumbered(static_cast<Body &&>(body));
}

// Ignores what a fixed answer does not look at.
template <typename... Args> constexpr void unused(const Args &...) {}

} // namespace vantor_mock

// Defines the public function `function` filling entry `name`: it passes the boundary once and runs the
// internal function of the same name in vantor_mock::locked with the lock held.
#define VANTOR_MOCK_SHELL(name, function)       VANTOR_MOCK_SHELL_(name, function, VANTOR_MOCK_SIGNATURE_##name)
#define VANTOR_MOCK_SHELL_(name, function, ...) VANTOR_MOCK_SHELL_DEFINE(name, function, __VA_ARGS__)
#define VANTOR_MOCK_SHELL_DEFINE(name, function, params, args)                                               \
    CK_RV function params {                                                                                  \
        return ::vantor_mock::enter(                                                                         \
            ::vantor_mock::Entry::name,                                                                      \
            [&]() REQUIRES(::vantor_mock::module_mutex) { return ::vantor_mock::locked::function args; });   \
    }

// The same for a self-passing function: the table it was called through comes first and is not used.
#define VANTOR_MOCK_X_SHELL(name, function)       VANTOR_MOCK_X_SHELL_(name, function, VANTOR_MOCK_SIGNATURE_##name)
#define VANTOR_MOCK_X_SHELL_(name, function, ...) VANTOR_MOCK_X_SHELL_DEFINE(name, function, __VA_ARGS__)
#define VANTOR_MOCK_X_SHELL_DEFINE(name, function, params, args)                                             \
    CK_RV function(XFunctionList *self, VANTOR_MOCK_UNPAREN params) {                                        \
        (void)self;                                                                                          \
        return ::vantor_mock::enter(                                                                         \
            ::vantor_mock::Entry::name,                                                                      \
            [&]() REQUIRES(::vantor_mock::module_mutex) { return ::vantor_mock::locked::function args; });   \
    }

// The main table's public function for an entry, from the list.
#define VANTOR_MOCK_MAIN_SHELL(name, params, args)                                                           \
    VANTOR_MOCK_SHELL_DEFINE(name, VANTOR_MOCK_MAIN(name), params, args)

#endif

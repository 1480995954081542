// SPDX-License-Identifier: MIT
// The module-wide lock that every public function takes once (exclusive, or shared for the calls that
// only read), its reader slots, and the fork handlers that keep it usable in a child.
#include "internal.h"

#include <sched.h>

namespace vantor_mock {

constinit ModuleMutex module_mutex;
std::atomic<bool> slow_path{true};
constinit std::atomic<pthread_t> visiting_thread{0};
CK_ULONG deferred_walk_delay GUARDED_BY(module_mutex) = 0;

CK_RV fault_change_alone(const FaultStep &step, CK_SESSION_HANDLE session) {
    FaultChange change{};
    CK_RV rv = CKR_OK;
    {
        CallLock lock(false);
        if (fault_change(step, session, change))
            fault_change_done(change);
        else
            rv = CKR_HOST_MEMORY;
    }
    fault_change_released(change);
    return rv;
}

void fault_delay(CK_ULONG milliseconds) {
    if (inside_walk()) {
        module_mutex.assert_held();
        deferred_walk_delay += milliseconds;
        return;
    }
    fault_sleep(milliseconds);
}

void ModuleMutex::revoke_reader_bias() {
    reader_bias_.store(false, std::memory_order_seq_cst);
    for (Slot &slot : slots_) {
        // A reader counted here is inside a short call, which waits for nothing.
        for (int spins = 0; slot.readers.load(std::memory_order_seq_cst) != 0; ++spins) {
            if (spins >= 100)
                sched_yield();
        }
    }
    reads_until_bias_ = reads_to_repay;
}

void Mutex::renew() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// The child's only thread: nothing else can hold the mutex it renews (escape: see
// thread-annotations.h).
void ModuleMutex::renew() NO_THREAD_SAFETY_ANALYSIS {
    mutex_.renew();
    for (Slot &slot : slots_)
        slot.readers.store(0, std::memory_order_relaxed);
    reader_bias_.store(false, std::memory_order_relaxed);
    reads_until_bias_ = reads_to_repay;
}

// The child's only thread holds the mutex for a walk and releases it when the walk ends: the child
// gets a fresh mutex that this thread takes at once, and the slots, which threads the child does not
// have may have counted in, start again.
void ModuleMutex::renew_held() NO_THREAD_SAFETY_ANALYSIS {
    mutex_.renew();
    mutex_.lock();
    for (Slot &slot : slots_)
        slot.readers.store(0, std::memory_order_relaxed);
    reader_bias_.store(false, std::memory_order_relaxed);
    reads_until_bias_ = reads_to_repay;
}

thread_local CK_RV (*pending_work)() = nullptr;

namespace {

// Set while a fork runs from a visitor of the object walker: the forking thread holds the module lock
// for its walk already, and goes on holding it in both processes until the walk ends. Each thread's
// own, as another thread's fork may be waiting in its first handler meanwhile.
thread_local bool forking_inside_walk = false;

// A fork waits until no call is running and no fault plan or journal file is being changed, so the
// child never inherits a lock held by a thread it does not have, nor a plan or a file half replaced.
// One set of handlers takes the locks in the order every other path takes them: the module lock, the
// plan's, the journal's.
void lock_before_fork() NO_THREAD_SAFETY_ANALYSIS {
    forking_inside_walk = inside_walk();
    if (!forking_inside_walk)
        module_mutex.lock();
    faults_before_fork();
    journal_before_fork();
}

void unlock_after_fork() NO_THREAD_SAFETY_ANALYSIS {
    journal_after_fork_in_parent();
    faults_after_fork_in_parent();
    if (!forking_inside_walk)
        module_mutex.unlock();
}

void renew_in_child() {
    faults_after_fork_in_child();
    if (forking_inside_walk)
        module_mutex.renew_held();
    else
        module_mutex.renew();
}

// Runs when the library is loaded; the lock itself needs no constructor.
__attribute__((constructor)) void module_lock_register_fork_handlers() {
    pthread_atfork(lock_before_fork, unlock_after_fork, renew_in_child);
}

} // namespace

} // namespace vantor_mock

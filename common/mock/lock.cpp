// The module-wide lock that every public function takes once, and the fork handlers that keep it
// usable in a child.
#include "internal.h"

namespace vantor_mock {

constinit ModuleMutex module_mutex;
constinit std::atomic<pthread_t> visiting_thread{0};

namespace {

// A fork waits until no call is running, so the child never inherits the lock held by a thread it
// does not have.
void lock_before_fork() NO_THREAD_SAFETY_ANALYSIS {
    module_mutex.lock();
}

void unlock_after_fork() NO_THREAD_SAFETY_ANALYSIS {
    module_mutex.unlock();
}

void renew_in_child() {
    module_mutex.renew();
}

// Runs when the library is loaded; the lock itself needs no constructor.
__attribute__((constructor)) void module_lock_register_fork_handlers() {
    pthread_atfork(lock_before_fork, unlock_after_fork, renew_in_child);
}

} // namespace

} // namespace vantor_mock

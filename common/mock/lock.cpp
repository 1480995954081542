// The module-wide lock: one recursive mutex held by every entry point for its whole run, so that
// callers on several threads see one call at a time, and the fork handlers that keep it usable.
#include "internal.h"
#include "vantor-mock/compat.h"

namespace vantor_mock {

pthread_mutex_t module_mutex;

namespace {

// A fork waits until no call is running, so the child never inherits the lock held by a thread it
// does not have.
void lock_before_fork() {
    pthread_mutex_lock(&module_mutex);
}

void unlock_after_fork() {
    pthread_mutex_unlock(&module_mutex);
}

// The child's only thread did not take the lock under its new id, so it starts with a fresh one.
void renew_in_child() {
    vantor_recursive_mutex_init(&module_mutex);
}

// Runs when the library is loaded, before any entry point can be reached.
__attribute__((constructor)) void module_lock_create() {
    vantor_recursive_mutex_init(&module_mutex);
    pthread_atfork(lock_before_fork, unlock_after_fork, renew_in_child);
}

} // namespace

} // namespace vantor_mock

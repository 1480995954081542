// SPDX-License-Identifier: MIT
// The removable token of slot 52: its presence, removal and insertion, the slot events they leave
// and the wait for them in C_WaitForSlotEvent, and mock_module_remove_token/mock_module_insert_token.
#include "control-socket.h"
#include "faults.h"
#include "internal.h"
#include "journal.h"
#include "tokens.h"

#include <atomic>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

bool token_inserted GUARDED_BY(module_mutex) = true;
vantor_dict *removed_sessions GUARDED_BY(module_mutex) = nullptr;

namespace {

std::atomic<bool> hotplug_mode{false};

// Session tables whose sessions a removal closed inside a walk, kept until the walk is over.
vantor_array *tables_after_walk GUARDED_BY(module_mutex) = nullptr;

void free_table(void *table) {
    vantor_dict_free(static_cast<vantor_dict *>(table));
}

// Keeps a table of closed sessions until the walk under way is over; false without the memory.
bool keep_until_walk_ends(vantor_dict *table) REQUIRES(module_mutex) {
    if (tables_after_walk == nullptr)
        tables_after_walk = vantor_array_new(free_table);
    return tables_after_walk != nullptr && vantor_array_push(tables_after_walk, table);
}

// The slot events. A waiting call holds none of the module lock, so they have a lock of their own,
// always taken after the module lock and never around anything but these fields.
class CAPABILITY("mutex") EventsMutex {
  public:
    void lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
    void unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }
    // Sleeps until woken, with the lock let go meanwhile and held again on return.
    void wait() REQUIRES(this) { pthread_cond_wait(&changed_, &mutex_); }
    void wake_all() REQUIRES(this) { pthread_cond_broadcast(&changed_); }
    // A forked child has only the forking thread: nobody waits and nobody holds the lock.
    void renew() {
        pthread_mutex_init(&mutex_, nullptr);
        pthread_cond_init(&changed_, nullptr);
    }

  private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};

EventsMutex events_mutex;

// An event is pending on slot 52; a second change before anyone asks is the same event.
bool event_pending GUARDED_BY(events_mutex) = false;
// The module is initialised, so a wait may begin.
bool waits_open GUARDED_BY(events_mutex) = false;
// Counts finalisations, so that a waiting call learns that one happened while it slept.
unsigned long finalizations GUARDED_BY(events_mutex) = 0;
// The slots of tokens of one's own with an event pending, oldest first, each at most once; room
// for one per token is reserved beforehand, so posting never allocates.
CK_SLOT_ID *slot_events GUARDED_BY(events_mutex) = nullptr;
size_t n_slot_events GUARDED_BY(events_mutex) = 0;
size_t slot_events_room GUARDED_BY(events_mutex) = 0;

class SCOPED_CAPABILITY EventsLock {
  public:
    EventsLock() ACQUIRE(events_mutex) { events_mutex.lock(); }
    EventsLock(const EventsLock &) = delete;
    EventsLock &operator=(const EventsLock &) = delete;
    ~EventsLock() RELEASE() { events_mutex.unlock(); }
};

void post_event() {
    EventsLock lock;
    event_pending = true;
    events_mutex.wake_all();
}

// Takes the pending event for the caller: slot 52's first, then the other slots' in order.
CK_RV take_event(CK_SLOT_ID_PTR slot) REQUIRES(events_mutex) {
    if (!event_pending && n_slot_events > 0) [[unlikely]] {
        *slot = slot_events[0];
        memmove(slot_events, slot_events + 1, --n_slot_events * sizeof *slot_events);
        return CKR_OK;
    }
    event_pending = false;
    *slot = MOCK_SLOT_ONE_ID;
    return CKR_OK;
}

void renew_in_child() {
    events_mutex.renew();
}

__attribute__((constructor)) void hotplug_fork_handler() {
    pthread_atfork(nullptr, nullptr, renew_in_child);
}

} // namespace

void switch_hotplug_on(void) {
    hotplug_mode.store(true, std::memory_order_relaxed);
}

bool slot_waits_are_real(void) {
    // Conformance mode: a blocking wait never reports an event that did not happen; a served control
    // socket: a client may pull the token out at any moment.
    return hotplug_mode.load(std::memory_order_relaxed) || conformant() || control_served();
}

bool remove_token(bool keep_sessions) {
    if (!token_inserted)
        return true;
    // Beside tokens of one's own only slot 52's sessions close.
    if (own_token_sessions > 0) {
        if (!close_slot_sessions(MOCK_SLOT_ONE_ID, keep_sessions))
            return false;
    } else if (the_sessions != nullptr) {
        // The running call still needs to tell its own closed session from one never opened; without
        // memory for a fresh table the sessions are closed in place and it cannot. Inside a walk they
        // must outlive it, since the walker may be visiting one of their stores.
        const bool walking = inside_walk();
        const bool keep = keep_sessions && removed_sessions == nullptr;
        vantor_dict *fresh = keep || walking ? new_session_table() : nullptr;
        if (walking && (fresh == nullptr || !keep_until_walk_ends(the_sessions))) {
            vantor_dict_free(fresh);
            return false;
        }
        if (fresh != nullptr) {
            if (keep)
                removed_sessions = the_sessions;
            else if (!walking)
                vantor_dict_free(the_sessions);
            the_sessions = fresh;
        } else {
            vantor_dict_clear(the_sessions);
        }
    }
    token_inserted = false;
    log_everybody_out();
    post_event();
    return true;
}

void insert_token(void) {
    if (token_inserted)
        return;
    token_inserted = true;
    post_event();
}

void end_plugged_call(void) {
    // Inside a walk the table is already kept until the walk is over.
    if (!inside_walk())
        vantor_dict_free(removed_sessions);
    removed_sessions = nullptr;
}

void release_sessions_after_walk(void) {
    vantor_array_free(tables_after_walk);
    tables_after_walk = nullptr;
}

void open_slot_events(void) {
    EventsLock lock;
    event_pending = false;
    n_slot_events = 0;
    waits_open = true;
}

void close_slot_events(void) {
    EventsLock lock;
    waits_open = false;
    ++finalizations;
    events_mutex.wake_all();
}

void reset_hotplug(void) {
    token_inserted = true;
    {
        EventsLock lock;
        event_pending = false;
        n_slot_events = 0;
    }
    hotplug_mode.store(fault_installed_plan_plugs(), std::memory_order_relaxed);
}

CK_RV waiting_mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR) {
    EventsLock lock;
    if (!waits_open)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (event_pending || n_slot_events > 0)
        return take_event(slot);
    if (flags & CKF_DONT_BLOCK)
        return CKR_NO_EVENT;
    // A visitor of the walker runs inside the walker's hold of the module lock, which every change of
    // the token needs: its wait could never end.
    if (inside_walk())
        return CKR_FUNCTION_FAILED;
    const unsigned long started = finalizations;
    while (!event_pending && n_slot_events == 0 && finalizations == started)
        events_mutex.wait();
    if (finalizations != started)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    return take_event(slot);
}

void post_slot_event(CK_SLOT_ID slot) {
    // A token that comes or goes makes the slot events real from now on.
    switch_hotplug_on();
    EventsLock lock;
    for (size_t i = 0; i < n_slot_events; i++) {
        if (slot_events[i] == slot)
            return;
    }
    if (n_slot_events < slot_events_room)
        slot_events[n_slot_events++] = slot;
    events_mutex.wake_all();
}

bool reserve_slot_events(size_t slots) {
    EventsLock lock;
    if (slots <= slot_events_room)
        return true;
    auto *grown = static_cast<CK_SLOT_ID *>(reallocarray(slot_events, slots, sizeof *slot_events));
    if (grown == nullptr)
        return false;
    slot_events = grown;
    slot_events_room = slots;
    return true;
}

void free_slot_events(void) {
    EventsLock lock;
    free(slot_events);
    slot_events = nullptr;
    n_slot_events = 0;
    slot_events_room = 0;
}

bool close_slot_sessions(CK_SLOT_ID slot, bool keep_sessions) {
    if (the_sessions == nullptr)
        return true;
    // As remove_token does: the running call keeps its closed session to tell it apart, and inside a
    // walk the closed sessions outlive it.
    const bool walking = inside_walk();
    const bool keep = keep_sessions && removed_sessions == nullptr;
    vantor_dict *closed = keep || walking ? new_session_table() : nullptr;
    if (walking && (closed == nullptr || !keep_until_walk_ends(closed))) {
        vantor_dict_free(closed);
        return false;
    }
    vantor_dict_iter iter;
    vantor_dict_iterate(the_sessions, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (vantor_dict_next(&iter, &key, &value)) {
        auto *sess = static_cast<Session *>(value);
        if (sess->info.slotID != slot)
            continue;
        token_session_closed(sess);
        vantor_dict_steal(the_sessions, key, nullptr, nullptr);
        if (closed == nullptr || !vantor_dict_set(closed, key, sess))
            free_session(sess);
    }
    if (keep)
        removed_sessions = closed;
    else if (!walking)
        vantor_dict_free(closed);
    return true;
}

CK_RV locked_mock_module_remove_token(void) REQUIRES(module_mutex) {
    switch_hotplug_on();
    return remove_token(false) ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV locked_mock_module_insert_token(void) REQUIRES(module_mutex) {
    switch_hotplug_on();
    insert_token();
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_remove_token(void) {
    journal_token_change(false, MOCK_SLOT_ONE_ID);
    return enter_unnumbered([]() REQUIRES(module_mutex) { return locked_mock_module_remove_token(); });
}

CK_RV mock_module_insert_token(void) {
    journal_token_change(true, MOCK_SLOT_ONE_ID);
    return enter_unnumbered([]() REQUIRES(module_mutex) { return locked_mock_module_insert_token(); });
}

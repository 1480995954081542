// SPDX-License-Identifier: MIT
// The one way into the module. Every public function (the entry points of every table, the variants,
// the test-control functions, C_GetFunctionList) passes through enter or enter_unnumbered exactly
// once, which takes the module lock; everything behind it requires the lock and never takes it.
// The public function of an entry point, mock_C_SignUpdate, is written out by scripts/shells.py into
// shells/NAME.gen.cpp, which the file that defines its internal function, locked_mock_C_SignUpdate,
// includes at its end.
#ifndef VANTOR_MOCK_BOUNDARY_H
#define VANTOR_MOCK_BOUNDARY_H

#include "entries.h"
#include "faults.h"
#include "journal.h"
#include "thread-annotations.h"

#include <atomic>
#include <stdint.h>
#include <pthread.h>

namespace vantor_mock {

// A pthread mutex (adaptive: it spins a little before it sleeps, the calls it waits for are short)
// that the analysis knows as a lock of its own. Ready before any constructor runs.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
    void unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }
    // Tells the analysis what the caller knows: this thread already holds the mutex.
    void assert_held() const ASSERT_CAPABILITY(this) {}
    // A fresh, unlocked mutex in the child of a fork, whose only thread never took the inherited one.
    void renew();

  private:
    pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

// The module-wide lock: exclusive for calls that change anything, shared for calls that only read.
// A reader normally counts itself in a slot of its own thread's, so readers on different cores share
// no cache line and run side by side. A writer takes the mutex, turns the slots off and waits for them
// to drain; readers then take the mutex like writers until enough of them have passed to repay that
// wait, and turn the slots on again. Ready before any constructor runs.
class CAPABILITY("mutex") ModuleMutex {
  public:
    // The lock itself: what it takes and gives back is the mutex and the slots, which the analysis
    // sees as the one capability module_mutex (escape: see thread-annotations.h).
    void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
        mutex_.lock();
        if (reader_bias_.load(std::memory_order_relaxed))
            revoke_reader_bias();
    }
    void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

    // The slot the reader counted itself in, or no_slot when it holds the mutex instead; unlock_shared
    // takes it back.
    int lock_shared() ACQUIRE_SHARED() NO_THREAD_SAFETY_ANALYSIS {
        if (reader_bias_.load(std::memory_order_relaxed)) {
            int slot = own_slot();
            slots_[slot].readers.fetch_add(1, std::memory_order_seq_cst);
            if (reader_bias_.load(std::memory_order_seq_cst))
                return slot;
            slots_[slot].readers.fetch_sub(1, std::memory_order_release);
        }
        mutex_.lock();
        if (--reads_until_bias_ == 0)
            reader_bias_.store(true, std::memory_order_release);
        return no_slot;
    }
    void unlock_shared(int slot) RELEASE_SHARED() NO_THREAD_SAFETY_ANALYSIS {
        if (slot != no_slot)
            slots_[slot].readers.fetch_sub(1, std::memory_order_release);
        else
            mutex_.unlock();
    }

    // Tells the analysis what the caller knows: this thread already holds the lock.
    void assert_held() const ASSERT_CAPABILITY(this) {}
    // The child of a fork starts with a fresh lock: its only thread never took the inherited one, and
    // the slots may still count readers of threads it does not have.
    void renew();
    // The same in the child of a fork from a walker's visitor, whose thread holds the mutex.
    void renew_held();

    static constexpr int no_slot = -1;

  private:
    static constexpr int slot_count = 64;
    // Reads through the mutex after the slots were turned off, before they are turned on again: a
    // writer that turns them off waits on every slot, and this many reads pay for that.
    static constexpr int reads_to_repay = 256;

    struct alignas(64) Slot {
        std::atomic<uint32_t> readers{0};
    };

    // The calling thread's slot, hashed from its id, which costs no call and no thread-local lookup;
    // threads that share a slot still count correctly.
    static int own_slot() {
        static_assert(slot_count == 64, "the hash below picks one of 64 slots");
        auto id = static_cast<uint64_t>(pthread_self());
        return static_cast<int>(((id >> 12) * 0x9E3779B97F4A7C15ULL) >> 58);
    }
    void revoke_reader_bias() REQUIRES(mutex_);

    Mutex mutex_;
    int reads_until_bias_ GUARDED_BY(mutex_) = reads_to_repay;
    // Lock-free by design, outside the analysis: the bias flag and the slots are atomics, and a reader
    // counted in a slot holds the lock shared exactly while the flag stays set (seq_cst on both sides).
    alignas(64) std::atomic<bool> reader_bias_{false};
    Slot slots_[slot_count];
};

extern ModuleMutex module_mutex;

// The boundary's slow-path switch: true while a fault plan is installed, the journal is on,
// conformance mode is on, a broken value was read from the environment, or the environment has not
// been read yet. Its only cost when false is one relaxed load per call (lock.cpp).
extern std::atomic<bool> slow_path;

// Pulls the token out: closes every session (their operations and session objects with them), logs
// the user out and leaves an event on slot 52. keep_sessions holds the closed sessions in
// removed_sessions for the running call. Nothing changes when the token is already out. False, with
// nothing changed, only inside a walk without the memory to keep the closed sessions until it ends.
bool remove_token(bool keep_sessions) REQUIRES(module_mutex);
// Puts the token back with its objects and PIN, nobody logged in and no session, and leaves an event
// on slot 52. Nothing changes when it is already in.
void insert_token(void) REQUIRES(module_mutex);
// Ends the call that a remove or insert rule ran: the sessions it closed are freed.
void end_plugged_call(void) REQUIRES(module_mutex);
// Pulls the token of a slot of the token file out or puts it back (tokens.cpp), as remove_token and
// insert_token do for slot 52; CKR_SLOT_ID_INVALID when no token of the file has the slot.
CK_RV plug_slot(CK_SLOT_ID slot, bool insert, bool keep_sessions) REQUIRES(module_mutex);

// The answer of the checks of C_WaitForSlotEvent when the call must go on to its waiting part
// without the lock. Never reaches a caller.
constexpr CK_RV SLOT_WAIT_NEEDED = CKR_VENDOR_DEFINED | 0x5107;

// The answer of a call's part under the lock when the call must go on with work that needs no lock (a
// real signature, a key generation): the part left that work in pending_work, and the boundary runs
// it once the lock is let go, on the same thread, and answers what it answers. Never reaches a caller.
constexpr CK_RV WORK_NEEDED = CKR_VENDOR_DEFINED | 0x5108;
// The work a part under the lock left for after it, or null; each thread has its own.
extern thread_local CK_RV (*pending_work)();

// The call's answer once its work, if it left any, is done; called without the module lock (or inside
// a walk, whose walker holds it for this thread).
inline CK_RV after_work(CK_RV rv) {
    if (rv != WORK_NEEDED) [[likely]]
        return rv;
    CK_RV (*work)() = pending_work;
    pending_work = nullptr;
    return work != nullptr ? work() : CKR_GENERAL_ERROR;
}

// Holds the module lock for one scope.
class SCOPED_CAPABILITY ModuleLock {
  public:
    ModuleLock() ACQUIRE(module_mutex) { module_mutex.lock(); }
    ModuleLock(const ModuleLock &) = delete;
    ModuleLock &operator=(const ModuleLock &) = delete;
    ~ModuleLock() RELEASE() { module_mutex.unlock(); }
};

// Holds the module lock shared for one scope: other readers may run beside it, no writer.
class SCOPED_CAPABILITY ModuleReadLock {
  public:
    ModuleReadLock() ACQUIRE_SHARED(module_mutex) : slot_(module_mutex.lock_shared()) {}
    ModuleReadLock(const ModuleReadLock &) = delete;
    ModuleReadLock &operator=(const ModuleReadLock &) = delete;
    ~ModuleReadLock() RELEASE() { module_mutex.unlock_shared(slot_); }

  private:
    int slot_;
};

// The thread whose visitor the object walker is calling, with the lock held on its behalf; 0 when no
// walk is under way. A visitor may call back into the module, and its calls then run inside the walk.
extern std::atomic<pthread_t> visiting_thread;

// True on the thread whose visitor the walker is calling: its calls already run inside the walker's hold.
inline bool inside_walk() {
    pthread_t visitor = visiting_thread.load(std::memory_order_relaxed);
    return visitor != 0 && pthread_equal(visitor, pthread_self());
}

// The delays that calls from inside a walk were given, in milliseconds: the walk holds the lock for
// its visitor, so they are served together once the outermost walk has released it.
extern CK_ULONG deferred_walk_delay GUARDED_BY(module_mutex);

// Set while a call runs under an only-2.40 rule of the fault plan (interface.cpp): C_GetInterfaceList
// and C_GetInterface, which hold the lock exclusively, answer as a module without the 3.0 interface.
extern bool fault_only_2_40 GUARDED_BY(module_mutex);

// Runs body, which requires the module lock, with the lock held, and returns what body returns.
template <typename Body> inline auto enter_unnumbered(Body &&body) {
    if (inside_walk()) [[unlikely]] {
        module_mutex.assert_held();
        return body();
    }
    ModuleLock lock;
    return body();
}

// What a plan's change of the token or the module leaves for the end of the call (fault_change).
struct FaultChange {
    FaultAction action;
    void *detached; // a control server that a finalize step detached, to be ended without the lock
};
// Makes the change of a remove, insert (of the step's slot), close-session or finalize step; false,
// with nothing changed, when memory ran out (faults.cpp).
bool fault_change(const FaultStep &step, CK_SESSION_HANDLE session, FaultChange &change)
    REQUIRES(module_mutex);
// Ends the call that ran after the change, still under the lock, and then without it.
void fault_change_done(FaultChange &change) REQUIRES(module_mutex);
void fault_change_released(FaultChange &change);

// A plan's change step that is not its rule's last: the change alone, in one exclusive hold of the
// lock (CKR_HOST_MEMORY, with nothing changed, when memory ran out), before the rule's next step.
CK_RV fault_change_alone(const FaultStep &step, CK_SESSION_HANDLE session);
// A plan's delay: sleeps without the module lock; from inside a walk, whose walker holds the lock for
// this thread, it leaves the sleep to the walker, which serves it once it let go of the lock.
void fault_delay(CK_ULONG milliseconds);

// Conformance mode (conformance.cpp): the token enforces the standard's rules instead of its lenient
// defaults. Set only while the module is not initialised, so every call of one initialised life reads
// the same value; an atomic because the environment is read outside the module lock. While it is on,
// every call takes the boundary's slow path.
extern std::atomic<bool> conformance_mode;
inline bool conformant() {
    return conformance_mode.load(std::memory_order_relaxed);
}

// Conformance mode: true when entry must answer CKR_CRYPTOKI_NOT_INITIALIZED because the module is
// not initialised (conformance.cpp).
bool refused_before_initialisation(Entry entry) REQUIRES_SHARED(module_mutex);

// Conformance mode and tokens of one's own: a failed update, final or single-part call ends the
// session's operation of `method` (conformance.cpp); the answer passes through.
CK_RV operation_answered(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, CK_RV rv)
    REQUIRES(module_mutex);

// How a call holds the module lock: a call that changes the token, an update, final or single-part
// call (whose failure ends its operation in conformance mode), a call that only reads, and
// C_WaitForSlotEvent, which reads and then waits without the lock.
enum class Hold { write, operation, read, wait };

// The slow path's hold of the module lock for one scope: none on the thread whose visitor the walker
// is calling (the walker holds it for this thread), shared for a call that only reads, exclusive
// otherwise. The analysis sees it as the exclusive lock (escape: see thread-annotations.h): shared is
// set only for the bodies of Hold::read and Hold::wait, which require the lock only shared.
class SCOPED_CAPABILITY CallLock {
  public:
    explicit CallLock(bool shared) ACQUIRE(module_mutex) NO_THREAD_SAFETY_ANALYSIS {
        if (inside_walk())
            held_ = walker_holds;
        else if (shared)
            held_ = module_mutex.lock_shared();
        else
            module_mutex.lock();
    }
    CallLock(const CallLock &) = delete;
    CallLock &operator=(const CallLock &) = delete;
    ~CallLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
        if (held_ == exclusive)
            module_mutex.unlock();
        else if (held_ != walker_holds)
            module_mutex.unlock_shared(held_);
    }

  private:
    static constexpr int exclusive = -2;
    static constexpr int walker_holds = -3;
    int held_ = exclusive; // or the reader's slot (ModuleMutex::lock_shared)
};

// The one who does nothing after the lock: the wait of every entry but C_WaitForSlotEvent.
struct NoWait {
    CK_RV operator()() const { return CKR_OK; }
};

// The slow path of the boundary, taken while a fault plan, the journal or conformance mode is on, in
// four steps: number the call (the plan's rule for it), act on the rule's steps up to the one that
// decides, run the call under the lock (refused in conformance mode before initialisation), and
// write the journal's line. The journal gets the arguments' values, never their addresses, so the
// fast path keeps them in registers.
template <Hold hold, typename Body, typename Wait, typename... Args>
inline CK_RV enter_slow(Entry entry, CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, Body &body,
                        Wait &wait, const Args &...args) {
    // An update, final or single-part call ends its operation on failure in conformance mode and on
    // tokens of one's own (operation_answered knows the session's token).
    const bool ends_operation = hold == Hold::operation;

    // Number.
    const CK_ULONG values[] = {fault_arg(args)..., 0};
    const FaultDecision fault = fault_number_call(entry, values);
    if (fault.step_count > 0 && (fault.steps[fault.step_count - 1].action == FaultAction::no_list ||
                                 fault.steps[fault.step_count - 1].action == FaultAction::no_interface))
        fault_withhold_list(args...);
    const JournalArg list[] = {journal_arg(args)...};
    JournalCall journal_call{};
    if (fault.journal)
        journal_call = journal_begin(entry, list, sizeof...(Args));

    // Act: the rule's steps in order, up to the one that decides how the call goes on.
    CK_RV rv = CKR_OK;
    bool runs = true;              // the call's body runs
    bool answered_instead = false; // the plan's answer replaces the call's own
    CK_RV answer = CKR_OK;
    const FaultStep *change = nullptr; // a change made in the call's own hold of the lock
    bool working_instead = false;      // work left for after the lock, whose answer the plan's replaces
    bool only_2_40 = false;            // the negotiation runs as a module without the 3.0 interface
    for (size_t i = 0; i < fault.step_count && rv == CKR_OK && !answered_instead && change == nullptr; i++) {
        const FaultStep &step = fault.steps[i];
        switch (step.action) {
        case FaultAction::fail:
        case FaultAction::no_list:
        case FaultAction::no_interface:
        case FaultAction::after:
            answered_instead = true;
            answer = step.action == FaultAction::no_list || step.action == FaultAction::no_interface
                         ? CKR_OK
                         : step.value;
            runs = step.action == FaultAction::after;
            break;
        case FaultAction::delay:
            fault_delay(step.value);
            break;
        case FaultAction::remove:
        case FaultAction::insert:
        case FaultAction::close_session:
        case FaultAction::finalize:
            if (i + 1 == fault.step_count)
                change = &step;
            else
                rv = fault_change_alone(step, fault.session);
            break;
        case FaultAction::only_2_40:
            only_2_40 = true;
            break;
        case FaultAction::none:
            break;
        }
    }

    // Run, unless a change failed or the plan answers alone; a change and the call share one
    // exclusive hold, so no other call sees the change half made.
    if (rv == CKR_OK && (runs || ends_operation)) {
        FaultChange made{};
        {
            CallLock lock((hold == Hold::read || hold == Hold::wait) && change == nullptr);
            if (change != nullptr && !fault_change(*change, fault.session, made)) {
                rv = CKR_HOST_MEMORY;
            } else {
                if (runs && refused_before_initialisation(entry)) {
                    rv = CKR_CRYPTOKI_NOT_INITIALIZED;
                } else if (runs) {
                    // Only the lookups meet only-2.40, and they hold the lock exclusively.
                    if (only_2_40) [[unlikely]]
                        fault_only_2_40 = true;
                    rv = body();
                    if (only_2_40) [[unlikely]]
                        fault_only_2_40 = false;
                    // Work left for after the lock ends its own operation when it fails.
                    if (ends_operation && rv != WORK_NEEDED)
                        rv = operation_answered(session, method, rv);
                }
                if (ends_operation && answered_instead) {
                    if (rv == WORK_NEEDED)
                        working_instead = true;
                    else if (runs)
                        journal_note_own_answer(rv);
                    rv = operation_answered(session, method, answer);
                }
                if (change != nullptr)
                    fault_change_done(made);
            }
        }
        if (change != nullptr)
            fault_change_released(made);
    }
    if constexpr (hold == Hold::wait) {
        if (rv == SLOT_WAIT_NEEDED)
            rv = wait();
    }
    rv = after_work(rv);
    if (working_instead) {
        // The work ran after the plan's answer had ended its operation, on the reference it keeps.
        journal_note_own_answer(after_work(WORK_NEEDED));
    }
    if (answered_instead && !ends_operation) {
        if (runs)
            journal_note_own_answer(rv);
        rv = answer;
    }

    // Journal.
    if (fault.journal)
        journal_end(journal_call, entry, list, sizeof...(Args), rv, fault);
    return rv;
}

// The boundary of one call of a standard entry point, through whichever table or linked function; args
// are the call's arguments, for the journal. Without a fault plan, a journal or conformance mode the
// slow path costs one relaxed load.
template <typename Body, typename... Args> inline CK_RV enter(Entry entry, Body &&body, const Args &...args) {
    if (slow_path.load(std::memory_order_relaxed)) [[unlikely]] {
        NoWait no_wait;
        return enter_slow<Hold::write>(entry, 0, 0, body, no_wait, args...);
    }
    return after_work(enter_unnumbered(static_cast<Body &&>(body)));
}

// The boundary of an update, final or single-part call of the main table: as enter, and in
// conformance mode (which always takes the slow path) a failure ends the operation, the call's own or
// one the fault plan puts in its place.
template <typename Body, typename... Args>
inline CK_RV enter_operation(Entry entry, CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, Body &&body,
                             const Args &...args) {
    if (slow_path.load(std::memory_order_relaxed)) [[unlikely]] {
        NoWait no_wait;
        return enter_slow<Hold::operation>(entry, session, method, body, no_wait, args...);
    }
    return after_work(enter_unnumbered(static_cast<Body &&>(body)));
}

// Runs body, which requires the lock only shared, beside other readers.
template <typename Body> inline CK_RV enter_reading_unnumbered(Body &&body) {
    if (inside_walk()) [[unlikely]] {
        module_mutex.assert_held();
        return body();
    }
    ModuleReadLock lock;
    return body();
}

// The same boundary for an entry point that changes nothing: body requires the lock only shared, and
// runs beside other readers.
template <typename Body, typename... Args>
inline CK_RV enter_reading(Entry entry, Body &&body, const Args &...args) {
    if (slow_path.load(std::memory_order_relaxed)) [[unlikely]] {
        NoWait no_wait;
        return enter_slow<Hold::read>(entry, 0, 0, body, no_wait, args...);
    }
    return after_work(enter_reading_unnumbered(static_cast<Body &&>(body)));
}

// The boundary of an entry that may wait (C_WaitForSlotEvent): checks runs under the lock held shared
// like any reading entry; when it answers SLOT_WAIT_NEEDED the call goes on in wait, which holds no
// module lock, so that other calls and the changes of the token it waits for go on meanwhile.
template <typename Checks, typename Wait, typename... Args>
inline CK_RV enter_waiting(Entry entry, Checks &&checks, Wait &&wait, const Args &...args) {
    if (slow_path.load(std::memory_order_relaxed)) [[unlikely]]
        return enter_slow<Hold::wait>(entry, 0, 0, checks, wait, args...);
    CK_RV rv = enter_reading_unnumbered(checks);
    return rv == SLOT_WAIT_NEEDED ? wait() : rv;
}

// Ignores what a fixed answer does not look at.
template <typename... Args> constexpr void unused(const Args &...) {}

} // namespace vantor_mock

// Optimised builds fold the boundary and the internal function into each public function; a debug
// build keeps a frame for each step, so a debugger shows where the lock is taken.
#if defined(__OPTIMIZE__)
#define VANTOR_MOCK_FLATTEN __attribute__((flatten))
#else
#define VANTOR_MOCK_FLATTEN
#endif

#endif

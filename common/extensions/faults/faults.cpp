// SPDX-License-Identifier: MIT
// The installed fault plan: the plan in force and its per-entry call numbers, VANTOR_MOCK_FAULTS read
// on the first call, what the boundary asks for each call, and mock_module_set_faults.
#include "control-socket.h"
#include "faults.h"
#include "internal.h"
#include "journal.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>

namespace vantor_mock {

namespace {

constexpr unsigned ENTRY_COUNT = entry_count;
constexpr unsigned ENTRY_INITIALIZE = static_cast<unsigned>(Entry::Initialize);
constexpr unsigned ENTRY_GET_FUNCTION_LIST = static_cast<unsigned>(Entry::GetFunctionList);

} // namespace

std::atomic<bool> faults_armed{true};

namespace {

// Guards everything below; never held while the module lock is taken, and never around a call.
constinit Mutex faults_mutex;
FaultPlan *installed_plan GUARDED_BY(faults_mutex) = nullptr;
CK_ULONG call_counts[ENTRY_COUNT] GUARDED_BY(faults_mutex);
// The variables still to be read, one bit each: all at first. One whose reading ran out of memory
// stays, so that the next call reads it again.
enum : unsigned {
    READ_PLAN = 1,
    READ_JOURNAL = 2,
    READ_OBJECTS = 4,
    READ_CONFORMANCE = 8,
    READ_CONTROL = 16
};
unsigned environment_unread GUARDED_BY(faults_mutex) = READ_PLAN | READ_JOURNAL | READ_OBJECTS
                                                       | READ_CONFORMANCE | READ_CONTROL;
// A variable that did not parse: C_Initialize fails for the rest of the process.
bool environment_broken GUARDED_BY(faults_mutex) = false;
// The last reading ran out of memory: C_Initialize answers CKR_HOST_MEMORY.
bool environment_short GUARDED_BY(faults_mutex) = false;

// Holds the plan's lock for one scope.
class SCOPED_CAPABILITY FaultsLock {
  public:
    FaultsLock() ACQUIRE(faults_mutex) { faults_mutex.lock(); }
    FaultsLock(const FaultsLock &) = delete;
    FaultsLock &operator=(const FaultsLock &) = delete;
    ~FaultsLock() RELEASE() { faults_mutex.unlock(); }
};

// Every entry's numbering back to 0; written element by element, which the analysis checks (a
// memset through the array's address it would not see).
void restart_numbering_locked() REQUIRES(faults_mutex) {
    for (unsigned entry = 0; entry < ENTRY_COUNT; entry++)
        call_counts[entry] = 0;
}

// The journal and conformance mode ride on the same slow path (conformance mode's refusals before
// initialisation).
void rearm_locked() REQUIRES(faults_mutex) {
    bool armed = installed_plan != nullptr || environment_broken || environment_unread != 0 ||
                 journal_on.load(std::memory_order_relaxed) || conformant();
    faults_armed.store(armed, std::memory_order_relaxed);
}

// Installs plan (or none) with every numbering at 0 and frees the plan it replaces.
void install_locked(FaultPlan *plan) REQUIRES(faults_mutex) {
    fault_plan_free(installed_plan);
    installed_plan = plan;
    restart_numbering_locked();
    rearm_locked();
    if (fault_plan_plugs(plan))
        switch_hotplug_on();
}

// A plan set by a program is reported like one read from the environment, under the name of its
// source: the variable or the function.
void report(const char *source, CK_RV rv, const char *message) {
    if (rv == CKR_HOST_MEMORY)
        vantor_debug_precond("vantor: %s: out of memory reading the plan\n", source);
    else
        vantor_debug_precond("vantor: %s: %s\n", source, message);
}

// Marks one variable read, unless its reading ran out of memory.
void note_read(unsigned variable, CK_RV rv) REQUIRES(faults_mutex) {
    if (rv == CKR_HOST_MEMORY) {
        environment_short = true;
        return;
    }
    environment_unread &= ~variable;
    environment_broken |= rv != CKR_OK;
}

void read_environment_locked() REQUIRES(faults_mutex) {
    if (environment_unread == 0)
        return;
    environment_short = false;
    unsigned unread = environment_unread;
    FaultPlan *plan = nullptr;
    if ((unread & READ_PLAN) != 0) {
        char message[FAULT_MESSAGE_SIZE];
        CK_RV rv = fault_plan_parse(secure_getenv("VANTOR_MOCK_FAULTS"), &plan, message);
        if (rv != CKR_OK)
            report("VANTOR_MOCK_FAULTS", rv, message);
        note_read(READ_PLAN, rv);
    }
    // The other extensions' variables are read now too; a bad one fails C_Initialize the same way.
    if ((unread & READ_JOURNAL) != 0)
        note_read(READ_JOURNAL, journal_read_environment());
    if ((unread & READ_OBJECTS) != 0)
        note_read(READ_OBJECTS, objects_read_environment());
    if ((unread & READ_CONFORMANCE) != 0)
        note_read(READ_CONFORMANCE, read_conformance_environment() ? CKR_OK : CKR_ARGUMENTS_BAD);
    if ((unread & READ_CONTROL) != 0)
        note_read(READ_CONTROL, control_read_environment());
    if ((unread & READ_PLAN) != 0)
        install_locked(plan);
    else
        rearm_locked();
}

} // namespace

FaultDecision fault_number_call(Entry call) {
    unsigned entry = static_cast<unsigned>(call);
    FaultsLock lock;
    read_environment_locked();
    bool journal = journal_on.load(std::memory_order_relaxed);
    if (environment_broken && entry == ENTRY_INITIALIZE)
        return {FaultAction::fail, CKR_GENERAL_ERROR, 0, journal};
    if (environment_short && entry == ENTRY_INITIALIZE)
        return {FaultAction::fail, CKR_HOST_MEMORY, 0, journal};
    if (installed_plan == nullptr || entry >= ENTRY_COUNT || entry == ENTRY_GET_FUNCTION_LIST)
        return {FaultAction::none, 0, 0, journal};
    CK_ULONG &count = call_counts[entry];
    if (count < ULONG_MAX)
        count++;
    const FaultRule *rule = fault_plan_match(installed_plan, entry, count);
    if (rule == nullptr)
        return {FaultAction::none, 0, 0, journal};
    return {rule->action, rule->value, rule->number_in_plan, journal};
}

void fault_sleep(CK_ULONG milliseconds) {
    struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A fork waits until no plan is being installed or consulted, so the child never inherits a plan
// half replaced; the child then starts with a fresh lock, as its only thread never took the old one.
// Fork handlers hold the lock from one handler to the next (escape: see thread-annotations.h).
void faults_before_fork() NO_THREAD_SAFETY_ANALYSIS {
    faults_mutex.lock();
}

void faults_after_fork_in_parent() NO_THREAD_SAFETY_ANALYSIS {
    faults_mutex.unlock();
}

void faults_after_fork_in_child() {
    faults_mutex.renew();
}

void fault_restart_numbering() {
    FaultsLock lock;
    restart_numbering_locked();
}

char *fault_installed_plan_format() {
    FaultsLock lock;
    return fault_plan_format(installed_plan);
}

bool fault_installed_plan_plugs() {
    FaultsLock lock;
    return fault_plan_plugs(installed_plan);
}

void fault_read_environment() {
    FaultsLock lock;
    read_environment_locked();
}

void fault_rearm() {
    FaultsLock lock;
    rearm_locked();
}

void faults_unload() {
    FaultsLock lock;
    fault_plan_free(installed_plan);
    installed_plan = nullptr;
    rearm_locked();
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_faults(const char *plan) {
    FaultPlan *parsed = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(plan, &parsed, message);
    if (rv != CKR_OK) {
        report("mock_module_set_faults", rv, message);
        return rv;
    }
    FaultsLock lock;
    // The environment is read first so that it never replaces a plan set here.
    read_environment_locked();
    environment_unread &= ~READ_PLAN;
    install_locked(parsed);
    return CKR_OK;
}

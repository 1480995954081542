// The installed fault plan: the plan in force and its per-entry call numbers, VANTOR_MOCK_FAULTS read
// on the first call, what the boundary asks for each call, and mock_module_set_faults.
#include "control-socket.h"
#include "faults.h"
#include "internal.h"
#include "journal.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>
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
pthread_mutex_t faults_mutex = PTHREAD_MUTEX_INITIALIZER;
FaultPlan *installed_plan = nullptr;
CK_ULONG call_counts[ENTRY_COUNT];
bool environment_read = false;
// A plan from the environment that did not parse: C_Initialize fails for the rest of the process.
bool environment_broken = false;

class FaultsLock {
  public:
    FaultsLock() { pthread_mutex_lock(&faults_mutex); }
    FaultsLock(const FaultsLock &) = delete;
    FaultsLock &operator=(const FaultsLock &) = delete;
    ~FaultsLock() { pthread_mutex_unlock(&faults_mutex); }
};

// The journal and conformance mode ride on the same slow path (conformance mode's refusals before
// initialisation).
void rearm_locked() {
    bool armed = installed_plan != nullptr || environment_broken ||
                 journal_on.load(std::memory_order_relaxed) || conformant();
    faults_armed.store(armed, std::memory_order_relaxed);
}

// Installs plan (or none) with every numbering at 0 and frees the plan it replaces.
void install_locked(FaultPlan *plan) {
    fault_plan_free(installed_plan);
    installed_plan = plan;
    memset(call_counts, 0, sizeof call_counts);
    rearm_locked();
    if (fault_plan_plugs(plan))
        switch_hotplug_on();
}

// A plan set by a program is reported like one read from the environment, so both read the same.
void report(CK_RV rv, const char *message) {
    if (rv == CKR_HOST_MEMORY)
        vantor_debug_precond("vantor: VANTOR_MOCK_FAULTS: out of memory reading the plan\n");
    else
        vantor_debug_precond("vantor: VANTOR_MOCK_FAULTS: %s\n", message);
}

void read_environment_locked() {
    if (environment_read)
        return;
    environment_read = true;
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(secure_getenv("VANTOR_MOCK_FAULTS"), &plan, message);
    if (rv != CKR_OK) {
        report(rv, message);
        environment_broken = true;
    }
    // The other extensions' variables are read now too; a bad one fails C_Initialize the same way.
    environment_broken |= !journal_read_environment();
    environment_broken |= !objects_read_environment();
    environment_broken |= !read_conformance_environment();
    environment_broken |= !control_read_environment();
    install_locked(plan);
}

// A forked child has only the forking thread, which may not have held the mutex in the parent.
void renew_in_child() {
    pthread_mutex_init(&faults_mutex, nullptr);
}

__attribute__((constructor)) void faults_fork_handler() {
    pthread_atfork(nullptr, nullptr, renew_in_child);
}

} // namespace

FaultDecision fault_number_call(Entry call) {
    unsigned entry = static_cast<unsigned>(call);
    FaultsLock lock;
    read_environment_locked();
    bool journal = journal_on.load(std::memory_order_relaxed);
    if (environment_broken && entry == ENTRY_INITIALIZE)
        return {FaultAction::fail, CKR_GENERAL_ERROR, 0, journal};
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

CK_ULONG fault_call_count(Entry call) {
    unsigned entry = static_cast<unsigned>(call);
    FaultsLock lock;
    return entry < ENTRY_COUNT ? call_counts[entry] : 0;
}

void fault_restart_numbering() {
    FaultsLock lock;
    memset(call_counts, 0, sizeof call_counts);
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

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_faults(const char *plan) {
    FaultPlan *parsed = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(plan, &parsed, message);
    if (rv != CKR_OK) {
        report(rv, message);
        return rv;
    }
    FaultsLock lock;
    // The environment is read first so that it never replaces a plan set here.
    read_environment_locked();
    install_locked(parsed);
    return CKR_OK;
}

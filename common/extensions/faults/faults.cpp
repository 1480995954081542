// SPDX-License-Identifier: MIT
// The installed fault plan: the plan in force and its per-entry call numbers, VANTOR_MOCK_FAULTS read
// on the first call, what the boundary asks for each call, and mock_module_set_faults.
#include "control-socket.h"
#include "environment.h"
#include "faults.h"
#include "internal.h"
#include "journal.h"
#include "report.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>

namespace vantor_mock {

namespace {

constexpr unsigned ENTRY_COUNT = all_entry_count;
constexpr unsigned ENTRY_INITIALIZE = static_cast<unsigned>(Entry::Initialize);

} // namespace

namespace {

// Guards everything below; never held while the module lock is taken, and never around a call.
constinit Mutex faults_mutex;
FaultPlan *installed_plan GUARDED_BY(faults_mutex) = nullptr;
CK_ULONG call_counts[ENTRY_COUNT] GUARDED_BY(faults_mutex);
// The time selectors' origin (the latest C_Initialize, or the first call before any) and the
// installed plan's start, on the plan's clock.
int64_t clock_origin GUARDED_BY(faults_mutex) = 0;
int64_t plan_start GUARDED_BY(faults_mutex) = 0;
// The threads numbered since the plan was installed or its numbering restarted, and that numbering's
// generation: a thread whose own record is of an older generation is numbered anew.
CK_ULONG threads_seen GUARDED_BY(faults_mutex) = 0;
uint64_t thread_generation GUARDED_BY(faults_mutex) = 1;
// The variables still to be read, one bit per row of extension_variables: all at first. One whose
// reading ran out of memory stays, so that the next call reads it again.
constexpr unsigned PLAN_BIT = 1u << PLAN_VARIABLE;
unsigned environment_unread GUARDED_BY(faults_mutex) = (1u << extension_variable_count) - 1;
// The plan the environment named, installed once every variable was read.
FaultPlan *environment_plan GUARDED_BY(faults_mutex) = nullptr;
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
void restart_numbering() REQUIRES(faults_mutex) {
    for (unsigned entry = 0; entry < ENTRY_COUNT; entry++)
        call_counts[entry] = 0;
    fault_plan_restart(installed_plan);
    threads_seen = 0;
    thread_generation++;
}

// A thread's number among those that called since the numbering started, from 1.
struct ThreadNumber {
    uint64_t generation;
    CK_ULONG number;
};
thread_local ThreadNumber thread_number = {0, 0};

CK_ULONG number_thread() REQUIRES(faults_mutex) {
    if (thread_number.generation != thread_generation)
        thread_number = {thread_generation, ++threads_seen};
    return thread_number.number;
}

int64_t monotonic_nanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<int64_t (*)()> fault_clock{monotonic_nanoseconds};

// Where a call's arguments stand in its parameter list, read from the entry list, and the
// operations whose later calls it makes.
struct ArgumentRoles {
    int session = -1;
    int slot = -1;
    int objects[2] = {-1, -1};
    int mechanism = -1;
    CK_ATTRIBUTE_TYPE methods[2] = {0, 0};
    size_t n_methods = 0;
};

constexpr bool starts_with(const char *text, const char *word) {
    for (; *word != '\0'; text++, word++) {
        if (*text != *word)
            return false;
    }
    return true;
}

constexpr bool contains(const char *text, const char *word) {
    for (; *text != '\0'; text++) {
        if (starts_with(text, word))
            return true;
    }
    return false;
}

constexpr bool ends_with_init(const char *name) {
    const char *end = name;
    while (*end != '\0')
        end++;
    return end - name >= 4 && starts_with(end - 4, "Init");
}

constexpr ArgumentRoles roles_of(const char *name, const char *params) {
    ArgumentRoles roles;
    int index = 0;
    int objects = 0;
    for (const char *p = params + 1; *p != '\0' && *p != ')';) {
        while (*p == ' ')
            p++;
        if (starts_with(p, "CK_SESSION_HANDLE ") && roles.session < 0)
            roles.session = index;
        else if (starts_with(p, "CK_SLOT_ID ") && roles.slot < 0)
            roles.slot = index;
        else if (starts_with(p, "CK_OBJECT_HANDLE ") && objects < 2)
            roles.objects[objects++] = index;
        else if (starts_with(p, "CK_MECHANISM_PTR ") || starts_with(p, "CK_MECHANISM_TYPE "))
            roles.mechanism = index;
        while (*p != '\0' && *p != ',' && *p != ')')
            p++;
        if (*p == ',') {
            p++;
            index++;
        }
    }
    // A call of a running operation: an update, final or single-part call of its family. A message
    // call's operation is one of its own, whose key and mechanism the session keeps apart.
    if (roles.session >= 0 && !ends_with_init(name) && !contains(name, "Message")) {
        auto add = [&roles](CK_ATTRIBUTE_TYPE method) {
            if (roles.n_methods < 2)
                roles.methods[roles.n_methods++] = method;
        };
        if (contains(name, "Encrypt"))
            add(CKA_ENCRYPT);
        if (contains(name, "Decrypt"))
            add(CKA_DECRYPT);
        if (contains(name, "Digest"))
            add(DIGEST_METHOD);
        if (contains(name, "SignRecover"))
            add(CKA_SIGN_RECOVER);
        else if (contains(name, "Sign"))
            add(CKA_SIGN);
        if (contains(name, "VerifyRecover"))
            add(CKA_VERIFY_RECOVER);
        else if (contains(name, "Verify"))
            add(CKA_VERIFY);
    }
    return roles;
}

constexpr ArgumentRoles ARGUMENT_ROLES[ENTRY_COUNT] = {
#define VANTOR_MOCK_ROLES(name, params, args) roles_of(#name, #params),
    VANTOR_MOCK_ALL_ENTRIES(VANTOR_MOCK_ROLES)
#undef VANTOR_MOCK_ROLES
};

static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::SignInit)].objects[0] == 2);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::SignInit)].mechanism == 1);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::OpenSession)].session < 0);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::OpenSession)].slot == 0);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::SignUpdate)].methods[0] == CKA_SIGN);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::DigestEncryptUpdate)].n_methods == 2);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::GetMechanismInfo)].mechanism == 1);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::EncryptMessage)].n_methods == 0);
static_assert(ARGUMENT_ROLES[static_cast<unsigned>(Entry::MessageSignInit)].objects[0] == 2);

// The facts of a call that its arguments give.
FaultCall call_from_arguments(unsigned entry, const CK_ULONG *args) {
    FaultCall call{};
    call.entry = entry;
    if (args == nullptr)
        return call;
    const ArgumentRoles &roles = ARGUMENT_ROLES[entry];
    if (roles.session >= 0) {
        call.handle = args[roles.session];
        call.known |= SELECT_HANDLE;
    }
    if (roles.slot >= 0) {
        call.slot = args[roles.slot];
        call.known |= SELECT_SLOT;
    }
    for (int index : roles.objects) {
        if (index >= 0)
            call.objects[call.object_count++] = args[index];
    }
    if (roles.mechanism >= 0 && args[roles.mechanism] != CK_UNAVAILABLE_INFORMATION)
        call.mechanisms[call.mechanism_count++] = args[roles.mechanism];
    if (call.object_count > 0)
        call.known |= SELECT_OBJECT;
    if (call.mechanism_count > 0)
        call.known |= SELECT_MECHANISM;
    return call;
}

// The journal and conformance mode ride on the same slow path (conformance mode's refusals before
// initialisation).
void rearm() REQUIRES(faults_mutex) {
    bool armed = installed_plan != nullptr || environment_broken || environment_unread != 0 ||
                 journal_on.load(std::memory_order_relaxed) || conformant();
    slow_path.store(armed, std::memory_order_relaxed);
}

// Installs plan (or none) with every numbering at 0 and frees the plan it replaces.
void install_plan(FaultPlan *plan) REQUIRES(faults_mutex) {
    fault_plan_free(installed_plan);
    installed_plan = plan;
    plan_start = fault_clock_now();
    restart_numbering();
    rearm();
    if (fault_plan_plugs(plan))
        switch_hotplug_on();
}

// A plan set by a program is reported like one read from the environment, under the name of its
// source: the variable or the function.
void refused(const char *source, CK_RV rv, const char *message) {
    report_input(source, nullptr, "%s", rv == CKR_HOST_MEMORY ? "out of memory reading the plan" : message);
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

} // namespace

// The plan's row of extension_variables, read under the plan's lock by read_environment_once.
CK_RV fault_plan_read_environment(const char *value) {
    faults_mutex.assert_held();
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(value, &plan, message);
    if (rv != CKR_OK)
        refused("VANTOR_MOCK_FAULTS", rv, message);
    fault_plan_free(environment_plan);
    environment_plan = plan;
    return rv;
}

namespace {

void read_environment_once() REQUIRES(faults_mutex) {
    if (environment_unread == 0)
        return;
    // The time selectors count from the first reading until a C_Initialize.
    if (clock_origin == 0)
        clock_origin = fault_clock_now();
    environment_short = false;
    unsigned unread = environment_unread;
    // Every variable is read now; a bad one fails C_Initialize the same way.
    for (size_t row = 0; row < extension_variable_count; row++) {
        const ExtensionVariable &variable = extension_variables[row];
        if ((unread & (1u << row)) != 0)
            note_read(1u << row, variable.read(secure_getenv(variable.name)));
    }
    if ((unread & PLAN_BIT) != 0) {
        FaultPlan *plan = environment_plan;
        environment_plan = nullptr;
        install_plan(plan);
    } else {
        rearm();
    }
}

} // namespace

namespace {

FaultDecision decision_of(const FaultRule *rule, bool journal, CK_SESSION_HANDLE session) {
    FaultDecision decision{};
    decision.journal = journal;
    decision.session = session;
    if (rule == nullptr)
        return decision;
    decision.action = rule->action;
    decision.value = rule->value;
    decision.rule = rule->number_in_plan;
    decision.step_count = rule->step_count;
    for (size_t i = 0; i < rule->step_count; i++)
        decision.steps[i] = rule->steps[i];
    return decision;
}

} // namespace

FaultDecision fault_number_call(Entry call_entry, const CK_ULONG *args) {
    unsigned entry = static_cast<unsigned>(call_entry);
    FaultCall call = call_from_arguments(entry < ENTRY_COUNT ? entry : 0, args);
    call.entry = entry;
    unsigned selectors;
    int64_t since;
    {
        FaultsLock lock;
        read_environment_once();
        bool journal = journal_on.load(std::memory_order_relaxed);
        if (environment_broken && entry == ENTRY_INITIALIZE) {
            FaultDecision broken = decision_of(nullptr, journal, 0);
            broken.action = FaultAction::fail;
            broken.value = CKR_GENERAL_ERROR;
            broken.step_count = 1;
            broken.steps[0] = {FaultAction::fail, CKR_GENERAL_ERROR};
            return broken;
        }
        if (environment_short && entry == ENTRY_INITIALIZE) {
            FaultDecision short_of_memory = decision_of(nullptr, journal, 0);
            short_of_memory.action = FaultAction::fail;
            short_of_memory.value = CKR_HOST_MEMORY;
            short_of_memory.step_count = 1;
            short_of_memory.steps[0] = {FaultAction::fail, CKR_HOST_MEMORY};
            return short_of_memory;
        }
        if (installed_plan == nullptr || entry >= ENTRY_COUNT)
            return decision_of(nullptr, journal, 0);
        selectors = fault_plan_selectors(installed_plan);
        since = clock_origin > plan_start ? clock_origin : plan_start;
    }
    // The facts of the call's session, read under the module lock, which is never taken while the
    // plan's lock is held.
    const ArgumentRoles &roles = ARGUMENT_ROLES[entry];
    if ((selectors & SELECT_NEEDS_SESSION) != 0 && (call.known & SELECT_HANDLE) != 0) {
        int64_t now = fault_clock_now();
        enter_reading_unnumbered([&]() REQUIRES_SHARED(module_mutex) {
            session_fault_facts(call.handle, roles.methods, roles.n_methods, now, since, call);
            return CKR_OK;
        });
    }
    FaultsLock lock;
    bool journal = journal_on.load(std::memory_order_relaxed);
    if (installed_plan == nullptr)
        return decision_of(nullptr, journal, 0);
    if ((selectors & SELECT_NEEDS_CLOCK) != 0)
        call.elapsed = fault_clock_now() - clock_origin;
    call.thread = number_thread();
    call.known |= SELECT_THREAD;
    CK_ULONG &count = call_counts[entry];
    if (count < ULONG_MAX)
        count++;
    const FaultRule *rule = fault_plan_decide(installed_plan, call, count);
    // A plan that makes C_GetInterface a 2.40 module's makes C_GetInterfaceList one too, unless a rule
    // of its own decides the call.
    if (rule == nullptr && call_entry == Entry::GetInterfaceList && fault_plan_hides_3_0(installed_plan)) {
        FaultDecision hidden = decision_of(nullptr, journal, CK_INVALID_HANDLE);
        hidden.action = FaultAction::only_2_40;
        hidden.step_count = 1;
        hidden.steps[0] = {FaultAction::only_2_40, 0};
        return hidden;
    }
    return decision_of(rule, journal, (call.known & SELECT_HANDLE) != 0 ? call.handle : CK_INVALID_HANDLE);
}

int64_t fault_clock_now() {
    return fault_clock.load(std::memory_order_relaxed)();
}

void fault_set_clock(int64_t (*clock)()) {
    fault_clock.store(clock != nullptr ? clock : monotonic_nanoseconds, std::memory_order_relaxed);
}

void fault_note_initialize() {
    FaultsLock lock;
    clock_origin = fault_clock_now();
}

bool fault_change(const FaultStep &step, CK_SESSION_HANDLE session, FaultChange &change) {
    const FaultAction action = step.action;
    change.action = action;
    switch (action) {
    case FaultAction::insert:
    case FaultAction::remove:
        // Another slot's token is the token file's; a slot that holds none is left as it is.
        if (step.value != MOCK_SLOT_ONE_ID) [[unlikely]]
            return plug_slot(step.value, action == FaultAction::insert, true) != CKR_HOST_MEMORY;
        if (action == FaultAction::remove)
            return remove_token(true);
        insert_token();
        return true;
    case FaultAction::close_session:
        // As the consumer's own C_CloseSession would; a handle that names no session stays as it is.
        if (the_sessions != nullptr && vantor_dict_get(the_sessions, handle_key(session)) != nullptr)
            locked_mock_C_CloseSession(session);
        return true;
    case FaultAction::finalize:
        // As the consumer's own C_Finalize would, the control socket's thread ended once the lock is
        // free again; inside a walk it serves on until the next C_Finalize.
        if (pkcs11_initialized) {
            module_finalize();
            if (!inside_walk())
                change.detached = control_detach();
        }
        return true;
    default:
        return true;
    }
}

void fault_change_done(FaultChange &change) {
    if (change.action == FaultAction::remove || change.action == FaultAction::insert)
        end_plugged_call();
}

void fault_change_released(FaultChange &change) {
    if (change.detached != nullptr)
        control_finish(static_cast<ControlServer *>(change.detached));
    change.detached = nullptr;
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
    restart_numbering();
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
    read_environment_once();
}

void fault_rearm() {
    FaultsLock lock;
    rearm();
}

void faults_unload() {
    FaultsLock lock;
    fault_plan_free(installed_plan);
    installed_plan = nullptr;
    rearm();
}

} // namespace vantor_mock

namespace vantor_mock {

// Installs a parsed plan (or none): the plan's lock inside the module lock, the order every path
// takes them in. The environment's plan, read or not, never replaces it.
CK_RV locked_mock_module_set_faults(FaultPlan *parsed) REQUIRES(module_mutex) {
    FaultsLock lock;
    environment_unread &= ~PLAN_BIT;
    install_plan(parsed);
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_faults(const char *plan) {
    FaultPlan *parsed = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(plan, &parsed, message);
    if (rv != CKR_OK) {
        refused("mock_module_set_faults", rv, message);
        return rv;
    }
    // The environment is read first so that it never replaces a plan set here.
    fault_read_environment();
    return enter_unnumbered([&]() REQUIRES(module_mutex) { return locked_mock_module_set_faults(parsed); });
}

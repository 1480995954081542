// SPDX-License-Identifier: MIT
// The main function table and its public functions, and the module's life: C_Initialize, C_Finalize,
// C_GetInfo, the function status calls, the fork guard of a handed-out table and the teardown at unload.
#include "control-socket.h"
#include "internal.h"
#include "libcrypto.h"
#include "tokens.h"
#include "padded.h"
#include "vantor-mock/compat.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace vantor_mock {

bool pkcs11_initialized GUARDED_BY(module_mutex) = false;
pid_t pkcs11_initialized_pid GUARDED_BY(module_mutex) = 0;

namespace {

constexpr CK_INFO make_info() {
    CK_INFO info{};
    info.cryptokiVersion = {2, 40};
    pad_field(info.manufacturerID, "MOCK MANUFACTURER");
    info.flags = 0;
    pad_field(info.libraryDescription, "MOCK LIBRARY");
    info.libraryVersion = {45, 145};
    return info;
}

constexpr CK_INFO MOCK_INFO = make_info();

// The checks of a non-null argument to C_Initialize; its callbacks are only looked at, never called.
CK_RV check_init_args(const CK_C_INITIALIZE_ARGS *args) {
    bool all_set = args->CreateMutex != nullptr && args->DestroyMutex != nullptr &&
                   args->LockMutex != nullptr && args->UnlockMutex != nullptr;
    bool none_set = args->CreateMutex == nullptr && args->DestroyMutex == nullptr &&
                    args->LockMutex == nullptr && args->UnlockMutex == nullptr;
    if (!all_set && !none_set) {
        vantor_debug_precond("invalid set of mutex calls supplied\n");
        return CKR_ARGUMENTS_BAD;
    }
    if (conformant() && args->pReserved != nullptr) {
        vantor_debug_precond("vantor: C_Initialize: pReserved must be NULL\n");
        return CKR_ARGUMENTS_BAD;
    }
    // Without callbacks and without the flag the application promises to call from one thread at a
    // time, which the standard accepts; the module's own lock serves either way.
    if ((args->flags & CKF_OS_LOCKING_OK) == 0 && !(conformant() && none_set)) {
        vantor_debug_precond("can't do without os locking\n");
        return CKR_CANT_LOCK;
    }
    return CKR_OK;
}

struct DictFree {
    void operator()(vantor_dict *dict) const { vantor_dict_free(dict); }
};

} // namespace

vantor_dict *new_session_table(void) {
    return vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, free_session);
}

namespace {

// Frees the token store, the sessions and the PIN, and leaves the module not initialised.
void release_token_state(void) REQUIRES(module_mutex) {
    pkcs11_initialized = false;
    pkcs11_initialized_pid = 0;
    vantor_dict_free(the_objects);
    the_objects = nullptr;
    ++token_store_generation;
    vantor_dict_free(the_sessions);
    the_sessions = nullptr;
    release_spare_session();
    log_everybody_out();
    tokens_stop();
    free(the_pin);
    the_pin = nullptr;
    n_the_pin = 0;
}

// Set when the library's teardown freed a module still initialised: a C_Finalize made later in the
// process's exit (by another library's destructor, say) then answers as it would have.
bool finalized_by_teardown GUARDED_BY(module_mutex) = false;

} // namespace

void module_finalize(void) {
    release_token_state();
    close_slot_events();
}

namespace {

// The process that last fetched a table; after a fork only the parent matches until the child
// fetches the table itself.
pid_t table_fetcher GUARDED_BY(module_mutex) = 0;

} // namespace

CK_RV fork_guarded_initialize(CK_RV (*initialize)(CK_VOID_PTR), CK_VOID_PTR init_args) {
    if (getpid() != table_fetcher)
        return CKR_GENERAL_ERROR;
    return initialize(init_args);
}

CK_RV hand_out_table(CK_FUNCTION_LIST *table, CK_FUNCTION_LIST_PTR_PTR list,
                     CK_C_GetFunctionList get_function_list, CK_C_Initialize fork_guard) {
    // The slots are written only when they change, so callers already using the table never race
    // with a later fetch.
    if (table->C_GetFunctionList != get_function_list)
        table->C_GetFunctionList = get_function_list;
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    table_fetcher = getpid();
    if (table->C_Initialize != fork_guard)
        table->C_Initialize = fork_guard;
    *list = table;
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_FUNCTION_LIST mock_module = {.version = {2, 40},
#define VANTOR_MOCK_MAIN_SLOT(name, mode, main, params, args) .C_##name = main,
                                VANTOR_MOCK_ENTRIES_WITH_MODE(VANTOR_MOCK_MAIN_SLOT)
#undef VANTOR_MOCK_MAIN_SLOT
};

// The lock is statically initialised, so there is nothing left to prepare; the call still passes the
// boundary like every other public function.
void mock_module_init(void) {
    enter_unnumbered([] {});
}

namespace vantor_mock {

// Whatever fails, the module is left as the call found it: a refused call changes nothing, and a
// call that runs out of memory frees what it built before anything is replaced.
CK_RV locked_mock_C_Initialize(CK_VOID_PTR init_args) {
    if (init_args != nullptr) {
        CK_RV rv = check_init_args(static_cast<const CK_C_INITIALIZE_ARGS *>(init_args));
        if (rv != CKR_OK)
            return rv;
    }

    pid_t pid = getpid();
    if (pkcs11_initialized && pkcs11_initialized_pid == pid) {
        vantor_debug_precond("vantor: C_Initialize called twice for same process\n");
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }

    const CK_ULONG n_initial_pin = sizeof MOCK_INITIAL_PIN - 1;
    std::unique_ptr<CK_UTF8CHAR, MallocFree> pin(
        static_cast<CK_UTF8CHAR *>(memdup(MOCK_INITIAL_PIN, n_initial_pin)));
    if (pin == nullptr)
        return CKR_HOST_MEMORY;
    std::unique_ptr<vantor_dict, DictFree> sessions(new_session_table());
    if (sessions == nullptr)
        return CKR_HOST_MEMORY;
    // A token without its object store (or with a partial catalogue) is no token: refuse to start.
    // The reset builds a new store, so the one in place stays until the new one is whole.
    vantor_dict *previous_objects = the_objects;
    the_objects = nullptr;
    module_reset_objects();
    if (the_objects == nullptr) {
        the_objects = previous_objects;
        return CKR_HOST_MEMORY;
    }
    if (!tokens_start()) {
        vantor_dict_free(the_objects);
        the_objects = previous_objects;
        return CKR_HOST_MEMORY;
    }
    // The control socket starts last of what can fail, so that a refusal leaves the module as it was.
    CK_RV control = control_start(static_cast<const CK_C_INITIALIZE_ARGS *>(init_args));
    if (control != CKR_OK) {
        tokens_stop();
        vantor_dict_free(the_objects);
        the_objects = previous_objects;
        return control;
    }

    // Nothing below can fail.
    vantor_dict_free(previous_objects);
    vantor_dict_free(the_sessions);
    the_sessions = sessions.release();
    free(the_pin);
    the_pin = pin.release();
    n_the_pin = n_initial_pin;
    pin_failures = 0;
    sessions_opened = 0;
    fault_note_initialize();
    pkcs11_initialized_pid = pid;
    pkcs11_initialized = true;
    open_slot_events();
    return CKR_OK;
}

CK_RV locked_mock_C_Finalize(CK_VOID_PTR reserved) {
    if (!pkcs11_initialized && finalized_by_teardown && reserved == nullptr) [[unlikely]] {
        finalized_by_teardown = false;
        return CKR_OK;
    }
    mock_precond_check(pkcs11_initialized, CKR_CRYPTOKI_NOT_INITIALIZED);
    mock_precond_check(reserved == NULL, CKR_ARGUMENTS_BAD);
    module_finalize();
    return CKR_OK;
}

CK_RV locked_mock_C_GetInfo(CK_INFO_PTR info) {
    mock_precond_check(info, CKR_ARGUMENTS_BAD);
    *info = MOCK_INFO;
    return CKR_OK;
}

CK_RV locked_mock_C_GetFunctionList_not_supported(CK_FUNCTION_LIST_PTR_PTR) {
    mock_precond_unreachable(CKR_FUNCTION_NOT_SUPPORTED);
}

CK_RV locked_mock_C_GetFunctionStatus(CK_SESSION_HANDLE session) {
    FOUND_OR_RETURN(sess, find_session(session));
    return CKR_FUNCTION_NOT_PARALLEL;
}

CK_RV locked_mock_C_CancelFunction(CK_SESSION_HANDLE session) {
    return locked_mock_C_GetFunctionStatus(session);
}

} // namespace vantor_mock

// Written by hand, as C_Finalize also ends the control socket's thread once the lock is free again:
// the thread may be waiting for it to run a command.
CK_RV mock_C_Finalize(CK_VOID_PTR reserved) {
    ControlServer *control = nullptr;
    CK_RV rv = enter(
        Entry::Finalize,
        [&]() REQUIRES(module_mutex) {
            CK_RV result = locked_mock_C_Finalize(reserved);
            // Inside the walker's visitor the lock stays held after this call, so the thread could
            // not be waited for: it serves on until the next C_Finalize.
            if (result == CKR_OK && !inside_walk())
                control = control_detach();
            return result;
        },
        reserved);
    control_finish(control);
    return rv;
}

namespace {

// Runs when the module is unloaded (dlclose) or the process ends, so that nothing of it stays behind:
// the control socket's thread ends first, as a command it runs may change the rest, then the token,
// the tokens of one's own, the token file, the journal, the fault plan and libcrypto go. Slot waits
// are not woken: at exit a waiting thread of the consumer's stays where it is, as before.
__attribute__((destructor)) void module_unload() {
    control_unload();
    enter_unnumbered([]() REQUIRES(module_mutex) {
        finalized_by_teardown = pkcs11_initialized;
        release_token_state();
        // The tokens of one's own point into the token file: they go first.
        tokens_unload();
        objects_unload();
    });
    journal_unload();
    faults_unload();
    crypto::crypto_unload();
}

} // namespace

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "module.gen.cpp"

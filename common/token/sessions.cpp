// SPDX-License-Identifier: MIT
// The session table and its entry points: C_OpenSession, C_CloseSession, C_CloseAllSessions and
// C_GetSessionInfo, plus free_session, the table's value destructor, and the spare record that a
// closed session leaves for the next open.
#include "internal.h"
#include "own-messages.h"
#include "own-operations.h"
#include "tokens.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vantor_mock {

vantor_dict *the_sessions GUARDED_BY(module_mutex) = nullptr;
CK_ULONG sessions_opened GUARDED_BY(module_mutex) = 0;

namespace {

// A session of a token of one's own lets go of its operations and its objects' keys.
void release_own_state(Session *sess) REQUIRES(module_mutex) {
    own_operation_release(sess->own_hash);
    own_operation_release(sess->own_crypto);
    sess->own_hash = nullptr;
    sess->own_crypto = nullptr;
    own_message_release(sess->own_message);
    sess->own_message = nullptr;
    vantor_dict_free(sess->own_keys);
    sess->own_keys = nullptr;
}

} // namespace

void free_session(void *session) {
    auto *sess = static_cast<Session *>(session);
    if (sess == nullptr)
        return;
    vantor_dict_free(sess->objects);
    vantor_array_free(sess->matches);
    release_own_state(sess);
    free(sess);
}

namespace {

constexpr CK_ULONG MOCK_DEVICE_ERROR = 1414;
constexpr char MOCK_RANDOM_SEED[] = "random";
// The chain count of a store that never grew.
constexpr uint32_t FRESH_STORE_CHAINS = 9;

// A closed session's record with its emptied object store, kept for the next C_OpenSession so that
// opening and closing allocate only the table entry. Handles are never reused, so the record
// still names one session at a time.
Session *spare_session GUARDED_BY(module_mutex) = nullptr;

// Frees what a closed session owned; keeps the record as the spare when its store never grew.
void retire_session(Session *sess) REQUIRES(module_mutex) {
    if (spare_session != nullptr || sess->objects->bucket_count != FRESH_STORE_CHAINS) {
        free_session(sess);
        return;
    }
    vantor_dict_clear(sess->objects);
    vantor_array_free(sess->matches);
    sess->matches = nullptr;
    release_own_state(sess);
    spare_session = sess;
}

// The state is derived from the module-wide login and the session's own read-write flag.
CK_STATE session_state(const Session *sess) REQUIRES_SHARED(module_mutex) {
    bool rw = !read_only(sess);
    // Only conformance mode keeps the security officer's login apart, and only in read-write sessions.
    if (so_logged_in)
        return CKS_RW_SO_FUNCTIONS;
    if (logged_in)
        return rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    return rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

} // namespace

void release_spare_session(void) {
    free_session(spare_session);
    spare_session = nullptr;
}

} // namespace vantor_mock

namespace vantor_mock {

CK_RV locked_mock_C_OpenSession(CK_SLOT_ID slot_id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                                CK_SESSION_HANDLE_PTR session) {
    mock_precond_check(session, CKR_ARGUMENTS_BAD);
    Token *own = live_token(slot_id);
    CK_RV rv = own != nullptr ? token_present(own) : check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;
    if ((flags & CKF_SERIAL_SESSION) == 0)
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (the_sessions == nullptr)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    rv = own != nullptr ? own_session_allowed(own, flags) : CKR_OK;
    if (rv != CKR_OK)
        return rv;
    if (own == nullptr && so_logged_in && (flags & CKF_RW_SESSION) == 0)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;

    // The last closed session's record comes with an empty store; otherwise a new record. Not
    // calloc, which glibc serves past its per-thread cache; explicit_bzero keeps the compiler from
    // folding malloc and the zeroing back into calloc.
    Session *sess = spare_session;
    vantor_dict *store = nullptr;
    if (sess != nullptr) {
        spare_session = nullptr;
        store = sess->objects;
    } else {
        sess = static_cast<Session *>(malloc(sizeof(Session)));
        mock_precond_check(sess != NULL, CKR_HOST_MEMORY);
    }
    explicit_bzero(sess, sizeof *sess);

    // A session that cannot get its store or its table entry is undone and its handle given back,
    // so no handle handed out ever names a missing session.
    const uint32_t mark = handle_mark();
    sess->handle = issue_handle();
    sess->info.slotID = slot_id;
    sess->info.state = 0;
    sess->info.flags = flags;
    sess->info.ulDeviceError = MOCK_DEVICE_ERROR;
    sess->objects = store != nullptr ? store
                                     : vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal,
                                                       nullptr, vantor_attrs_free);
    // Objects packed with room for their entry take no allocation of their own in the store.
    if (sess->objects != nullptr)
        vantor_dict_set_entry_room(sess->objects, vantor_attrs_entry_room);
    memcpy(sess->random_seed, MOCK_RANDOM_SEED, sizeof MOCK_RANDOM_SEED - 1);
    sess->n_random_seed = sizeof MOCK_RANDOM_SEED - 1;

    if (sess->objects == nullptr || !vantor_dict_set(the_sessions, handle_key(sess->handle), sess)) {
        free_session(sess);
        give_back_handles(mark);
        return CKR_HOST_MEMORY;
    }
    sess->ordinal = ++sessions_opened;
    // Stamped only while the slow path runs, so that an idle selector counts from the open.
    if (slow_path.load(std::memory_order_relaxed)) [[unlikely]]
        sess->last_call = fault_clock_now();
    if (own != nullptr)
        token_session_opened(own, sess);
    *session = sess->handle;
    return CKR_OK;
}

CK_RV locked_mock_C_CloseSession(CK_SESSION_HANDLE session) {
    FOUND_OR_RETURN(sess, find_session(session));
    vantor_dict_steal(the_sessions, handle_key(session), nullptr, nullptr);
    if (on_own_token(sess))
        token_session_closed(sess);
    retire_session(sess);
    if (conformant())
        log_out_after_last_session();
    return CKR_OK;
}

CK_RV locked_mock_C_CloseAllSessions(CK_SLOT_ID slot_id) {
    Token *own = live_token(slot_id);
    CK_RV rv = own != nullptr ? token_present(own) : check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;
    if (the_sessions == nullptr)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    // Beside sessions on tokens of one's own, only the slot's sessions close.
    if (own != nullptr || own_token_sessions > 0)
        close_slot_sessions(slot_id, false);
    else
        vantor_dict_clear(the_sessions);
    if (conformant())
        log_out_after_last_session();
    return CKR_OK;
}

CK_RV locked_mock_C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
    mock_precond_check(info != NULL, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    // The state goes to the caller's copy only: this call holds the lock shared and changes nothing.
    *info = sess->info;
    info->state = on_own_token(sess) ? own_session_state(sess) : session_state(sess);
    return CKR_OK;
}

bool session_fault_facts(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE_TYPE *methods, size_t n_methods,
                         int64_t now, int64_t since, FaultCall &call) {
    if (the_sessions == nullptr)
        return false;
    auto *sess = static_cast<Session *>(vantor_dict_get(the_sessions, handle_key(handle)));
    if (sess == nullptr)
        return false;
    call.known |= SELECT_SESSION | SELECT_SLOT | SELECT_IDLE;
    call.session = sess->ordinal;
    call.slot = sess->info.slotID;
    std::atomic_ref<int64_t> stamp(sess->last_call);
    int64_t last = stamp.exchange(now, std::memory_order_relaxed);
    call.idle = now - (last > since ? last : since);
    for (size_t i = 0; i < n_methods; i++) {
        CK_ATTRIBUTE_TYPE method = methods[i];
        bool crypto = sess->crypto_mechanism != 0 && sess->crypto_method == method;
        bool hash = sess->hash_mechanism != 0 && sess->hash_method == method;
        if (!crypto && !hash)
            continue;
        if (call.object_count < 2 && (crypto ? sess->crypto_key : sess->hash_key) != 0)
            call.objects[call.object_count++] = crypto ? sess->crypto_key : sess->hash_key;
        if (call.mechanism_count < 2)
            call.mechanisms[call.mechanism_count++] = crypto ? sess->crypto_mechanism : sess->hash_mechanism;
    }
    if (call.object_count > 0)
        call.known |= SELECT_OBJECT;
    if (call.mechanism_count > 0)
        call.known |= SELECT_MECHANISM;
    return true;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "sessions.gen.cpp"

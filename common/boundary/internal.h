// SPDX-License-Identifier: MIT
// Module-wide state of the mock token, the Session record and the lookup helpers that every
// entry point shares. Only files of the mock include this header.
#ifndef VANTOR_MOCK_INTERNAL_H
#define VANTOR_MOCK_INTERNAL_H

#include "vantor-mock/pkcs11.h"
#include "vantor-mock/array.h"
#include "vantor-mock/attrs.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/dict.h"
#include "vantor-mock/mock.h"

#include "boundary.h"
#include "environment.h"

#include <atomic>
#include <memory>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

namespace vantor_mock {
struct OwnOperation;
struct OwnMessage;
} // namespace vantor_mock

// One open session: its own object store, the pending search and at most one encrypt/decrypt and
// one digest/sign/verify operation. Its fields are read with the module lock held at least shared
// and written with it held exclusively; clang checks every access it can see (thread-annotations.h).
struct Session {
    CK_SESSION_HANDLE handle GUARDED_BY(vantor_mock::module_mutex);
    vantor_dict *objects GUARDED_BY(vantor_mock::module_mutex);
    CK_SESSION_INFO info GUARDED_BY(vantor_mock::module_mutex);
    bool finding GUARDED_BY(vantor_mock::module_mutex);
    vantor_array *matches GUARDED_BY(vantor_mock::module_mutex);
    bool want_context_login GUARDED_BY(vantor_mock::module_mutex);
    CK_OBJECT_HANDLE crypto_key GUARDED_BY(vantor_mock::module_mutex);
    CK_ATTRIBUTE_TYPE crypto_method GUARDED_BY(vantor_mock::module_mutex);
    CK_MECHANISM_TYPE crypto_mechanism GUARDED_BY(vantor_mock::module_mutex);
    CK_MECHANISM_TYPE hash_mechanism GUARDED_BY(vantor_mock::module_mutex);
    CK_ATTRIBUTE_TYPE hash_method GUARDED_BY(vantor_mock::module_mutex);
    CK_OBJECT_HANDLE hash_key GUARDED_BY(vantor_mock::module_mutex);
    CK_ULONG hash_count GUARDED_BY(vantor_mock::module_mutex);
    CK_BYTE sign_prefix[128] GUARDED_BY(vantor_mock::module_mutex);
    CK_ULONG n_sign_prefix GUARDED_BY(vantor_mock::module_mutex);
    CK_BYTE random_seed[128] GUARDED_BY(vantor_mock::module_mutex);
    CK_ULONG n_random_seed GUARDED_BY(vantor_mock::module_mutex);
    // The message-based operation (version 3.0), beside the single- and multi-part ones: its kind,
    // CKF_MESSAGE_ENCRYPT, _DECRYPT, _SIGN or _VERIFY, or 0 for none.
    CK_FLAGS message_kind GUARDED_BY(vantor_mock::module_mutex);
    // On a token of one's own, the message operation's key and current message (own-messages.h).
    vantor_mock::OwnMessage *own_message GUARDED_BY(vantor_mock::module_mutex);
    // On a token of one's own: its running operations (own-operations.h), and the libcrypto keys of
    // its session objects, handle to key.
    vantor_mock::OwnOperation *own_crypto GUARDED_BY(vantor_mock::module_mutex);
    vantor_mock::OwnOperation *own_hash GUARDED_BY(vantor_mock::module_mutex);
    vantor_dict *own_keys GUARDED_BY(vantor_mock::module_mutex);
    // For the fault plan's selectors: the session's place among those opened since C_Initialize,
    // from 1, and the time of its last call on the plan's clock (0 for none seen). The time is
    // stamped through std::atomic_ref under the lock held shared, so no guard covers it.
    CK_ULONG ordinal GUARDED_BY(vantor_mock::module_mutex);
    int64_t last_call;
};

namespace vantor_mock {

// The name a check reports: for an internal function (locked_mock_C_SignUpdate) the public function
// it serves (mock_C_SignUpdate), for any other function its own name.
constexpr const char *reported_name(const char *function) {
    constexpr char prefix[] = "locked_";
    for (size_t i = 0; i + 1 < sizeof prefix; i++) {
        if (function[i] != prefix[i])
            return function;
    }
    return function + sizeof prefix - 1;
}

} // namespace vantor_mock

// The mock's own forms of the precondition checks of vantor-mock/debug.h: the same lines, reported
// under the public name of the internal function they sit in.
#define mock_precond_check(cond, ...)                                                                        \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            vantor_debug_precond("vantor: '%s' not true at %s\n", #cond,                                     \
                                 ::vantor_mock::reported_name(__func__));                                    \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
    } while (0)
#define mock_precond_unreachable(...)                                                                        \
    do {                                                                                                     \
        vantor_debug_precond("vantor: shouldn't be reached at %s\n",                                         \
                             ::vantor_mock::reported_name(__func__));                                        \
        return __VA_ARGS__;                                                                                  \
    } while (0)

// `template` is a C++ keyword and cannot name an argument, so the checks of a template spell their
// condition text themselves; the report reads as if the argument were called template.
#define template_check(template_, result)                                                                    \
    do {                                                                                                     \
        if (!(template_)) {                                                                                  \
            vantor_debug_precond("vantor: '%s' not true at %s\n", "template",                                \
                                 ::vantor_mock::reported_name(__func__));                                    \
            return result;                                                                                   \
        }                                                                                                    \
    } while (0)
// A template of count entries may be null only when count is 0.
#define template_count_check(template_, count, result)                                                       \
    do {                                                                                                     \
        if (!((template_) != NULL || (count) == 0)) {                                                        \
            vantor_debug_precond("vantor: '%s' not true at %s\n", "template != NULL || count == 0",          \
                                 ::vantor_mock::reported_name(__func__));                                    \
            return result;                                                                                   \
        }                                                                                                    \
    } while (0)

namespace vantor_mock {

// Lifecycle state (module.cpp).
extern bool pkcs11_initialized GUARDED_BY(module_mutex);
extern pid_t pkcs11_initialized_pid GUARDED_BY(module_mutex);

// The session table: session handle to Session (sessions.cpp); none outside initialisation.
extern vantor_dict *the_sessions GUARDED_BY(module_mutex);
// The token object store: object handle to attribute array (catalogue.cpp); none before the first
// initialisation or reset and after finalisation.
extern vantor_dict *the_objects GUARDED_BY(module_mutex);

// Counts every release or rebuild of the token store (catalogue.cpp, module.cpp), so that the walker
// knows its store is gone even when a new one sits at the same address.
extern uint64_t token_store_generation GUARDED_BY(module_mutex);

// Login and PIN (login.cpp, token.cpp); exactly n_the_pin bytes of the_pin are significant.
extern bool logged_in GUARDED_BY(module_mutex);
// The security officer's own login, kept apart from the user's only in conformance mode.
extern bool so_logged_in GUARDED_BY(module_mutex);
// Logs the user and the security officer out.
inline void log_everybody_out() REQUIRES(module_mutex) {
    logged_in = false;
    so_logged_in = false;
}
// Wrong user PINs since the last correct one; counted only in conformance mode (login.cpp).
extern CK_ULONG pin_failures GUARDED_BY(module_mutex);
extern CK_UTF8CHAR *the_pin GUARDED_BY(module_mutex);
extern CK_ULONG n_the_pin GUARDED_BY(module_mutex);

// The last handle issued; sessions and objects share it and it is never reset (lookup.cpp).
extern uint32_t unique_identifier GUARDED_BY(module_mutex);

// The wrong PINs after which the user PIN is locked.
constexpr CK_ULONG PIN_TRIES = 3;
inline bool pin_locked() REQUIRES_SHARED(module_mutex) {
    return pin_failures >= PIN_TRIES;
}
// Compares a PIN given for the user with the token's; in conformance mode a wrong one counts and a
// right one clears the count.
bool user_pin_accepted(const CK_UTF8CHAR *pin, CK_ULONG pin_len) REQUIRES(module_mutex);

// The hash method that marks a digest; the signature operations store a CKA_ type there instead.
constexpr CK_ATTRIBUTE_TYPE DIGEST_METHOD = static_cast<CK_ATTRIBUTE_TYPE>(-1);

// Conformance checks of a new object's attributes: a CK_BBOOL or CK_ULONG attribute of another
// length is CKR_ATTRIBUTE_VALUE_INVALID; a token object in a read-only session CKR_SESSION_READ_ONLY.
CK_RV check_new_object(const Session *session, CK_ATTRIBUTE *attrs) REQUIRES_SHARED(module_mutex);
CK_RV check_value_lengths(const CK_ATTRIBUTE *attrs, CK_ULONG count);
// CKR_ATTRIBUTE_READ_ONLY when the template gives CKA_CLASS a value other than the object's.
CK_RV check_class_kept(CK_ATTRIBUTE *object, const CK_ATTRIBUTE *templ, CK_ULONG count);
// True when the session was opened without CKF_RW_SESSION.
inline bool read_only(const Session *session) REQUIRES_SHARED(module_mutex) {
    return (session->info.flags & CKF_RW_SESSION) == 0;
}
// Conformance mode: closing the last session logs everybody out.
void log_out_after_last_session(void) REQUIRES(module_mutex);

// Issues the next session or object handle. Once the counter has wrapped it skips 0, the catalogue's
// handles 2 to 6 and every handle still naming a session or an object.
CK_ULONG issue_handle(void) REQUIRES(module_mutex);

// Keeps handles up to last (the token file's objects after the catalogue) out of the counter's way: the
// counter moves above last if it is below, and never issues them after wrapping.
void reserve_handles_through(CK_ULONG last) REQUIRES(module_mutex);
// True when no session or object holds a handle from first to last.
bool handle_range_free(CK_ULONG first, CK_ULONG last) REQUIRES(module_mutex);

// The counter before a call issues handles; a call that then fails gives them back, so a failed call
// consumes none.
uint32_t handle_mark(void) REQUIRES(module_mutex);
void give_back_handles(uint32_t mark) REQUIRES(module_mutex);

// The key of a session or object handle in the dictionaries, and back.
inline void *handle_key(CK_ULONG handle) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
}
inline CK_ULONG handle_of(void *key) {
    return static_cast<CK_ULONG>(reinterpret_cast<uintptr_t>(key));
}

// How messages, control answers and journal lines name a constant: its identifier in table, or else
// its value as 0x%lX, written into room.
inline const char *constant_text(const vantor_constant *table, CK_ULONG value, char (&room)[24]) {
    const char *name = vantor_constant_name(table, value);
    if (name != nullptr)
        return name;
    snprintf(room, sizeof room, "0x%lX", value);
    return room;
}

// A boolean attribute counts as true only when it holds exactly one non-zero byte.
bool attribute_true(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type);

// Owns an attribute array until a store takes it.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};
using AttrsPtr = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;
// Frees a block of the malloc family when its owner lets go of it.
struct MallocFree {
    void operator()(void *block) const { free(block); }
};

// The output-buffer rule for an answer of len bytes: true when out has room, and the caller writes the
// bytes. Otherwise answer is CKR_OK for a length query (out null) or CKR_BUFFER_TOO_SMALL. Either way
// *out_len is len.
bool output_fits(const CK_BYTE *out, CK_ULONG_PTR out_len, CK_ULONG len, CK_RV *answer);

// A digest, signature or verification is active when a mechanism is set and the method matches.
inline bool hash_active(const Session *sess, CK_ATTRIBUTE_TYPE method) REQUIRES_SHARED(module_mutex) {
    return sess->hash_mechanism != 0 && sess->hash_method == method;
}
// Ends the session's digest, sign or verify operation.
void end_hash_operation(Session *sess) REQUIRES(module_mutex);

// An encryption or decryption is active when a mechanism is set and the method matches.
inline bool crypto_active(const Session *sess, CK_ATTRIBUTE_TYPE method) REQUIRES_SHARED(module_mutex) {
    return sess->crypto_mechanism != 0 && sess->crypto_method == method;
}
// Ends the session's encrypt or decrypt operation.
void end_crypto_operation(Session *sess) REQUIRES(module_mutex);

// The fork guard of a handed-out table (module.cpp): initialisation through the table succeeds only in
// the process that last fetched it, and then runs initialize.
CK_RV fork_guarded_initialize(CK_RV (*initialize)(CK_VOID_PTR), CK_VOID_PTR init_args) REQUIRES(module_mutex);

// Hands out table as C_GetFunctionList does: its C_GetFunctionList slot names get_function_list and
// its C_Initialize slot the module's fork guard, and the fetching process is noted for the guard.
CK_RV hand_out_table(CK_FUNCTION_LIST *table, CK_FUNCTION_LIST_PTR_PTR list,
                     CK_C_GetFunctionList get_function_list, CK_C_Initialize fork_guard)
    REQUIRES(module_mutex);

// Hands out both interfaces' tables as C_GetInterface does (interface.cpp): hand_out_table for the
// 2.40 table, and the 3.0 table's C_GetFunctionList, C_GetInterfaceList, C_GetInterface and
// C_Initialize slots set to the module's own.
CK_RV hand_out_interfaces(CK_C_GetFunctionList get_function_list, CK_C_GetInterfaceList get_interface_list,
                          CK_C_GetInterface get_interface, CK_C_Initialize fork_guard) REQUIRES(module_mutex);

// Finalises the module state; also used by the test-control reset.
void module_finalize(void) REQUIRES(module_mutex);

// Creates the token store if needed, empties it and loads the preloaded catalogue, then the token
// file's objects.
void module_reset_objects(void) REQUIRES(module_mutex);

// The token file (file-objects.cpp); its variable's reader is a row of extension_variables.
// The path of the token file whose objects are on the token, as a malloc'd copy in *path, null when
// there is none (the control socket's status). False when memory ran out.
bool objects_current_path(char **path) REQUIRES(module_mutex);
// Adds copies of the token file's objects to store at handles 7, 8, ...; false when memory ran out.
bool add_file_objects(vantor_dict *store) REQUIRES(module_mutex);
// Frees the token file when the module is unloaded or the process ends.
void objects_unload(void) REQUIRES(module_mutex);

// The session table's value destructor: the table calls it only when it is changed, which needs the
// lock exclusively.
void free_session(void *session) REQUIRES(module_mutex);

// Frees the record a closed session left for the next open; finalisation calls it.
void release_spare_session(void) REQUIRES(module_mutex);

// CKR_OK with the session, CKR_SESSION_HANDLE_INVALID, or CKR_CRYPTOKI_NOT_INITIALIZED when there is
// no session table.
CK_RV lookup_session(CK_SESSION_HANDLE handle, Session **session) REQUIRES_SHARED(module_mutex);

// The sessions opened since C_Initialize, which numbers each new session (sessions.cpp).
extern CK_ULONG sessions_opened GUARDED_BY(module_mutex);

// The facts of a session that the fault plan's selectors ask for: its ordinal and slot, and the key
// and mechanism of its running operation of one of methods (DIGEST_METHOD, CKA_SIGN...). Stamps the
// session's last call with now and gives the time since the previous one, or since `since` when it
// saw none. False when there is no such session.
bool session_fault_facts(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE_TYPE *methods, size_t n_methods,
                         int64_t now, int64_t since, FaultCall &call) REQUIRES_SHARED(module_mutex);

// What a lookup answers: the record it found (rv is CKR_OK), or the code to answer instead.
template <typename T> struct Found {
    Found(T *found) : value(found), rv(CKR_OK) {}
    Found(CK_RV code) : value(nullptr), rv(code) {}
    T *value;
    CK_RV rv;
};

// Declares name as the record that lookup found, or returns the lookup's code from the enclosing
// function: an entry point's preamble in one line, `FOUND_OR_RETURN(sess, find_session(session));`.
#define FOUND_OR_RETURN(name, lookup)                                                                        \
    auto name##_found = (lookup);                                                                            \
    if (name##_found.rv != CKR_OK)                                                                           \
        return name##_found.rv;                                                                              \
    [[maybe_unused]] auto *name = name##_found.value

// The session of a handle, or the code lookup_session answers.
inline Found<Session> find_session(CK_SESSION_HANDLE handle) REQUIRES_SHARED(module_mutex) {
    Session *session = nullptr;
    const CK_RV rv = lookup_session(handle, &session);
    return rv == CKR_OK ? Found<Session>(session) : Found<Session>(rv);
}

// The token slot rule: 52 holds the token (unless it was pulled out), 134 is empty, any other id is
// invalid.
CK_RV check_token_slot(CK_SLOT_ID slot_id) REQUIRES_SHARED(module_mutex);

// The removable token of slot 52 (hotplug.cpp). It is present unless mock_module_remove_token or a
// plan's remove rule pulled it out; its presence outlives finalisation, as a card stays out of its
// reader while an application starts again.
extern bool token_inserted GUARDED_BY(module_mutex);
// The sessions that the running call's remove rule closed, kept until the call ends so that a call on
// one of them answers CKR_DEVICE_REMOVED; none at any other time.
extern vantor_dict *removed_sessions GUARDED_BY(module_mutex);

// Hot-plug mode: on once a plan with a remove or insert rule is installed or a program first removes
// or inserts the token. Callable without any lock.
void switch_hotplug_on(void);

// True when C_WaitForSlotEvent reports real slot events and a blocking wait really waits for one;
// otherwise it answers at once with the empty slot. One line per mode that asks for real waits.
bool slot_waits_are_real(void);

// The part of C_WaitForSlotEvent after the lock is let go: a pending event at once, none with
// CKF_DONT_BLOCK, or a wait until an event arrives or C_Finalize ends it.
CK_RV waiting_mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);
// The module was initialised: pending events are forgotten, and waits may begin.
void open_slot_events(void) REQUIRES(module_mutex);
// The module was finalised: every waiting call wakes and answers CKR_CRYPTOKI_NOT_INITIALIZED.
void close_slot_events(void) REQUIRES(module_mutex);
// The token back in its slot, no pending event, and hot-plug mode only if the plan asks for it
// (mock_module_reset).
void reset_hotplug(void) REQUIRES(module_mutex);

// A new empty session table.
vantor_dict *new_session_table(void);

// Frees the sessions that a removal closed while a walk was under way, once the outermost walk is over:
// the walker may have been visiting one of their stores.
void release_sessions_after_walk(void) REQUIRES(module_mutex);

// Resolves an object handle under the private-object rule; store may be null when not wanted.
CK_RV lookup_object(Session *session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE **attrs, vantor_dict **store)
    REQUIRES_SHARED(module_mutex);

// The object of a handle under the private-object rule, or the code lookup_object answers; with
// store, also the store that holds it.
inline Found<CK_ATTRIBUTE> find_object(Session *session, CK_OBJECT_HANDLE object,
                                       vantor_dict **store = nullptr) REQUIRES_SHARED(module_mutex) {
    CK_ATTRIBUTE *attrs = nullptr;
    const CK_RV rv = lookup_object(session, object, &attrs, store);
    return rv == CKR_OK ? Found<CK_ATTRIBUTE>(attrs) : Found<CK_ATTRIBUTE>(rv);
}

// Stores a new object (token store when CKA_TOKEN is true, else the session's), taking ownership of
// attrs and writing the new handle.
CK_RV store_object(Session *session, CK_ATTRIBUTE *attrs, CK_OBJECT_HANDLE *handle) REQUIRES(module_mutex);

} // namespace vantor_mock

// The internal functions behind the public ones: locked_ and the public name (locked_mock_C_SignUpdate
// behind mock_C_SignUpdate), so that their checks report the public name. They require the module
// lock and never take it, so one may call another: C_Encrypt runs the Update and Final steps, a
// self-passing variant its plain twin.
namespace vantor_mock {

#define VANTOR_MOCK_DECLARE_LOCKED(name, mode, main, params, args)                                           \
    CK_RV locked_##main params VANTOR_MOCK_REQUIRES_##mode;
VANTOR_MOCK_ENTRIES_WITH_MODE(VANTOR_MOCK_DECLARE_LOCKED)
VANTOR_MOCK_ENTRIES_3_0_WITH_MODE(VANTOR_MOCK_DECLARE_LOCKED)
#undef VANTOR_MOCK_DECLARE_LOCKED
// The C_GetInfo of the 3.0 table, which reports version 3.0.
CK_RV locked_mock_C_GetInfo__3_0(CK_INFO_PTR info) REQUIRES(module_mutex);

#define VANTOR_MOCK_DECLARE_LOCKED_VARIANT(name, function)                                                   \
    CK_RV locked_##function VANTOR_MOCK_PARAMS(name) REQUIRES(module_mutex);
VANTOR_MOCK_LOOSE_VARIANTS(VANTOR_MOCK_DECLARE_LOCKED_VARIANT)
#undef VANTOR_MOCK_DECLARE_LOCKED_VARIANT

} // namespace vantor_mock

#endif

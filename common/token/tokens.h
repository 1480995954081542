// SPDX-License-Identifier: MIT
// The tokens of one's own that the token file's token blocks describe: one record per slot, its
// identity from the file and the state of one initialised life (PINs, login, counters, objects).
// Only files of the mock include this header.
#ifndef VANTOR_MOCK_TOKENS_H
#define VANTOR_MOCK_TOKENS_H

#include "crypto.h"
#include "internal.h"
#include "token-file.h"

namespace vantor_mock {

// One token of one's own in its slot. The record follows the loaded token file (every change of the
// file rebuilds it, so props always points into the file loaded now); its life state is built by every
// C_Initialize and freed by C_Finalize. Its presence outlives finalisation, as slot 52's does.
struct Token {
    const TokenProperties *props GUARDED_BY(module_mutex);
    CK_SLOT_ID slot GUARDED_BY(module_mutex);
    // The first handle of its file objects; they follow at consecutive handles.
    CK_OBJECT_HANDLE first_handle GUARDED_BY(module_mutex);
    bool present GUARDED_BY(module_mutex);
    // The life state, set while the module is initialised.
    bool live GUARDED_BY(module_mutex);
    CK_UTF8CHAR label[32] GUARDED_BY(module_mutex);
    CK_UTF8CHAR *user_pin GUARDED_BY(module_mutex); // null until a user PIN is set
    CK_ULONG n_user_pin GUARDED_BY(module_mutex);
    CK_UTF8CHAR *so_pin GUARDED_BY(module_mutex);
    CK_ULONG n_so_pin GUARDED_BY(module_mutex);
    bool user_logged_in GUARDED_BY(module_mutex);
    bool so_logged_in GUARDED_BY(module_mutex);
    // Wrong PINs since the last right one; three lock the PIN.
    CK_ULONG user_failures GUARDED_BY(module_mutex);
    CK_ULONG so_failures GUARDED_BY(module_mutex);
    CK_ULONG sessions GUARDED_BY(module_mutex);
    CK_ULONG rw_sessions GUARDED_BY(module_mutex);
    // Its token objects: handle to attribute array.
    vantor_dict *objects GUARDED_BY(module_mutex);
    // While a new file's records are put in place: the live record this one stands for, unchanged, or
    // whether its arrival leaves a slot event.
    Token *keeps GUARDED_BY(module_mutex);
    bool arriving GUARDED_BY(module_mutex);
    // The mechanisms it serves, in list order: the cryptography layer's once libcrypto is started.
    const crypto::Mechanism *mechanisms GUARDED_BY(module_mutex);
    CK_ULONG n_mechanisms GUARDED_BY(module_mutex);
    // The libcrypto keys of its objects, handle to key, built on first use; freed with its objects.
    vantor_dict *keys GUARDED_BY(module_mutex);
};

// The records, sorted by slot; their count. Sessions on these slots count in own_token_sessions.
extern Token **the_tokens GUARDED_BY(module_mutex);
extern size_t n_tokens GUARDED_BY(module_mutex);
extern CK_ULONG own_token_sessions GUARDED_BY(module_mutex);

// The record of slot, or null when the file gives that slot no token.
Token *token_record(CK_SLOT_ID slot) REQUIRES_SHARED(module_mutex);
// The record of slot while the module is initialised, or null.
inline Token *live_token(CK_SLOT_ID slot) REQUIRES_SHARED(module_mutex) {
    if (n_tokens == 0 || slot == MOCK_SLOT_ONE_ID) [[likely]]
        return nullptr;
    Token *token = token_record(slot);
    return token != nullptr && token->live ? token : nullptr;
}
// CKR_OK when the token is present, else CKR_TOKEN_NOT_PRESENT.
inline CK_RV token_present(const Token *token) REQUIRES_SHARED(module_mutex) {
    return token->present ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
}

// True when the session is on a token of one's own rather than slot 52's.
inline bool on_own_token(const Session *session) REQUIRES_SHARED(module_mutex) {
    return session->info.slotID != MOCK_SLOT_ONE_ID;
}
// The token of a session on a token of one's own.
inline Token *session_token(const Session *session) REQUIRES_SHARED(module_mutex) {
    return token_record(session->info.slotID);
}
// Where the session finds and stores token objects: its token's store, or slot 52's.
inline vantor_dict *token_store_of(const Session *session) REQUIRES_SHARED(module_mutex) {
    if (!on_own_token(session)) [[likely]]
        return the_objects;
    Token *token = session_token(session);
    return token != nullptr ? token->objects : nullptr;
}
// True when the session's token has the user logged in, so private objects show.
inline bool user_sees_private(const Session *session) REQUIRES_SHARED(module_mutex) {
    if (!on_own_token(session)) [[likely]]
        return logged_in;
    Token *token = session_token(session);
    return token != nullptr && token->user_logged_in;
}
// Tokens of one's own follow the standard's rules always, as slot 52 does in conformance mode.
inline bool strict_rules(const Session *session) REQUIRES_SHARED(module_mutex) {
    return conformant() || on_own_token(session);
}
// Slot 52's mock mechanisms serve its sessions only; a token of one's own serves its own list.
inline bool mock_mechanisms_served(const Session *session) REQUIRES_SHARED(module_mutex) {
    return !on_own_token(session);
}
// The open sessions on slot 52.
inline CK_ULONG slot_one_sessions() REQUIRES_SHARED(module_mutex) {
    return the_sessions != nullptr ? vantor_dict_size(the_sessions) - own_token_sessions : 0;
}

// Builds every record's life state from the loaded file (C_Initialize): the records follow the file,
// each keeping the presence its slot had. False, with nothing changed, when memory ran out.
bool tokens_start(void) REQUIRES(module_mutex);
// Frees every record's life state; the records and their presence stay (C_Finalize).
void tokens_stop(void) REQUIRES(module_mutex);
// Builds the records again from the loaded file, each present as the file says, without life
// state (mock_module_reset). False, with nothing changed, when memory ran out.
bool tokens_reset(void) REQUIRES(module_mutex);
// Frees every record with its life state, a new file's records and the room for slot events, when
// the module is unloaded; called before the token file that the records point into goes.
void tokens_unload(void) REQUIRES(module_mutex);

// A new file is being loaded (mock_module_load_objects): the records for it are made ready beside
// the current ones, then either put in place or dropped. While the module is initialised a token
// whose block is unchanged keeps its state and sessions; the others leave and arrive, each with its
// slot event. Preparing answers CKR_HOST_MEMORY with nothing changed when memory ran out.
CK_RV tokens_prepare(const TokenFile *file) REQUIRES(module_mutex);
void tokens_commit(void) REQUIRES(module_mutex);
void tokens_discard(void) REQUIRES(module_mutex);

// True when a token's store holds the handle, or any handle from first to top.
bool tokens_hold(CK_ULONG first, CK_ULONG top) REQUIRES(module_mutex);

// A session opened on the token or closed: its counters, and the login that its last session ends.
void token_session_opened(Token *token, const Session *session) REQUIRES(module_mutex);
void token_session_closed(const Session *session) REQUIRES(module_mutex);
// Closes every session on slot (of slot 52 or a token of one's own) and leaves the others open.
// keep_sessions holds them in removed_sessions for the running call; false, with nothing changed,
// only inside a walk without the memory to keep them until it ends.
bool close_slot_sessions(CK_SLOT_ID slot, bool keep_sessions) REQUIRES(module_mutex);

// Slot 52's removal and insertion behind mock_module_remove_token/insert_token (hotplug.cpp).
CK_RV locked_mock_module_remove_token(void) REQUIRES(module_mutex);
CK_RV locked_mock_module_insert_token(void) REQUIRES(module_mutex);
// Leaves a slot event on a slot of a token of one's own (hotplug.cpp).
void post_slot_event(CK_SLOT_ID slot) REQUIRES(module_mutex);
// Room for an event on every slot, reserved while the module lock is held so that posting one never
// fails; false when memory ran out. free_slot_events gives the room back at unload.
bool reserve_slot_events(size_t slots) REQUIRES(module_mutex);
void free_slot_events(void) REQUIRES(module_mutex);

// The slots as the control socket shows them, in C_GetSlotList's order, with their tokens' presence
// and labels (a quote, a backslash or an unprintable byte of a label as \xNN), as a malloc'd text:
// "52 present \"TEST LABEL\"; 134 empty; 7 absent \"Alice\"", or compact for status, with a label's
// blanks as \x20 too, "52:present:\"TEST\x20LABEL\",134:empty,7:absent:\"Alice\"". Null when memory
// ran out.
char *describe_slots(bool compact) REQUIRES(module_mutex);
// The file loaded now, the environment's taken over first (file-objects.cpp).
const TokenFile *loaded_token_file(void) REQUIRES(module_mutex);

// The entry points' parts for a token of one's own (token-calls.cpp), called once the common checks
// have found the slot or session to be on one.
CK_RV own_slot_info(const Token *token, CK_SLOT_INFO_PTR info) REQUIRES_SHARED(module_mutex);
CK_RV own_token_info(const Token *token, CK_TOKEN_INFO_PTR info) REQUIRES_SHARED(module_mutex);
CK_RV own_mechanism_list(const Token *token, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count)
    REQUIRES_SHARED(module_mutex);
CK_RV own_mechanism_info(const Token *token, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
    REQUIRES_SHARED(module_mutex);
CK_RV own_session_allowed(const Token *token, CK_FLAGS flags) REQUIRES_SHARED(module_mutex);
CK_STATE own_session_state(const Session *session) REQUIRES_SHARED(module_mutex);
CK_RV own_login(Session *session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len)
    REQUIRES(module_mutex);
CK_RV own_logout(Session *session) REQUIRES(module_mutex);
// True when the token file gives the token no user name, or gives this one.
bool own_user_name_accepted(const Token *token, const CK_UTF8CHAR *name, CK_ULONG name_len)
    REQUIRES_SHARED(module_mutex);
CK_RV own_init_token(Token *token, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR label)
    REQUIRES(module_mutex);
CK_RV own_init_pin(Session *session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) REQUIRES(module_mutex);
CK_RV own_set_pin(Session *session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin,
                  CK_ULONG new_len) REQUIRES(module_mutex);

// Writes the slots of present tokens of one's own (all of them when token_present is false) from
// slot_list[at] on, in ascending order, and answers how many there are; writes nothing when
// slot_list is null.
CK_ULONG own_slots(bool token_present, CK_SLOT_ID *slot_list, CK_ULONG at) REQUIRES_SHARED(module_mutex);

} // namespace vantor_mock

#endif

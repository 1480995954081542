// SPDX-License-Identifier: MIT
// The entry points' work on a token of one's own, under the standard's rules: its slot and token
// info, mechanisms, the sessions it allows, its login and the administration of its PINs and label.
#include "own-operations.h"
#include "tokens.h"
#include "padded.h"

#include "vantor-mock/compat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace vantor_mock {

namespace {

bool same_pin(const CK_UTF8CHAR *held, CK_ULONG n_held, const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    return held != nullptr && pin != nullptr && pin_len == n_held &&
           (pin_len == 0 || memcmp(held, pin, pin_len) == 0);
}

bool locked(CK_ULONG failures) {
    return failures >= PIN_TRIES;
}

// A PIN checked against the held one: a wrong one counts, a right one clears the count.
bool pin_accepted(const CK_UTF8CHAR *held, CK_ULONG n_held, const CK_UTF8CHAR *pin, CK_ULONG pin_len,
                  CK_ULONG *failures) {
    bool right = same_pin(held, n_held, pin, pin_len);
    *failures = right ? 0 : *failures + 1;
    return right;
}

// The PIN counter flags of one PIN: low after a wrong try, final before the last, locked after it.
CK_FLAGS counter_flags(CK_ULONG failures, CK_FLAGS low, CK_FLAGS final_try, CK_FLAGS pin_locked) {
    CK_FLAGS flags = 0;
    if (failures > 0)
        flags |= low;
    if (failures == PIN_TRIES - 1)
        flags |= final_try;
    if (locked(failures))
        flags |= pin_locked;
    return flags;
}

bool pin_length_fits(const Token *token, CK_ULONG pin_len) REQUIRES_SHARED(module_mutex) {
    return pin_len >= token->props->min_pin && pin_len <= token->props->max_pin;
}

// With a protected authentication path a null PIN is the one entered on the reader's own keypad.
bool keypad_entry(const Token *token, const CK_UTF8CHAR *pin) REQUIRES_SHARED(module_mutex) {
    return pin == nullptr && (token->props->flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

// True when a read-only session is open on the token.
bool read_only_session_on(const Token *token) REQUIRES_SHARED(module_mutex) {
    return token->sessions > token->rw_sessions;
}

// Replaces a held PIN by a copy of pin; false, with the old one kept, when memory ran out.
bool install(CK_UTF8CHAR **held, CK_ULONG *n_held, const CK_UTF8CHAR *pin, CK_ULONG pin_len) {
    auto *copy = static_cast<CK_UTF8CHAR *>(memdup(pin, pin_len > 0 ? pin_len : 1));
    if (copy == nullptr)
        return false;
    free(*held);
    *held = copy;
    *n_held = pin_len;
    return true;
}

} // namespace

CK_ULONG own_slots(bool token_present, CK_SLOT_ID *slot_list, CK_ULONG at) {
    CK_ULONG n = 0;
    for (size_t i = 0; i < n_tokens; i++) {
        const Token *token = the_tokens[i];
        // Slot 134 keeps its place right after 52 when a token sits in it.
        if (!token->live || token->slot == MOCK_SLOT_TWO_ID || (token_present && !token->present))
            continue;
        if (slot_list != nullptr)
            slot_list[at + n] = token->slot;
        n++;
    }
    return n;
}

CK_RV own_slot_info(const Token *token, CK_SLOT_INFO_PTR info) {
    memset(info, 0, sizeof *info);
    char description[64];
    int n = snprintf(description, sizeof description, "TEST SLOT %lu", token->slot);
    memset(info->slotDescription, ' ', sizeof info->slotDescription);
    memcpy(info->slotDescription, description, static_cast<size_t>(n));
    pad_field(info->manufacturerID, "TEST MANUFACTURER");
    info->flags =
        (token->present ? CKF_TOKEN_PRESENT : 0) | (token->props->removable ? CKF_REMOVABLE_DEVICE : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

CK_RV own_token_info(const Token *token, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = token_present(token);
    if (rv != CKR_OK)
        return rv;
    const TokenProperties &props = *token->props;
    memset(info, 0, sizeof *info);
    memcpy(info->label, token->label, sizeof info->label);
    memcpy(info->manufacturerID, props.manufacturer, sizeof info->manufacturerID);
    memcpy(info->model, props.model, sizeof info->model);
    memcpy(info->serialNumber, props.serial, sizeof info->serialNumber);
    info->flags = props.flags | CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
    if (token->user_pin != nullptr)
        info->flags |= CKF_USER_PIN_INITIALIZED;
    info->flags |= counter_flags(token->user_failures, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY,
                                 CKF_USER_PIN_LOCKED);
    info->flags |=
        counter_flags(token->so_failures, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
    info->ulMaxSessionCount = props.max_sessions;
    info->ulSessionCount = token->sessions;
    info->ulMaxRwSessionCount = props.max_rw_sessions;
    info->ulRwSessionCount = token->rw_sessions;
    info->ulMaxPinLen = props.max_pin;
    info->ulMinPinLen = props.min_pin;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    memset(info->utcTime, ' ', sizeof info->utcTime);
    // A token with a clock tells the time in UTC, as YYYYMMDDhhmmss00.
    if (props.flags & CKF_CLOCK_ON_TOKEN) {
        time_t now = time(nullptr);
        struct tm parts;
        char text[24];
        if (gmtime_r(&now, &parts) != nullptr && strftime(text, sizeof text, "%Y%m%d%H%M%S00", &parts) == 16)
            memcpy(info->utcTime, text, sizeof info->utcTime);
    }
    return CKR_OK;
}

CK_RV own_mechanism_list(const Token *token, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    CK_RV rv = token_present(token);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG room = *count;
    *count = token->n_mechanisms;
    if (list == nullptr)
        return CKR_OK;
    if (room < token->n_mechanisms)
        return CKR_BUFFER_TOO_SMALL;
    for (CK_ULONG i = 0; i < token->n_mechanisms; i++)
        list[i] = token->mechanisms[i].type;
    return CKR_OK;
}

CK_RV own_mechanism_info(const Token *token, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    CK_RV rv = token_present(token);
    if (rv != CKR_OK)
        return rv;
    for (CK_ULONG i = 0; i < token->n_mechanisms; i++) {
        const crypto::Mechanism &row = token->mechanisms[i];
        if (row.type != type)
            continue;
        info->ulMinKeySize = row.min_key_size;
        info->ulMaxKeySize = row.max_key_size;
        info->flags = row.flags;
        return CKR_OK;
    }
    return CKR_MECHANISM_INVALID;
}

CK_RV own_session_allowed(const Token *token, CK_FLAGS flags) {
    const TokenProperties &props = *token->props;
    const bool rw = (flags & CKF_RW_SESSION) != 0;
    if (rw && (props.flags & CKF_WRITE_PROTECTED))
        return CKR_TOKEN_WRITE_PROTECTED;
    if (!rw && token->so_logged_in)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;
    if (props.max_sessions != CK_EFFECTIVELY_INFINITE && token->sessions >= props.max_sessions)
        return CKR_SESSION_COUNT;
    if (rw && props.max_rw_sessions != CK_EFFECTIVELY_INFINITE && token->rw_sessions >= props.max_rw_sessions)
        return CKR_SESSION_COUNT;
    return CKR_OK;
}

CK_STATE own_session_state(const Session *session) {
    const Token *token = session_token(session);
    const bool rw = !read_only(session);
    if (token != nullptr && token->so_logged_in)
        return CKS_RW_SO_FUNCTIONS;
    if (token != nullptr && token->user_logged_in)
        return rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    return rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

CK_RV own_login(Session *session, CK_USER_TYPE user_type, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
    Token *token = session_token(session);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    const bool keypad = keypad_entry(token, pin);
    if (user_type == CKU_CONTEXT_SPECIFIC) {
        if (!token->user_logged_in)
            return CKR_USER_NOT_LOGGED_IN;
        if (locked(token->user_failures))
            return CKR_PIN_LOCKED;
        if (!session->want_context_login)
            return CKR_OPERATION_NOT_INITIALIZED;
        if (!keypad && !pin_accepted(token->user_pin, token->n_user_pin, pin, pin_len, &token->user_failures))
            return CKR_PIN_INCORRECT;
        session->want_context_login = false;
        return CKR_OK;
    }
    const bool so = user_type == CKU_SO;
    if (so ? token->so_logged_in : token->user_logged_in)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (so ? token->user_logged_in : token->so_logged_in)
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    if (so && read_only_session_on(token))
        return CKR_SESSION_READ_ONLY_EXISTS;
    if (!so && token->user_pin == nullptr)
        return CKR_USER_PIN_NOT_INITIALIZED;
    CK_ULONG *failures = so ? &token->so_failures : &token->user_failures;
    if (locked(*failures))
        return CKR_PIN_LOCKED;
    if (!keypad) {
        bool right = so ? pin_accepted(token->so_pin, token->n_so_pin, pin, pin_len, failures)
                        : pin_accepted(token->user_pin, token->n_user_pin, pin, pin_len, failures);
        if (!right)
            return CKR_PIN_INCORRECT;
    }
    if (so)
        token->so_logged_in = true;
    else
        token->user_logged_in = true;
    return CKR_OK;
}

CK_RV own_logout(Session *session) {
    Token *token = session_token(session);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    if (!token->user_logged_in && !token->so_logged_in)
        return CKR_USER_NOT_LOGGED_IN;
    token->user_logged_in = false;
    token->so_logged_in = false;
    return CKR_OK;
}

bool own_user_name_accepted(const Token *token, const CK_UTF8CHAR *name, CK_ULONG name_len) {
    const TokenProperties *props = token->props;
    if (props == nullptr || props->user_name == nullptr)
        return true;
    return name != nullptr && name_len == props->n_user_name &&
           (name_len == 0 || memcmp(name, props->user_name, name_len) == 0);
}

CK_RV own_init_token(Token *token, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len, CK_UTF8CHAR_PTR label) {
    CK_RV rv = token_present(token);
    if (rv != CKR_OK)
        return rv;
    if (token->props->flags & CKF_WRITE_PROTECTED)
        return CKR_TOKEN_WRITE_PROTECTED;
    // A token is initialised only while no application has a session with it.
    if (token->sessions > 0)
        return CKR_SESSION_EXISTS;
    if (locked(token->so_failures))
        return CKR_PIN_LOCKED;
    if (!pin_accepted(token->so_pin, token->n_so_pin, pin, pin_len, &token->so_failures))
        return CKR_PIN_INCORRECT;
    // Its objects go, the label is the caller's 32 blank-padded bytes, and the user PIN is unset.
    vantor_dict_clear(token->objects);
    vantor_dict_free(token->keys);
    token->keys = nullptr;
    memcpy(token->label, label, sizeof token->label);
    free(token->user_pin);
    token->user_pin = nullptr;
    token->n_user_pin = 0;
    token->user_failures = 0;
    return CKR_OK;
}

CK_RV own_init_pin(Session *session, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
    Token *token = session_token(session);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    // Only the security officer sets the user's PIN, which needs a read-write session.
    if (!token->so_logged_in || read_only(session))
        return CKR_USER_NOT_LOGGED_IN;
    if (!keypad_entry(token, pin) && !pin_length_fits(token, pin_len))
        return CKR_PIN_LEN_RANGE;
    // From a keypad the new PIN is the one the file gives, or else the SO's.
    const CK_UTF8CHAR *from = pin;
    CK_ULONG n = pin_len;
    if (keypad_entry(token, pin)) {
        from = token->props->pin != nullptr ? token->props->pin : token->so_pin;
        n = token->props->pin != nullptr ? token->props->n_pin : token->n_so_pin;
    }
    if (!install(&token->user_pin, &token->n_user_pin, from, n))
        return CKR_HOST_MEMORY;
    // The new PIN unlocks the user.
    token->user_failures = 0;
    return CKR_OK;
}

CK_RV own_set_pin(Session *session, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_len, CK_UTF8CHAR_PTR new_pin,
                  CK_ULONG new_len) {
    Token *token = session_token(session);
    if (token == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    if (read_only(session))
        return CKR_SESSION_READ_ONLY;
    // The security officer changes the SO PIN; anyone else, logged in or not, the user PIN.
    const bool so = token->so_logged_in;
    CK_UTF8CHAR **held = so ? &token->so_pin : &token->user_pin;
    CK_ULONG *n_held = so ? &token->n_so_pin : &token->n_user_pin;
    CK_ULONG *failures = so ? &token->so_failures : &token->user_failures;
    if (*held == nullptr)
        return CKR_USER_PIN_NOT_INITIALIZED;
    if (locked(*failures))
        return CKR_PIN_LOCKED;
    if (!pin_length_fits(token, new_len))
        return CKR_PIN_LEN_RANGE;
    if (!pin_accepted(*held, *n_held, old_pin, old_len, failures))
        return CKR_PIN_INCORRECT;
    if (!install(held, n_held, new_pin, new_len))
        return CKR_HOST_MEMORY;
    return CKR_OK;
}

} // namespace vantor_mock

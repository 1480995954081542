// SPDX-License-Identifier: MIT
// The records of the tokens of one's own: built from the token file's token blocks, their life
// state built at every initialisation, their sessions, their presence and the loading of a new file.
#include "own-operations.h"
#include "tokens.h"
#include "report.h"

#include "vantor-mock/compat.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

Token **the_tokens GUARDED_BY(module_mutex) = nullptr;
size_t n_tokens GUARDED_BY(module_mutex) = 0;
CK_ULONG own_token_sessions GUARDED_BY(module_mutex) = 0;

namespace {

// The records a file being loaded brings, until they are put in place or dropped.
Token **prepared_tokens GUARDED_BY(module_mutex) = nullptr;
size_t n_prepared GUARDED_BY(module_mutex) = 0;

void free_life(Token *token) REQUIRES(module_mutex) {
    // The walker learns that a store it may be visiting is gone.
    if (token->objects != nullptr)
        ++token_store_generation;
    vantor_dict_free(token->objects);
    token->objects = nullptr;
    vantor_dict_free(token->keys);
    token->keys = nullptr;
    token->mechanisms = nullptr;
    token->n_mechanisms = 0;
    free(token->user_pin);
    token->user_pin = nullptr;
    token->n_user_pin = 0;
    free(token->so_pin);
    token->so_pin = nullptr;
    token->n_so_pin = 0;
    token->user_logged_in = false;
    token->so_logged_in = false;
    token->user_failures = 0;
    token->so_failures = 0;
    token->sessions = 0;
    token->rw_sessions = 0;
    token->live = false;
}

void free_tokens(Token **tokens, size_t count) REQUIRES(module_mutex) {
    for (size_t i = 0; i < count; i++) {
        if (tokens[i] == nullptr)
            continue;
        free_life(tokens[i]);
        free(tokens[i]);
    }
    free(tokens);
}

// A deep copy of an attribute array in one block with its store entry, as slot 52's objects are;
// null when memory ran out.
CK_ATTRIBUTE *copy_attrs(const CK_ATTRIBUTE *attrs) {
    return vantor_attrs_packn(attrs, vantor_attrs_count(attrs), true);
}

// The life of one initialisation: the file's PINs, label and objects, nobody logged in.
bool build_life(Token *token) REQUIRES(module_mutex) {
    const TokenProperties &props = *token->props;
    memcpy(token->label, props.label, sizeof token->label);
    token->objects =
        vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, vantor_attrs_free);
    bool whole = token->objects != nullptr;
    // Objects packed with room for their entry take no allocation of their own in the store.
    if (whole)
        vantor_dict_set_entry_room(token->objects, vantor_attrs_entry_room);
    for (size_t i = 0; whole && i < props.count; i++) {
        CK_ATTRIBUTE *copy = copy_attrs(props.objects[i]);
        whole = copy != nullptr && vantor_dict_set(token->objects, handle_key(token->first_handle + i), copy);
        if (!whole)
            vantor_attrs_free(copy);
    }
    if (whole) {
        token->so_pin =
            static_cast<CK_UTF8CHAR *>(memdup(props.so_pin, props.n_so_pin > 0 ? props.n_so_pin : 1));
        token->n_so_pin = props.n_so_pin;
        whole = token->so_pin != nullptr;
    }
    if (whole && props.pin != nullptr) {
        token->user_pin = static_cast<CK_UTF8CHAR *>(memdup(props.pin, props.n_pin > 0 ? props.n_pin : 1));
        token->n_user_pin = props.n_pin;
        whole = token->user_pin != nullptr;
    }
    if (!whole) {
        free_life(token);
        return false;
    }
    token->mechanisms = own_mechanisms(&token->n_mechanisms);
    token->live = true;
    return true;
}

// True when two blocks describe the same token with the same objects at the same handles.
bool same_block(const TokenProperties &one, CK_OBJECT_HANDLE one_first, const TokenProperties &two,
                CK_OBJECT_HANDLE two_first) {
    auto same_bytes = [](const void *a, CK_ULONG n_a, const void *b, CK_ULONG n_b) {
        return n_a == n_b && (n_a == 0 || memcmp(a, b, n_a) == 0);
    };
    if (one_first != two_first || one.slot != two.slot || one.count != two.count ||
        (one.pin == nullptr) != (two.pin == nullptr) || !same_bytes(one.pin, one.n_pin, two.pin, two.n_pin) ||
        !same_bytes(one.so_pin, one.n_so_pin, two.so_pin, two.n_so_pin) ||
        (one.user_name == nullptr) != (two.user_name == nullptr) ||
        !same_bytes(one.user_name, one.n_user_name, two.user_name, two.n_user_name) ||
        memcmp(one.label, two.label, sizeof one.label) != 0 ||
        memcmp(one.manufacturer, two.manufacturer, sizeof one.manufacturer) != 0 ||
        memcmp(one.model, two.model, sizeof one.model) != 0 ||
        memcmp(one.serial, two.serial, sizeof one.serial) != 0 || one.flags != two.flags ||
        one.min_pin != two.min_pin || one.max_pin != two.max_pin || one.max_sessions != two.max_sessions ||
        one.max_rw_sessions != two.max_rw_sessions || one.present != two.present ||
        one.removable != two.removable)
        return false;
    for (size_t i = 0; i < one.count; i++) {
        CK_ULONG n = vantor_attrs_count(one.objects[i]);
        if (n != vantor_attrs_count(two.objects[i]))
            return false;
        for (CK_ULONG a = 0; a < n; a++) {
            const CK_ATTRIBUTE &x = one.objects[i][a];
            const CK_ATTRIBUTE &y = two.objects[i][a];
            if (x.type != y.type || !same_bytes(x.pValue, x.ulValueLen, y.pValue, y.ulValueLen))
                return false;
        }
    }
    return true;
}

// New records for the file's tokens, sorted by slot, without life state. With carry, a slot that
// has a record now keeps its presence. Null with *count 0 for a file without tokens; false when
// memory ran out.
bool build_records(const TokenFile *file, bool carry, Token ***records, size_t *count)
    REQUIRES(module_mutex) {
    *records = nullptr;
    *count = 0;
    if (file == nullptr || file->n_tokens == 0)
        return true;
    auto **made = static_cast<Token **>(calloc(file->n_tokens, sizeof(Token *)));
    if (made == nullptr)
        return false;
    CK_OBJECT_HANDLE next = MOCK_PUBLIC_KEY_PREFIX + 1 + file->count;
    for (size_t t = 0; t < file->n_tokens; t++) {
        made[t] = static_cast<Token *>(calloc(1, sizeof(Token)));
        if (made[t] == nullptr) {
            free_tokens(made, t);
            return false;
        }
        const TokenProperties &props = file->tokens[t];
        made[t]->props = &props;
        made[t]->slot = props.slot;
        made[t]->first_handle = next;
        next += props.count;
        const Token *now = carry ? token_record(props.slot) : nullptr;
        made[t]->present = now != nullptr ? now->present : props.present;
        memcpy(made[t]->label, props.label, sizeof made[t]->label);
    }
    std::sort(made, made + file->n_tokens, [](const Token *one, const Token *two) REQUIRES(module_mutex) {
        return one->slot < two->slot;
    });
    *records = made;
    *count = file->n_tokens;
    return true;
}

void install_records(Token **records, size_t count) REQUIRES(module_mutex) {
    free_tokens(the_tokens, n_tokens);
    the_tokens = records;
    n_tokens = count;
}

} // namespace

Token *token_record(CK_SLOT_ID slot) {
    size_t low = 0, high = n_tokens;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (the_tokens[middle]->slot == slot)
            return the_tokens[middle];
        if (the_tokens[middle]->slot < slot)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

bool tokens_start(void) {
    Token **records = nullptr;
    size_t count = 0;
    if (!build_records(loaded_token_file(), true, &records, &count))
        return false;
    for (size_t i = 0; i < count; i++) {
        if (!build_life(records[i])) {
            free_tokens(records, count);
            return false;
        }
    }
    if (!reserve_slot_events(count)) {
        free_tokens(records, count);
        return false;
    }
    install_records(records, count);
    own_token_sessions = 0;
    return true;
}

void tokens_stop(void) {
    for (size_t i = 0; i < n_tokens; i++)
        free_life(the_tokens[i]);
    own_token_sessions = 0;
}

bool tokens_reset(void) {
    Token **records = nullptr;
    size_t count = 0;
    if (!build_records(loaded_token_file(), false, &records, &count))
        return false;
    install_records(records, count);
    own_token_sessions = 0;
    return true;
}

void tokens_unload(void) {
    tokens_discard();
    install_records(nullptr, 0);
    own_token_sessions = 0;
    free_slot_events();
}

CK_RV tokens_prepare(const TokenFile *file) {
    tokens_discard();
    Token **records = nullptr;
    size_t count = 0;
    // A new file sets every presence anew.
    if (!build_records(file, false, &records, &count))
        return CKR_HOST_MEMORY;
    const bool initialised = pkcs11_initialized;
    for (size_t i = 0; initialised && i < count; i++) {
        Token *now = token_record(records[i]->slot);
        // An unchanged block keeps its record; commit moves it over.
        if (now != nullptr && now->live &&
            same_block(*now->props, now->first_handle, *records[i]->props, records[i]->first_handle))
            continue;
        if (!build_life(records[i])) {
            free_tokens(records, count);
            return CKR_HOST_MEMORY;
        }
    }
    if (!reserve_slot_events(count)) {
        free_tokens(records, count);
        return CKR_HOST_MEMORY;
    }
    prepared_tokens = records;
    n_prepared = count;
    return CKR_OK;
}

void tokens_commit(void) {
    const bool initialised = pkcs11_initialized;
    // Both lists are sorted by slot, so one merge pairs each slot's record now with the new one.
    size_t i = 0, j = 0;
    while (i < n_tokens || j < n_prepared) {
        Token *old = i < n_tokens ? the_tokens[i] : nullptr;
        Token *fresh = j < n_prepared ? prepared_tokens[j] : nullptr;
        if (fresh == nullptr || (old != nullptr && old->slot < fresh->slot)) {
            // The new file no longer names this token: it leaves its slot.
            if (initialised && old->live && old->present) {
                close_slot_sessions(old->slot, false);
                post_slot_event(old->slot);
            }
            i++;
            continue;
        }
        if (old == nullptr || fresh->slot < old->slot) {
            fresh->arriving = initialised && fresh->present;
            j++;
            continue;
        }
        if (initialised && old->live && !fresh->live) {
            fresh->keeps = old;
        } else if (initialised && old->live) {
            // A changed token leaves and arrives again in one event.
            if (old->present)
                close_slot_sessions(old->slot, false);
            fresh->arriving = old->present || fresh->present;
        }
        i++;
        j++;
    }
    // The unchanged tokens stay as they are, described by the new file's blocks; the others arrive.
    for (j = 0; j < n_prepared; j++) {
        Token *fresh = prepared_tokens[j];
        if (fresh->keeps != nullptr) {
            fresh->keeps->props = fresh->props;
            prepared_tokens[j] = fresh->keeps;
            free(fresh);
            continue;
        }
        if (fresh->arriving)
            post_slot_event(fresh->slot);
        fresh->arriving = false;
    }
    // What stays must not be freed with the records it leaves.
    for (i = 0, j = 0; i < n_tokens && j < n_prepared;) {
        if (the_tokens[i]->slot < prepared_tokens[j]->slot) {
            i++;
        } else if (prepared_tokens[j]->slot < the_tokens[i]->slot) {
            j++;
        } else {
            if (the_tokens[i] == prepared_tokens[j])
                the_tokens[i] = nullptr;
            i++;
            j++;
        }
    }
    install_records(prepared_tokens, n_prepared);
    prepared_tokens = nullptr;
    n_prepared = 0;
    CK_ULONG counted = 0;
    for (i = 0; i < n_tokens; i++)
        counted += the_tokens[i]->sessions;
    own_token_sessions = counted;
}

void tokens_discard(void) {
    free_tokens(prepared_tokens, n_prepared);
    prepared_tokens = nullptr;
    n_prepared = 0;
}

bool tokens_hold(CK_ULONG first, CK_ULONG top) {
    for (size_t i = 0; i < n_tokens; i++) {
        vantor_dict *store = the_tokens[i]->objects;
        if (store == nullptr)
            continue;
        if (first == top) {
            if (vantor_dict_get(store, handle_key(first)) != nullptr)
                return true;
            continue;
        }
        vantor_dict_iter iter;
        vantor_dict_iterate(store, &iter);
        void *key = nullptr;
        while (vantor_dict_next(&iter, &key, nullptr)) {
            if (handle_of(key) >= first && handle_of(key) <= top)
                return true;
        }
    }
    return false;
}

void token_session_opened(Token *token, const Session *session) {
    token->sessions++;
    if (!read_only(session))
        token->rw_sessions++;
    own_token_sessions++;
}

void token_session_closed(const Session *session) {
    Token *token = session_token(session);
    if (token == nullptr)
        return;
    token->sessions--;
    if (!read_only(session))
        token->rw_sessions--;
    own_token_sessions--;
    // The login belongs to the token's sessions: it ends with the last of them.
    if (token->sessions == 0) {
        token->user_logged_in = false;
        token->so_logged_in = false;
    }
}

CK_RV plug_slot(CK_SLOT_ID slot, bool insert, bool keep_sessions) {
    Token *token = token_record(slot);
    if (token == nullptr)
        return CKR_SLOT_ID_INVALID;
    switch_hotplug_on();
    if (token->present == insert)
        return CKR_OK;
    if (!insert && token->live && !close_slot_sessions(slot, keep_sessions))
        return CKR_HOST_MEMORY;
    token->present = insert;
    token->user_logged_in = false;
    token->so_logged_in = false;
    post_slot_event(slot);
    return CKR_OK;
}

char *describe_slots(bool compact) {
    size_t room = 64 + n_tokens * (32 * 4 + 48);
    char *text = static_cast<char *>(malloc(room));
    if (text == nullptr)
        return nullptr;
    size_t w = 0;
    auto put = [&](CK_SLOT_ID slot, const char *presence, const CK_UTF8CHAR *label) {
        const char *within = compact ? ":" : " ";
        int n = snprintf(text + w, room - w, "%s%lu%s%s", w == 0 ? "" : (compact ? "," : "; "), slot, within,
                         presence);
        w += static_cast<size_t>(n);
        if (label == nullptr)
            return;
        size_t length = 32;
        while (length > 0 && label[length - 1] == ' ')
            length--;
        text[w++] = *within;
        text[w++] = '"';
        for (size_t i = 0; i < length; i++) {
            // The quote and the backslash are escaped, so the label reads back whole; in status's
            // compact form the blank too, as status's fields are split at blanks.
            if (label[i] == '"' || label[i] == '\\' || label[i] < 0x20 || label[i] >= 0x7f ||
                (compact && label[i] == ' '))
                w += static_cast<size_t>(snprintf(text + w, room - w, "\\x%02x", label[i]));
            else
                text[w++] = static_cast<char>(label[i]);
        }
        text[w++] = '"';
        text[w] = '\0';
    };
    static const CK_UTF8CHAR slot_one_label[32] = {'T', 'E', 'S', 'T', ' ', 'L', 'A', 'B', 'E', 'L', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    text[0] = '\0';
    put(MOCK_SLOT_ONE_ID, token_inserted ? "present" : "absent", slot_one_label);
    const Token *in_two = live_token(MOCK_SLOT_TWO_ID);
    if (in_two == nullptr)
        put(MOCK_SLOT_TWO_ID, "empty", nullptr);
    else
        put(MOCK_SLOT_TWO_ID, in_two->present ? "present" : "absent", in_two->label);
    for (size_t i = 0; i < n_tokens; i++) {
        const Token *token = the_tokens[i];
        if (token->live && token->slot != MOCK_SLOT_TWO_ID)
            put(token->slot, token->present ? "present" : "absent", token->label);
    }
    return text;
}

} // namespace vantor_mock

namespace vantor_mock {

CK_RV locked_mock_module_plug_slot(const char *function, CK_SLOT_ID slot_id, bool insert)
    REQUIRES(module_mutex) {
    if (slot_id == MOCK_SLOT_ONE_ID)
        return insert ? locked_mock_module_insert_token() : locked_mock_module_remove_token();
    CK_RV rv = plug_slot(slot_id, insert, false);
    if (rv == CKR_SLOT_ID_INVALID)
        report_input(function, nullptr, "slot %lu holds no token of the token file", slot_id);
    return rv;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_remove_slot(CK_SLOT_ID slot_id) {
    journal_token_change(false, slot_id);
    return enter_unnumbered([&]() REQUIRES(module_mutex) {
        return locked_mock_module_plug_slot("mock_module_remove_slot", slot_id, false);
    });
}

CK_RV mock_module_insert_slot(CK_SLOT_ID slot_id) {
    journal_token_change(true, slot_id);
    return enter_unnumbered([&]() REQUIRES(module_mutex) {
        return locked_mock_module_plug_slot("mock_module_insert_slot", slot_id, true);
    });
}

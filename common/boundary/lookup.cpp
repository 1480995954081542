// SPDX-License-Identifier: MIT
// The helpers every entry point shares: the handle counter, sessions, the token slot rule, objects
// under the private-object rule, the rule for storing a new object, the output-buffer rule and the
// end of an operation.
#include "internal.h"
#include "own-operations.h"
#include "tokens.h"

namespace vantor_mock {

uint32_t unique_identifier GUARDED_BY(module_mutex) = 100;

namespace {

// Set when the counter first comes round past its top; from then on it may meet live handles.
bool handles_wrapped GUARDED_BY(module_mutex) = false;

bool handle_in_use(CK_ULONG handle) REQUIRES(module_mutex) {
    void *key = handle_key(handle);
    if (the_objects != nullptr && vantor_dict_get(the_objects, key) != nullptr)
        return true;
    if (n_tokens > 0 && tokens_hold(handle, handle))
        return true;
    if (the_sessions == nullptr)
        return false;
    if (vantor_dict_get(the_sessions, key) != nullptr)
        return true;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_sessions, &iter);
    void *value = nullptr;
    while (vantor_dict_next(&iter, nullptr, &value)) {
        auto *sess = static_cast<Session *>(value);
        if (sess->objects != nullptr && vantor_dict_get(sess->objects, key) != nullptr)
            return true;
    }
    return false;
}

// The last fixed handle: the catalogue's, or the token file's last object.
uint32_t reserved_through GUARDED_BY(module_mutex) = MOCK_PUBLIC_KEY_PREFIX;

bool handle_reserved(uint32_t handle) REQUIRES(module_mutex) {
    return handle == 0 || (handle >= MOCK_DATA_OBJECT && handle <= reserved_through);
}

} // namespace

CK_ULONG issue_handle(void) {
    // The counter wraps as an unsigned 32-bit number; the handle is its value without sign extension.
    ++unique_identifier;
    if (unique_identifier == 0)
        handles_wrapped = true;
    // Only after 2^32 handles can the counter meet a handle that is reserved or still in use.
    if (handles_wrapped) {
        while (handle_reserved(unique_identifier) || handle_in_use(unique_identifier))
            ++unique_identifier;
    }
    return static_cast<CK_ULONG>(unique_identifier);
}

void reserve_handles_through(CK_ULONG last) {
    // A token file holds far fewer objects than the counter has values; larger is clamped.
    uint32_t top = last > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(last);
    reserved_through = top > MOCK_PUBLIC_KEY_PREFIX ? top : MOCK_PUBLIC_KEY_PREFIX;
    if (!handles_wrapped && unique_identifier < reserved_through)
        unique_identifier = reserved_through;
}

// True when store holds an object with a handle from first to top: the cheaper of a lookup per handle
// and a walk over the store.
bool store_holds_any(vantor_dict *store, CK_ULONG first, CK_ULONG top) {
    if (store == nullptr)
        return false;
    if (vantor_dict_size(store) > top - first) {
        for (CK_ULONG handle = first; handle <= top; handle++) {
            if (vantor_dict_get(store, handle_key(handle)) != nullptr)
                return true;
        }
        return false;
    }
    vantor_dict_iter iter;
    vantor_dict_iterate(store, &iter);
    void *key = nullptr;
    while (vantor_dict_next(&iter, &key, nullptr)) {
        if (handle_of(key) >= first && handle_of(key) <= top)
            return true;
    }
    return false;
}

bool handle_range_free(CK_ULONG first, CK_ULONG last) {
    // Before the counter wraps, no handle above it has been issued yet.
    CK_ULONG top = handles_wrapped ? last : (last < unique_identifier ? last : unique_identifier);
    if (top < first)
        return true;
    if (store_holds_any(the_objects, first, top))
        return false;
    if (n_tokens > 0 && tokens_hold(first, top))
        return false;
    if (the_sessions == nullptr)
        return true;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_sessions, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (vantor_dict_next(&iter, &key, &value)) {
        if (handle_of(key) >= first && handle_of(key) <= top)
            return false;
        if (store_holds_any(static_cast<Session *>(value)->objects, first, top))
            return false;
    }
    return true;
}

uint32_t handle_mark(void) {
    return unique_identifier;
}

void give_back_handles(uint32_t mark) {
    unique_identifier = mark;
}

bool attribute_true(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    CK_BBOOL value = CK_FALSE;
    return vantor_attrs_find_bool(attrs, type, &value) && value != CK_FALSE;
}

bool output_fits(const CK_BYTE *out, CK_ULONG_PTR out_len, CK_ULONG len, CK_RV *answer) {
    const bool fits = out != nullptr && *out_len >= len;
    *out_len = len;
    if (!fits)
        *answer = out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    return fits;
}

void end_hash_operation(Session *sess) {
    // An operation of a token of one's own that waited for the context-specific login waits no more.
    if (sess->own_hash != nullptr && sess->own_hash->asks_login)
        sess->want_context_login = false;
    own_operation_release(sess->own_hash);
    sess->own_hash = nullptr;
    sess->hash_mechanism = 0;
    sess->hash_method = 0;
    sess->hash_key = 0;
    sess->hash_count = 0;
}

void end_crypto_operation(Session *sess) {
    if (sess->own_crypto != nullptr && sess->own_crypto->asks_login)
        sess->want_context_login = false;
    own_operation_release(sess->own_crypto);
    sess->own_crypto = nullptr;
    sess->crypto_key = 0;
    sess->crypto_method = 0;
    sess->crypto_mechanism = 0;
}

CK_RV lookup_session(CK_SESSION_HANDLE handle, Session **session) {
    if (the_sessions == nullptr)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    auto *found = static_cast<Session *>(vantor_dict_get(the_sessions, handle_key(handle)));
    if (found == nullptr) [[unlikely]] {
        // Only a call whose plan rule pulled the token out finds its session among the removed ones.
        if (removed_sessions != nullptr && vantor_dict_get(removed_sessions, handle_key(handle)) != nullptr)
            return CKR_DEVICE_REMOVED;
        return CKR_SESSION_HANDLE_INVALID;
    }
    *session = found;
    return CKR_OK;
}

CK_RV check_token_slot(CK_SLOT_ID slot_id) {
    if (slot_id == MOCK_SLOT_TWO_ID)
        return CKR_TOKEN_NOT_PRESENT;
    if (slot_id != MOCK_SLOT_ONE_ID)
        return CKR_SLOT_ID_INVALID;
    return token_inserted ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
}

CK_RV lookup_object(Session *session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE **attrs, vantor_dict **store) {
    // A handle names one object in one store, so the session's own store, where most calls find
    // their object, is asked first.
    vantor_dict *holder = session->objects;
    auto *found = static_cast<CK_ATTRIBUTE *>(vantor_dict_get(holder, handle_key(object)));
    vantor_dict *token_store = token_store_of(session);
    if (found == nullptr && token_store != nullptr) {
        holder = token_store;
        found = static_cast<CK_ATTRIBUTE *>(vantor_dict_get(holder, handle_key(object)));
    }
    if (found == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (!user_sees_private(session) && attribute_true(found, CKA_PRIVATE))
        return CKR_USER_NOT_LOGGED_IN;
    *attrs = found;
    if (store != nullptr)
        *store = holder;
    return CKR_OK;
}

CK_RV store_object(Session *session, CK_ATTRIBUTE *attrs, CK_OBJECT_HANDLE *handle) {
    if (strict_rules(session)) {
        CK_RV rv = check_new_object(session, attrs);
        if (rv != CKR_OK) {
            vantor_attrs_free(attrs);
            return rv;
        }
    }
    vantor_dict *store = attribute_true(attrs, CKA_TOKEN) ? token_store_of(session) : session->objects;
    if (store == nullptr) {
        vantor_attrs_free(attrs);
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    // A store that cannot take the object gives its handle back, so a failed call consumes none.
    const uint32_t mark = handle_mark();
    CK_ULONG issued = issue_handle();
    if (!vantor_dict_set(store, handle_key(issued), attrs)) {
        give_back_handles(mark);
        vantor_attrs_free(attrs);
        return CKR_HOST_MEMORY;
    }
    *handle = issued;
    return CKR_OK;
}

} // namespace vantor_mock

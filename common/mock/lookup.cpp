// The lookup helpers every entry point shares: sessions, the token slot rule, objects under the
// private-object rule, and the rule for storing a new object.
#include "internal.h"

namespace vantor_mock {

namespace {

// A boolean attribute counts as true only when it holds exactly one non-zero byte.
bool attribute_true(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    CK_BBOOL value = CK_FALSE;
    return vantor_attrs_find_bool(attrs, type, &value) && value != CK_FALSE;
}

void *handle_key(CK_ULONG handle) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
}

} // namespace

CK_RV lookup_session(CK_SESSION_HANDLE handle, Session **session) {
    if (the_sessions == nullptr)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    auto *found = static_cast<Session *>(vantor_dict_get(the_sessions, handle_key(handle)));
    if (found == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    *session = found;
    return CKR_OK;
}

CK_RV check_token_slot(CK_SLOT_ID slot_id) {
    if (slot_id == MOCK_SLOT_TWO_ID)
        return CKR_TOKEN_NOT_PRESENT;
    if (slot_id != MOCK_SLOT_ONE_ID)
        return CKR_SLOT_ID_INVALID;
    return CKR_OK;
}

CK_RV lookup_object(Session *session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE **attrs, vantor_dict **store) {
    // A handle names one object in one store, so the session's own store, where most calls find
    // their object, is asked first.
    vantor_dict *holder = session->objects;
    auto *found = static_cast<CK_ATTRIBUTE *>(vantor_dict_get(holder, handle_key(object)));
    if (found == nullptr && the_objects != nullptr) {
        holder = the_objects;
        found = static_cast<CK_ATTRIBUTE *>(vantor_dict_get(holder, handle_key(object)));
    }
    if (found == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (!logged_in && attribute_true(found, CKA_PRIVATE))
        return CKR_USER_NOT_LOGGED_IN;
    *attrs = found;
    if (store != nullptr)
        *store = holder;
    return CKR_OK;
}

CK_RV store_object(Session *session, CK_ATTRIBUTE *attrs, CK_OBJECT_HANDLE *handle) {
    vantor_dict *store = attribute_true(attrs, CKA_TOKEN) ? the_objects : session->objects;
    if (store == nullptr) {
        vantor_attrs_free(attrs);
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    // A store that cannot take the object gives its handle back, so a failed call consumes none.
    uint32_t previous = unique_identifier;
    CK_ULONG issued = issue_handle();
    if (!vantor_dict_set(store, handle_key(issued), attrs)) {
        unique_identifier = previous;
        vantor_attrs_free(attrs);
        return CKR_HOST_MEMORY;
    }
    *handle = issued;
    return CKR_OK;
}

} // namespace vantor_mock

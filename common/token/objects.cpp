// SPDX-License-Identifier: MIT
// Object management: mock_C_CreateObject, mock_C_CopyObject, mock_C_DestroyObject,
// mock_C_GetObjectSize, mock_C_GetAttributeValue and mock_C_SetAttributeValue.
#include "crypto.h"
#include "internal.h"
#include "key-rules.h"
#include "libcrypto.h"
#include "own-objects.h"
#include "own-operations.h"
#include "tokens.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vantor_mock {

namespace {

// Room for the merged view of a typical object without touching the heap.
constexpr CK_ULONG LOCAL_VIEW = 32;

// A fresh array holding the attributes of `base` with the template merged in: an entry replaces the
// first base attribute of its type in place, a type the base lacks is appended in template order.
// It is built in one go as a packed array, so a failure leaves nothing behind and `base` untouched.
CK_ATTRIBUTE *merged_copy(CK_ATTRIBUTE *base, CK_ATTRIBUTE *templ, CK_ULONG count) {
    CK_ULONG n_base = vantor_attrs_count(base);
    if (count > SIZE_MAX / sizeof(CK_ATTRIBUTE) - n_base)
        return nullptr;
    CK_ULONG total = n_base + count;

    // The view points at values owned by base and template; only the build copies them.
    CK_ATTRIBUTE local[LOCAL_VIEW];
    CK_ATTRIBUTE *view = local;
    std::unique_ptr<CK_ATTRIBUTE, MallocFree> heap;
    if (total > LOCAL_VIEW) {
        heap.reset(static_cast<CK_ATTRIBUTE *>(calloc(total, sizeof(CK_ATTRIBUTE))));
        if (heap == nullptr)
            return nullptr;
        view = heap.get();
    }

    CK_ULONG used = n_base;
    if (n_base > 0)
        memcpy(view, base, n_base * sizeof(CK_ATTRIBUTE));
    for (CK_ULONG i = 0; i < count; i++) {
        if (templ[i].type == CKA_INVALID)
            continue;
        CK_ATTRIBUTE *target = vantor_attrs_findn(view, n_base, templ[i].type);
        if (target == nullptr)
            target = &view[used++];
        *target = templ[i];
    }
    return vantor_attrs_packn(view, used, true);
}

// Conformance mode: a token object changes only in a read-write session, its class never, and every
// value has its type's length.
CK_RV check_changes(const Session *sess, CK_ATTRIBUTE *attrs, const vantor_dict *store,
                    const CK_ATTRIBUTE *templ, CK_ULONG count) REQUIRES(module_mutex) {
    if (store != sess->objects && read_only(sess))
        return CKR_SESSION_READ_ONLY;
    CK_RV rv = check_class_kept(attrs, templ, count);
    if (rv != CKR_OK)
        return rv;
    return check_value_lengths(templ, count);
}

// A key created on a token of one's own, kept for the work that checks its material with libcrypto
// once the lock is let go (libcrypto is loaded on first need, which may block).
struct PendingCreate {
    CK_SESSION_HANDLE session;
    CK_ATTRIBUTE *attrs;
    CK_OBJECT_HANDLE *object;
};
thread_local PendingCreate pending_create;

CK_RV create_key_work() {
    const PendingCreate call = pending_create;
    AttrsPtr attrs(call.attrs);
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    CK_RV rv = own_material_usable(attrs.get());
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE *made = attrs.release();
    return own_store_made(call.session, &made, &call.object, 1);
}

// C_CreateObject on a token of one's own: the standard's rules for the class, then a key's material.
CK_RV own_create_object(Session *sess, CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR object)
    REQUIRES(module_mutex) {
    const Token *token = session_token(sess);
    CK_ATTRIBUTE *made = nullptr;
    CK_RV rv = own_object_attributes({Origin::created, 0, templ, count, nullptr, CK_UNAVAILABLE_INFORMATION,
                                      nullptr, token != nullptr && token->so_logged_in},
                                     &made);
    if (rv != CKR_OK)
        return rv;
    AttrsPtr attrs(made);
    rv = own_new_object_allowed(sess, made);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG object_class = 0;
    vantor_attrs_find_ulong(made, CKA_CLASS, &object_class);
    if (object_class == CKO_PUBLIC_KEY || object_class == CKO_PRIVATE_KEY || object_class == CKO_SECRET_KEY) {
        pending_create = {sess->handle, attrs.release(), object};
        pending_work = create_key_work;
        return WORK_NEEDED;
    }
    return store_object(sess, attrs.release(), object);
}

} // namespace

CK_RV locked_mock_C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                                 CK_OBJECT_HANDLE_PTR object) {
    mock_precond_check(object, CKR_ARGUMENTS_BAD);
    template_count_check(template_, count, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_create_object(sess, template_, count, object);

    // One block for the array, its values and the store's entry.
    AttrsPtr attrs(vantor_attrs_packn(template_, count, true));
    if (attrs == nullptr)
        return CKR_HOST_MEMORY;
    if (strict_rules(sess) && vantor_attrs_find(attrs.get(), CKA_CLASS) == nullptr)
        return CKR_TEMPLATE_INCOMPLETE;
    if (!user_sees_private(sess) && attribute_true(attrs.get(), CKA_PRIVATE))
        return CKR_USER_NOT_LOGGED_IN;
    return store_object(sess, attrs.release(), object);
}

CK_RV locked_mock_C_CopyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR template_,
                               CK_ULONG count, CK_OBJECT_HANDLE_PTR new_object) {
    mock_precond_check(object, CKR_ARGUMENTS_BAD);
    mock_precond_check(new_object, CKR_ARGUMENTS_BAD);
    template_count_check(template_, count, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    FOUND_OR_RETURN(source, find_object(sess, object));
    if (strict_rules(sess)) {
        CK_RV rv = check_class_kept(source, template_, count);
        if (rv != CKR_OK)
            return rv;
    }
    const bool own = on_own_token(sess);
    if (own) {
        CK_RV rv = own_object_changeable(source, template_, count, true);
        if (rv != CKR_OK)
            return rv;
    }

    AttrsPtr copy(merged_copy(source, template_, count));
    if (copy == nullptr)
        return CKR_HOST_MEMORY;
    if (own) {
        CK_RV rv = own_new_object_allowed(sess, copy.get());
        if (rv != CKR_OK)
            return rv;
    }
    return store_object(sess, copy.release(), new_object);
}

CK_RV locked_mock_C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
    FOUND_OR_RETURN(sess, find_session(session));
    vantor_dict *store = nullptr;
    FOUND_OR_RETURN(attrs, find_object(sess, object, &store));
    if (strict_rules(sess) && store != sess->objects && read_only(sess))
        return CKR_SESSION_READ_ONLY;
    if (on_own_token(sess)) {
        CK_RV rv = own_object_destroyable(attrs);
        if (rv != CKR_OK)
            return rv;
    }

    vantor_dict_remove(store, handle_key(object));
    if (on_own_token(sess))
        own_key_dropped(sess, store, object);
    return CKR_OK;
}

CK_RV locked_mock_C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    mock_precond_check(size != NULL, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    FOUND_OR_RETURN(attrs, find_object(sess, object));

    CK_ULONG total = 0;
    for (CK_ATTRIBUTE *attr = attrs; !vantor_attrs_terminator(attr); attr++) {
        if (attr->ulValueLen != CK_UNAVAILABLE_INFORMATION)
            total += attr->ulValueLen;
    }
    *size = total;
    return CKR_OK;
}

CK_RV locked_mock_C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                      CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    template_count_check(template_, count, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    FOUND_OR_RETURN(attrs, find_object(sess, object));

    // Every entry is filled whatever happened to earlier ones; the failure noted last wins.
    const bool own = on_own_token(sess);
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; i++) {
        CK_ATTRIBUTE *entry = &template_[i];
        CK_ATTRIBUTE *stored = vantor_attrs_find(attrs, entry->type);
        if (stored == nullptr) {
            entry->ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (own && own_attribute_readable(attrs, entry->type) != CKR_OK) {
            entry->ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
        } else if (entry->pValue == nullptr) {
            entry->ulValueLen = stored->ulValueLen;
        } else if (entry->ulValueLen < stored->ulValueLen) {
            entry->ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            // An attribute stored without a value (null pointer) has no bytes to copy.
            if (stored->pValue != nullptr && stored->ulValueLen > 0)
                memcpy(entry->pValue, stored->pValue, stored->ulValueLen);
            entry->ulValueLen = stored->ulValueLen;
        }
    }
    return rv;
}

CK_RV locked_mock_C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                      CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    template_count_check(template_, count, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    vantor_dict *store = nullptr;
    FOUND_OR_RETURN(attrs, find_object(sess, object, &store));
    if (strict_rules(sess)) {
        CK_RV rv = check_changes(sess, attrs, store, template_, count);
        if (rv != CKR_OK)
            return rv;
    }
    if (on_own_token(sess)) {
        CK_RV rv = own_object_changeable(attrs, template_, count, false);
        if (rv != CKR_OK)
            return rv;
    }

    // Merge into a copy, so that running out of memory leaves the stored object as it was.
    AttrsPtr merged(merged_copy(attrs, template_, count));
    if (merged == nullptr)
        return CKR_HOST_MEMORY;
    // Replacing the value of a present key allocates nothing; the store frees the old array.
    if (!vantor_dict_set(store, handle_key(object), merged.get()))
        return CKR_HOST_MEMORY;
    merged.release();
    if (on_own_token(sess))
        own_key_dropped(sess, store, object);
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "objects.gen.cpp"

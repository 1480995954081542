// SPDX-License-Identifier: MIT
// The token object store and the five preloaded objects that every initialisation puts back at the
// fixed handles 2 to 6, followed by the token file's objects.
#include "internal.h"

#include <cstddef>

namespace vantor_mock {

vantor_dict *the_objects GUARDED_BY(module_mutex) = nullptr;
uint64_t token_store_generation GUARDED_BY(module_mutex) = 0;

namespace {

constexpr CK_OBJECT_CLASS CLASS_DATA = CKO_DATA;
constexpr CK_OBJECT_CLASS CLASS_PUBLIC_KEY = CKO_PUBLIC_KEY;
constexpr CK_OBJECT_CLASS CLASS_PRIVATE_KEY = CKO_PRIVATE_KEY;
constexpr CK_MECHANISM_TYPE ALLOW_CAPITALIZE = CKM_MOCK_CAPITALIZE;
constexpr CK_MECHANISM_TYPE ALLOW_PREFIX = CKM_MOCK_PREFIX;
constexpr CK_BBOOL TRUE_VALUE = CK_TRUE;
constexpr CK_BBOOL FALSE_VALUE = CK_FALSE;

// The templates only ever serve as the source of a deep copy, so the values may live in constants.
constexpr CK_ATTRIBUTE ulong_attr(CK_ATTRIBUTE_TYPE type, const CK_ULONG &value) {
    return {type, const_cast<CK_ULONG *>(&value), sizeof value};
}

constexpr CK_ATTRIBUTE bool_attr(CK_ATTRIBUTE_TYPE type, const CK_BBOOL &value) {
    return {type, const_cast<CK_BBOOL *>(&value), sizeof value};
}

// Text values carry no terminating zero.
template <size_t N> constexpr CK_ATTRIBUTE text_attr(CK_ATTRIBUTE_TYPE type, const char (&value)[N]) {
    return {type, const_cast<char *>(value), N - 1};
}

constexpr CK_ATTRIBUTE END = {CKA_INVALID, nullptr, 0};

const CK_ATTRIBUTE DATA_OBJECT[] = {
    ulong_attr(CKA_CLASS, CLASS_DATA),
    text_attr(CKA_LABEL, "TEST LABEL"),
    END,
};

const CK_ATTRIBUTE PRIVATE_KEY_CAPITALIZE[] = {
    ulong_attr(CKA_CLASS, CLASS_PRIVATE_KEY),
    text_attr(CKA_LABEL, "Private Capitalize Key"),
    ulong_attr(CKA_ALLOWED_MECHANISMS, ALLOW_CAPITALIZE),
    bool_attr(CKA_DECRYPT, TRUE_VALUE),
    bool_attr(CKA_PRIVATE, TRUE_VALUE),
    bool_attr(CKA_WRAP, TRUE_VALUE),
    bool_attr(CKA_UNWRAP, TRUE_VALUE),
    bool_attr(CKA_DERIVE, TRUE_VALUE),
    text_attr(CKA_VALUE, "plank"),
    END,
};

const CK_ATTRIBUTE PUBLIC_KEY_CAPITALIZE[] = {
    ulong_attr(CKA_CLASS, CLASS_PUBLIC_KEY),
    text_attr(CKA_LABEL, "Public Capitalize Key"),
    ulong_attr(CKA_ALLOWED_MECHANISMS, ALLOW_CAPITALIZE),
    bool_attr(CKA_ENCRYPT, TRUE_VALUE),
    bool_attr(CKA_PRIVATE, FALSE_VALUE),
    text_attr(CKA_VALUE, "plank"),
    END,
};

const CK_ATTRIBUTE PRIVATE_KEY_PREFIX[] = {
    ulong_attr(CKA_CLASS, CLASS_PRIVATE_KEY),
    text_attr(CKA_LABEL, "Private prefix key"),
    ulong_attr(CKA_ALLOWED_MECHANISMS, ALLOW_PREFIX),
    bool_attr(CKA_SIGN, TRUE_VALUE),
    bool_attr(CKA_PRIVATE, TRUE_VALUE),
    bool_attr(CKA_ALWAYS_AUTHENTICATE, TRUE_VALUE),
    text_attr(CKA_VALUE, "plank"),
    END,
};

const CK_ATTRIBUTE PUBLIC_KEY_PREFIX[] = {
    ulong_attr(CKA_CLASS, CLASS_PUBLIC_KEY),
    text_attr(CKA_LABEL, "Public prefix key"),
    ulong_attr(CKA_ALLOWED_MECHANISMS, ALLOW_PREFIX),
    bool_attr(CKA_VERIFY, TRUE_VALUE),
    bool_attr(CKA_PRIVATE, FALSE_VALUE),
    bool_attr(CKA_ALWAYS_AUTHENTICATE, TRUE_VALUE),
    text_attr(CKA_VALUE, "plank"),
    END,
};

struct CatalogueEntry {
    CK_OBJECT_HANDLE handle;
    const CK_ATTRIBUTE *attrs;
};

// In handle order.
constexpr CatalogueEntry MOCK_CATALOGUE[] = {
    {MOCK_DATA_OBJECT, DATA_OBJECT},
    {MOCK_PRIVATE_KEY_CAPITALIZE, PRIVATE_KEY_CAPITALIZE},
    {MOCK_PUBLIC_KEY_CAPITALIZE, PUBLIC_KEY_CAPITALIZE},
    {MOCK_PRIVATE_KEY_PREFIX, PRIVATE_KEY_PREFIX},
    {MOCK_PUBLIC_KEY_PREFIX, PUBLIC_KEY_PREFIX},
};

// Stores a deep copy of one catalogue object, in one block with its store entry; false when memory
// runs out.
bool load_object(const CatalogueEntry &entry) REQUIRES(module_mutex) {
    CK_ATTRIBUTE *copy = vantor_attrs_packn(entry.attrs, vantor_attrs_count(entry.attrs), true);
    if (copy == nullptr)
        return false;
    if (!vantor_dict_set(the_objects, handle_key(entry.handle), copy)) {
        vantor_attrs_free(copy);
        return false;
    }
    return true;
}

} // namespace

void module_reset_objects(void) {
    ++token_store_generation;
    if (the_objects == nullptr) {
        the_objects =
            vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, vantor_attrs_free);
        mock_precond_check(the_objects != NULL);
        // Objects packed with room for their entry take no allocation of their own in the store.
        vantor_dict_set_entry_room(the_objects, vantor_attrs_entry_room);
    }

    vantor_dict_clear(the_objects);
    for (const CatalogueEntry &entry : MOCK_CATALOGUE) {
        // A partial catalogue would be a different token: without the whole set there is no store.
        if (!load_object(entry)) {
            vantor_dict_free(the_objects);
            the_objects = nullptr;
            return;
        }
    }
    if (!add_file_objects(the_objects)) {
        vantor_dict_free(the_objects);
        the_objects = nullptr;
    }
}

} // namespace vantor_mock

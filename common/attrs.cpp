// SPDX-License-Identifier: MIT
// Attribute arrays: the builders around one core, lookups, removal, matching and hashing.
#include "vantor-mock/attrs.h"
#include "vantor-mock/compat.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/hash.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Yields the next incoming attribute pointer (NULL allowed) from its state.
using attrs_generator = const CK_ATTRIBUTE *(*)(void *state);

// State: a va_list of CK_ATTRIBUTE pointers.
const CK_ATTRIBUTE *vararg_generator(void *state) {
    auto *va = static_cast<va_list *>(state);
    return va_arg(*va, CK_ATTRIBUTE *);
}

// State: a cursor into a template, advanced by one entry per call.
const CK_ATTRIBUTE *template_generator(void *state) {
    auto *cursor = static_cast<const CK_ATTRIBUTE **>(state);
    return (*cursor)++;
}

struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};

// The first of count entries with the type that satisfies accept; terminators are not looked for.
template <typename Accept>
CK_ATTRIBUTE *first_of_n(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type, Accept accept) {
    for (CK_ULONG i = 0; i < count; ++i) {
        if (attrs[i].type == type && accept(attrs[i]))
            return const_cast<CK_ATTRIBUTE *>(&attrs[i]);
    }
    return nullptr;
}

// The same over the entries before the terminator.
template <typename Accept>
CK_ATTRIBUTE *first_of(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, Accept accept) {
    for (; !vantor_attrs_terminator(attrs); ++attrs) {
        if (attrs->type == type && accept(*attrs))
            return const_cast<CK_ATTRIBUTE *>(attrs);
    }
    return nullptr;
}

bool any_entry(const CK_ATTRIBUTE &) {
    return true;
}

bool holds_bool(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen == sizeof(CK_BBOOL);
}

bool holds_ulong(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen == sizeof(CK_ULONG);
}

bool holds_value(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen != 0 && attr.ulValueLen != CK_UNAVAILABLE_INFORMATION;
}

bool read_bool(const CK_ATTRIBUTE *found, CK_BBOOL *value) {
    if (found == nullptr)
        return false;
    std::memcpy(value, found->pValue, sizeof(CK_BBOOL));
    return true;
}

bool read_ulong(const CK_ATTRIBUTE *found, CK_ULONG *value) {
    if (found == nullptr)
        return false;
    std::memcpy(value, found->pValue, sizeof(CK_ULONG));
    return true;
}

// Adds count_to_add attributes from the generator, copying or taking their values; a type present
// before the call is replaced in place when replace is set, else the incoming one is dropped.
CK_ATTRIBUTE *attrs_build(CK_ATTRIBUTE *attrs, CK_ULONG count_to_add, bool take_values, bool replace,
                          attrs_generator generator, void *state) {
    size_t current = vantor_attrs_count(attrs);
    size_t length = current + count_to_add;
    vantor_precond_check(current <= length && length < SIZE_MAX, nullptr);

    // One resize for the whole batch; on failure the caller's array is left as it was.
    auto *new_memory = static_cast<CK_ATTRIBUTE *>(reallocarray(attrs, length + 1, sizeof(CK_ATTRIBUTE)));
    vantor_precond_check(new_memory != NULL, nullptr);
    attrs = new_memory;

    size_t at = current;
    for (CK_ULONG i = 0; i < count_to_add; ++i) {
        const CK_ATTRIBUTE *add = generator(state);
        if (add == nullptr || add->type == CKA_INVALID)
            continue;

        // Only the attributes present before this call are candidates for replacement.
        CK_ATTRIBUTE *attr = first_of_n(attrs, current, add->type, any_entry);
        if (attr == nullptr) {
            attr = &attrs[at++];
        } else if (replace) {
            std::free(attr->pValue);
        } else {
            if (take_values)
                std::free(add->pValue);
            continue;
        }

        *attr = *add;
        if (take_values || attr->pValue == nullptr)
            continue;
        attr->pValue = attr->ulValueLen == 0 ? std::malloc(1) : memdup(add->pValue, attr->ulValueLen);
        if (attr->pValue == NULL) {
            // The partly built array is not handed back, so it goes with the report.
            attrs[at].type = CKA_INVALID;
            std::unique_ptr<CK_ATTRIBUTE, AttrsFree> partial(attrs);
            vantor_precond_check(attr->pValue != NULL, nullptr);
        }
    }

    attrs[at].type = CKA_INVALID;
    return attrs;
}

} // namespace

CK_ATTRIBUTE *vantor_attrs_build(CK_ATTRIBUTE *attrs, ...) {
    va_list va;
    CK_ULONG count = 0;
    va_start(va, attrs);
    while (va_arg(va, CK_ATTRIBUTE *) != nullptr)
        ++count;
    va_end(va);

    va_start(va, attrs);
    CK_ATTRIBUTE *result = attrs_build(attrs, count, false, true, vararg_generator, &va);
    va_end(va);
    return result;
}

CK_ATTRIBUTE *vantor_attrs_buildn(CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *add, CK_ULONG count) {
    const CK_ATTRIBUTE *cursor = add;
    return attrs_build(attrs, count, false, true, template_generator, &cursor);
}

CK_ATTRIBUTE *vantor_attrs_take(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_VOID_PTR value,
                                CK_ULONG length) {
    const CK_ATTRIBUTE add = {type, value, length};
    const CK_ATTRIBUTE *cursor = &add;
    return attrs_build(attrs, 1, true, true, template_generator, &cursor);
}

CK_ATTRIBUTE *vantor_attrs_merge(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE *merge, bool replace) {
    if (attrs == nullptr)
        return merge;
    const CK_ATTRIBUTE *cursor = merge;
    CK_ATTRIBUTE *result =
        attrs_build(attrs, vantor_attrs_count(merge), true, replace, template_generator, &cursor);
    // A failed build adopted none of the values, and nobody else holds them.
    if (result == nullptr)
        vantor_attrs_free(merge);
    else
        std::free(merge);
    return result;
}

CK_ATTRIBUTE *vantor_attrs_dup(const CK_ATTRIBUTE *attrs) {
    return vantor_attrs_buildn(nullptr, attrs, vantor_attrs_count(attrs));
}

void vantor_attrs_free(void *attrs) {
    auto *array = static_cast<CK_ATTRIBUTE *>(attrs);
    if (array == nullptr)
        return;
    for (CK_ATTRIBUTE *attr = array; !vantor_attrs_terminator(attr); ++attr)
        std::free(attr->pValue);
    std::free(array);
}

bool vantor_attrs_terminator(const CK_ATTRIBUTE *attrs) {
    return attrs == nullptr || attrs->type == CKA_INVALID;
}

CK_ULONG vantor_attrs_count(const CK_ATTRIBUTE *attrs) {
    CK_ULONG count = 0;
    if (attrs == nullptr)
        return 0;
    while (attrs[count].type != CKA_INVALID)
        ++count;
    return count;
}

CK_ATTRIBUTE *vantor_attrs_find(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    return first_of(attrs, type, any_entry);
}

CK_ATTRIBUTE *vantor_attrs_findn(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type) {
    return first_of_n(attrs, count, type, any_entry);
}

bool vantor_attrs_find_bool(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_BBOOL *value) {
    return read_bool(first_of(attrs, type, holds_bool), value);
}

bool vantor_attrs_findn_bool(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type,
                             CK_BBOOL *value) {
    return read_bool(first_of_n(attrs, count, type, holds_bool), value);
}

bool vantor_attrs_find_ulong(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG *value) {
    return read_ulong(first_of(attrs, type, holds_ulong), value);
}

bool vantor_attrs_findn_ulong(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type,
                              CK_ULONG *value) {
    return read_ulong(first_of_n(attrs, count, type, holds_ulong), value);
}

CK_VOID_PTR vantor_attrs_find_value(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG *length) {
    const CK_ATTRIBUTE *found = first_of(attrs, type, holds_value);
    if (found == nullptr)
        return nullptr;
    if (length != nullptr)
        *length = found->ulValueLen;
    return found->pValue;
}

CK_ATTRIBUTE *vantor_attrs_find_valid(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    return first_of(attrs, type, holds_value);
}

bool vantor_attrs_remove(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type) {
    CK_ULONG count = vantor_attrs_count(attrs);
    CK_ATTRIBUTE *found = first_of_n(attrs, count, type, any_entry);
    if (found == nullptr)
        return false;
    std::free(found->pValue);
    CK_ULONG index = static_cast<CK_ULONG>(found - attrs);
    std::memmove(found, found + 1, (count - index - 1) * sizeof(CK_ATTRIBUTE));
    attrs[count - 1].type = CKA_INVALID;
    return true;
}

void vantor_attrs_purge(CK_ATTRIBUTE *array) {
    vantor_precond_check(array != NULL);
    size_t write = 0;
    for (size_t read = 0; array[read].type != CKA_INVALID; ++read) {
        if (array[read].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
            std::free(array[read].pValue);
            continue;
        }
        if (write != read)
            array[write] = array[read];
        ++write;
    }
    array[write].type = CKA_INVALID;
}

bool vantor_attr_match_value(const CK_ATTRIBUTE *attr, const void *value, ssize_t length) {
    if (attr == nullptr)
        return false;
    CK_ULONG expected = static_cast<CK_ULONG>(length);
    // A NULL text has nothing to measure: it keeps its marker and matches only a NULL value with it.
    if (length < 0 && value != nullptr)
        expected = std::strlen(static_cast<const char *>(value));
    if (attr->ulValueLen != expected)
        return false;
    if (attr->pValue == value)
        return true;
    return attr->pValue != nullptr && value != nullptr && std::memcmp(attr->pValue, value, expected) == 0;
}

bool vantor_attr_equal(const void *one, const void *two) {
    if (one == two)
        return true;
    if (one == nullptr || two == nullptr)
        return false;
    const auto *first = static_cast<const CK_ATTRIBUTE *>(one);
    const auto *second = static_cast<const CK_ATTRIBUTE *>(two);
    if (first->type != second->type)
        return false;
    return vantor_attr_match_value(first, second->pValue, static_cast<ssize_t>(second->ulValueLen));
}

bool vantor_attrs_match(const CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *match) {
    for (; !vantor_attrs_terminator(match); ++match) {
        if (!vantor_attr_equal(vantor_attrs_find(attrs, match->type), match))
            return false;
    }
    return true;
}

bool vantor_attrs_matchn(const CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *match, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        if (!vantor_attr_equal(vantor_attrs_find(attrs, match[i].type), &match[i]))
            return false;
    }
    return true;
}

uint32_t vantor_attr_hash(const void *attr) {
    if (attr == nullptr)
        return 0;
    const auto *hashed = static_cast<const CK_ATTRIBUTE *>(attr);
    CK_ULONG type = hashed->type;
    // A NULL value ends the range list; a length of (CK_ULONG)-1 promises no readable bytes.
    const void *value = hashed->ulValueLen == CK_UNAVAILABLE_INFORMATION ? nullptr : hashed->pValue;
    uint32_t hash = 0;
    vantor_hash_murmur3(&hash, &type, sizeof type, value, static_cast<size_t>(hashed->ulValueLen),
                        static_cast<const void *>(nullptr));
    return hash;
}

// SPDX-License-Identifier: MIT
// Attribute arrays: the builders around one core, lookups, removal, matching and hashing.
#include "vantor-mock/attrs.h"
#include "vantor-mock/compat.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/dict.h"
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
    // The state must be the address of a real va_list variable, so that each va_arg moves the
    // caller's own list forward. The list is read once per call, and attrs_build limits the calls
    // to the number counted before.
    auto *va = static_cast<va_list *>(state);
    return va_arg(*va, CK_ATTRIBUTE *);
}

// State: a cursor into a template, advanced by one entry per call.
const CK_ATTRIBUTE *template_generator(void *state) {
    // The cursor does not stop at a terminator; the count given to attrs_build is what keeps it
    // inside the template.
    auto *cursor = static_cast<const CK_ATTRIBUTE **>(state);
    return (*cursor)++;
}

// Lets a unique_ptr release a whole array together with its values, which attrs_build uses when a
// copy fails. The array must be terminated by then.
struct AttrsFree {
    void operator()(CK_ATTRIBUTE *attrs) const { vantor_attrs_free(attrs); }
};

// The first of count entries with the type that satisfies accept; terminators are not looked for.
template <typename Accept>
CK_ATTRIBUTE *first_of_n(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type, Accept accept) {
    for (CK_ULONG i = 0; i < count; ++i) {
        // An entry of the right type that accept rejects does not end the search. With a CKA_CLASS
        // of the wrong size followed by a good one, the ulong lookup returns the second.
        if (attrs[i].type == type && accept(attrs[i]))
            return const_cast<CK_ATTRIBUTE *>(&attrs[i]);
    }
    return nullptr;
}

// The same over the entries before the terminator.
template <typename Accept>
CK_ATTRIBUTE *first_of(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, Accept accept) {
    // A null array counts as terminated at once, so lookups on it find nothing instead of reading
    // through the pointer.
    for (; !vantor_attrs_terminator(attrs); ++attrs) {
        if (attrs->type == type && accept(*attrs))
            return const_cast<CK_ATTRIBUTE *>(attrs);
    }
    return nullptr;
}

bool any_entry(const CK_ATTRIBUTE &) {
    return true;
}

// The exact size is what allows read_bool to copy without a check; holds_ulong does the same for
// read_ulong.
bool holds_bool(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen == sizeof(CK_BBOOL);
}

bool holds_ulong(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen == sizeof(CK_ULONG);
}

// Stricter than the presence of a type: an empty value and one marked unavailable are both passed
// over.
bool holds_value(const CK_ATTRIBUTE &attr) {
    return attr.pValue != nullptr && attr.ulValueLen != 0 && attr.ulValueLen != CK_UNAVAILABLE_INFORMATION;
}

// The entry must come from a search with holds_bool. When nothing was found, the output is left
// untouched, so a caller may preset a default.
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

// A packed array's terminator points at the array and carries one of these lengths, which no plain
// terminator does (builders write a terminator whole, with no value), and vantor_attrs_free clears the mark
// before the block goes back, so no stale mark survives into the next array built at the same address.
constexpr CK_ULONG PACKED_MARK = 0x7061636b65640000;
constexpr CK_ULONG PACKED_WITH_ROOM = PACKED_MARK | 1;

CK_ATTRIBUTE *terminator_of(const CK_ATTRIBUTE *attrs) {
    return const_cast<CK_ATTRIBUTE *>(attrs + vantor_attrs_count(attrs));
}

void mark_packed(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE *terminator, CK_ULONG mark) {
    *terminator = CK_ATTRIBUTE{CKA_INVALID, attrs, mark};
}

// The mark of a packed array, 0 for any other.
CK_ULONG packed_mark(const CK_ATTRIBUTE *attrs) {
    if (attrs == nullptr)
        return 0;
    const CK_ATTRIBUTE *terminator = terminator_of(attrs);
    if (terminator->pValue != attrs)
        return 0;
    return terminator->ulValueLen == PACKED_MARK || terminator->ulValueLen == PACKED_WITH_ROOM
               ? terminator->ulValueLen
               : 0;
}

// Where a value of length bytes starts after used bytes of the value area: values of a word or more
// on a word, shorter ones on their own size rounded down to a power of two.
size_t value_offset(size_t used, CK_ULONG length) {
    size_t align = length >= 8 ? 8 : length >= 4 ? 4 : length >= 2 ? 2 : 1;
    return (used + align - 1) & ~(align - 1);
}

// Adds count_to_add attributes from the generator, copying or taking their values; a type present
// before the call is replaced in place when replace is set, else the incoming one is dropped.
// On a failed value copy the array goes, and *freed is set.
CK_ATTRIBUTE *attrs_build(CK_ATTRIBUTE *attrs, CK_ULONG count_to_add, bool take_values, bool replace,
                          attrs_generator generator, void *state, bool *freed) {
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
            *freed = true;
            attrs[at] = CK_ATTRIBUTE{CKA_INVALID, nullptr, 0};
            std::unique_ptr<CK_ATTRIBUTE, AttrsFree> partial(attrs);
            vantor_precond_check(attr->pValue != NULL, nullptr);
        }
    }

    // The whole terminator is set, so a later look for a packed array's mark reads no stale bytes.
    attrs[at] = CK_ATTRIBUTE{CKA_INVALID, nullptr, 0};
    return attrs;
}

CK_ATTRIBUTE *build_any(CK_ATTRIBUTE *attrs, CK_ULONG count_to_add, bool take_values, bool replace,
                        attrs_generator generator, void *state) {
    bool freed = false;
    if (packed_mark(attrs) == 0)
        return attrs_build(attrs, count_to_add, take_values, replace, generator, state, &freed);
    // A packed array's values cannot be freed or replaced one by one: the build goes on a plain copy,
    // and a failure leaves or frees the packed array as it would a plain one.
    const CK_ATTRIBUTE *cursor = attrs;
    CK_ATTRIBUTE *plain =
        attrs_build(nullptr, vantor_attrs_count(attrs), false, true, template_generator, &cursor, &freed);
    if (plain == nullptr)
        return nullptr;
    CK_ATTRIBUTE *built = attrs_build(plain, count_to_add, take_values, replace, generator, state, &freed);
    if (built == nullptr && !freed)
        vantor_attrs_free(plain);
    if (built != nullptr || freed)
        vantor_attrs_free(attrs);
    return built;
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
    CK_ATTRIBUTE *result = build_any(attrs, count, false, true, vararg_generator, &va);
    va_end(va);
    return result;
}

CK_ATTRIBUTE *vantor_attrs_buildn(CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *add, CK_ULONG count) {
    const CK_ATTRIBUTE *cursor = add;
    return build_any(attrs, count, false, true, template_generator, &cursor);
}

CK_ATTRIBUTE *vantor_attrs_take(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_VOID_PTR value,
                                CK_ULONG length) {
    const CK_ATTRIBUTE add = {type, value, length};
    const CK_ATTRIBUTE *cursor = &add;
    return build_any(attrs, 1, true, true, template_generator, &cursor);
}

CK_ATTRIBUTE *vantor_attrs_merge(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE *merge, bool replace) {
    if (attrs == nullptr)
        return merge;
    // The values are adopted one by one, which a packed array's are not fit for: from a plain copy.
    if (packed_mark(merge) != 0) {
        CK_ATTRIBUTE *plain = vantor_attrs_dup(merge);
        vantor_attrs_free(merge);
        if (plain == nullptr)
            return nullptr;
        merge = plain;
    }
    const CK_ATTRIBUTE *cursor = merge;
    CK_ATTRIBUTE *result =
        build_any(attrs, vantor_attrs_count(merge), true, replace, template_generator, &cursor);
    // A failed build adopted none of the values, and nobody else holds them.
    if (result == nullptr)
        vantor_attrs_free(merge);
    else
        std::free(merge);
    return result;
}

// A null source gives an empty terminated array, not null. Repeated types survive the copy,
// because replacement looks only at entries present beforehand and here there are none.
CK_ATTRIBUTE *vantor_attrs_dup(const CK_ATTRIBUTE *attrs) {
    return vantor_attrs_buildn(nullptr, attrs, vantor_attrs_count(attrs));
}

CK_ATTRIBUTE *vantor_attrs_packn(const CK_ATTRIBUTE *add, CK_ULONG count, bool room) {
    vantor_precond_check(add != NULL || count == 0, nullptr);
    // The entries kept, and the bytes of their values laid out as value_offset places them; a zero
    // length takes one byte, so that its pointer is one into the block, as a plain copy's is.
    size_t kept = 0;
    size_t bytes = 0;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (add[i].type == CKA_INVALID)
            continue;
        ++kept;
        if (add[i].pValue == nullptr)
            continue;
        CK_ULONG length = add[i].ulValueLen == 0 ? 1 : add[i].ulValueLen;
        size_t at = value_offset(bytes, length);
        vantor_precond_check(at >= bytes && length <= SIZE_MAX / 2 && at <= SIZE_MAX / 2 - length, nullptr);
        bytes = at + length;
    }
    size_t head = room ? VANTOR_DICT_ENTRY_ROOM : 0;
    size_t array_bytes = (kept + 1) * sizeof(CK_ATTRIBUTE);
    vantor_precond_check(
        kept < SIZE_MAX / 4 / sizeof(CK_ATTRIBUTE) && bytes <= SIZE_MAX / 2 - array_bytes - head, nullptr);
    auto *block = static_cast<unsigned char *>(std::malloc(head + array_bytes + bytes));
    vantor_precond_check(block != NULL, nullptr);

    auto *attrs = reinterpret_cast<CK_ATTRIBUTE *>(block + head);
    unsigned char *values = block + head + array_bytes;
    size_t at = 0;
    size_t used = 0;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (add[i].type == CKA_INVALID)
            continue;
        CK_ATTRIBUTE &attr = attrs[at++];
        attr = add[i];
        if (attr.pValue == nullptr)
            continue;
        CK_ULONG length = attr.ulValueLen == 0 ? 1 : attr.ulValueLen;
        used = value_offset(used, length);
        attr.pValue = values + used;
        if (attr.ulValueLen > 0)
            std::memcpy(attr.pValue, add[i].pValue, attr.ulValueLen);
        used += length;
    }
    mark_packed(attrs, &attrs[at], room ? PACKED_WITH_ROOM : PACKED_MARK);
    return attrs;
}

bool vantor_attrs_packed(const CK_ATTRIBUTE *attrs) {
    return packed_mark(attrs) != 0;
}

void *vantor_attrs_entry_room(void *attrs) {
    auto *array = static_cast<CK_ATTRIBUTE *>(attrs);
    if (packed_mark(array) != PACKED_WITH_ROOM)
        return nullptr;
    return reinterpret_cast<unsigned char *>(array) - VANTOR_DICT_ENTRY_ROOM;
}

void vantor_attrs_free(void *attrs) {
    auto *array = static_cast<CK_ATTRIBUTE *>(attrs);
    if (array == nullptr)
        return;
    if (CK_ULONG mark = packed_mark(array)) {
        // Cleared through a volatile pointer, so that the store is not dropped before the free.
        *static_cast<CK_VOID_PTR volatile *>(&terminator_of(array)->pValue) = nullptr;
        std::free(mark == PACKED_WITH_ROOM ? reinterpret_cast<unsigned char *>(array) - VANTOR_DICT_ENTRY_ROOM
                                           : reinterpret_cast<unsigned char *>(array));
        return;
    }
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

// The pointer returned still belongs to the array and must not be freed. The length is optional
// and stays unchanged when no usable value is found.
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
    CK_ULONG mark = packed_mark(attrs);
    if (mark == 0)
        std::free(found->pValue);
    CK_ULONG index = static_cast<CK_ULONG>(found - attrs);
    std::memmove(found, found + 1, (count - index - 1) * sizeof(CK_ATTRIBUTE));
    attrs[count - 1] = CK_ATTRIBUTE{CKA_INVALID, nullptr, 0};
    if (mark != 0)
        mark_packed(attrs, &attrs[count - 1], mark);
    return true;
}

void vantor_attrs_purge(CK_ATTRIBUTE *array) {
    vantor_precond_check(array != NULL);
    CK_ULONG mark = packed_mark(array);
    size_t write = 0;
    for (size_t read = 0; array[read].type != CKA_INVALID; ++read) {
        if (array[read].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
            if (mark == 0)
                std::free(array[read].pValue);
            continue;
        }
        if (write != read)
            array[write] = array[read];
        ++write;
    }
    array[write] = CK_ATTRIBUTE{CKA_INVALID, nullptr, 0};
    if (mark != 0)
        mark_packed(array, &array[write], mark);
}

// A negative length means that value is a text to be measured, without its closing zero: "abc"
// with -1 needs three bytes. A NULL value and a non-NULL empty one do not match, though both have
// length zero.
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

// A type absent from attrs makes the find return null, which is unequal to the entry in match.
// Only the first entry of each type in attrs is compared, extra ones are ignored, and an empty
// match fits everything.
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
    // The type goes in ahead of the value bytes, so attributes with the same type and bytes hash
    // alike. With a NULL value the type alone is hashed, whatever the length says.
    const auto *hashed = static_cast<const CK_ATTRIBUTE *>(attr);
    CK_ULONG type = hashed->type;
    // A NULL value ends the range list; a length of (CK_ULONG)-1 promises no readable bytes.
    const void *value = hashed->ulValueLen == CK_UNAVAILABLE_INFORMATION ? nullptr : hashed->pValue;
    uint32_t hash = 0;
    vantor_hash_murmur3(&hash, &type, sizeof type, value, static_cast<size_t>(hashed->ulValueLen),
                        static_cast<const void *>(nullptr));
    return hash;
}

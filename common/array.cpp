// SPDX-License-Identifier: MIT
// The growable pointer array: doubling growth, insertion, removal and clearing.
#include "vantor-mock/array.h"
#include "vantor-mock/compat.h"
#include "vantor-mock/debug.h"

#include <cstdlib>
#include <cstring>

namespace {

// Makes room for length elements: capacity doubles (16 from nothing), or becomes length when that
// is still short. A failed resize leaves the array as it was.
bool maybe_expand_array(vantor_array *array, uint32_t length) {
    if (array->capacity >= length)
        return true;
    uint64_t doubled = array->capacity == 0 ? 16 : uint64_t(array->capacity) * 2;
    uint32_t new_capacity = doubled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(doubled);
    if (new_capacity < length)
        new_capacity = length;
    void *new_memory = reallocarray(array->elements, new_capacity, sizeof(void *));
    vantor_precond_check(new_memory != NULL, false);
    array->elements = static_cast<void **>(new_memory);
    array->capacity = new_capacity;
    return true;
}

} // namespace

vantor_array *vantor_array_new(vantor_destroyer destroy_element) {
    // malloc rather than calloc, which glibc serves past its per-thread cache: a search makes one.
    auto *array = static_cast<vantor_array *>(malloc(sizeof(vantor_array)));
    if (array == nullptr)
        return nullptr;
    *array = vantor_array{nullptr, 0, 0, nullptr};
    if (!maybe_expand_array(array, 2)) {
        free(array);
        return nullptr;
    }
    array->destroy_element = destroy_element;
    return array;
}

void vantor_array_free(vantor_array *array) {
    if (array == nullptr)
        return;
    vantor_array_clear(array);
    free(array->elements);
    free(array);
}

bool vantor_array_push(vantor_array *array, void *value) {
    if (!maybe_expand_array(array, array->num + 1))
        vantor_precond_unreachable(false);
    array->elements[array->num++] = value;
    return true;
}

bool vantor_array_insert(vantor_array *array, uint32_t index, void *value) {
    vantor_precond_check(index <= array->num, false);
    if (!maybe_expand_array(array, array->num + 1))
        vantor_precond_unreachable(false);
    memmove(array->elements + index + 1, array->elements + index, (array->num - index) * sizeof(void *));
    array->elements[index] = value;
    array->num++;
    return true;
}

void vantor_array_remove(vantor_array *array, uint32_t index) {
    if (array->destroy_element != nullptr)
        array->destroy_element(array->elements[index]);
    memmove(array->elements + index, array->elements + index + 1, (array->num - index - 1) * sizeof(void *));
    array->num--;
}

void vantor_array_clear(vantor_array *array) {
    if (array->destroy_element != nullptr) {
        for (uint32_t i = 0; i < array->num; i++)
            array->destroy_element(array->elements[i]);
    }
    array->num = 0;
}

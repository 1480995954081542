/* SPDX-License-Identifier: MIT */
/* A growable array of untyped pointers that can own its elements through a destructor. */
#ifndef VANTOR_MOCK_ARRAY_H
#define VANTOR_MOCK_ARRAY_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VANTOR_DESTROYER_DEFINED
#define VANTOR_DESTROYER_DEFINED
/* Releases something a container gives up. */
typedef void (*vantor_destroyer)(void *data);
#endif

typedef struct vantor_array {
    void **elements;
    uint32_t num;
    uint32_t capacity;
    vantor_destroyer destroy_element;
} vantor_array;

/* A new empty array with room for 16 elements, or null when memory runs out. */
vantor_array *vantor_array_new(vantor_destroyer destroy_element);
/* Destroys every element (when a destructor is set) and frees the array; null is ignored. */
void vantor_array_free(vantor_array *array);
/* Appends value; false when the array cannot grow. */
bool vantor_array_push(vantor_array *array, void *value);
/* Inserts value at index (index == num appends); false on a bad index or when the array cannot grow. */
bool vantor_array_insert(vantor_array *array, uint32_t index, void *value);
/* Destroys the element at index (which must be below num) and closes the gap. */
void vantor_array_remove(vantor_array *array, uint32_t index);
/* Destroys every element and empties the array; the storage stays for reuse. */
void vantor_array_clear(vantor_array *array);

#ifdef __cplusplus
}
#endif

#endif

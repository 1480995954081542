/* SPDX-License-Identifier: MIT */
/* The hash-table dictionary: opaque pointer keys and values, caller-supplied hash, equality and
   destroy callbacks, and ready-made callback pairs for common key kinds. */
#ifndef VANTOR_MOCK_DICT_H
#define VANTOR_MOCK_DICT_H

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

/* Hash of a key. */
typedef uint32_t (*vantor_dict_hasher)(const void *key);
/* True when a stored key and a looked-up key are equal. */
typedef bool (*vantor_dict_equals)(const void *stored_key, const void *key);

/* One key and its value in a chain; private to the dictionary. */
typedef struct vantor_dict_entry vantor_dict_entry;

/* The bytes of an entry, for a value that keeps room for its own. */
#define VANTOR_DICT_ENTRY_ROOM (3 * sizeof(void *))
/* The room a value keeps for its entry, VANTOR_DICT_ENTRY_ROOM pointer-aligned bytes ending where the
   value begins, or null when it keeps none. */
typedef void *(*vantor_dict_room)(void *value);

typedef struct vantor_dict {
    vantor_dict_hasher hash_func;
    vantor_dict_equals equal_func;
    vantor_destroyer destroy_key;
    vantor_destroyer destroy_value;
    vantor_dict_entry **buckets;
    uint32_t item_count;
    uint32_t bucket_count;
    /* Null unless set with vantor_dict_set_entry_room. */
    vantor_dict_room entry_room;
} vantor_dict;

/* Iteration state; the caller owns it, usually on its stack. */
typedef struct vantor_dict_iter {
    vantor_dict *dict;
    vantor_dict_entry *next;
    uint32_t index;
} vantor_dict_iter;

/* A new empty dictionary with 9 chains, or null when memory runs out. The destroyers may be null. */
vantor_dict *vantor_dict_new(vantor_dict_hasher hash_func, vantor_dict_equals equal_func,
                             vantor_destroyer destroy_key, vantor_destroyer destroy_value);
/* Lets values carry their own entries: a value for which room answers non-null is stored in that room
   instead of in an entry the dictionary allocates, and the entry then goes with the value's destroyer
   (or to whoever steals the value). Such a value is in one dictionary at a time; replacing it under its
   key moves the entry into the new value's room, or into an allocated entry when the new one has none. */
void vantor_dict_set_entry_room(vantor_dict *dict, vantor_dict_room room);
/* Destroys every key and value through the callbacks, then frees the dictionary; null is ignored. */
void vantor_dict_free(vantor_dict *dict);
uint32_t vantor_dict_size(vantor_dict *dict);
/* The stored value, or null when the key is absent. */
void *vantor_dict_get(vantor_dict *dict, const void *key);
/* Stores value under key, destroying a replaced key or value; false when memory runs out. */
bool vantor_dict_set(vantor_dict *dict, void *key, void *value);
/* Unlinks an entry and hands its key and value to the caller without destroying them. */
bool vantor_dict_steal(vantor_dict *dict, const void *key, void **stolen_key, void **stolen_value);
/* Unlinks an entry and destroys its key and value. */
bool vantor_dict_remove(vantor_dict *dict, const void *key);
/* Destroys every entry; the chain count stays. */
void vantor_dict_clear(vantor_dict *dict);

/* Prepares iter to walk dict: chains in ascending order, each from its head. */
void vantor_dict_iterate(vantor_dict *dict, vantor_dict_iter *iter);
/* Hands out the next entry; false when the walk is over. The entry just handed out may be removed. */
bool vantor_dict_next(vantor_dict_iter *iter, void **key, void **value);

/* Keys that are the pointer value itself. */
uint32_t vantor_dict_direct_hash(const void *ptr);
bool vantor_dict_direct_equal(const void *one, const void *two);

/* NUL-terminated text keys. */
uint32_t vantor_dict_str_hash(const void *string);
bool vantor_dict_str_equal(const void *string_one, const void *string_two);

/* Keys that point to an unsigned long. */
uint32_t vantor_dict_ulongptr_hash(const void *to_ulong);
bool vantor_dict_ulongptr_equal(const void *ulong_one, const void *ulong_two);

/* Keys that point to an int. */
uint32_t vantor_dict_intptr_hash(const void *to_int);
bool vantor_dict_intptr_equal(const void *int_one, const void *int_two);

#ifdef __cplusplus
}
#endif

#endif

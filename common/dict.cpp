// SPDX-License-Identifier: MIT
// The hash-table dictionary with separate chaining, its iteration and the ready-made callback pairs.
#include "vantor-mock/dict.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/hash.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

// An entry of a dictionary keyed by the pointer value itself: its hash is the key's low 32 bits, so
// it needs no field of its own, and the block is the 24 bytes that malloc serves from its smallest
// chunk. Every other dictionary's entries are hashed_entry blocks that keep the computed hash.
struct vantor_dict_entry {
    void *key;
    void *value;
    vantor_dict_entry *next;
};
static_assert(sizeof(vantor_dict_entry) == VANTOR_DICT_ENTRY_ROOM, "a value's room holds one entry");

namespace {

// Standard layout with the entry first, so a pointer to one is a pointer to the other.
struct hashed_entry {
    vantor_dict_entry entry;
    uint32_t hash;
};

bool direct_keys(const vantor_dict *dict) {
    return dict->hash_func == vantor_dict_direct_hash;
}

uint32_t direct_key_hash(const void *key) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

// True for an entry that lives in the room its value keeps, right before the value: it goes with the
// value. An allocated entry's value is a block of its own, never the bytes right after the entry.
bool placed(const vantor_dict_entry *entry) {
    return reinterpret_cast<const char *>(entry) + VANTOR_DICT_ENTRY_ROOM == entry->value;
}

// The room value keeps for its entry in a dictionary keyed by the pointer itself, or null.
vantor_dict_entry *room_of(const vantor_dict *dict, void *value) {
    if (dict->entry_room == nullptr || value == nullptr || !direct_keys(dict))
        return nullptr;
    void *room = dict->entry_room(value);
    if (room == nullptr || static_cast<char *>(room) + VANTOR_DICT_ENTRY_ROOM != value)
        return nullptr;
    return static_cast<vantor_dict_entry *>(room);
}

// The hash the entry was stored under.
uint32_t entry_hash(const vantor_dict *dict, const vantor_dict_entry *entry) {
    return direct_keys(dict) ? direct_key_hash(entry->key)
                             : reinterpret_cast<const hashed_entry *>(entry)->hash;
}

constexpr uint32_t initial_bucket_count = 9;

// A chain count that growth reaches, 10 * 2^k - 1, with the multiplier that takes a hash modulo it
// by two multiplications instead of a division (Lemire's fastmod, exact for every 32-bit hash).
struct ChainDivisor {
    uint32_t count;
    uint64_t multiplier;
};

constexpr int grown_sizes = 29; // 10 * 2^28 - 1 is the last that fits 32 bits

constexpr auto chain_divisors = [] {
    std::array<ChainDivisor, grown_sizes> table{};
    for (int k = 0; k < grown_sizes; ++k) {
        uint32_t count = (uint32_t{10} << k) - 1;
        table[k] = ChainDivisor{count, UINT64_MAX / count + 1};
    }
    return table;
}();
static_assert(chain_divisors[0].count == initial_bucket_count, "growth starts at the initial count");

// The chain number of a hash: hash mod bucket_count.
uint32_t chain_of(uint32_t hash, uint32_t bucket_count) {
    // Most stores never grow (a session's few objects, the catalogue): a constant divisor.
    if (bucket_count == initial_bucket_count)
        return hash % initial_bucket_count;
    uint32_t step = (bucket_count + 1) / 10;
    if (step != 0 && (step & (step - 1)) == 0) {
        const ChainDivisor &divisor = chain_divisors[std::countr_zero(step) % grown_sizes];
        if (divisor.count == bucket_count) {
            uint64_t low = divisor.multiplier * hash;
            return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * bucket_count) >> 64);
        }
    }
    return hash % bucket_count;
}

vantor_dict_entry *next_entry(vantor_dict_iter *iter) {
    vantor_dict_entry *entry = iter->next;
    while (entry == nullptr) {
        if (iter->index >= iter->dict->bucket_count)
            return nullptr;
        entry = iter->dict->buckets[iter->index++];
    }
    // Fetched before handing the entry out, so the caller may remove it.
    iter->next = entry->next;
    return entry;
}

// The link holding the entry for key, or the empty link at the end of its chain; with create, a
// new entry is put into that empty link when memory allows.
// The walk alone, which lookups without creation run inline; the key's hash goes to hash.
inline vantor_dict_entry **find_link(vantor_dict *dict, const void *key, uint32_t *hash) {
    vantor_dict_entry **link;
    if (direct_keys(dict) && dict->equal_func == vantor_dict_direct_equal) {
        // The handle-keyed stores behind every session and object call: the same walk, with the
        // pair's hash and equality done in place.
        *hash = direct_key_hash(key);
        link = &dict->buckets[chain_of(*hash, dict->bucket_count)];
        while (*link != nullptr && (*link)->key != key)
            link = &(*link)->next;
    } else {
        *hash = dict->hash_func(key);
        link = &dict->buckets[chain_of(*hash, dict->bucket_count)];
        while (*link != nullptr && !(entry_hash(dict, *link) == *hash && dict->equal_func((*link)->key, key)))
            link = &(*link)->next;
    }
    return link;
}

vantor_dict_entry **lookup_or_create_bucket(vantor_dict *dict, const void *key, void *value) {
    uint32_t hash;
    vantor_dict_entry **link = find_link(dict, key, &hash);
    if (*link != nullptr)
        return link;
    bool direct = direct_keys(dict);
    // malloc and a full initialisation rather than calloc: glibc's calloc bypasses its per-thread
    // cache, and entries come and go with every session and object.
    vantor_dict_entry *entry;
    if (vantor_dict_entry *room = room_of(dict, value)) {
        entry = room;
        *entry = vantor_dict_entry{const_cast<void *>(key), nullptr, nullptr};
    } else if (direct) {
        entry = static_cast<vantor_dict_entry *>(malloc(sizeof(vantor_dict_entry)));
        if (entry == nullptr)
            return link;
        *entry = vantor_dict_entry{const_cast<void *>(key), nullptr, nullptr};
    } else {
        auto *hashed = static_cast<hashed_entry *>(malloc(sizeof(hashed_entry)));
        if (hashed == nullptr)
            return link;
        *hashed = hashed_entry{{const_cast<void *>(key), nullptr, nullptr}, hash};
        entry = &hashed->entry;
    }
    *link = entry;
    dict->item_count++;
    return link;
}

// Rebuilds the chains into 2n+1 heads once there is more than one entry per chain; a failed
// allocation keeps the current chains.
void maybe_grow(vantor_dict *dict) {
    if (dict->item_count <= dict->bucket_count)
        return;
    uint32_t count = dict->bucket_count * 2 + 1;
    auto *buckets = static_cast<vantor_dict_entry **>(calloc(count, sizeof(vantor_dict_entry *)));
    if (buckets == nullptr)
        return;
    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    while (vantor_dict_entry *entry = next_entry(&iter)) {
        vantor_dict_entry **head = &buckets[chain_of(entry_hash(dict, entry), count)];
        entry->next = *head;
        *head = entry;
    }
    free(dict->buckets);
    dict->buckets = buckets;
    dict->bucket_count = count;
}

void destroy_entry(vantor_dict *dict, vantor_dict_entry *entry) {
    bool in_value = placed(entry);
    if (dict->destroy_key != nullptr)
        dict->destroy_key(entry->key);
    if (dict->destroy_value != nullptr)
        dict->destroy_value(entry->value);
    if (!in_value)
        free(entry);
}

} // namespace

vantor_dict *vantor_dict_new(vantor_dict_hasher hash_func, vantor_dict_equals equal_func,
                             vantor_destroyer destroy_key, vantor_destroyer destroy_value) {
    assert(hash_func);
    assert(equal_func);
    auto *dict = static_cast<vantor_dict *>(malloc(sizeof(vantor_dict)));
    if (dict == nullptr)
        return nullptr;
    // Every session makes one, so the small first chain array also avoids calloc (explicit_bzero
    // keeps the compiler from folding malloc and the zeroing back into it).
    dict->buckets =
        static_cast<vantor_dict_entry **>(malloc(initial_bucket_count * sizeof(vantor_dict_entry *)));
    if (dict->buckets == nullptr) {
        free(dict);
        return nullptr;
    }
    explicit_bzero(dict->buckets, initial_bucket_count * sizeof(vantor_dict_entry *));
    dict->hash_func = hash_func;
    dict->equal_func = equal_func;
    dict->destroy_key = destroy_key;
    dict->destroy_value = destroy_value;
    dict->item_count = 0;
    dict->bucket_count = initial_bucket_count;
    dict->entry_room = nullptr;
    return dict;
}

void vantor_dict_set_entry_room(vantor_dict *dict, vantor_dict_room room) {
    dict->entry_room = room;
}

void vantor_dict_free(vantor_dict *dict) {
    if (dict == nullptr)
        return;
    vantor_dict_iter iter;
    vantor_dict_iterate(dict, &iter);
    while (vantor_dict_entry *entry = next_entry(&iter))
        destroy_entry(dict, entry);
    free(dict->buckets);
    free(dict);
}

uint32_t vantor_dict_size(vantor_dict *dict) {
    return dict->item_count;
}

void *vantor_dict_get(vantor_dict *dict, const void *key) {
    uint32_t hash;
    vantor_dict_entry **link = find_link(dict, key, &hash);
    return *link != nullptr ? (*link)->value : nullptr;
}

bool vantor_dict_set(vantor_dict *dict, void *key, void *value) {
    vantor_dict_entry **link = lookup_or_create_bucket(dict, key, value);
    vantor_dict_entry *entry = *link;
    if (entry == nullptr)
        vantor_precond_unreachable(false);
    if (placed(entry) && entry->value != value) {
        // The entry goes with the value it replaces, so it moves first: into the new value's room,
        // else into a block of its own. Without memory the entry stays as it was.
        vantor_dict_entry *moved = room_of(dict, value);
        if (moved == nullptr)
            moved = static_cast<vantor_dict_entry *>(malloc(sizeof(vantor_dict_entry)));
        if (moved == nullptr)
            vantor_precond_unreachable(false);
        // Only a dictionary keyed by the pointer itself places entries, so the entry has no hash field.
        *moved = *entry;
        *link = moved;
        entry = moved;
    }
    if (entry->key != nullptr && entry->key != key && dict->destroy_key != nullptr)
        dict->destroy_key(entry->key);
    if (entry->value != nullptr && entry->value != value && dict->destroy_value != nullptr)
        dict->destroy_value(entry->value);
    entry->key = key;
    entry->value = value;
    maybe_grow(dict);
    return true;
}

bool vantor_dict_steal(vantor_dict *dict, const void *key, void **stolen_key, void **stolen_value) {
    uint32_t hash;
    vantor_dict_entry **link = find_link(dict, key, &hash);
    vantor_dict_entry *entry = *link;
    if (entry == nullptr)
        return false;
    *link = entry->next;
    dict->item_count--;
    if (stolen_key != nullptr)
        *stolen_key = entry->key;
    if (stolen_value != nullptr)
        *stolen_value = entry->value;
    if (!placed(entry))
        free(entry);
    return true;
}

bool vantor_dict_remove(vantor_dict *dict, const void *key) {
    void *old_key = nullptr;
    void *old_value = nullptr;
    if (!vantor_dict_steal(dict, key, &old_key, &old_value))
        return false;
    if (dict->destroy_key != nullptr)
        dict->destroy_key(old_key);
    if (dict->destroy_value != nullptr)
        dict->destroy_value(old_value);
    return true;
}

void vantor_dict_clear(vantor_dict *dict) {
    for (uint32_t i = 0; i < dict->bucket_count; i++) {
        vantor_dict_entry *entry = dict->buckets[i];
        while (entry != nullptr) {
            vantor_dict_entry *next = entry->next;
            destroy_entry(dict, entry);
            entry = next;
        }
        dict->buckets[i] = nullptr;
    }
    dict->item_count = 0;
}

void vantor_dict_iterate(vantor_dict *dict, vantor_dict_iter *iter) {
    iter->dict = dict;
    iter->next = nullptr;
    iter->index = 0;
}

bool vantor_dict_next(vantor_dict_iter *iter, void **key, void **value) {
    vantor_dict_entry *entry = next_entry(iter);
    if (entry == nullptr)
        return false;
    if (key != nullptr)
        *key = entry->key;
    if (value != nullptr)
        *value = entry->value;
    return true;
}

uint32_t vantor_dict_direct_hash(const void *ptr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr));
}

bool vantor_dict_direct_equal(const void *one, const void *two) {
    return one == two;
}

uint32_t vantor_dict_str_hash(const void *string) {
    uint32_t hash;
    vantor_hash_murmur3(&hash, string, strlen(static_cast<const char *>(string)), nullptr);
    return hash;
}

bool vantor_dict_str_equal(const void *string_one, const void *string_two) {
    assert(string_one);
    assert(string_two);
    return strcmp(static_cast<const char *>(string_one), static_cast<const char *>(string_two)) == 0;
}

uint32_t vantor_dict_ulongptr_hash(const void *to_ulong) {
    assert(to_ulong);
    return static_cast<uint32_t>(*static_cast<const unsigned long *>(to_ulong));
}

bool vantor_dict_ulongptr_equal(const void *ulong_one, const void *ulong_two) {
    assert(ulong_one);
    assert(ulong_two);
    return *static_cast<const unsigned long *>(ulong_one) == *static_cast<const unsigned long *>(ulong_two);
}

uint32_t vantor_dict_intptr_hash(const void *to_int) {
    assert(to_int);
    return static_cast<uint32_t>(*static_cast<const int *>(to_int));
}

bool vantor_dict_intptr_equal(const void *int_one, const void *int_two) {
    assert(int_one);
    assert(int_two);
    return *static_cast<const int *>(int_one) == *static_cast<const int *>(int_two);
}

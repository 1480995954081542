// SPDX-License-Identifier: MIT
// Object search: mock_C_FindObjectsInit, mock_C_FindObjects, mock_C_FindObjectsFinal, and the object
// walker mock_module_enumerate_objects that the search and the test-control interface share.
#include "internal.h"
#include "tokens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vantor_mock;

namespace vantor_mock {

namespace {

// What a search hands the walker: the template and the list that collects the hits.
struct FindContext {
    CK_ATTRIBUTE *templ;
    CK_ULONG count;
    vantor_array *found;
    bool failed;
    bool sees_private;
};

// The same type, the same length and the same bytes; only the object's first attribute of a type counts.
bool entry_matches(CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE &entry) {
    CK_ATTRIBUTE *held = vantor_attrs_find(attrs, entry.type);
    if (held == nullptr || held->ulValueLen != entry.ulValueLen)
        return false;
    if (entry.ulValueLen == 0 || held->pValue == entry.pValue)
        return true;
    if (held->pValue == nullptr || entry.pValue == nullptr)
        return false;
    return memcmp(held->pValue, entry.pValue, entry.ulValueLen) == 0;
}

// The visitor of a search: collects every visible object that matches the whole template.
CK_BBOOL enumerate_and_find_objects(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data)
    REQUIRES(module_mutex) {
    auto *context = static_cast<FindContext *>(visit_data);
    if (!context->sees_private && attribute_true(attrs, CKA_PRIVATE))
        return CK_TRUE;
    for (CK_ULONG i = 0; i < context->count; i++) {
        if (!entry_matches(attrs, context->templ[i]))
            return CK_TRUE;
    }
    if (!vantor_array_push(context->found, handle_key(handle))) {
        context->failed = true;
        return CK_FALSE;
    }
    return CK_TRUE;
}

// Descending order, so the smallest handle sits at the end where it is cheapest to take.
int compar_handles(const void *one, const void *two) {
    CK_ULONG first = handle_of(*static_cast<void *const *>(one));
    CK_ULONG second = handle_of(*static_cast<void *const *>(two));
    if (first > second)
        return -1;
    return first < second ? 1 : 0;
}

// Sorts the hits by descending handle. The walk meets them as a few ascending runs: the token
// store's, then the session store's (the first `split` hits are the token store's), each starting
// where its handles wrap around its chain count. Runs whose handle ranges do not overlap are put
// right in place in linear time, without memory of their own: the whole list reversed, each run then
// moved in front of the smaller ones. Anything else (more runs, or runs that interleave) takes a sort.
constexpr uint32_t MAX_RUNS = 8;

struct Run {
    uint32_t length;
    CK_ULONG largest;
};

void sort_descending(vantor_array *found, uint32_t split) {
    void **elements = found->elements;
    uint32_t n = found->num;
    if (n < 2)
        return;
    Run runs[MAX_RUNS];
    CK_ULONG smallest[MAX_RUNS];
    uint32_t count = 0;
    uint32_t start = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        if (i < n && i != split && handle_of(elements[i - 1]) < handle_of(elements[i]))
            continue;
        if (count == MAX_RUNS) {
            qsort(elements, n, sizeof(void *), compar_handles);
            return;
        }
        runs[count] = Run{i - start, handle_of(elements[i - 1])};
        smallest[count] = handle_of(elements[start]);
        ++count;
        start = i;
    }
    // Disjoint ranges: no run's range may hold another's smallest handle.
    for (uint32_t a = 0; a < count; ++a) {
        for (uint32_t b = 0; b < count; ++b) {
            if (a != b && smallest[b] >= smallest[a] && smallest[b] <= runs[a].largest) {
                qsort(elements, n, sizeof(void *), compar_handles);
                return;
            }
        }
    }
    // Reversed, the list holds the runs in reverse order, each descending.
    std::reverse(elements, elements + n);
    std::reverse(runs, runs + count);
    // Then the run with the largest handles of those left goes to the front of what is left.
    uint32_t front = 0;
    for (uint32_t placed = 0; placed < count; ++placed) {
        uint32_t best = placed;
        uint32_t best_start = front;
        uint32_t at = front;
        for (uint32_t r = placed; r < count; ++r) {
            if (runs[r].largest > runs[best].largest) {
                best = r;
                best_start = at;
            }
            at += runs[r].length;
        }
        std::rotate(elements + front, elements + best_start, elements + best_start + runs[best].length);
        Run moved = runs[best];
        std::copy_backward(runs + placed, runs + best, runs + best + 1);
        runs[placed] = moved;
        front += moved.length;
    }
}

// Visits the objects of one store; false once the visitor has asked to stop.
bool walk_store(vantor_dict *store, mock_module_visitor func, void *visit_data) {
    vantor_dict_iter iter;
    vantor_dict_iterate(store, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (vantor_dict_next(&iter, &key, &value)) {
        if (!func(handle_of(key), static_cast<CK_ATTRIBUTE *>(value), visit_data))
            return false;
    }
    return true;
}

using HandleList = std::unique_ptr<CK_OBJECT_HANDLE[], MallocFree>;

// The handles of a store as the walk finds it; null with *count 0 for an empty store, null with a
// count when memory ran out.
HandleList handles_of(vantor_dict *store, uint32_t *count) {
    *count = vantor_dict_size(store);
    if (*count == 0)
        return nullptr;
    HandleList handles(static_cast<CK_OBJECT_HANDLE *>(malloc(*count * sizeof(CK_OBJECT_HANDLE))));
    if (handles == nullptr)
        return nullptr;
    vantor_dict_iter iter;
    vantor_dict_iterate(store, &iter);
    void *key = nullptr;
    for (uint32_t i = 0; i < *count && vantor_dict_next(&iter, &key, nullptr); i++)
        handles[i] = handle_of(key);
    return handles;
}

// Visits the objects that the store still holds under the handles, looking each one up again; store
// answers the store before each visit, or null once the walk must stop. False once it stopped or the
// visitor asked to stop.
template <typename Store>
bool visit_handles(const CK_OBJECT_HANDLE *handles, uint32_t count, Store &&store, mock_module_visitor func,
                   void *visit_data) REQUIRES(module_mutex) {
    for (uint32_t i = 0; i < count; i++) {
        vantor_dict *held = store();
        if (held == nullptr)
            return false;
        auto *attrs = static_cast<CK_ATTRIBUTE *>(vantor_dict_get(held, handle_key(handles[i])));
        if (attrs != nullptr && !func(handles[i], attrs, visit_data))
            return false;
    }
    return true;
}

} // namespace

// The visitor may call back into the module and change what is walked, so the walk holds no position
// in a store while the visitor runs: it visits the handles each store held when the walk reached it,
// looks each one up again first, skips what was destroyed, visits nothing created meanwhile, and
// stops once the token store was released or replaced or the session closed.
void locked_mock_module_enumerate_objects(CK_SESSION_HANDLE session, mock_module_visitor func,
                                          void *visit_data) REQUIRES(module_mutex) {
    mock_precond_check(the_objects != NULL);
    mock_precond_check(func != NULL);

    const uint64_t generation = token_store_generation;
    // A session on a token of one's own walks that token's objects instead of slot 52's.
    Session *owner = nullptr;
    const bool own = session != 0 && lookup_session(session, &owner) == CKR_OK && on_own_token(owner);
    uint32_t count = 0;
    HandleList handles = handles_of(own ? token_store_of(owner) : the_objects, &count);
    mock_precond_check(handles != NULL || count == 0);
    auto token_store = [&]() REQUIRES(module_mutex) -> vantor_dict * {
        if (token_store_generation != generation)
            return nullptr;
        if (!own)
            return the_objects;
        Session *walked = nullptr;
        return lookup_session(session, &walked) == CKR_OK ? token_store_of(walked) : nullptr;
    };
    if (!visit_handles(handles.get(), count, token_store, func, visit_data))
        return;

    Session *sess = nullptr;
    if (session == 0 || token_store_generation != generation || lookup_session(session, &sess) != CKR_OK)
        return;
    handles = handles_of(sess->objects, &count);
    mock_precond_check(handles != NULL || count == 0);
    auto session_store = [&]() REQUIRES(module_mutex) {
        return lookup_session(session, &sess) == CKR_OK ? sess->objects : nullptr;
    };
    visit_handles(handles.get(), count, session_store, func, visit_data);
}

CK_RV locked_mock_C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    template_count_check(template_, count, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    if (strict_rules(sess) && sess->finding)
        return CKR_OPERATION_ACTIVE;

    // Collect and sort the new list first: running out of memory then leaves the session as it was.
    FindContext context = {template_, count, vantor_array_new(nullptr), false, user_sees_private(sess)};
    if (context.found == nullptr)
        return CKR_HOST_MEMORY;
    vantor_dict *token_store = token_store_of(sess);
    bool more = token_store == nullptr || walk_store(token_store, enumerate_and_find_objects, &context);
    const uint32_t token_hits = context.found->num;
    if (more)
        walk_store(sess->objects, enumerate_and_find_objects, &context);
    if (context.failed) {
        vantor_array_free(context.found);
        return CKR_HOST_MEMORY;
    }
    sort_descending(context.found, token_hits);

    // A search ends any encrypt, decrypt, digest, sign or verify operation of the session; in
    // conformance mode they run side by side, as the standard has it.
    if (!strict_rules(sess)) {
        sess->crypto_mechanism = 0;
        sess->hash_mechanism = 0;
    }
    vantor_array_free(sess->matches);
    sess->matches = context.found;
    sess->finding = true;
    return CKR_OK;
}

CK_RV locked_mock_C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                CK_ULONG max_object_count, CK_ULONG_PTR object_count) {
    mock_precond_check(objects, CKR_ARGUMENTS_BAD);
    mock_precond_check(object_count, CKR_ARGUMENTS_BAD);
    mock_precond_check(max_object_count != 0, CKR_ARGUMENTS_BAD);

    FOUND_OR_RETURN(sess, find_session(session));
    if (!sess->finding)
        return CKR_OPERATION_NOT_INITIALIZED;

    // The list is sorted descending, so taking from its end hands handles out in ascending order.
    *object_count = 0;
    vantor_array *matches = sess->matches;
    while (*object_count < max_object_count && matches != nullptr && matches->num > 0) {
        objects[(*object_count)++] = handle_of(matches->elements[matches->num - 1]);
        vantor_array_remove(matches, matches->num - 1);
    }
    return CKR_OK;
}

CK_RV locked_mock_C_FindObjectsFinal(CK_SESSION_HANDLE session) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (!sess->finding)
        return CKR_OPERATION_NOT_INITIALIZED;

    sess->finding = false;
    vantor_array_free(sess->matches);
    sess->matches = nullptr;
    return CKR_OK;
}

} // namespace vantor_mock

// The caller's visitor runs with the lock held for it, so a visitor that calls back into the module
// from this thread passes the boundary without taking the lock again. The delays the fault plan gave
// those calls are served by the outermost walk after it has released the lock. The variables are read
// before the lock is taken: the visitor's first call would otherwise read their files under it.
void mock_module_enumerate_objects(CK_SESSION_HANDLE session, mock_module_visitor func, void *visit_data) {
    if (!inside_walk())
        fault_read_environment();
    CK_ULONG delay = 0;
    enter_unnumbered([&]() REQUIRES(module_mutex) {
        pthread_t outer = visiting_thread.exchange(pthread_self(), std::memory_order_relaxed);
        locked_mock_module_enumerate_objects(session, func, visit_data);
        visiting_thread.store(outer, std::memory_order_relaxed);
        if (outer == 0) {
            release_sessions_after_walk();
            delay = deferred_walk_delay;
            deferred_walk_delay = 0;
        }
    });
    if (delay != 0)
        fault_sleep(delay);
}

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "find.gen.cpp"

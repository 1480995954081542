// SPDX-License-Identifier: MIT
// The token file's objects on the token: VANTOR_MOCK_OBJECTS, mock_module_load_objects, and the
// objects put back after the catalogue at handles 7, 8, ... by every initialisation and reset.
#include "internal.h"
#include "report.h"
#include "token-file.h"
#include "own-operations.h"
#include "tokens.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

constexpr CK_OBJECT_HANDLE FIRST_FILE_HANDLE = MOCK_PUBLIC_KEY_PREFIX + 1;

// The file read from the environment at the first call, until initialisation takes it over. The
// environment is read outside the module lock, so it hands the file over through this slot.
std::atomic<TokenFile *> from_environment{nullptr};

// The file whose objects every rebuild of the token store adds; none when no file was named.
TokenFile *loaded GUARDED_BY(module_mutex) = nullptr;
// Set once a program has loaded a file (or none) itself: the environment's file then never replaces it.
bool loaded_by_program GUARDED_BY(module_mutex) = false;

// The source a report names: the variable, or the function a program called.
constexpr const char FROM_ENVIRONMENT[] = "VANTOR_MOCK_OBJECTS";
constexpr const char FROM_PROGRAM[] = "mock_module_load_objects";

// Reads and parses the file at path and keeps the path with it; answers as token_file_read.
CK_RV read_with_path(const char *path, TokenFile **file, TokenFileError *error) {
    CK_RV rv = token_file_read(path, file, error);
    if (rv != CKR_OK)
        return rv;
    (*file)->path = strdup(path);
    // Its tokens' operations need libcrypto, which may not start under the module lock.
    own_crypto_start((*file)->n_tokens > 0);
    if ((*file)->path != nullptr)
        return CKR_OK;
    token_file_free(*file);
    *file = nullptr;
    return CKR_HOST_MEMORY;
}

// One line on standard error, from the environment or from mock_module_load_objects alike: where is
// the file, and the line when the file says what went wrong.
void refused(const char *source, const char *path, CK_RV rv, const TokenFileError &error) {
    char where[sizeof(ShownInput::text) + 24];
    if (path == nullptr || path[0] == '\0')
        snprintf(where, sizeof where, "(no file)");
    else if (rv == CKR_HOST_MEMORY || error.line == 0)
        snprintf(where, sizeof where, "%s", bare(path).text);
    else
        snprintf(where, sizeof where, "%s:%zu", bare(path).text, error.line);
    report_input(source, where, "%s",
                 rv == CKR_HOST_MEMORY ? "out of memory reading the file" : error.reason);
}

// Takes over the file the environment named, unless a program has loaded its own since.
void adopt_environment_file() REQUIRES(module_mutex) {
    TokenFile *file = from_environment.exchange(nullptr, std::memory_order_acq_rel);
    if (file == nullptr)
        return;
    if (loaded_by_program) {
        token_file_free(file);
        return;
    }
    token_file_free(loaded);
    loaded = file;
}

// The last handle of the file's objects: slot 52's, then its tokens' in file order.
CK_OBJECT_HANDLE last_handle(const TokenFile *file) {
    return FIRST_FILE_HANDLE - 1 + token_file_objects(file);
}

// A deep copy of an attribute array that reports nothing when memory runs out (the caller reports).
CK_ATTRIBUTE *copy_object(const CK_ATTRIBUTE *attrs) {
    CK_ULONG n = vantor_attrs_count(attrs);
    auto *copy = static_cast<CK_ATTRIBUTE *>(reallocarray(nullptr, n + 1, sizeof(CK_ATTRIBUTE)));
    if (copy == nullptr)
        return nullptr;
    for (CK_ULONG i = 0; i < n; i++) {
        copy[i] = attrs[i];
        if (attrs[i].pValue == nullptr)
            continue;
        copy[i].pValue = malloc(attrs[i].ulValueLen > 0 ? attrs[i].ulValueLen : 1);
        if (copy[i].pValue == nullptr) {
            // The values copied so far go with the array.
            copy[i].type = CKA_INVALID;
            vantor_attrs_free(copy);
            return nullptr;
        }
        memcpy(copy[i].pValue, attrs[i].pValue, attrs[i].ulValueLen);
    }
    copy[n].type = CKA_INVALID;
    copy[n].pValue = nullptr;
    copy[n].ulValueLen = 0;
    return copy;
}

// Stores a copy of every object of file into store at its handle; false when memory ran out.
bool copy_into(vantor_dict *store, const TokenFile *file) {
    for (size_t i = 0; file != nullptr && i < file->count; i++) {
        CK_ATTRIBUTE *copy = copy_object(file->objects[i]);
        if (copy == nullptr)
            return false;
        if (!vantor_dict_set(store, handle_key(FIRST_FILE_HANDLE + i), copy)) {
            vantor_attrs_free(copy);
            return false;
        }
    }
    return true;
}

bool from_file(CK_ULONG handle, CK_OBJECT_HANDLE last) {
    return handle >= FIRST_FILE_HANDLE && handle <= last;
}

// Takes every object but the previous file's out of from without freeing it.
void steal_kept(vantor_dict *from, vantor_dict *kept_in, CK_OBJECT_HANDLE old_last) {
    vantor_dict_iter iter;
    vantor_dict_iterate(kept_in, &iter);
    void *key = nullptr;
    while (vantor_dict_next(&iter, &key, nullptr)) {
        if (!from_file(handle_of(key), old_last))
            vantor_dict_steal(from, key, nullptr, nullptr);
    }
}

// Puts the new file's objects on the token in place of the previous file's. A new store is built
// beside the current one, holding the same arrays of the objects that stay and copies of the new
// file's objects; only when it is complete does it take the current store's place, so a failure
// changes nothing.
CK_RV replace_on_token(const TokenFile *file, TokenFileError *error) REQUIRES(module_mutex) {
    const CK_OBJECT_HANDLE old_last = last_handle(loaded);
    const CK_OBJECT_HANDLE new_last = last_handle(file);
    // Only taking objects away: removing allocates nothing, so it cannot fail half-way.
    if (new_last == FIRST_FILE_HANDLE - 1) {
        for (CK_OBJECT_HANDLE handle = FIRST_FILE_HANDLE; handle <= old_last; handle++)
            vantor_dict_remove(the_objects, handle_key(handle));
        return CKR_OK;
    }
    if (new_last > old_last && !handle_range_free(old_last + 1, new_last)) {
        error->line = 0;
        snprintf(error->reason, sizeof error->reason,
                 "handles %lu to %lu are not all free: sessions or objects hold some of them",
                 FIRST_FILE_HANDLE, new_last);
        return CKR_ARGUMENTS_BAD;
    }
    vantor_dict *fresh =
        vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, vantor_attrs_free);
    if (fresh == nullptr)
        return CKR_HOST_MEMORY;
    bool complete = true;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_objects, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (complete && vantor_dict_next(&iter, &key, &value)) {
        if (!from_file(handle_of(key), old_last))
            complete = vantor_dict_set(fresh, key, value);
    }
    complete = complete && copy_into(fresh, file);
    if (!complete) {
        // The arrays that stay still belong to the current store.
        steal_kept(fresh, the_objects, old_last);
        vantor_dict_free(fresh);
        return CKR_HOST_MEMORY;
    }
    steal_kept(the_objects, fresh, new_last);
    vantor_dict_free(the_objects);
    the_objects = fresh;
    return CKR_OK;
}

} // namespace

CK_RV objects_read_environment(const char *path) {
    if (path == nullptr || path[0] == '\0')
        return CKR_OK;
    TokenFile *file = nullptr;
    TokenFileError error;
    CK_RV rv = read_with_path(path, &file, &error);
    if (rv != CKR_OK) {
        refused(FROM_ENVIRONMENT, path, rv, error);
        return rv;
    }
    token_file_free(from_environment.exchange(file, std::memory_order_acq_rel));
    return CKR_OK;
}

bool objects_current_path(char **path) {
    adopt_environment_file();
    *path = loaded != nullptr && loaded->path != nullptr ? strdup(loaded->path) : nullptr;
    return *path != nullptr || loaded == nullptr || loaded->path == nullptr;
}

void objects_unload(void) {
    token_file_free(from_environment.exchange(nullptr, std::memory_order_acq_rel));
    token_file_free(loaded);
    loaded = nullptr;
}

const TokenFile *loaded_token_file(void) {
    adopt_environment_file();
    return loaded;
}

bool add_file_objects(vantor_dict *store) {
    adopt_environment_file();
    if (loaded == nullptr)
        return true;
    // The counter moves only once the objects are in: a failed initialisation changes nothing.
    if (!copy_into(store, loaded))
        return false;
    reserve_handles_through(last_handle(loaded));
    return true;
}

} // namespace vantor_mock

using namespace vantor_mock;

namespace vantor_mock {

CK_RV locked_mock_module_load_objects(const char *path, TokenFile *file, TokenFileError *error)
    REQUIRES(module_mutex) {
    // A visitor of the object walker must not change the store being walked.
    if (inside_walk()) {
        error->line = 0;
        snprintf(error->reason, sizeof error->reason, "cannot load from inside the object walker's visitor");
        refused(FROM_PROGRAM, path, CKR_ARGUMENTS_BAD, *error);
        token_file_free(file);
        return CKR_ARGUMENTS_BAD;
    }
    // The environment's file, when read by now, gives way to this one for good.
    adopt_environment_file();
    loaded_by_program = true;
    // The tokens of the new file are made ready first, so that a failure changes nothing.
    CK_RV prepared = tokens_prepare(file);
    if (prepared != CKR_OK) {
        refused(FROM_PROGRAM, path, prepared, *error);
        token_file_free(file);
        return prepared;
    }
    if (the_objects != nullptr) {
        CK_RV rv = replace_on_token(file, error);
        if (rv != CKR_OK) {
            tokens_discard();
            refused(FROM_PROGRAM, path, rv, *error);
            token_file_free(file);
            return rv;
        }
        reserve_handles_through(last_handle(file));
    }
    tokens_commit();
    token_file_free(loaded);
    loaded = file;
    return CKR_OK;
}

} // namespace vantor_mock

CK_RV mock_module_load_objects(const char *path) {
    TokenFile *file = nullptr;
    TokenFileError error{};
    // From inside a walk the lock is held already: the load is refused before anything is read.
    if (inside_walk())
        return enter_unnumbered(
            [&]() REQUIRES(module_mutex) { return locked_mock_module_load_objects(path, nullptr, &error); });
    // The file is read and parsed before the lock is taken: other callers go on meanwhile.
    if (path != nullptr && path[0] != '\0') {
        CK_RV rv = read_with_path(path, &file, &error);
        if (rv != CKR_OK) {
            refused(FROM_PROGRAM, path, rv, error);
            return rv;
        }
    }
    return enter_unnumbered(
        [&]() REQUIRES(module_mutex) { return locked_mock_module_load_objects(path, file, &error); });
}

// The token file's objects on the token: VANTOR_MOCK_OBJECTS, mock_module_load_objects, and the
// objects put back after the catalogue at handles 7, 8, ... by every initialisation and reset.
#include "internal.h"
#include "token-file.h"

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

// One line on standard error, from the environment or from mock_module_load_objects alike.
void report(const char *path, CK_RV rv, const TokenFileError &error) {
    if (rv == CKR_HOST_MEMORY)
        vantor_debug_precond("vantor: VANTOR_MOCK_OBJECTS: %s: out of memory reading the file\n", path);
    else if (error.line == 0)
        vantor_debug_precond("vantor: VANTOR_MOCK_OBJECTS: %s: %s\n", path, error.reason);
    else
        vantor_debug_precond("vantor: VANTOR_MOCK_OBJECTS: %s:%zu: %s\n", path, error.line, error.reason);
}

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

CK_OBJECT_HANDLE last_handle(const TokenFile *file) {
    return FIRST_FILE_HANDLE - 1 + (file != nullptr ? file->count : 0);
}

// Stores a copy of every object of file into store at its handle; false when memory ran out.
bool copy_into(vantor_dict *store, const TokenFile *file) {
    for (size_t i = 0; file != nullptr && i < file->count; i++) {
        CK_ATTRIBUTE *copy = vantor_attrs_dup(file->objects[i]);
        if (copy == nullptr)
            return false;
        if (!vantor_dict_set(store, handle_key(FIRST_FILE_HANDLE + i), copy)) {
            vantor_attrs_free(copy);
            return false;
        }
    }
    return true;
}

// A new token store: the objects of the current one but those of the previous file, then the new
// file's. Built beside the current store so that a failure changes nothing.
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
                 "handles %lu to %lu are not all free: sessions or objects hold some of them", FIRST_FILE_HANDLE,
                 new_last);
        return CKR_ARGUMENTS_BAD;
    }
    vantor_dict *fresh =
        vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, vantor_attrs_free);
    if (fresh == nullptr)
        return CKR_HOST_MEMORY;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_objects, &iter);
    void *key = nullptr;
    void *value = nullptr;
    while (vantor_dict_next(&iter, &key, &value)) {
        CK_ULONG handle = handle_of(key);
        if (handle >= FIRST_FILE_HANDLE && handle <= old_last)
            continue;
        CK_ATTRIBUTE *copy = vantor_attrs_dup(static_cast<CK_ATTRIBUTE *>(value));
        if (copy == nullptr || !vantor_dict_set(fresh, key, copy)) {
            vantor_attrs_free(copy);
            vantor_dict_free(fresh);
            return CKR_HOST_MEMORY;
        }
    }
    if (!copy_into(fresh, file)) {
        vantor_dict_free(fresh);
        return CKR_HOST_MEMORY;
    }
    vantor_dict_free(the_objects);
    the_objects = fresh;
    return CKR_OK;
}

} // namespace

bool objects_read_environment(void) {
    const char *path = secure_getenv("VANTOR_MOCK_OBJECTS");
    if (path == nullptr || path[0] == '\0')
        return true;
    TokenFile *file = nullptr;
    TokenFileError error;
    CK_RV rv = token_file_read(path, &file, &error);
    if (rv != CKR_OK) {
        report(path, rv, error);
        return false;
    }
    token_file_free(from_environment.exchange(file, std::memory_order_acq_rel));
    return true;
}

bool add_file_objects(vantor_dict *store) {
    adopt_environment_file();
    if (loaded == nullptr)
        return true;
    reserve_handles_through(last_handle(loaded));
    return copy_into(store, loaded);
}

} // namespace vantor_mock

using namespace vantor_mock;

namespace vantor_mock::locked {

CK_RV mock_module_load_objects(const char *path, TokenFile *file, TokenFileError *error) REQUIRES(module_mutex) {
    // The environment's file, when read by now, gives way to this one for good.
    adopt_environment_file();
    loaded_by_program = true;
    if (the_objects != nullptr) {
        CK_RV rv = replace_on_token(file, error);
        if (rv != CKR_OK) {
            report(path, rv, *error);
            token_file_free(file);
            return rv;
        }
        reserve_handles_through(last_handle(file));
    }
    token_file_free(loaded);
    loaded = file;
    return CKR_OK;
}

} // namespace vantor_mock::locked

CK_RV mock_module_load_objects(const char *path) {
    // The file is read and parsed before the lock is taken: other callers go on meanwhile.
    TokenFile *file = nullptr;
    TokenFileError error{};
    if (path != nullptr && path[0] != '\0') {
        CK_RV rv = token_file_read(path, &file, &error);
        if (rv != CKR_OK) {
            report(path, rv, error);
            return rv;
        }
    }
    return enter_unnumbered(
        [&]() REQUIRES(module_mutex) { return locked::mock_module_load_objects(path, file, &error); });
}

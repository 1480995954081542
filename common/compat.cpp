// SPDX-License-Identifier: MIT
// Portability helpers the C library lacks: duplication, concatenation, bounded search, the program
// name, a recursive mutex, whole-file mapping, loader helpers, descriptor walking, ASCII case mapping.
#include "vantor-mock/compat.h"
#include "vantor-mock/debug.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The resolved path of the running executable; filled once, kept for the life of the process.
std::atomic<char *> program_path{nullptr};

// Keeps errno across the clean-up that follows a failed call.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;
    ~ErrnoKeeper() { errno = saved_; }

  private:
    int saved_;
};

// The keeper is built first and destroyed last, so the caller still sees the errno of the step
// that failed and not one set by close.
void close_and_free(vantor_mmap *map) {
    ErrnoKeeper keep;
    close(map->fd);
    free(map);
}

} // namespace

// The copy belongs to the caller, who frees it. Null comes back both for null data and for a
// failed allocation.
void *memdup(const void *data, size_t length) {
    if (data == nullptr)
        return nullptr;
    void *copy = malloc(length);
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, data, length);
    return copy;
}

// Joins strings up to a null pointer argument, which must end the list. The first pass adds up the
// lengths and the second copies: "ab" and "cde" give a total of 5 and a block of 6 bytes, which
// the caller frees.
char *strconcat(const char *first, ...) {
    va_list va;
    va_start(va, first);
    size_t total = 0;
    for (const char *text = first; text != nullptr; text = va_arg(va, const char *)) {
        size_t length = strlen(text);
        if (total + length < total) {
            va_end(va);
            vantor_precond_unreachable(nullptr);
        }
        total += length;
    }
    va_end(va);

    auto *result = static_cast<char *>(malloc(total + 1));
    if (result == nullptr)
        return nullptr;
    char *at = result;
    // The first pass used up the argument list, so it is started afresh for the copy.
    va_start(va, first);
    for (const char *text = first; text != nullptr; text = va_arg(va, const char *)) {
        size_t length = strlen(text);
        memcpy(at, text, length);
        at += length;
    }
    va_end(va);
    *at = '\0';
    return result;
}

// Finds pattern only where it lies wholly within the first bound bytes of text and before its
// terminator; an empty pattern matches at the start.
char *strnstr(const char *text, const char *pattern, size_t bound) {
    if (pattern[0] == '\0')
        return const_cast<char *>(text);
    char first = pattern[0];
    const char *rest = pattern + 1;
    size_t rest_length = strlen(rest);
    for (size_t i = 0; i < bound && text[i] != '\0'; i++) {
        if (text[i] != first)
            continue;
        // Later positions leave even less room, so the search ends here. With bound 5 and pattern
        // "abc", a hit at index 3 leaves 1 byte for the 2 that must follow.
        if (bound - i - 1 < rest_length)
            return nullptr;
        if (strncmp(text + i + 1, rest, rest_length) == 0)
            return const_cast<char *>(text + i);
    }
    return nullptr;
}

// The result points into the cached path or the C library's own string, so callers must not free
// it.
const char *getprogname(void) {
    const char *name = program_invocation_name;
    assert(name);
    if (name[0] == '/') {
        char *path = program_path.load();
        if (path == nullptr) {
            // A failed resolution leaves the cache empty so that a later call tries again.
            char *resolved = realpath("/proc/self/exe", nullptr);
            if (resolved != nullptr) {
                // When another thread has stored its path first, the exchange fails and loads that
                // pointer into path, so the local copy can be freed.
                if (program_path.compare_exchange_strong(path, resolved))
                    path = resolved;
                else
                    free(resolved);
            }
        }
        // A prefix is enough, since a process may put arguments into its name: "/usr/bin/tool
        // --dir /a/b" yields "tool", where the text after the last slash would be "b".
        if (path != nullptr && strncmp(name, path, strlen(path)) == 0) {
            const char *slash = strrchr(path, '/');
            return slash + 1;
        }
    }
    return program_invocation_short_name;
}

// Calls callback for the open descriptors until one call returns non-zero, and passes that result
// on; 0 means the walk was completed.
int fdwalk(int (*callback)(void *data, int fd), void *data) {
    DIR *dir = opendir("/proc/self/fd");
    if (dir != nullptr) {
        int own = dirfd(dir);
        while (struct dirent *entry = readdir(dir)) {
            char *end = nullptr;
            long number = strtol(entry->d_name, &end, 10);
            // "." and ".." are not wholly numbers.
            if (end == entry->d_name || *end != '\0')
                continue;
            // The descriptor of the directory stream belongs to this walk; a callback that closed
            // it would break the readdir loop.
            if (number == own)
                continue;
            int result = callback(data, static_cast<int>(number));
            if (result != 0) {
                closedir(dir);
                return result;
            }
        }
        closedir(dir);
        return 0;
    }

    struct rlimit limit;
    long open_max;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY)
        open_max = static_cast<long>(limit.rlim_max);
    else
        open_max = sysconf(_SC_OPEN_MAX);
    // Without /proc each possible number is tried, so the callback must cope with descriptors that
    // are not open.
    for (long fd = 0; fd < open_max; fd++) {
        int result = callback(data, static_cast<int>(fd));
        if (result != 0)
            return result;
    }
    return 0;
}

void vantor_recursive_mutex_init(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int ret = pthread_mutex_init(mutex, &attr);
    assert(ret == 0);
    (void)ret;
    pthread_mutexattr_destroy(&attr);
}

// Copies the message because the loader owns its text and may overwrite it on a later call. The
// caller frees the copy; null means no pending error or no memory.
char *vantor_dl_error(void) {
    const char *message = dlerror();
    return message != nullptr ? strdup(message) : nullptr;
}

int vantor_dl_close(void *handle) {
    return dlclose(handle);
}

// Maps a file for reading. A caller that already has the file's status passes it and saves the
// fstat. On failure the result is null and data and size are left untouched.
vantor_mmap *vantor_mmap_open(const char *path, const struct stat *status, void **data, size_t *size) {
    auto *map = static_cast<vantor_mmap *>(calloc(1, sizeof(vantor_mmap)));
    if (map == nullptr)
        return nullptr;
    map->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (map->fd < 0) {
        ErrnoKeeper keep;
        free(map);
        return nullptr;
    }
    struct stat own_status;
    if (status == nullptr) {
        if (fstat(map->fd, &own_status) < 0) {
            close_and_free(map);
            return nullptr;
        }
        status = &own_status;
    }
    if (S_ISDIR(status->st_mode)) {
        errno = EISDIR;
        close_and_free(map);
        return nullptr;
    }
    // mmap refuses a length of 0, so an empty file gets a static empty text. The zero map->size
    // from calloc later tells vantor_mmap_close to skip munmap.
    if (status->st_size == 0) {
        static const char empty[] = "";
        *data = const_cast<char *>(empty);
        *size = 0;
        return map;
    }
    map->size = static_cast<size_t>(status->st_size);
    map->data = mmap(nullptr, map->size, PROT_READ, MAP_PRIVATE, map->fd, 0);
    if (map->data == MAP_FAILED) {
        close_and_free(map);
        return nullptr;
    }
    *data = map->data;
    *size = map->size;
    return map;
}

void vantor_mmap_close(vantor_mmap *map) {
    if (map->size != 0)
        munmap(map->data, map->size);
    close(map->fd);
    free(map);
}

// Ignores the locale: 'G' is 71, 71 - 65 = 6 is within 25, so 103 or 'g' results; '@' is 64, wraps
// to a huge number and is returned unchanged.
int vantor_ascii_tolower(int c) {
    // Unsigned arithmetic keeps negative values out of range without overflow.
    return static_cast<uint32_t>(c) - 'A' <= 25 ? c + 32 : c;
}

// The same test from 'a': 'g' gives 6 and becomes 'G', while '{' gives 26 and stays as it is.
int vantor_ascii_toupper(int c) {
    return static_cast<uint32_t>(c) - 'a' <= 25 ? c - 32 : c;
}

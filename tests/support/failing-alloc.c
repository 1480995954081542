/* SPDX-License-Identifier: MIT */
/* The malloc family behind the test allocation hook. Linked test binaries wrap it at link time
   (-Wl,--wrap in tests/CMakeLists.txt). Built with VANTOR_INTERPOSE_ALLOCATORS, the file defines the
   family itself instead, for a program that loads the module: the executable comes first in the
   dynamic linker's lookup, so the module's calls land here, and the module stays as shipped. */
#include "failing-alloc.h"

#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef VANTOR_INTERPOSE_ALLOCATORS
/* glibc's own entry points of its allocator. */
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

#define REAL(name) real_##name
#define WRAP(name) name

static void *real_malloc(size_t size) {
    return __libc_malloc(size);
}
static void *real_calloc(size_t count, size_t size) {
    return __libc_calloc(count, size);
}
static void *real_realloc(void *block, size_t size) {
    return __libc_realloc(block, size);
}
static void *real_reallocarray(void *block, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(block, count * size);
}
static char *real_strndup(const char *text, size_t length) {
    size_t n = strnlen(text, length);
    char *copy = __libc_malloc(n + 1);
    if (copy != NULL) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}
static char *real_strdup(const char *text) {
    return real_strndup(text, SIZE_MAX);
}
#else
void *__real_malloc(size_t size);
void __real_free(void *block);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__real_reallocarray(void *block, size_t count, size_t size);
char *__real_strdup(const char *text);
char *__real_strndup(const char *text, size_t length);

#define REAL(name) __real_##name
#define WRAP(name) __wrap_##name
#endif

enum mode { NORMAL, FAIL_AFTER, FAIL_NUMBER };

static _Atomic int hook_mode = NORMAL;
static _Atomic long hook_limit;
static _Atomic long hook_count;
static _Atomic long hook_failures;

void vantor_test_fail_allocations_after(long n) {
    hook_count = 0;
    hook_failures = 0;
    hook_limit = n;
    hook_mode = FAIL_AFTER;
}

void vantor_test_fail_allocation_number(long k) {
    hook_count = 0;
    hook_failures = 0;
    hook_limit = k;
    hook_mode = FAIL_NUMBER;
}

void vantor_test_allocations_normal(void) {
    hook_mode = NORMAL;
}

long vantor_test_allocation_count(void) {
    return hook_count;
}

long vantor_test_allocation_failures(void) {
    return hook_failures;
}

static void (*_Atomic free_hook)(void *block);

void vantor_test_on_free(void (*hook)(void *block)) {
    free_hook = hook;
}

/* Counts one allocation and tells whether it must fail. */
static int refuse(void) {
    int current = hook_mode;
    if (current == NORMAL)
        return 0;
    long number = ++hook_count;
    int fail = current == FAIL_AFTER ? number > hook_limit : number == hook_limit;
    if (fail) {
        ++hook_failures;
        errno = ENOMEM;
    }
    return fail;
}

#ifdef VANTOR_INTERPOSE_ALLOCATORS
/* Exported, or the module would not find them past the build's hidden default. */
#pragma GCC visibility push(default)
#endif

void *WRAP(malloc)(size_t size) {
    return refuse() ? NULL : REAL(malloc)(size);
}

void *WRAP(calloc)(size_t count, size_t size) {
    return refuse() ? NULL : REAL(calloc)(count, size);
}

void *WRAP(realloc)(void *block, size_t size) {
    return refuse() ? NULL : REAL(realloc)(block, size);
}

void *WRAP(reallocarray)(void *block, size_t count, size_t size) {
    return refuse() ? NULL : REAL(reallocarray)(block, count, size);
}

char *WRAP(strdup)(const char *text) {
    return refuse() ? NULL : REAL(strdup)(text);
}

char *WRAP(strndup)(const char *text, size_t length) {
    return refuse() ? NULL : REAL(strndup)(text, length);
}

#ifndef VANTOR_INTERPOSE_ALLOCATORS
void __wrap_free(void *block) {
    void (*hook)(void *) = free_hook;
    if (hook != NULL && block != NULL)
        hook(block);
    __real_free(block);
}
#endif

#ifdef VANTOR_INTERPOSE_ALLOCATORS
#pragma GCC visibility pop
#endif

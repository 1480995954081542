/* The wrapped malloc family behind the test allocation hook (see -Wl,--wrap in tests/CMakeLists.txt). */
#include "failing-alloc.h"

#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__real_reallocarray(void *block, size_t count, size_t size);
char *__real_strdup(const char *text);
char *__real_strndup(const char *text, size_t length);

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

void *__wrap_malloc(size_t size) {
    return refuse() ? NULL : __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size) {
    return refuse() ? NULL : __real_calloc(count, size);
}

void *__wrap_realloc(void *block, size_t size) {
    return refuse() ? NULL : __real_realloc(block, size);
}

void *__wrap_reallocarray(void *block, size_t count, size_t size) {
    return refuse() ? NULL : __real_reallocarray(block, count, size);
}

char *__wrap_strdup(const char *text) {
    return refuse() ? NULL : __real_strdup(text);
}

char *__wrap_strndup(const char *text, size_t length) {
    return refuse() ? NULL : __real_strndup(text, length);
}

/* SPDX-License-Identifier: MIT */
/* Portability helpers: duplication, concatenation, bounded search, the program name, a recursive
   mutex, whole-file mapping, loader helpers, descriptor walking and locale-free ASCII case mapping.
   strndup, reallocarray and secure_getenv come from the C library (the build defines _GNU_SOURCE). */
#ifndef VANTOR_MOCK_COMPAT_H
#define VANTOR_MOCK_COMPAT_H

#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A heap copy of length bytes, or null when data is null or memory runs out. */
void *memdup(const void *data, size_t length);

/* The texts joined in order, ended by a null pointer; null when memory runs out. */
char *strconcat(const char *first, ...)
#if defined(__GNUC__)
    __attribute__((sentinel))
#endif
    ;

/* The first occurrence of pattern lying wholly within the first bound characters of text, or null. */
char *strnstr(const char *text, const char *pattern, size_t bound);

/* The program's base name; not to be freed. */
const char *getprogname(void);

/* Calls callback for each open descriptor; 0, or the first non-zero callback result. */
int fdwalk(int (*callback)(void *data, int fd), void *data);

/* Initialises mutex as recursive. */
void vantor_recursive_mutex_init(pthread_mutex_t *mutex);

/* A heap copy of the dynamic loader's last error, or null when there is none. */
char *vantor_dl_error(void);
int vantor_dl_close(void *handle);

/* A whole file mapped read-only; data is null and size 0 for an empty file. */
typedef struct vantor_mmap {
    int fd;
    void *data;
    size_t size;
} vantor_mmap;

/* Maps path read-only; status may be null, when given it is used instead of asking the file. */
vantor_mmap *vantor_mmap_open(const char *path, const struct stat *status, void **data, size_t *size);
void vantor_mmap_close(vantor_mmap *map);

/* ASCII case mapping that ignores the locale; other values come back unchanged. */
int vantor_ascii_tolower(int c);
int vantor_ascii_toupper(int c);

#ifdef __cplusplus
}
#endif

#endif

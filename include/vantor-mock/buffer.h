/* SPDX-License-Identifier: MIT */
/* Growable byte buffer with pluggable allocation, an optional NUL kept after the data, and a sticky
   failed flag so that a chain of appends can be checked once at the end. */
#ifndef VANTOR_MOCK_BUFFER_H
#define VANTOR_MOCK_BUFFER_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* An allocation failed: appends and steals are refused until vantor_buffer_reset. */
    VANTOR_BUFFER_FAILED = 1,
    /* The byte after the data is always NUL, and room for it is always reserved. */
    VANTOR_BUFFER_TERMINATED = 2,
};

typedef struct {
    void *data;
    size_t len;
    int flags;
    size_t size;
    /* Resizes the block; null makes the buffer fixed-size. */
    void *(*frealloc)(void *block, size_t size);
    /* Releases the block; may be null. */
    void (*frelease)(void *block);
} vantor_buffer;

/* True while no allocation has failed. */
#define vantor_buffer_ok(buffer) (((buffer)->flags & VANTOR_BUFFER_FAILED) == 0)

/* An empty buffer using realloc and free, resized to reserve bytes. */
bool vantor_buffer_init(vantor_buffer *buffer, size_t reserve);
/* The same, in terminated mode. */
bool vantor_buffer_init_null(vantor_buffer *buffer, size_t reserve);
/* Adopts a block of len bytes with the given flags and callbacks. */
void vantor_buffer_init_full(vantor_buffer *buffer, void *data, size_t len, int flags,
                             void *(*frealloc)(void *block, size_t size), void (*frelease)(void *block));
/* Releases the block and zeroes every field. */
void vantor_buffer_uninit(vantor_buffer *buffer);
/* Hands the block (and its length, when length is not null) to the caller and empties the buffer. */
void *vantor_buffer_steal(vantor_buffer *buffer, size_t *length);
/* Empties the buffer and clears the failed flag, keeping a block larger than reserve. */
bool vantor_buffer_reset(vantor_buffer *buffer, size_t reserve);
/* Room for length more bytes at the end of the data (not initialised), or null. */
void *vantor_buffer_append(vantor_buffer *buffer, size_t length);
/* Copies length bytes to the end; a negative length means a NUL-terminated text. */
void vantor_buffer_add(vantor_buffer *buffer, const void *data, ssize_t length);

#ifdef __cplusplus
}
#endif

#endif

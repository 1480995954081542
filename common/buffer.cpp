// SPDX-License-Identifier: MIT
// Byte buffer: growth by doubling, the sticky failed flag, terminated mode, steal and reset.
#include "vantor-mock/buffer.h"
#include "vantor-mock/debug.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Resizes the block to exactly size bytes; a failed allocation marks the buffer failed and keeps
// the old block.
bool buffer_realloc(vantor_buffer *buffer, size_t size) {
    // A buffer set up over fixed memory with a null frealloc stops here, so it can be filled up to
    // its size but never grown.
    vantor_precond_check(buffer->frealloc != NULL, false);
    void *data = buffer->frealloc(buffer->data, size);
    // A null result counts as failure only for a size above zero, because realloc may return null
    // after shrinking a block to nothing.
    if (data == nullptr && size > 0) {
        buffer->flags |= VANTOR_BUFFER_FAILED;
        vantor_precond_unreachable(false);
    }
    buffer->data = data;
    buffer->size = size;
    return true;
}

} // namespace

// Starts from a null block of size 0 and lets buffer_realloc do the first allocation, so false
// means that the reserve could not be allocated.
bool vantor_buffer_init(vantor_buffer *buffer, size_t reserve) {
    vantor_buffer_init_full(buffer, nullptr, 0, 0, realloc, free);
    return buffer_realloc(buffer, reserve);
}

bool vantor_buffer_init_null(vantor_buffer *buffer, size_t reserve) {
    vantor_buffer_init_full(buffer, nullptr, 0, VANTOR_BUFFER_TERMINATED, realloc, free);
    return buffer_realloc(buffer, reserve);
}

// Takes data as content already present: len and size both become len, so the first append of any
// bytes has to grow the block through frealloc.
void vantor_buffer_init_full(vantor_buffer *buffer, void *data, size_t len, int flags,
                             void *(*frealloc)(void *block, size_t size), void (*frelease)(void *block)) {
    buffer->data = data;
    buffer->len = len;
    buffer->size = len;
    buffer->flags = flags;
    buffer->frealloc = frealloc;
    buffer->frelease = frelease;
    vantor_precond_check(!(flags & VANTOR_BUFFER_FAILED));
}

void vantor_buffer_uninit(vantor_buffer *buffer) {
    vantor_precond_check(buffer != NULL);
    if (buffer->frelease != nullptr && buffer->data != nullptr)
        buffer->frelease(buffer->data);
    // Clearing the whole struct also drops the callbacks, so the buffer must be initialised again
    // before it can grow.
    memset(buffer, 0, sizeof *buffer);
}

// Hands the block to the caller, who must release it in the way that matches frealloc. Flags and
// callbacks stay, so a later append starts a new block.
void *vantor_buffer_steal(vantor_buffer *buffer, size_t *length) {
    // clang-format off
    vantor_precond_check(vantor_buffer_ok (buffer), NULL);
    // clang-format on
    if (length != nullptr)
        *length = buffer->len;
    void *data = buffer->data;
    buffer->data = nullptr;
    buffer->len = 0;
    buffer->size = 0;
    return data;
}

// Clears the failed flag and forgets the content, but keeps the block when it is larger than
// reserve.
bool vantor_buffer_reset(vantor_buffer *buffer, size_t reserve) {
    buffer->flags &= ~VANTOR_BUFFER_FAILED;
    buffer->len = 0;
    if (buffer->size > reserve)
        return true;
    return buffer_realloc(buffer, reserve);
}

void *vantor_buffer_append(vantor_buffer *buffer, size_t length) {
    // clang-format off
    vantor_precond_check(vantor_buffer_ok (buffer), NULL);
    // clang-format on
    // Signed and wider than size_t, so that terminator + length cannot wrap around to a small sum.
    __int128 terminator = (buffer->flags & VANTOR_BUFFER_TERMINATED) ? 1 : 0;
    vantor_precond_check(SIZE_MAX - (terminator + length) > buffer->len, NULL);

    size_t needed = buffer->len + length + static_cast<size_t>(terminator);
    if (needed > buffer->size) {
        // Below half of SIZE_MAX the doubling that follows cannot wrap.
        vantor_precond_check(buffer->size < SIZE_MAX / 2, NULL);
        size_t size = buffer->size == 0 ? 16 : buffer->size * 2;
        // Doubling may still fall short: with size 16, len 10, length 30 and a terminator, needed
        // is 41 while doubling gives 32, so 41 is taken.
        if (size < needed)
            size = needed;
        if (!buffer_realloc(buffer, size))
            vantor_precond_unreachable(NULL);
    }

    unsigned char *at = static_cast<unsigned char *>(buffer->data) + buffer->len;
    // The length moves only after growth has succeeded, and it leaves out the terminator, which
    // the next append overwrites.
    buffer->len += length;
    if (terminator)
        at[length] = '\0';
    return at;
}

// A negative length means that data is a terminated string. The data must not lie inside this
// buffer, because growing can move the block before the copy.
void vantor_buffer_add(vantor_buffer *buffer, const void *data, ssize_t length) {
    size_t count = length < 0 ? strlen(static_cast<const char *>(data)) : static_cast<size_t>(length);
    void *at = vantor_buffer_append(buffer, count);
    vantor_precond_check(at != NULL);
    if (count > 0)
        memcpy(at, data, count);
}

/* SPDX-License-Identifier: MIT */
/* The library's 32-bit hash over one or more byte ranges. */
#ifndef VANTOR_MOCK_HASH_H
#define VANTOR_MOCK_HASH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MurmurHash3 (x86_32, seed 42) of the concatenated ranges: input and len, then further
   (const void *input, size_t len) pairs ended by a null input. Writes 4 bytes at hash in machine
   byte order. How the bytes are split into ranges does not change the result. */
void vantor_hash_murmur3(void *hash, const void *input, size_t len, ...)
#if defined(__GNUC__)
    __attribute__((sentinel))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif

// SPDX-License-Identifier: MIT
// MurmurHash3 (x86_32, seed 42) streamed over a null-terminated list of byte ranges.
#include "vantor-mock/hash.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t seed = 42;
constexpr uint32_t c1 = 0xcc9e2d51;
constexpr uint32_t c2 = 0x1b873593;

uint32_t rotl32(uint32_t x, int r) {
    // r must stay between 1 and 31, because r = 0 would shift right by 32, which is undefined.
    return (x << r) | (x >> (32 - r));
}

// Built from single bytes, so p needs no alignment and byte order does not matter: 01 02 03 04
// gives 0x04030201.
uint32_t read_le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t scramble(uint32_t k) {
    k *= c1;
    k = rotl32(k, 15);
    return k * c2;
}

uint32_t mix_block(uint32_t h, uint32_t k) {
    h ^= scramble(k);
    h = rotl32(h, 13);
    return h * 5 + 0xe6546b64;
}

uint32_t finalize(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace

// The result depends only on the joined bytes: "ab" then "cd" hashes like "abcd". A null pointer
// must end the list.
void vantor_hash_murmur3(void *hash, const void *input, size_t len, ...) {
    uint32_t h = seed;
    uint64_t total = 0;
    // Up to 3 bytes left at the end of a range wait here for the following ranges.
    unsigned char carry[4];
    size_t carried = 0;

    va_list va;
    va_start(va, len);
    const auto *data = static_cast<const unsigned char *>(input);
    size_t left = len;
    while (data != nullptr) {
        total += left;
        if (carried > 0) {
            // With 3 bytes carried and 6 left, this takes 1, leaving 5: one block and a new carry
            // of 1.
            size_t take = left < 4 - carried ? left : 4 - carried;
            memcpy(carry + carried, data, take);
            carried += take;
            data += take;
            left -= take;
            if (carried == 4) {
                h = mix_block(h, read_le32(carry));
                carried = 0;
            }
        }
        // Skipped while the carry is still partial; otherwise its count would be overwritten with
        // 0.
        if (carried == 0) {
            for (; left >= 4; data += 4, left -= 4)
                h = mix_block(h, read_le32(data));
            if (left > 0)
                memcpy(carry, data, left);
            carried = left;
        }
        data = va_arg(va, const unsigned char *);
        // The terminator has no length after it, and callers must pass each length as a size_t.
        if (data != nullptr)
            left = va_arg(va, size_t);
    }
    va_end(va);

    if (carried > 0) {
        uint32_t k = carry[0];
        if (carried >= 2)
            k ^= uint32_t(carry[1]) << 8;
        if (carried == 3)
            k ^= uint32_t(carry[2]) << 16;
        h ^= scramble(k);
    }
    // The length separates inputs whose tails scramble alike, such as 61 and 61 00.
    h ^= static_cast<uint32_t>(total);
    h = finalize(h);
    memcpy(hash, &h, sizeof h);
}

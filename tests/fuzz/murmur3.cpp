// SPDX-License-Identifier: MIT
// Fuzzes the streamed murmur3 hash: however the input is split into ranges, the result must equal
// the hash of the whole input in one range, and both must equal a plain one-shot MurmurHash3.
#include "input.h"
#include "vantor-mock/hash.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

uint32_t rotl32(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

// The textbook x86_32 variant, seed 42, blocks read little-endian.
uint32_t reference(const unsigned char *data, size_t len) {
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = 42;
    size_t blocks = len / 4;
    for (size_t i = 0; i < blocks; ++i) {
        const unsigned char *p = data + 4 * i;
        uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const unsigned char *tail = data + 4 * blocks;
    uint32_t k = 0;
    switch (len & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= static_cast<uint32_t>(len);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    size_t ranges = 1 + in.below(6);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < ranges; ++i)
        cuts.push_back(in.byte());
    // Each range lives in a block of its own, so reading past a range is caught.
    std::string text = in.bytes(4096);
    while (in.more())
        text += in.bytes(4096);
    // Cut points spread over the text by the chosen bytes, in order; ranges may be empty.
    std::vector<size_t> points;
    for (size_t cut : cuts)
        points.push_back(cut * text.size() / 255);
    std::sort(points.begin(), points.end());
    points.push_back(text.size());
    std::vector<std::vector<unsigned char>> parts;
    size_t at = 0;
    for (size_t point : points) {
        parts.emplace_back(text.begin() + at, text.begin() + point);
        at = point;
    }

    std::vector<unsigned char *> blocks;
    for (const auto &part : parts) {
        auto *block = static_cast<unsigned char *>(malloc(part.size() + 1));
        std::copy(part.begin(), part.end(), block);
        blocks.push_back(block);
    }
    auto len = [&](size_t i) { return parts[i].size(); };
    uint32_t whole = 0, split = 0;
    vantor_hash_murmur3(&whole, text.data(), text.size(), nullptr);
    switch (parts.size()) {
    case 1:
        vantor_hash_murmur3(&split, blocks[0], len(0), nullptr);
        break;
    case 2:
        vantor_hash_murmur3(&split, blocks[0], len(0), blocks[1], len(1), nullptr);
        break;
    case 3:
        vantor_hash_murmur3(&split, blocks[0], len(0), blocks[1], len(1), blocks[2], len(2), nullptr);
        break;
    case 4:
        vantor_hash_murmur3(&split, blocks[0], len(0), blocks[1], len(1), blocks[2], len(2), blocks[3],
                            len(3), nullptr);
        break;
    case 5:
        vantor_hash_murmur3(&split, blocks[0], len(0), blocks[1], len(1), blocks[2], len(2), blocks[3],
                            len(3), blocks[4], len(4), nullptr);
        break;
    default:
        vantor_hash_murmur3(&split, blocks[0], len(0), blocks[1], len(1), blocks[2], len(2), blocks[3],
                            len(3), blocks[4], len(4), blocks[5], len(5), nullptr);
        break;
    }
    for (unsigned char *block : blocks)
        free(block);
    uint32_t expected = reference(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    if (whole != expected || split != expected)
        abort();
    return 0;
}

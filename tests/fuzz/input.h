// SPDX-License-Identifier: MIT
// Reading a fuzz input as a stream of choices: bytes, numbers, picks from lists and byte strings.
// An exhausted input reads as zeros, so every input decodes to some sequence.
#ifndef VANTOR_FUZZ_INPUT_H
#define VANTOR_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
  public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool more() const { return pos_ < size_; }
    size_t left() const { return size_ - pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return value;
    }

    uint64_t u64() { return static_cast<uint64_t>(u32()) << 32 | u32(); }

    // A number below n (n at most 256 for an even spread).
    size_t below(size_t n) { return n == 0 ? 0 : byte() % n; }

    // True about once in n reads.
    bool one_in(size_t n) { return below(n) == 0; }

    template <typename T, size_t N> T pick(const T (&options)[N]) { return options[below(N)]; }

    // Up to max bytes of the input itself.
    std::string bytes(size_t max) {
        size_t n = below(max + 1 > 256 ? 256 : max + 1);
        if (n > max)
            n = max;
        if (n > left())
            n = left();
        std::string out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }

    // The rest of the input as text, without its zero bytes.
    std::string rest() {
        std::string out;
        while (more()) {
            char c = static_cast<char>(byte());
            if (c != '\0')
                out += c;
        }
        return out;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

#endif

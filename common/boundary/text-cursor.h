// SPDX-License-Identifier: MIT
// Reading short texts of outside input (a fault plan, a token file): the character classes, words and
// numbers, and a cursor over a bounded run of text that never reads past its end.
#ifndef VANTOR_MOCK_TEXT_CURSOR_H
#define VANTOR_MOCK_TEXT_CURSOR_H

#include "vantor-mock/pkcs11.h"

#include <stddef.h>
#include <string.h>

namespace vantor_mock {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool is_word(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
inline int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when the length bytes of text are the terminated word.
inline bool same_word(const char *text, size_t length, const char *word) {
    return strlen(word) == length && memcmp(text, word, length) == 0;
}

// Decimal digits (or hexadecimal after 0x when hex is allowed) spanning all length bytes; false when
// there are none, another character comes, or the number exceeds limit.
inline bool parse_number(const char *text, size_t length, bool hex, CK_ULONG limit, CK_ULONG *value) {
    unsigned base = 10;
    if (hex && length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        length -= 2;
    }
    if (length == 0)
        return false;
    CK_ULONG result = 0;
    for (size_t i = 0; i < length; i++) {
        int digit = hex_value(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return false;
        if (result > (limit - static_cast<CK_ULONG>(digit)) / base)
            return false;
        result = result * base + static_cast<CK_ULONG>(digit);
    }
    *value = result;
    return true;
}

struct TextCursor {
    const char *at;
    const char *end;

    void skip_blanks() {
        while (at < end && is_blank(*at))
            at++;
    }
    bool done() const { return at == end; }
    size_t left() const { return static_cast<size_t>(end - at); }
    bool take(char c) {
        if (at < end && *at == c) {
            at++;
            return true;
        }
        return false;
    }
    // The longest run of word characters from here; empty when there is none.
    size_t word() const {
        size_t n = 0;
        while (at + n < end && is_word(at[n]))
            n++;
        return n;
    }
};

} // namespace vantor_mock

#endif

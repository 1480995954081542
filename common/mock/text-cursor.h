// Reading short texts of outside input (a fault plan, a token file): the character classes and a
// cursor over a bounded run of text that never reads past its end.
#ifndef VANTOR_MOCK_TEXT_CURSOR_H
#define VANTOR_MOCK_TEXT_CURSOR_H

#include <stddef.h>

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

// SPDX-License-Identifier: MIT
// The extensions' report line, the rule that shows outside input in it, and error-number texts.
#include "report.h"

#include "vantor-mock/debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace vantor_mock {

namespace {

// Room: every byte may take four characters, then "..." and the two quotes.
ShownInput shown(const char *input, size_t length, bool quotes) {
    constexpr char hex[] = "0123456789abcdef";
    ShownInput out;
    size_t w = 0;
    if (quotes)
        out.text[w++] = '"';
    size_t n = length < SHOWN_INPUT_LIMIT ? length : SHOWN_INPUT_LIMIT;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(input[i]);
        if (c == '"' || c == '\\') {
            out.text[w++] = '\\';
            out.text[w++] = static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out.text[w++] = static_cast<char>(c);
        } else {
            out.text[w++] = '\\';
            out.text[w++] = 'x';
            out.text[w++] = hex[c >> 4];
            out.text[w++] = hex[c & 15];
        }
    }
    if (n < length) {
        memcpy(out.text + w, "...", 3);
        w += 3;
    }
    if (quotes)
        out.text[w++] = '"';
    out.text[w] = '\0';
    return out;
}

// The first SHOWN_INPUT_LIMIT + 1 bytes are enough to show a text and know whether it goes on.
size_t shown_length(const char *input) {
    return strnlen(input, SHOWN_INPUT_LIMIT + 1);
}

// strerror_r's answer in either of its two forms.
[[maybe_unused]] const char *strerror_answer(int, const char *buffer) {
    return buffer;
}
[[maybe_unused]] const char *strerror_answer(const char *text, const char *) {
    return text;
}

} // namespace

ShownInput quoted(const char *input, size_t length) {
    return shown(input, length, true);
}
ShownInput quoted(const char *input) {
    return shown(input, shown_length(input), true);
}
ShownInput bare(const char *input, size_t length) {
    return shown(input, length, false);
}
ShownInput bare(const char *input) {
    return shown(input, shown_length(input), false);
}

void report_input(const char *source, const char *where, const char *what, ...) {
    char text[2048];
    va_list va;
    va_start(va, what);
    vsnprintf(text, sizeof text, what, va);
    va_end(va);
    if (where != nullptr)
        vantor_debug_precond("vantor: %s: %s: %s\n", source, where, text);
    else
        vantor_debug_precond("vantor: %s: %s\n", source, text);
}

const char *error_text(int error, char (&buffer)[128]) {
    return strerror_answer(strerror_r(error, buffer, sizeof buffer), buffer);
}

} // namespace vantor_mock

// SPDX-License-Identifier: MIT
// How every extension reports bad input: one line "vantor: SOURCE: WHERE: WHAT", the input in it shown
// by one rule, and an error number named by one text.
#ifndef VANTOR_MOCK_REPORT_H
#define VANTOR_MOCK_REPORT_H

#include <stddef.h>

namespace vantor_mock {

// Outside input as every message shows it: printable ASCII as it is, the double quote and the
// backslash as \" and \\, every other byte as \xNN; at most SHOWN_INPUT_LIMIT bytes of it, then "...".
// So a line stays one line of bounded length whatever the input holds. quoted puts double quotes around it (a
// value in the text); bare does not (a path that stands where the line says where).
constexpr size_t SHOWN_INPUT_LIMIT = 256;
struct ShownInput {
    char text[SHOWN_INPUT_LIMIT * 4 + 6];
};
ShownInput quoted(const char *input, size_t length);
ShownInput quoted(const char *input);
ShownInput bare(const char *input, size_t length);
ShownInput bare(const char *input);

// One line "vantor: SOURCE: WHERE: WHAT" on standard error (or into a control command's answer);
// without a where, "vantor: SOURCE: WHAT". source is the variable or the C function the input came
// from; where is shown as it is, so a caller passes outside input through bare or quoted.
__attribute__((format(printf, 3, 4))) void report_input(const char *source, const char *where,
                                                        const char *what, ...);

// The system's text for an error number, thread-safe.
const char *error_text(int error, char (&buffer)[128]);

} // namespace vantor_mock

#endif

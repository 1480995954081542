// SPDX-License-Identifier: MIT
// Builds the fixed text fields of the info records at compile time: blank-padded, no terminator.
#ifndef VANTOR_MOCK_PADDED_H
#define VANTOR_MOCK_PADDED_H

#include "vantor-mock/pkcs11.h"

#include <cstddef>

namespace vantor_mock {

// Copies text into field and fills the rest of the field with blanks.
template <size_t N, size_t M> constexpr void pad_field(CK_UTF8CHAR (&field)[N], const char (&text)[M]) {
    static_assert(M - 1 <= N, "text wider than its field");
    for (size_t i = 0; i < N; ++i)
        field[i] = i < M - 1 ? static_cast<CK_UTF8CHAR>(text[i]) : static_cast<CK_UTF8CHAR>(' ');
}

} // namespace vantor_mock

#endif

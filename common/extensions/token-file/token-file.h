// SPDX-License-Identifier: MIT
// The token file: a text of objects, each opened by a line "object" and followed by one
// "NAME = VALUE" line per attribute, parsed into attribute arrays. Only files of the mock and its
// tests include this header.
#ifndef VANTOR_MOCK_TOKEN_FILE_H
#define VANTOR_MOCK_TOKEN_FILE_H

#include "vantor-mock/pkcs11.h"

#include <stddef.h>

namespace vantor_mock {

// The largest token file, and the largest file a file: value names, in bytes.
constexpr size_t TOKEN_FILE_LIMIT = 16 * 1024 * 1024;
constexpr size_t TOKEN_VALUE_FILE_LIMIT = 1024 * 1024;
// The most all file: values of one token file may pull in together, in bytes.
constexpr size_t TOKEN_VALUE_FILES_TOTAL_LIMIT = 64 * 1024 * 1024;
// Room for the text of what went wrong.
constexpr size_t TOKEN_FILE_REASON_SIZE = 2400;

// The objects of one file in file order, each an attribute array in the order of its lines.
struct TokenFile {
    size_t count;
    CK_ATTRIBUTE **objects;
    // The path it was read from as given, for the control socket's status; null until its reader sets
    // it (a malloc'd copy, freed with the file).
    char *path;
};

// Where a file was refused: its line from 1, or 0 for the file as a whole, and what was expected.
struct TokenFileError {
    size_t line;
    char reason[TOKEN_FILE_REASON_SIZE];
};

// Parses length bytes of text (no terminator needed); file: values are opened relative to the folder
// descriptor. CKR_OK with *file the objects (never null); CKR_ARGUMENTS_BAD with the error filled in;
// CKR_HOST_MEMORY when memory ran out. Allocates through the malloc family only.
CK_RV token_file_parse(const char *text, size_t length, int folder, TokenFile **file, TokenFileError *error);
// Reads and parses the file at path, whose folder anchors its file: values; answers as above.
CK_RV token_file_read(const char *path, TokenFile **file, TokenFileError *error);
void token_file_free(TokenFile *file);

} // namespace vantor_mock

#endif

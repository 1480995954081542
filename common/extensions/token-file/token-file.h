// SPDX-License-Identifier: MIT
// The token file: a text of objects, each opened by a line "object" and followed by one
// "NAME = VALUE" line per attribute (and at most one "from = file:PATH" line that fills it from a PEM
// or DER file), parsed into attribute arrays. Only files of the mock and its tests include this header.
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

// What a token block of the file says of one token of its own: its slot, identity (blank-padded as
// the token info shows it), PINs, flags, limits and objects in file order.
struct TokenProperties {
    size_t line; // its "token" line
    CK_SLOT_ID slot;
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturer[32];
    CK_UTF8CHAR model[16];
    CK_UTF8CHAR serial[16];
    CK_UTF8CHAR *pin; // null when the file sets no user PIN
    CK_ULONG n_pin;
    CK_UTF8CHAR *so_pin;
    CK_ULONG n_so_pin;
    CK_FLAGS flags; // the file's flags, added to those the token sets itself
    CK_ULONG min_pin;
    CK_ULONG max_pin;
    CK_ULONG max_sessions;
    CK_ULONG max_rw_sessions;
    bool present;
    bool removable;
    size_t count;
    CK_ATTRIBUTE **objects;
    size_t room; // of objects, while the parser fills it
};

// The objects of one file in file order, each an attribute array in the order of its lines: those
// before the first token block go to slot 52's token; the token blocks in file order.
struct TokenFile {
    size_t count;
    CK_ATTRIBUTE **objects;
    size_t n_tokens;
    TokenProperties *tokens;
    // The path it was read from as given, for the control socket's status; null until its reader sets
    // it (a malloc'd copy, freed with the file).
    char *path;
};

// The number of objects of the file, slot 52's and its tokens' together.
size_t token_file_objects(const TokenFile *file);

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

// SPDX-License-Identifier: MIT
// Fuzzes the token file parser: any text either parses or is refused at a line of it with a reason,
// nothing leaks and nothing is read past the text; a text that parses holds objects each with
// CKA_CLASS and no type twice, and printed back in hex it parses to the same objects.
#include "token-file.h"

#include "vantor-mock/attrs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vantor_mock;

namespace {

// A folder with a few files for file: values to find (a, empty, d/b) and a folder in the way (d).
int value_folder() {
    static int folder = [] {
        char name[] = "/tmp/vantor-fuzz-token.XXXXXX";
        if (mkdtemp(name) == nullptr)
            abort();
        std::string root = name;
        auto put = [&](const char *file, const char *bytes) {
            FILE *out = fopen((root + "/" + file).c_str(), "wb");
            if (out == nullptr)
                abort();
            fputs(bytes, out);
            fclose(out);
        };
        mkdir((root + "/d").c_str(), 0700);
        put("a", "value");
        put("empty", "");
        put("d/b", "\x30\x00");
        return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }();
    return folder;
}

std::string print_back(const TokenFile *file) {
    std::string text;
    char line[64];
    for (size_t i = 0; i < file->count; i++) {
        text += "object\n";
        for (const CK_ATTRIBUTE *a = file->objects[i];
             !vantor_attrs_terminator(const_cast<CK_ATTRIBUTE *>(a)); a++) {
            snprintf(line, sizeof line, "0x%lx = 0x", a->type);
            text += line;
            for (CK_ULONG b = 0; b < a->ulValueLen; b++) {
                snprintf(line, sizeof line, "%02x", static_cast<const unsigned char *>(a->pValue)[b]);
                text += line;
            }
            text += "\n";
        }
    }
    return text;
}

bool same_objects(const TokenFile *a, const TokenFile *b) {
    if (a->count != b->count)
        return false;
    for (size_t i = 0; i < a->count; i++) {
        const CK_ATTRIBUTE *x = a->objects[i];
        const CK_ATTRIBUTE *y = b->objects[i];
        for (; !vantor_attrs_terminator(const_cast<CK_ATTRIBUTE *>(x)); x++, y++) {
            if (x->type != y->type || x->ulValueLen != y->ulValueLen ||
                memcmp(x->pValue, y->pValue, x->ulValueLen) != 0)
                return false;
        }
        if (!vantor_attrs_terminator(const_cast<CK_ATTRIBUTE *>(y)))
            return false;
    }
    return true;
}

void check_objects(const TokenFile *file) {
    for (size_t i = 0; i < file->count; i++) {
        std::vector<CK_ULONG> types;
        for (CK_ATTRIBUTE *a = file->objects[i]; !vantor_attrs_terminator(a); a++) {
            if (a->pValue == nullptr)
                abort();
            types.push_back(a->type);
        }
        if (std::find(types.begin(), types.end(), CKA_CLASS) == types.end())
            abort();
        std::sort(types.begin(), types.end());
        if (std::adjacent_find(types.begin(), types.end()) != types.end())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact copy on the heap: a read past the text is caught by the address sanitizer.
    std::vector<char> text(data, data + size);
    TokenFile *file = nullptr;
    TokenFileError error;
    CK_RV rv = token_file_parse(text.data(), text.size(), value_folder(), &file, &error);
    if (rv != CKR_OK) {
        size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        if (rv != CKR_ARGUMENTS_BAD || file != nullptr || error.reason[0] == '\0' || error.line > lines ||
            strnlen(error.reason, sizeof error.reason) == sizeof error.reason)
            abort();
        return 0;
    }
    if (file == nullptr)
        abort();
    check_objects(file);
    std::string printed = print_back(file);
    TokenFile *again = nullptr;
    if (token_file_parse(printed.data(), printed.size(), -1, &again, &error) != CKR_OK ||
        !same_objects(file, again))
        abort();
    token_file_free(file);
    token_file_free(again);
    return 0;
}

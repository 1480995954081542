// SPDX-License-Identifier: MIT
// Fuzzes the token file parser: any text either parses or is refused at a line of it with a reason,
// nothing leaks and nothing is read past the text; a text that parses holds objects each with
// CKA_CLASS and no type twice, tokens with a slot of their own other than 52, an SO PIN and PINs their
// limits allow, and printed back in hex it parses to the same objects and tokens.
#include "token-file.h"

#include "vantor-mock/attrs.h"
#include "vantor-mock/mock.h"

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

// A folder with a few files for file: values to find (a, empty, d/b), a folder in the way (d), and
// for from lines an Ed25519 key and its public half in PEM (k.pem, k-public.pem).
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
        put("k.pem", "-----BEGIN PRIVATE KEY-----\n"
                     "MC4CAQAwBQYDK2VwBCIEIFajUWqGDReGFUqzm61jEYWZnVEjZnddRYhO/swhEp4z\n"
                     "-----END PRIVATE KEY-----\n");
        put("k-public.pem", "-----BEGIN PUBLIC KEY-----\n"
                            "MCowBQYDK2VwAyEAk8DpI9JOZO1MRREwnoDueOXpG3fSI3vfgXrJZF9djlo=\n"
                            "-----END PUBLIC KEY-----\n");
        return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }();
    return folder;
}

// The token flags a file may name, as the parser knows them.
const std::pair<const char *, CK_FLAGS> FLAG_NAMES[] = {
    {"CKF_RNG", CKF_RNG},
    {"CKF_WRITE_PROTECTED", CKF_WRITE_PROTECTED},
    {"CKF_LOGIN_REQUIRED", CKF_LOGIN_REQUIRED},
    {"CKF_USER_PIN_INITIALIZED", CKF_USER_PIN_INITIALIZED},
    {"CKF_RESTORE_KEY_NOT_NEEDED", CKF_RESTORE_KEY_NOT_NEEDED},
    {"CKF_CLOCK_ON_TOKEN", CKF_CLOCK_ON_TOKEN},
    {"CKF_PROTECTED_AUTHENTICATION_PATH", CKF_PROTECTED_AUTHENTICATION_PATH},
    {"CKF_DUAL_CRYPTO_OPERATIONS", CKF_DUAL_CRYPTO_OPERATIONS},
    {"CKF_TOKEN_INITIALIZED", CKF_TOKEN_INITIALIZED},
    {"CKF_SECONDARY_AUTHENTICATION", CKF_SECONDARY_AUTHENTICATION},
    {"CKF_USER_PIN_TO_BE_CHANGED", CKF_USER_PIN_TO_BE_CHANGED},
    {"CKF_SO_PIN_TO_BE_CHANGED", CKF_SO_PIN_TO_BE_CHANGED},
    {"CKF_ERROR_STATE", CKF_ERROR_STATE},
};

std::string hex(const void *bytes, size_t n) {
    std::string text = "0x";
    char two[4];
    for (size_t b = 0; b < n; b++) {
        snprintf(two, sizeof two, "%02x", static_cast<const unsigned char *>(bytes)[b]);
        text += two;
    }
    return text;
}

void print_objects(std::string &text, size_t count, CK_ATTRIBUTE *const *objects) {
    char line[64];
    for (size_t i = 0; i < count; i++) {
        text += "object\n";
        for (const CK_ATTRIBUTE *a = objects[i]; !vantor_attrs_terminator(const_cast<CK_ATTRIBUTE *>(a));
             a++) {
            snprintf(line, sizeof line, "0x%lx = 0x", a->type);
            text += line;
            for (CK_ULONG b = 0; b < a->ulValueLen; b++) {
                snprintf(line, sizeof line, "%02x", static_cast<const unsigned char *>(a->pValue)[b]);
                text += line;
            }
            text += "\n";
        }
    }
}

std::string print_back(const TokenFile *file) {
    std::string text;
    print_objects(text, file->count, file->objects);
    for (size_t t = 0; t < file->n_tokens; t++) {
        const TokenProperties &props = file->tokens[t];
        text += "token\nslot = " + std::to_string(props.slot) + "\n";
        text += "label = " + hex(props.label, sizeof props.label) + "\n";
        text += "manufacturer = " + hex(props.manufacturer, sizeof props.manufacturer) + "\n";
        text += "model = " + hex(props.model, sizeof props.model) + "\n";
        text += "serial = " + hex(props.serial, sizeof props.serial) + "\n";
        if (props.pin != nullptr)
            text += "pin = " + hex(props.pin, props.n_pin) + "\n";
        text += "so-pin = " + hex(props.so_pin, props.n_so_pin) + "\n";
        std::string flags;
        for (const auto &[name, value] : FLAG_NAMES) {
            if (props.flags & value)
                flags += (flags.empty() ? "" : " | ") + std::string(name);
        }
        if (!flags.empty())
            text += "flags = " + flags + "\n";
        text += "min-pin = " + std::to_string(props.min_pin) +
                "\nmax-pin = " + std::to_string(props.max_pin) + "\n";
        text += "max-sessions = " + std::to_string(props.max_sessions) + "\n";
        text += "max-rw-sessions = " + std::to_string(props.max_rw_sessions) + "\n";
        text += std::string("present = ") + (props.present ? "true" : "false") + "\n";
        text += std::string("removable = ") + (props.removable ? "true" : "false") + "\n";
        print_objects(text, props.count, props.objects);
    }
    return text;
}

bool same_bytes(const void *a, size_t n_a, const void *b, size_t n_b) {
    return n_a == n_b && (n_a == 0 || memcmp(a, b, n_a) == 0);
}

bool same_objects(size_t count, CK_ATTRIBUTE *const *one, size_t other_count, CK_ATTRIBUTE *const *other) {
    if (count != other_count)
        return false;
    for (size_t i = 0; i < count; i++) {
        const CK_ATTRIBUTE *x = one[i];
        const CK_ATTRIBUTE *y = other[i];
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

bool same_file(const TokenFile *a, const TokenFile *b) {
    if (!same_objects(a->count, a->objects, b->count, b->objects) || a->n_tokens != b->n_tokens)
        return false;
    for (size_t t = 0; t < a->n_tokens; t++) {
        const TokenProperties &x = a->tokens[t];
        const TokenProperties &y = b->tokens[t];
        if (x.slot != y.slot || memcmp(x.label, y.label, sizeof x.label) != 0 ||
            memcmp(x.manufacturer, y.manufacturer, sizeof x.manufacturer) != 0 ||
            memcmp(x.model, y.model, sizeof x.model) != 0 ||
            memcmp(x.serial, y.serial, sizeof x.serial) != 0 || (x.pin == nullptr) != (y.pin == nullptr) ||
            !same_bytes(x.pin, x.n_pin, y.pin, y.n_pin) ||
            !same_bytes(x.so_pin, x.n_so_pin, y.so_pin, y.n_so_pin) || x.flags != y.flags ||
            x.min_pin != y.min_pin || x.max_pin != y.max_pin || x.max_sessions != y.max_sessions ||
            x.max_rw_sessions != y.max_rw_sessions || x.present != y.present || x.removable != y.removable ||
            !same_objects(x.count, x.objects, y.count, y.objects))
            return false;
    }
    return true;
}

void check_objects(size_t count, CK_ATTRIBUTE *const *objects) {
    for (size_t i = 0; i < count; i++) {
        std::vector<CK_ULONG> types;
        for (CK_ATTRIBUTE *a = objects[i]; !vantor_attrs_terminator(a); a++) {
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

void check_tokens(const TokenFile *file) {
    std::vector<CK_SLOT_ID> slots;
    for (size_t t = 0; t < file->n_tokens; t++) {
        const TokenProperties &props = file->tokens[t];
        if (props.slot == MOCK_SLOT_ONE_ID || props.so_pin == nullptr || props.min_pin > props.max_pin ||
            props.n_so_pin < props.min_pin || props.n_so_pin > props.max_pin ||
            (props.pin != nullptr && (props.n_pin < props.min_pin || props.n_pin > props.max_pin)))
            abort();
        check_objects(props.count, props.objects);
        slots.push_back(props.slot);
    }
    std::sort(slots.begin(), slots.end());
    if (std::adjacent_find(slots.begin(), slots.end()) != slots.end())
        abort();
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
    check_objects(file->count, file->objects);
    check_tokens(file);
    std::string printed = print_back(file);
    TokenFile *again = nullptr;
    if (token_file_parse(printed.data(), printed.size(), -1, &again, &error) != CKR_OK ||
        !same_file(file, again))
        abort();
    token_file_free(file);
    token_file_free(again);
    return 0;
}

// SPDX-License-Identifier: MIT
// Fuzzes attribute formatting: any attribute or array, whatever its type, class and value, gives one
// line of printable text, and the value of key material or of an unknown type never shows in it.
#include "input.h"
#include "vantor-mock/attrs-format.h"
#include "vantor-mock/attrs.h"
#include "vantor-mock/constants.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

size_t table_size(const vantor_constant *table) {
    size_t n = 0;
    while (table[n].name != nullptr)
        ++n;
    return n;
}

CK_ULONG pick_value(FuzzInput &in, const vantor_constant *table) {
    if (in.one_in(4))
        return in.u64();
    return table[in.below(table_size(table))].value;
}

void check_text(const char *text) {
    if (text == nullptr)
        abort();
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < 0x20 || *c > 0x7e)
            abort();
    }
}

std::string attr_text(const CK_ATTRIBUTE &attr, CK_OBJECT_CLASS klass) {
    char *text = vantor_attr_to_string(&attr, klass);
    check_text(text);
    std::string out = text;
    free(text);
    return out;
}

// Types whose values must never be shown: anything without a name, and a non-certificate's value.
bool withheld(CK_ATTRIBUTE_TYPE type, CK_OBJECT_CLASS klass) {
    if (vantor_constant_name(vantor_constant_types, type) == nullptr)
        return true;
    return type == CKA_VALUE && klass != CKO_CERTIFICATE && klass != CKO_X_CERTIFICATE_EXTENSION;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    CK_OBJECT_CLASS klass =
        in.one_in(3) ? static_cast<CK_OBJECT_CLASS>(-1) : pick_value(in, vantor_constant_classes);
    size_t count = in.below(6);
    // Each value in a block of exactly its length; the array ends with its terminator.
    std::vector<CK_ATTRIBUTE> attrs;
    std::vector<void *> blocks;
    for (size_t i = 0; i < count; ++i) {
        CK_ATTRIBUTE attr;
        attr.type = pick_value(in, vantor_constant_types);
        if (attr.type == CKA_INVALID)
            attr.type = CKA_LABEL;
        switch (in.below(6)) {
        case 0: {
            const CK_ULONG lengths[] = {0, 8, CK_UNAVAILABLE_INFORMATION};
            attr.pValue = nullptr;
            attr.ulValueLen = in.pick(lengths);
            attrs.push_back(attr);
            continue;
        }
        case 1: {
            // A CK_ULONG from one of the tables the formatter names values from.
            const vantor_constant *tables[] = {vantor_constant_classes, vantor_constant_keys,
                                               vantor_constant_certs,   vantor_constant_trusts,
                                               vantor_constant_asserts, vantor_constant_categories};
            CK_ULONG value = pick_value(in, in.pick(tables));
            attr.ulValueLen = sizeof value;
            attr.pValue = malloc(sizeof value);
            memcpy(attr.pValue, &value, sizeof value);
            break;
        }
        default: {
            std::string bytes = in.bytes(in.one_in(4) ? 255 : 24);
            attr.ulValueLen = bytes.size();
            attr.pValue = malloc(bytes.size());
            memcpy(attr.pValue, bytes.data(), bytes.size());
            break;
        }
        }
        blocks.push_back(attr.pValue);
        attrs.push_back(attr);
    }

    for (const CK_ATTRIBUTE &attr : attrs) {
        std::string text = attr_text(attr, klass);
        if (attr.pValue == nullptr || attr.ulValueLen == 0 || !withheld(attr.type, klass))
            continue;
        // Changing every byte of a withheld value must not change the text.
        std::vector<unsigned char> flipped(static_cast<unsigned char *>(attr.pValue),
                                           static_cast<unsigned char *>(attr.pValue) + attr.ulValueLen);
        for (unsigned char &byte : flipped)
            byte ^= 0x5a;
        CK_ATTRIBUTE other = {attr.type, flipped.data(), attr.ulValueLen};
        if (attr_text(other, klass) != text)
            abort();
    }

    char *text = vantor_attrs_to_string(attrs.data(), static_cast<int>(attrs.size()));
    check_text(text);
    free(text);
    attrs.push_back({CKA_INVALID, nullptr, 0});
    text = vantor_attrs_to_string(attrs.data(), -1);
    check_text(text);
    free(text);

    for (void *block : blocks)
        free(block);
    return 0;
}

// SPDX-License-Identifier: MIT
// Fuzzes the constant name tables: any text resolves to nothing or to a value whose row carries that
// text, and every name (and nickname) a table gives for a value resolves back to that value.
#include "input.h"
#include "vantor-mock/constants.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const vantor_constant *const TABLES[] = {
    vantor_constant_types,  vantor_constant_classes, vantor_constant_trusts,     vantor_constant_certs,
    vantor_constant_keys,   vantor_constant_asserts, vantor_constant_categories, vantor_constant_mechanisms,
    vantor_constant_states, vantor_constant_users,   vantor_constant_returns,
};

vantor_dict *reverse(bool nick) {
    vantor_dict *dict = vantor_constant_reverse(nick);
    if (dict == nullptr)
        abort();
    return dict;
}

// True when some row holding value has the text as its name (or one of its nicknames).
bool row_names(CK_ULONG value, const std::string &text, bool nick) {
    for (const vantor_constant *table : TABLES) {
        for (const vantor_constant *row = table; row->name != nullptr; ++row) {
            if (row->value != value)
                continue;
            if (!nick && text == row->name)
                return true;
            for (const char *name : row->nicks) {
                if (name == nullptr)
                    break;
                if (nick && text == name)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vantor_dict *names = reverse(false);
    static vantor_dict *nicks = reverse(true);
    FuzzInput in(data, size);

    const vantor_constant *table = in.pick(TABLES);
    CK_ULONG value = in.below(2) ? in.u64() : in.byte();
    if (in.below(2)) {
        size_t rows = 0;
        while (table[rows].name != nullptr)
            ++rows;
        value = table[in.below(rows)].value;
    }
    const char *name = vantor_constant_name(table, value);
    if (name != nullptr && vantor_constant_resolve(names, name) != value)
        abort();
    const char *nick = vantor_constant_nick(table, value);
    if (nick != nullptr) {
        CK_ULONG resolved = vantor_constant_resolve(nicks, nick);
        if (resolved == static_cast<CK_ULONG>(-1) || !row_names(resolved, nick, true))
            abort();
    }

    std::string text = in.rest();
    for (bool use_nick : {false, true}) {
        CK_ULONG resolved = vantor_constant_resolve(use_nick ? nicks : names, text.c_str());
        if (resolved != static_cast<CK_ULONG>(-1) && !row_names(resolved, text, use_nick))
            abort();
    }
    return 0;
}

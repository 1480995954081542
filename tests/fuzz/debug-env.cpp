// SPDX-License-Identifier: MIT
// Fuzzes the reading of VANTOR_DEBUG: any text yields exactly the categories a plain reading of its
// list names (or all of them for "all"), and the category-gated messages then print without harm.
#include "debug-internal.h"
#include "input.h"
#include "vantor-mock/debug.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The categories named by a list split at any of ":;, \t".
int expected_flags(const std::string &text) {
    const char *names[] = {"lib", "conf", "uri", "proxy", "trust", "tool", "rpc"};
    if (text == "all")
        return 2 | 4 | 8 | 16 | 32 | 64 | 128;
    if (text == "help")
        return 0;
    int flags = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(":;, \t", start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        for (int i = 0; i < 7; ++i) {
            if (word == names[i])
                flags |= 2 << i;
        }
        start = end + 1;
    }
    return flags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    int error_number = in.byte();
    std::string text = in.rest();
    unsetenv("VANTOR_STRICT");
    setenv("VANTOR_DEBUG", text.c_str(), 1);
    vantor_debug_init();
    if (debug_strict || vantor_debug_current_flags != expected_flags(text))
        abort();
    for (int flag = 1; flag <= 256; flag <<= 1) {
        vantor_debug_message(flag, "category %d: %s", flag, text.c_str());
        vantor_debug_message_err(flag, error_number, "category %d", flag);
    }
    unsetenv("VANTOR_DEBUG");
    vantor_debug_current_flags = ~0;
    return 0;
}

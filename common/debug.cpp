// SPDX-License-Identifier: MIT
// Diagnostics: the precondition reporter behind every broken-precondition line, the debug
// categories read from the environment and the category-gated debug messages.
#include "vantor-mock/debug.h"
#include "debug-internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool debug_strict = false;
int vantor_debug_current_flags = ~0;
locale_t vantor_message_locale = nullptr;
std::atomic<pthread_t> precond_capture_thread{0};
PrecondCapture *precond_capture = nullptr;

namespace {

struct DebugKey {
    const char *name;
    int value;
};

// Each value is a single bit, so categories combine by OR. The null name ends the loops over this
// table and has to stay last.
constexpr DebugKey debug_keys[] = {
    {"lib", 2},    {"conf", 4},  {"uri", 8},   {"proxy", 16},
    {"trust", 32}, {"tool", 64}, {"rpc", 128}, {nullptr, 0},
};

// The category word for a VANTOR_DEBUG value: a list of names split at any of ":;, \t".
int parse_environ_flags(const char *env) {
    if (env == nullptr)
        return 0;

    int result = 0;
    // "all" and "help" count only as the entire value. In "all,rpc" the list branch finds no
    // category called "all", and the result is 128.
    if (strcmp(env, "all") == 0) {
        for (const DebugKey *key = debug_keys; key->name != nullptr; key++)
            result |= key->value;
    } else if (strcmp(env, "help") == 0) {
        // Asking for help selects no category, so the result stays 0.
        fprintf(stderr, "Supported debug values:");
        for (const DebugKey *key = debug_keys; key->name != nullptr; key++)
            fprintf(stderr, " %s", key->name);
        fprintf(stderr, "\n");
    } else {
        const char *p = env;
        while (*p != '\0') {
            // For "rpc,uri" the first pass ends at the comma and adds 128, the second ends at the
            // terminator and adds 8, giving 136. Doubled separators produce empty pieces, which
            // match no name.
            const char *q = strpbrk(p, ":;, \t");
            if (q == nullptr)
                q = p + strlen(p);
            size_t length = static_cast<size_t>(q - p);
            for (const DebugKey *key = debug_keys; key->name != nullptr; key++) {
                // Comparing lengths first keeps a prefix such as "tr" from matching "trust".
                if (strlen(key->name) == length && strncmp(key->name, p, length) == 0)
                    result |= key->value;
            }
            p = *q != '\0' ? q + 1 : q;
        }
    }
    return result;
}

} // namespace

void vantor_debug_precond(const char *format, ...) {
    pthread_t capturing = precond_capture_thread.load(std::memory_order_relaxed);
    if (capturing != 0 && pthread_equal(capturing, pthread_self())) [[unlikely]] {
        PrecondCapture *capture = precond_capture;
        // Keeps what fits; the text always ends in a zero byte.
        size_t room = sizeof capture->text - capture->length;
        // With 500 bytes used, room is 12. A report of 20 characters is cut to 11, the length
        // becomes 511, and later reports find room 1 and are dropped.
        if (room > 1) {
            va_list va;
            va_start(va, format);
            int n = vsnprintf(capture->text + capture->length, room, format, va);
            va_end(va);
            if (n > 0)
                capture->length += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
        }
        return;
    }
    va_list va;
    va_start(va, format);
    vfprintf(stderr, format, va);
    va_end(va);
    if (debug_strict)
        abort();
}

void vantor_debug_init(void) {
    // The secure lookup, so that a privileged process cannot be made to abort through its environment.
    const char *env = secure_getenv("VANTOR_STRICT");
    // Any non-empty value switches strict mode on, even "0".
    if (env != nullptr && env[0] != '\0')
        debug_strict = true;

    // An unset variable gives 0, which silences the categories that were on until now.
    vantor_debug_current_flags = parse_environ_flags(getenv("VANTOR_DEBUG"));
}

void vantor_debug_message(int flag, const char *format, ...) {
    // One shared bit is enough for a message to pass.
    if ((flag & vantor_debug_current_flags) == 0)
        return;
    fprintf(stderr, "(vantor:%d) ", static_cast<int>(getpid()));
    va_list va;
    va_start(va, format);
    vfprintf(stderr, format, va);
    va_end(va);
    fprintf(stderr, "\n");
}

void vantor_debug_message_err(int flag, int error_number, const char *format, ...) {
    if ((flag & vantor_debug_current_flags) == 0)
        return;

    char error_text[512];
    snprintf(error_text, sizeof error_text, "Unknown error %d", error_number);
    if (vantor_message_locale != nullptr)
        strncpy(error_text, strerror_l(error_number, vantor_message_locale), sizeof error_text);
    // strncpy writes no terminator when the system text fills the buffer, so the last byte is set
    // here.
    error_text[sizeof error_text - 1] = '\0';

    fprintf(stderr, "(vantor:%d) ", static_cast<int>(getpid()));
    va_list va;
    va_start(va, format);
    vfprintf(stderr, format, va);
    va_end(va);
    fprintf(stderr, ": %s\n", error_text);
}

// Diagnostics: the precondition reporter behind every broken-precondition line.
#include "vantor-mock/debug.h"
#include "debug-internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool debug_strict = false;

void vantor_debug_precond(const char *format, ...) {
    va_list va;
    va_start(va, format);
    vfprintf(stderr, format, va);
    va_end(va);
    if (debug_strict)
        abort();
}

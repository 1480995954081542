// Process-wide debug state shared by the diagnostics of the support library.
#ifndef VANTOR_COMMON_DEBUG_INTERNAL_H
#define VANTOR_COMMON_DEBUG_INTERNAL_H

#include <locale.h>
#include <stddef.h>

// After a precondition report, abort the process; only the debug initialisation ever sets it.
extern bool debug_strict;

// The debug categories switched on; all bits until the debug initialisation overwrites it.
extern int vantor_debug_current_flags;

// When set, error-number texts come from the system in this locale; nothing in the module sets it.
extern locale_t vantor_message_locale;

// While a thread points this at a buffer, its precondition reports are appended there instead of
// going to standard error, and strict mode does not abort: the control socket hands them to its client.
struct PrecondCapture {
    char text[512];
    size_t length;
};
extern thread_local PrecondCapture *precond_capture;

#endif

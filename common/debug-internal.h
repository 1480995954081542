// SPDX-License-Identifier: MIT
// Process-wide debug state shared by the diagnostics of the support library.
#ifndef VANTOR_COMMON_DEBUG_INTERNAL_H
#define VANTOR_COMMON_DEBUG_INTERNAL_H

#include <atomic>
#include <locale.h>
#include <pthread.h>
#include <stddef.h>

// After a precondition report, abort the process; only the debug initialisation ever sets it.
extern bool debug_strict;

// The debug categories switched on; all bits until the debug initialisation overwrites it.
extern int vantor_debug_current_flags;

// When set, error-number texts come from the system in this locale; nothing in the module sets it.
extern locale_t vantor_message_locale;

// While precond_capture_thread names a thread, that thread's precondition reports are appended to
// precond_capture instead of going to standard error, and strict mode does not abort: the control
// socket hands them to its client. Only the named thread touches the buffer; a thread id rather than
// a thread-local pointer keeps a loaded module free of dynamic thread-local storage.
struct PrecondCapture {
    char text[512];
    size_t length;
};
extern std::atomic<pthread_t> precond_capture_thread;
extern PrecondCapture *precond_capture;

#endif

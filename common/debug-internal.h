// Process-wide debug state shared by the diagnostics of the support library.
#ifndef VANTOR_COMMON_DEBUG_INTERNAL_H
#define VANTOR_COMMON_DEBUG_INTERNAL_H

// After a precondition report, abort the process; only the debug initialisation ever sets it.
extern bool debug_strict;

#endif

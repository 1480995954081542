/* SPDX-License-Identifier: MIT */
/* Diagnostics: the precondition reporter and the two forms every check uses, and the category-gated
   debug messages with the initialisation that reads VANTOR_DEBUG and VANTOR_STRICT. */
#ifndef VANTOR_MOCK_DEBUG_H
#define VANTOR_MOCK_DEBUG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the formatted text to standard error as it is; aborts afterwards in strict mode. */
void vantor_debug_precond(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Reads VANTOR_STRICT (strict mode on when set and not empty) and VANTOR_DEBUG (the categories to
   print: a list of names, "all" or "help"). Nothing in the module calls it. */
void vantor_debug_init(void);

/* Writes "(vantor:PID) ", the formatted text and a newline when the category flag is switched on. */
void vantor_debug_message(int flag, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The same, followed by ": " and the text of error_number. */
void vantor_debug_message_err(int flag, int error_number, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#ifdef __cplusplus
}
#endif

/* When cond is false, report it with its source text and the enclosing function, then return the
   optional result. */
#define vantor_precond_check(cond, ...)                                                                      \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            vantor_debug_precond("vantor: '%s' not true at %s\n", #cond, __func__);                          \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
    } while (0)

/* Report a point that should not be reached, then return the optional result. */
#define vantor_precond_unreachable(...)                                                                      \
    do {                                                                                                     \
        vantor_debug_precond("vantor: shouldn't be reached at %s\n", __func__);                              \
        return __VA_ARGS__;                                                                                  \
    } while (0)

#endif

/* SPDX-License-Identifier: MIT */
/* One-line texts of attributes and attribute arrays for diagnostics: constants by name, harmless
   values as escaped bytes, key material and unknown types withheld. */
#ifndef VANTOR_MOCK_ATTRS_FORMAT_H
#define VANTOR_MOCK_ATTRS_FORMAT_H

#include "buffer.h"
#include "pkcs11.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the text of attr; klass is the object's class, or (CK_ULONG)-1 when unknown. */
void vantor_attr_format(vantor_buffer *buffer, const CK_ATTRIBUTE *attr, CK_OBJECT_CLASS klass);
/* Appends the text of count attributes, or of the whole array up to its terminator when count < 0. */
void vantor_attrs_format(vantor_buffer *buffer, const CK_ATTRIBUTE *attrs, int count);
/* The text of attr as a new heap string for free, or null when memory runs out. */
char *vantor_attr_to_string(const CK_ATTRIBUTE *attr, CK_OBJECT_CLASS klass);
/* The text of an array as a new heap string for free, or null when memory runs out. */
char *vantor_attrs_to_string(const CK_ATTRIBUTE *attrs, int count);
/* Appends the formatted text without its NUL. */
void buffer_append_printf(vantor_buffer *buffer, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif

/* SPDX-License-Identifier: MIT */
/* Attribute arrays: heap arrays of CK_ATTRIBUTE ended by a CKA_INVALID entry, owning every value.
   Building, copying, typed lookups, removal, template matching, equality and hashing. */
#ifndef VANTOR_MOCK_ATTRS_H
#define VANTOR_MOCK_ATTRS_H

#include "pkcs11.h"

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builders return the new array, or NULL on failure; the array passed in may have moved, so the caller
   replaces its pointer with the result. A type already present is replaced in place (or, for a merge
   without replace, the incoming one is dropped); new types are appended in order, and attributes that
   arrive together are never compared with each other. NULL or CKA_INVALID incoming entries are skipped.
   When a value copy fails, the partly built array (with the caller's old attributes) is freed. */

/* Copies the attributes pointed to by the arguments, a list ended by a NULL pointer. */
CK_ATTRIBUTE *vantor_attrs_build(CK_ATTRIBUTE *attrs, ...);
/* Copies count entries of a template. */
CK_ATTRIBUTE *vantor_attrs_buildn(CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *add, CK_ULONG count);
/* Adopts the value: on success the array owns it; on a NULL result it is still the caller's and the
   caller's array is unchanged. */
CK_ATTRIBUTE *vantor_attrs_take(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_VOID_PTR value,
                                CK_ULONG length);
/* Adopts every attribute of merge and frees its block; a NULL attrs returns merge itself. On a NULL
   result attrs is unchanged and merge has been freed with its values. */
CK_ATTRIBUTE *vantor_attrs_merge(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE *merge, bool replace);
/* A copy with fresh values; a NULL or empty array gives an array holding only its terminator. */
CK_ATTRIBUTE *vantor_attrs_dup(const CK_ATTRIBUTE *attrs);
/* Frees every value, then the block (a packed array: its one block); untyped so that it serves as a
   destroy callback. */
void vantor_attrs_free(void *attrs);

/* Packed arrays: the shape of a small stored object, the array and every value in one heap block.
   vantor_attrs_packn copies count entries of a template as vantor_attrs_buildn onto NULL does; with
   room set the block also keeps room for a dictionary entry (vantor_attrs_entry_room). Lookups,
   matching, counting, removal and purging work on a packed array as on any other, and vantor_attrs_free
   releases it. Its values are not blocks of their own, so nobody frees or replaces one: the builders
   (vantor_attrs_build, _buildn, _take, _merge) given a packed array work on a plain copy of it, and on
   failure leave it as the plain case does. */
CK_ATTRIBUTE *vantor_attrs_packn(const CK_ATTRIBUTE *add, CK_ULONG count, bool room);
/* True for an array that vantor_attrs_packn built. */
bool vantor_attrs_packed(const CK_ATTRIBUTE *attrs);
/* The room of a packed array built with room, right before the array, or NULL; the shape of a
   dictionary's vantor_dict_room callback. */
void *vantor_attrs_entry_room(void *attrs);

/* True for NULL or an entry of type CKA_INVALID. */
bool vantor_attrs_terminator(const CK_ATTRIBUTE *attrs);
/* Entries before the terminator; 0 for NULL. */
CK_ULONG vantor_attrs_count(const CK_ATTRIBUTE *attrs);

/* Lookups take the first qualifying entry; a result points into the array and is writable when the
   array is. The "n" forms scan exactly count entries and ignore terminators. */
CK_ATTRIBUTE *vantor_attrs_find(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type);
CK_ATTRIBUTE *vantor_attrs_findn(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type);
/* Entries whose value is not a non-NULL block of the type's size are passed over. */
bool vantor_attrs_find_bool(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_BBOOL *value);
bool vantor_attrs_findn_bool(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type,
                             CK_BBOOL *value);
bool vantor_attrs_find_ulong(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG *value);
bool vantor_attrs_findn_ulong(const CK_ATTRIBUTE *attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type,
                              CK_ULONG *value);
/* The first value of the type that is non-NULL with a length other than 0 and (CK_ULONG)-1; the length
   is stored when length is non-NULL. */
CK_VOID_PTR vantor_attrs_find_value(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG *length);
/* The first entry that vantor_attrs_find_value would accept. */
CK_ATTRIBUTE *vantor_attrs_find_valid(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type);

/* Removes the first attribute of the type, keeping the order of the rest; true when one went. */
bool vantor_attrs_remove(CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type);
/* Drops every attribute whose length is (CK_ULONG)-1, keeping the order of the rest. */
void vantor_attrs_purge(CK_ATTRIBUTE *array);

/* True when attr holds exactly length bytes equal to value. A negative length marks value as a
   NUL-terminated text; a NULL value with that marker matches only a NULL value with the same length. */
bool vantor_attr_match_value(const CK_ATTRIBUTE *attr, const void *value, ssize_t length);
/* Same type and same value; the shape of a dictionary equality callback. */
bool vantor_attr_equal(const void *one, const void *two);
/* True when every template attribute equals the first array entry of its type. */
bool vantor_attrs_match(const CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *match);
bool vantor_attrs_matchn(const CK_ATTRIBUTE *attrs, const CK_ATTRIBUTE *match, CK_ULONG count);
/* Hash of the type and the value bytes; 0 for NULL. A NULL value, or a length of (CK_ULONG)-1, hashes
   the type alone. The shape of a dictionary hash callback. */
uint32_t vantor_attr_hash(const void *attr);

#ifdef __cplusplus
}
#endif

#endif

/* SPDX-License-Identifier: MIT */
/* Name tables of PKCS#11 constants: identifier texts and short lower-case nicknames for attribute
   types, object classes, key types, mechanisms, return codes and more, looked up both ways. */
#ifndef VANTOR_MOCK_CONSTANTS_H
#define VANTOR_MOCK_CONSTANTS_H

#include "dict.h"
#include "pkcs11.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One row: a value, its identifier and up to three nicknames, ended by the first null slot. */
typedef struct {
    CK_ULONG value;
    const char *name;
    const char *nicks[4];
} vantor_constant;

/* Each table is sorted by value and ended by a row whose value is (CK_ULONG)-1 and name null. */
extern const vantor_constant vantor_constant_types[];
extern const vantor_constant vantor_constant_classes[];
extern const vantor_constant vantor_constant_trusts[];
extern const vantor_constant vantor_constant_certs[];
extern const vantor_constant vantor_constant_keys[];
extern const vantor_constant vantor_constant_asserts[];
extern const vantor_constant vantor_constant_categories[];
extern const vantor_constant vantor_constant_mechanisms[];
extern const vantor_constant vantor_constant_states[];
extern const vantor_constant vantor_constant_users[];
extern const vantor_constant vantor_constant_returns[];

/* The identifier of value in one of the tables above, or null. */
const char *vantor_constant_name(const vantor_constant *constants, CK_ULONG value);
/* The first nickname of value in one of the tables above, or null. */
const char *vantor_constant_nick(const vantor_constant *constants, CK_ULONG value);
/* A new dictionary from every identifier (or every nickname) of all tables to its row, or null.
   Free it with vantor_dict_free; it owns neither keys nor rows. */
vantor_dict *vantor_constant_reverse(bool nick);
/* The value of the row that string names in a reverse dictionary, or (CK_ULONG)-1. */
CK_ULONG vantor_constant_resolve(vantor_dict *reversed, const char *string);

#ifdef __cplusplus
}
#endif

#endif

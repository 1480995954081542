// SPDX-License-Identifier: MIT
// The extensions' variables, one row each with its reader, all read at the one moment the
// environment is read (the first call of the process, before anything else it does).
#ifndef VANTOR_MOCK_ENVIRONMENT_H
#define VANTOR_MOCK_ENVIRONMENT_H

#include "vantor-mock/pkcs11.h"

#include <stddef.h>

namespace vantor_mock {

// One extension's variable. read gets the variable's value (null when unset) and answers CKR_OK,
// CKR_HOST_MEMORY (the variable is read again at the next call) or, after its one report line, the
// code of a bad value (C_Initialize then fails for the rest of the process).
struct ExtensionVariable {
    const char *name;
    CK_RV (*read)(const char *value);
};

constexpr size_t extension_variable_count = 5;
extern const ExtensionVariable extension_variables[extension_variable_count];
// The fault plan's row, which a program's own plan marks as read.
constexpr size_t PLAN_VARIABLE = 0;

// The readers of the rows, each in its extension's file. The plan is parsed here and installed once
// every row was read (faults.cpp, under the plan's lock); the journal opens its file; the token file
// is read and parsed; conformance mode takes 0, 1 or nothing; the control socket keeps its path (a
// value too long for a socket address is bad).
CK_RV fault_plan_read_environment(const char *value);
CK_RV journal_read_environment(const char *value);
CK_RV objects_read_environment(const char *value);
CK_RV conformance_read_environment(const char *value);
CK_RV control_read_environment(const char *value);

} // namespace vantor_mock

#endif

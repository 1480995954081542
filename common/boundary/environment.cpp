// SPDX-License-Identifier: MIT
// The table of the extensions' variables and their readers.
#include "environment.h"

namespace vantor_mock {

// In the order they are read; the fault plan first, so that it is installed after every other reader
// has run.
const ExtensionVariable extension_variables[extension_variable_count] = {
    {"VANTOR_MOCK_FAULTS", fault_plan_read_environment},
    {"VANTOR_MOCK_JOURNAL", journal_read_environment},
    {"VANTOR_MOCK_OBJECTS", objects_read_environment},
    {"VANTOR_MOCK_CONFORMANCE", conformance_read_environment},
    {"VANTOR_MOCK_CONTROL", control_read_environment},
};

} // namespace vantor_mock

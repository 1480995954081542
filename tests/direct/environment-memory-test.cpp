// SPDX-License-Identifier: MIT
// Exhausted memory while the variables are read at the first call, through the linked mock: that
// C_Initialize answers CKR_HOST_MEMORY after the variable's line, and the next one reads the variable
// again and runs with it, as if memory had never run out.
#include "capture.h"
#include "control-client.h"
#include "failing-alloc.h"
#include "fixture.h"
#include "token-files.h"
#include "vantor-mock/mock.h"

#include <sys/stat.h>

#include <functional>
#include <string>

namespace {

// A variable, the value a test gives it in a scratch folder, and what shows it was read.
struct VariableRow {
    const char *name;
    const char *variable;
    std::function<std::string(TokenFolder &)> value;
    std::function<bool(TokenFolder &)> in_force;
};

bool file_has_lines(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The token file's one object, a data object at the first handle after the catalogue's.
bool file_object_there() {
    CK_OBJECT_CLASS klass = 0;
    CK_ATTRIBUTE attr = {CKA_CLASS, &klass, sizeof klass};
    CK_SESSION_HANDLE session = 0;
    if (mock_C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return false;
    bool found = mock_C_GetAttributeValue(session, 7, &attr, 1) == CKR_OK && klass == CKO_DATA;
    mock_C_CloseSession(session);
    return found;
}

std::vector<VariableRow> variable_rows() {
    return {
        {"journal", "VANTOR_MOCK_JOURNAL", [](TokenFolder &folder) { return folder.path("journal.jsonl"); },
         [](TokenFolder &folder) {
             CK_INFO info;
             mock_C_GetInfo(&info);
             return file_has_lines(folder.path("journal.jsonl"));
         }},
        {"objects", "VANTOR_MOCK_OBJECTS",
         [](TokenFolder &folder) { return folder.write("objects.txt", "object\nCKA_CLASS = CKO_DATA\n"); },
         [](TokenFolder &) { return file_object_there(); }},
        {"faults", "VANTOR_MOCK_FAULTS",
         [](TokenFolder &) { return std::string("C_GetInfo=CKR_DEVICE_ERROR"); },
         [](TokenFolder &) {
             CK_INFO info;
             return mock_C_GetInfo(&info) == CKR_DEVICE_ERROR;
         }},
        {"control", "VANTOR_MOCK_CONTROL", [](TokenFolder &folder) { return folder.path("control.sock"); },
         [](TokenFolder &folder) { return control_ask(folder.path("control.sock"), "ping") == "ok"; }},
    };
}

using vantor_test::PrintTo;

class EnvironmentMemory : public testing::TestWithParam<VariableRow> {};

TEST_P(EnvironmentMemory, TheNextInitializeReadsTheVariableAgain) {
    const VariableRow &row = GetParam();
    TokenFolder folder;
    std::string value = row.value(folder);
    setenv(row.variable, value.c_str(), 1);
    CK_FUNCTION_LIST *module = nullptr;
    CK_RV rv = CKR_OK;
    std::string lines;
    {
        StderrCapture capture;
        FailingAllocations failing = FailingAllocations::after(0);
        // The first call reads the variables, and every allocation is refused.
        module = module_functions();
        rv = module != nullptr ? module->C_Initialize(nullptr) : CKR_GENERAL_ERROR;
        lines = capture.text();
    }
    ASSERT_NE(nullptr, module);
    EXPECT_CKR(CKR_HOST_MEMORY, rv);
    EXPECT_NE(std::string::npos, lines.find(std::string("vantor: ") + row.variable + ": "))
        << "the variable's line: " << lines;
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr)) << "memory is back: the variable is read again";
    EXPECT_TRUE(row.in_force(folder)) << "the variable is in force";
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Variables, EnvironmentMemory, testing::ValuesIn(variable_rows()),
                         vantor_test::CaseName());

} // namespace

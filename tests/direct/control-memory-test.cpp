// SPDX-License-Identifier: MIT
// Exhausted memory and the control socket, through the linked mock: the path copied from the
// environment (read again by the next call), and every allocation of starting the socket, each fail with one
// line, leave no file behind, and a later C_Initialize serves the socket.
#include "control-client.h"
#include "failing-alloc.h"
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <string>

namespace {

size_t entry_count(const std::string &directory) {
    size_t count = 0;
    if (DIR *dir = opendir(directory.c_str())) {
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.');
        closedir(dir);
    }
    return count;
}

TEST(ControlMemory, ThePathFromTheEnvironmentCannotBeCopied) {
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = nullptr;
    {
        StderrCapture capture;
        FailingAllocations failing = FailingAllocations::number(1);
        // The first call reads the environment, and the copy of the path is its first allocation.
        module = module_functions();
        ASSERT_NE(nullptr, module);
        EXPECT_EQ(1, vantor_test_allocation_failures());
        EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: out of memory reading the path\n", capture.text());
    }
    struct stat st;
    EXPECT_NE(0, lstat(path.c_str(), &st));
    EXPECT_CKR(CKR_OK, module->C_Initialize(nullptr)) << "the next call reads the path again";
    EXPECT_EQ("ok", control_ask(path, "ping"));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST(ControlMemory, EveryAllocationOfStartingTheSocketMayFail) {
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    // The token's own allocations come first and answer CKR_HOST_MEMORY; the socket starts last, and
    // each of its allocations answers CKR_GENERAL_ERROR with the variable's line.
    CK_RV rv = CKR_HOST_MEMORY;
    long refused_by_socket = 0;
    for (long k = 1; rv != CKR_OK && k < 200; k++) {
        StderrCapture capture;
        {
            FailingAllocations failing = FailingAllocations::number(k);
            rv = module->C_Initialize(nullptr);
        }
        if (rv == CKR_GENERAL_ERROR) {
            refused_by_socket++;
            std::string line = capture.text();
            EXPECT_EQ(0u, line.rfind("vantor: VANTOR_MOCK_CONTROL: " + path + ": ", 0))
                << "allocation " << k << ": " << line;
        } else if (rv != CKR_OK) {
            EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        }
        if (rv != CKR_OK) {
            EXPECT_EQ(0u, entry_count(scratch.path())) << "allocation " << k << " left a file behind";
            EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr)) << "allocation " << k;
        }
    }
    EXPECT_GT(refused_by_socket, 1) << "the socket's start allocates, and each allocation was refused once";
    ASSERT_CKR(CKR_OK, rv) << "once memory is back";
    EXPECT_EQ("ok", control_ask(path, "ping"));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_EQ(0u, entry_count(scratch.path()));
}

// A command that takes effect, how a test sees the effect, and how it is undone.
struct EffectRow {
    const char *name;
    std::string command;
    std::function<bool()> took_effect;
    std::function<void()> undo;
};

bool token_present() {
    CK_SLOT_INFO info;
    return mock_C_GetSlotInfo(MOCK_SLOT_ONE_ID, &info) == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0;
}

bool info_fails() {
    CK_INFO info;
    return mock_C_GetInfo(&info) == CKR_GENERAL_ERROR;
}

std::vector<EffectRow> effect_rows() {
    return {
        {"faults", "faults C_GetInfo=CKR_GENERAL_ERROR", info_fails, [] { mock_module_set_faults(nullptr); }},
        {"remove", "remove", [] { return !token_present(); }, [] { mock_module_insert_token(); }},
        {"insert", "insert", token_present, [] { mock_module_remove_token(); }},
    };
}

using vantor_test::PrintTo;

class ControlAnswerMemory : public testing::TestWithParam<EffectRow> {};

// Every allocation the command and its answer make is refused in turn: the answer is "ok" exactly
// when the command took effect, and an error only when it did not.
TEST_P(ControlAnswerMemory, TheAnswerSaysWhatHappened) {
    const EffectRow &row = GetParam();
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    if (row.command == "insert") {
        ASSERT_CKR(CKR_OK, mock_module_remove_token());
    }
    long effects = 0;
    for (long k = 1; k < 100; k++) {
        std::string answer;
        long failures = 0;
        {
            FailingAllocations failing = FailingAllocations::number(k);
            answer = control_ask(path, row.command);
            failures = vantor_test_allocation_failures();
        }
        bool effect = row.took_effect();
        if (effect) {
            effects++;
            EXPECT_EQ("ok", answer) << "allocation " << k << ": the command took effect";
            row.undo();
        } else {
            EXPECT_EQ(0u, answer.rfind("error ", 0))
                << "allocation " << k << ": nothing changed, yet " << answer;
        }
        if (failures == 0)
            break;
    }
    EXPECT_GT(effects, 0) << "the command took effect once memory was back";
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST_P(ControlAnswerMemory, NothingCanBeAllocated) {
    const EffectRow &row = GetParam();
    ScratchDirectory scratch;
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    if (row.command == "insert") {
        ASSERT_CKR(CKR_OK, mock_module_remove_token());
    }
    std::string answer;
    {
        FailingAllocations failing = FailingAllocations::after(0);
        answer = control_ask(path, row.command);
    }
    if (row.took_effect())
        EXPECT_EQ("ok", answer);
    else
        EXPECT_EQ(0u, answer.rfind("error ", 0)) << answer;
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Commands, ControlAnswerMemory, testing::ValuesIn(effect_rows()),
                         vantor_test::CaseName());

} // namespace

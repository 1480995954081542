// SPDX-License-Identifier: MIT
// Exhausted memory and the control socket, through the linked mock: the path copied from the
// environment, and every allocation of starting the socket, each fail with one line, leave no file
// behind, and a later C_Initialize serves the socket.
#include "control-client.h"
#include "failing-alloc.h"
#include "fixture.h"

#include <dirent.h>
#include <sys/stat.h>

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
    setenv("VANTOR_MOCK_CONTROL", "/tmp/vantor-control-never.sock", 1);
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
    EXPECT_CKR(CKR_GENERAL_ERROR, module->C_Initialize(nullptr)) << "as for any broken variable";
    struct stat st;
    EXPECT_NE(0, lstat("/tmp/vantor-control-never.sock", &st));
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

} // namespace

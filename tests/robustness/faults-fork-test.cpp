// SPDX-License-Identifier: MIT
// Forks racing fault plan installs and journal changes in the linked mock: whenever the fork lands,
// the child inherits either the plan (or journal file) before or the one after a change, never one
// half replaced or freed, and can install its own at once. And plans whose selectors read the
// calls' sessions, and whose actions close them, under concurrent callers and plan changes.
#include "capture.h"
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <vector>
#include <string>
#include <thread>

namespace {

// A plan of many rules for C_GetInfo, all answering the code (5 is CKR_GENERAL_ERROR, 48
// CKR_DEVICE_ERROR); its blocks are large enough that the
// allocator maps them on their own and unmaps them when the plan is freed, so a child left with a
// freed plan faults at once.
std::string plan_of(const char *code) {
    std::string plan;
    for (int n = 1; n <= 2500; ++n)
        plan += "C_GetInfo@" + std::to_string(n) + "=" + code + ";";
    return plan;
}

TEST(FaultPlanFork, ChildInheritsAWholePlan) {
    // Keep blocks of this size mapped on their own, whatever the allocator learnt before.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    const std::string failing = plan_of("5");
    const std::string lost = plan_of("after:48");
    ASSERT_CKR(CKR_OK, mock_module_set_faults(failing.c_str()));

    std::atomic<bool> stop{false};
    std::thread installer([&] {
        for (bool flip = false; !stop; flip = !flip)
            EXPECT_CKR(CKR_OK, mock_module_set_faults((flip ? failing : lost).c_str()));
    });
    int bad = 0;
    for (int i = 0; i < 300; ++i) {
        int code = in_child([] {
            CK_INFO info;
            CK_RV rv = mock_C_GetInfo(&info);
            if (rv != CKR_GENERAL_ERROR && rv != CKR_DEVICE_ERROR)
                return 1;
            return mock_module_set_faults(nullptr) == CKR_OK && mock_C_GetInfo(&info) == CKR_OK ? 0 : 2;
        });
        if (code != 0) {
            ADD_FAILURE() << "child " << i << " answered " << code;
            if (++bad == 3)
                break;
        }
    }
    stop = true;
    installer.join();
    EXPECT_CKR(CKR_OK, mock_module_set_faults(nullptr));
}

// A journal on /dev/full stops at its first line, closing its file and freeing its path outside the
// module lock; another thread sets it again at once. A child forked in the middle would find a closed
// file or a freed path: its call then reports something else than a full device.
TEST(JournalFork, ChildInheritsAWholeJournal) {
    const std::string full_line = "vantor: VANTOR_MOCK_JOURNAL: cannot write \"/dev/full\": No space left on "
                                  "device; the journal stops\n";
    // The child's standard error goes to a file above the low descriptors, so that a descriptor the
    // journal closed stays closed in the child; the stopping journal's lines in the parent go nowhere.
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    int child_stderr = fcntl(fileno(file), F_DUPFD_CLOEXEC, 100);
    fclose(file);
    ASSERT_GE(child_stderr, 100);
    fflush(stderr);
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 100);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        CK_INFO info;
        while (!stop) {
            EXPECT_CKR(CKR_OK, mock_module_set_journal("/dev/full"));
            EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
        }
    });
    int bad = 0;
    for (int i = 0; i < 300 && bad < 3; ++i) {
        int code = in_child([&] {
            if (ftruncate(child_stderr, 0) != 0 || lseek(child_stderr, 0, SEEK_SET) != 0 ||
                dup2(child_stderr, 2) != 2)
                return 1;
            CK_INFO info;
            if (mock_C_GetInfo(&info) != CKR_OK)
                return 2;
            char text[512];
            ssize_t n = pread(child_stderr, text, sizeof text, 0);
            if (n != 0 && std::string(text, n > 0 ? n : 0) != full_line)
                return 3;
            return mock_module_set_journal(nullptr) == CKR_OK ? 0 : 4;
        });
        bad += code != 0;
        if (code != 0)
            ADD_FAILURE() << "child " << i << " answered " << code;
    }
    stop = true;
    changer.join();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(child_stderr);
    EXPECT_CKR(CKR_OK, mock_module_set_journal(nullptr));
}

// Callers on sessions of their own while the plan in force keeps changing between rules that read
// the calls' sessions and close them: every answer is the call's own or the plan's, nothing crashes.
TEST(FaultPlanThreads, SessionSelectorsAndClosingRulesUnderConcurrentCallers) {
    const char *plans[] = {
        "C_GetSessionInfo[idle=0ms]@7+=close-session;C_GenerateRandom[session=3]=CKR_CANCEL",
        "*[slot=52,thread=2]=delay:0,after:CKR_OK;C_GenerateRandom[key=4]=CKR_DEVICE_ERROR"};
    ASSERT_CKR(CKR_OK, mock_module_set_faults(plans[0]));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    std::atomic<bool> stop{false};
    std::thread installer([&] {
        for (int flip = 0; !stop; flip ^= 1)
            EXPECT_CKR(CKR_OK, mock_module_set_faults(plans[flip]));
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; t++) {
        callers.emplace_back([] {
            for (int i = 0; i < 300; i++) {
                CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
                CK_RV rv = mock_C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                EXPECT_TRUE(rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID) << rv;
                CK_SESSION_INFO info;
                rv = mock_C_GetSessionInfo(session, &info);
                EXPECT_TRUE(rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID) << rv;
                CK_BYTE random[4];
                rv = mock_C_GenerateRandom(session, random, sizeof random);
                EXPECT_TRUE(rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_CANCEL) << rv;
                rv = mock_C_CloseSession(session);
                EXPECT_TRUE(rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID) << rv;
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    stop = true;
    installer.join();
    EXPECT_CKR(CKR_OK, mock_module_set_faults(nullptr));
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr));
}

} // namespace

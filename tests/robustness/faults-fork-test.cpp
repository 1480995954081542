// Forks racing fault plan installs in the linked mock: whenever the fork lands, the child inherits
// either the plan before or the plan after an install, never one half replaced or freed, and can
// install plans of its own at once.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <malloc.h>

#include <atomic>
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

} // namespace

// SPDX-License-Identifier: MIT
// The fault plan as a consumer of the loaded module meets it: VANTOR_MOCK_FAULTS read at the first
// call, a malformed plan reported once and failing every C_Initialize, a forked child's numbering,
// and the variant modules under a plan.
#include "capture.h"
#include "fixture.h"
#include "variant.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A malformed plan and the line the module writes for it.
struct BadPlan {
    const char *name;
    std::string plan;
    const char *line;
};

class BadEnvironmentPlan : public testing::TestWithParam<BadPlan> {};

TEST_P(BadEnvironmentPlan, IsReportedOnceAndEveryInitializeFails) {
    setenv("VANTOR_MOCK_FAULTS", GetParam().plan.c_str(), 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        // The first C_GetFunctionList reads the plan.
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
        EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
        EXPECT_EQ(std::string("vantor: VANTOR_MOCK_FAULTS: ") + GetParam().line + "\n", capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_OK, m->C_GetSlotInfo(52, &slot)) << "nothing of the plan applies";
    EXPECT_EQ("", capture.text()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadEnvironmentPlan,
    testing::Values(BadPlan{"UnknownFunction", "C_Login=CKR_PIN_LOCKED;C_Frobnicate=CKR_OK",
                            "unknown function \"C_Frobnicate\" in rule 2"},
                    BadPlan{"GetFunctionList", "C_GetFunctionList=CKR_GENERAL_ERROR",
                            "function \"C_GetFunctionList\" cannot take a fault in rule 1"},
                    BadPlan{"UnknownCode", "C_Login=CKR_NOPE", "unknown return code \"CKR_NOPE\" in rule 1"},
                    BadPlan{"NumberZero", "C_Sign@0=CKR_OK",
                            "call number \"0\" out of range: expected 1 to 18446744073709551615 in rule 1"},
                    BadPlan{"NumberPastRange", "C_Sign@18446744073709551616=CKR_OK",
                            "call number \"18446744073709551616\" out of range: expected 1 to "
                            "18446744073709551615 in rule 1"},
                    BadPlan{"MissingEquals", "C_Login", "expected \"=\" after the function in rule 1"},
                    BadPlan{"EmptyFunction", " = CKR_OK",
                            "expected a function name such as C_Login in rule 1"},
                    BadPlan{"EmptyAction", "C_Login=",
                            "expected an action: a return code, \"after:\" and a code, or "
                            "\"delay:\" and milliseconds in rule 1"},
                    BadPlan{"TextAfterAction", "C_Login=CKR_PIN_LOCKED extra",
                            "unexpected text \"extra\" after the action in rule 1"},
                    BadPlan{"NegativeDelay", "C_Login=delay:-1",
                            "expected a delay in milliseconds from 0 to 60000 in rule 1"},
                    BadPlan{"DelayTooLarge", "C_Login=delay:60001",
                            "delay \"60001\" out of range: expected 0 to 60000 milliseconds in rule 1"},
                    BadPlan{"Over64KiB", std::string(65537, ';'), "plan longer than 65536 bytes"}),
    [](const testing::TestParamInfo<BadPlan> &info) { return info.param.name; });

TEST(EnvironmentPlan, UnsetVariableChangesNothing) {
    unsetenv("VANTOR_MOCK_FAULTS");
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    StderrCapture capture;
    EXPECT_CKR(CKR_OK, m->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    EXPECT_EQ("", capture.text());
}

TEST(EnvironmentPlan, IsReadOnceAtTheFirstGetFunctionList) {
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo@2=CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo=CKR_CANCEL", 1);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    m->C_Finalize(nullptr);
}

// Runs body in a forked child; its exit code, or -1 when it did not exit normally.
template <typename Body> int in_child(Body body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ForkedChild, InheritsThePlanAndGoesOnNumberingOnItsOwn) {
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo@2=CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info;
    ASSERT_CKR(CKR_OK, m->C_GetInfo(&info));
    int code = in_child([m] {
        CK_INFO child_info;
        if (m->C_GetInfo(&child_info) != CKR_DEVICE_ERROR)
            return 1; // the child's next call is number 2
        if (m->C_GetInfo(&child_info) == CKR_DEVICE_ERROR)
            return 2;
        return 0;
    });
    EXPECT_EQ(0, code);
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info)) << "the child's calls are not the parent's";
    m->C_Finalize(nullptr);
}

TEST(VariantModules, TheReplacedEntryTakesThePlanToo) {
    setenv("VANTOR_MOCK_FAULTS", "C_OpenSession@2=CKR_SESSION_COUNT;C_GetInfo=after:CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = load_variant("vantor-mock-open-session-fails.so");
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info = {};
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_SESSION_COUNT, m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    m->C_Finalize(nullptr);
}

TEST(VariantModules, NoSlotModuleTakesThePlan) {
    setenv("VANTOR_MOCK_FAULTS", "C_GetSlotList@1=after:CKR_DEVICE_ERROR;C_GetSlotInfo=CKR_TOKEN_NOT_PRESENT",
           1);
    CK_FUNCTION_LIST *m = load_variant("vantor-mock-no-slots.so");
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(0u, count) << "the no-slot answer was written";
    EXPECT_CKR(CKR_OK, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, m->C_GetSlotInfo(52, &slot));
    m->C_Finalize(nullptr);
}

} // namespace

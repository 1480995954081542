// SPDX-License-Identifier: MIT
// The fault plan as a consumer of the loaded module meets it: VANTOR_MOCK_FAULTS read at the first
// call, a malformed plan reported once and failing every C_Initialize, a forked child's numbering,
// and the variant modules under a plan.
#include "capture.h"
#include "control-client.h"
#include "journal-file.h"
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
    // Used as the test's name suffix, so it must be unique among the rows and hold only characters
    // allowed in a test name.
    const char *name;
    // A std::string, unlike its neighbours, so that a row can build a long plan, as Over64KiB
    // does.
    std::string plan;
    // Only the part after "vantor: VANTOR_MOCK_FAULTS: "; the test adds that prefix and the
    // newline.
    const char *line;
};

class BadEnvironmentPlan : public testing::TestWithParam<BadPlan> {};

// Needs a module that has not read its plan yet, so the variable is set before the table is
// fetched. The exact comparison in the first capture proves that fetching and initialising
// together write one line; the second capture proves that a further C_Initialize fails silently.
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
    // C_GetSlotInfo answers although C_Initialize failed, so a bad plan blocks initialisation and
    // not this call.
    EXPECT_CKR(CKR_OK, m->C_GetSlotInfo(TOKEN_SLOT, &slot)) << "nothing of the plan applies";
    EXPECT_EQ("", capture.text()) << "reported once";
}

// Rules are counted from 1 and parted by semicolons, so the bad C_Frobnicate after a good C_Login
// is reported in rule 2. Several rows sit one step outside a limit: call number 0 and
// 18446744073709551616, one more than 64 bits hold; delay 60001 against 60000; and a plan of 65537
// semicolons against 65536 bytes, whose message names no rule.
INSTANTIATE_TEST_SUITE_P(
    Plans, BadEnvironmentPlan,
    testing::Values(
        BadPlan{"UnknownFunction", "C_Login=CKR_PIN_LOCKED;C_Frobnicate=CKR_OK",
                "unknown function \"C_Frobnicate\" in rule 2"},
        BadPlan{"GetFunctionListSelectors", "C_GetFunctionList[thread=1]=CKR_GENERAL_ERROR",
                "function \"C_GetFunctionList\" takes no selectors in rule 1"},
        BadPlan{"UnknownCode", "C_Login=CKR_NOPE", "unknown return code \"CKR_NOPE\" in rule 1"},
        BadPlan{"NumberZero", "C_Sign@0=CKR_OK",
                "call number \"0\" out of range: expected 1 to 18446744073709551615 in rule 1"},
        BadPlan{"NumberPastRange", "C_Sign@18446744073709551616=CKR_OK",
                "call number \"18446744073709551616\" out of range: expected 1 to "
                "18446744073709551615 in rule 1"},
        BadPlan{"MissingEquals", "C_Login", "expected \"=\" after the function in rule 1"},
        BadPlan{"EmptyFunction", " = CKR_OK", "expected a function name such as C_Login in rule 1"},
        BadPlan{"EmptyAction", "C_Login=",
                "expected an action: a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"TextAfterAction", "C_Login=CKR_PIN_LOCKED extra",
                "unexpected text \"extra\" after the action in rule 1"},
        BadPlan{"NegativeDelay", "C_Login=delay:-1",
                "expected a delay in milliseconds from 0 to 60000 in rule 1"},
        BadPlan{"DelayTooLarge", "C_Login=delay:60001",
                "delay \"60001\" out of range: expected 0 to 60000 milliseconds in rule 1"},
        BadPlan{"UnknownAction", "C_Sign=remve",
                "unknown action \"remve\": expected a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"UnknownSelector", "C_Sign[sesion=2]=CKR_OK",
                "unknown selector \"sesion\": expected session, handle, slot, key, object, mechanism, "
                "thread, after, idle or until in rule 1"},
        BadPlan{"TimeWithoutUnit", "*[idle=500]=close-session",
                "expected milliseconds such as 500ms after \"idle=\" in rule 1"},
        BadPlan{"AnswerNotLast", "C_Sign=CKR_DEVICE_ERROR,delay:5",
                "the answer must be the last action, found \"delay:5\" after it in rule 1"},
        BadPlan{"Over64KiB", std::string(65537, ';'), "plan longer than 65536 bytes"}),
    [](const testing::TestParamInfo<BadPlan> &info) { return info.param.name; });

TEST(EnvironmentPlan, UnsetVariableChangesNothing) {
    // Clears a value the test run may have inherited from its environment, which would otherwise
    // become the plan.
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
    // Set after the table was fetched, so it must have no effect. Were the variable read again,
    // the calls below would answer CKR_CANCEL.
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo=CKR_CANCEL", 1);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info;
    // The rule @2 hits one call only: the first passes, the second fails and the third passes
    // again.
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    m->C_Finalize(nullptr);
}

// C_GetFunctionList under a plan read before the first table is handed out.
struct ListRow {
    const char *name;
    const char *plan;
    // The answers of three calls in a row, and whether each handed out the table.
    CK_RV answers[3];
    // Kept apart from the answers because the two can disagree: no-list answers CKR_OK without a
    // table, and after: hands out the table yet answers an error.
    bool handed_out[3];
};

class GetFunctionListPlan : public testing::TestWithParam<ListRow> {};

TEST_P(GetFunctionListPlan, AnswersAsThePlanSays) {
    setenv("VANTOR_MOCK_FAULTS", GetParam().plan, 1);
    CK_C_GetFunctionList get = module_get_function_list();
    ASSERT_NE(get, nullptr);
    // Its address serves as a marker. A pointer still equal to it was not written, which a null
    // start value could not tell apart from the null that no-list stores.
    CK_FUNCTION_LIST untouched = {};
    for (int i = 0; i < 3; i++) {
        // Set back to the marker for each call, or a table from an earlier call would pass for one
        // handed out now.
        CK_FUNCTION_LIST *list = &untouched;
        EXPECT_CKR(GetParam().answers[i], get(&list)) << "call " << i + 1;
        if (GetParam().handed_out[i]) {
            ASSERT_NE(nullptr, list);
            EXPECT_NE(&untouched, list);
            EXPECT_EQ(list->C_GetFunctionList, get) << "the real table";
        } else if (GetParam().answers[i] == CKR_OK) {
            EXPECT_EQ(nullptr, list) << "no-list leaves the caller's pointer null";
        } else {
            EXPECT_EQ(&untouched, list) << "a failure writes nothing";
        }
    }
}

// The rows cover the ways of picking calls: no number hits all three, @1 the first alone, and @2+
// the second and those after it. The star row shows that * does not take in C_GetFunctionList; it
// has to be named.
INSTANTIATE_TEST_SUITE_P(Plans, GetFunctionListPlan,
                         testing::Values(ListRow{"EveryCallFails",
                                                 "C_GetFunctionList=CKR_GENERAL_ERROR",
                                                 {CKR_GENERAL_ERROR, CKR_GENERAL_ERROR, CKR_GENERAL_ERROR},
                                                 {false, false, false}},
                                         ListRow{"NoListOnTheFirstCall",
                                                 "C_GetFunctionList@1=no-list",
                                                 {CKR_OK, CKR_OK, CKR_OK},
                                                 {false, true, true}},
                                         ListRow{"FailsFromTheSecondCall",
                                                 "C_GetFunctionList@2+=CKR_HOST_MEMORY",
                                                 {CKR_OK, CKR_HOST_MEMORY, CKR_HOST_MEMORY},
                                                 {true, false, false}},
                                         ListRow{"AfterHandsOutAndFails",
                                                 "C_GetFunctionList@1=after:CKR_GENERAL_ERROR",
                                                 {CKR_GENERAL_ERROR, CKR_OK, CKR_OK},
                                                 {true, true, true}},
                                         ListRow{"StarLeavesItAlone",
                                                 "*=CKR_DEVICE_ERROR",
                                                 {CKR_OK, CKR_OK, CKR_OK},
                                                 {true, true, true}}),
                         [](const testing::TestParamInfo<ListRow> &info) { return info.param.name; });

// no-list normally stores a null through the caller's pointer; here there is nowhere to store it,
// and the call must still answer CKR_OK without writing.
TEST(GetFunctionListPlan, NoListWithANullPointerStillAnswersOk) {
    setenv("VANTOR_MOCK_FAULTS", "C_GetFunctionList=no-list", 1);
    CK_C_GetFunctionList get = module_get_function_list();
    ASSERT_NE(get, nullptr);
    EXPECT_CKR(CKR_OK, get(nullptr));
}

// The control socket's faults command takes the whole grammar, and status prints it in normal form;
// the plan it sets picks the calls of a session and a finalize step through the loaded module.
TEST(ControlPlan, TakesTheGrammarAndStatusPrintsItInNormalForm) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::string path = scratch / "control.sock";
    // Must be in place before the module starts up, or there is no socket for the client to
    // connect to.
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    ControlClient client(path);
    ASSERT_TRUE(client.connected());
    // Written untidily to exercise normalising. Status drops the blanks, puts C_GetSessionInfo
    // before C_Sign and session before the object selector, prints key=5 as object=5, and turns
    // 0x30 into its name, CKR_DEVICE_ERROR.
    EXPECT_EQ("ok", client.ask("faults C_Sign | C_GetSessionInfo [ key=5, session = 2 ] @ 1 + = delay : 1 , "
                               "0x30;C_Logout[slot=52]=finalize"));
    std::string status = client.ask("status");
    EXPECT_EQ(0u, status.find("ok initialized=yes ")) << status;
    EXPECT_NE(std::string::npos, status.find(" faults=C_GetSessionInfo|C_Sign[session=2,object=5]@1+=delay:1,"
                                             "CKR_DEVICE_ERROR;C_Logout[slot=52]=finalize "))
        << status;
    // A refused plan leaves the earlier one in force: the C_Logout rule from the first command
    // still fires below.
    std::string refused = client.ask("faults C_Sign=remve");
    EXPECT_EQ(0u, refused.find("error ")) << refused;
    EXPECT_NE(
        std::string::npos,
        refused.find("unknown action \"remve\": expected a return code, after:, delay:, "
                     "remove, insert, close-session, finalize, no-list, no-interface or only-2.40 in rule 1"))
        << refused;
    CK_SESSION_HANDLE session = open_session(m);
    // The rule selects by slot while C_Logout takes only a session, so the slot is found through
    // the session. The finalize step runs first, and the call then answers as an uninitialised
    // module does.
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, m->C_Logout(session)) << "the module finalised under the call";
    EXPECT_FALSE(exists(std::filesystem::path(path)))
        << "as after the consumer's own C_Finalize, the socket closed";
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Connects anew by path, since the first client belonged to the socket that closed. The
    // session opened before is gone, hence sessions=0.
    EXPECT_EQ(0u, control_ask(path, "status").find("ok initialized=yes token=present sessions=0 "))
        << "and serves again";
    m->C_Finalize(nullptr);
}

// The journal's fault field names the deciding rule's number whatever its selectors and chain; a chain
// of delays alone leaves the answer to the call and has none.
TEST(JournalPlan, FaultIsTheRuleNumber) {
    JournalFile journal;
    setenv("VANTOR_MOCK_JOURNAL", journal.path().c_str(), 1);
    // Rule 1 only delays, so C_GetInfo gives its own answer and its journal line carries no fault.
    // Rule 2 closes the session and then decides the answer, so its number is the one expected.
    // session=1 picks the first session opened.
    setenv("VANTOR_MOCK_FAULTS",
           "C_GetInfo@1=delay:0,delay:1;C_GetSessionInfo[session=1]=close-session,CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info;
    ASSERT_CKR(CKR_OK, m->C_GetInfo(&info));
    CK_SESSION_HANDLE session = open_session(m);
    CK_SESSION_INFO session_info;
    ASSERT_CKR(CKR_DEVICE_ERROR, m->C_GetSessionInfo(session, &session_info));
    // Comes before the journal is read, because the expected lines include C_Finalize itself.
    m->C_Finalize(nullptr);
    std::vector<Json> lines = journal.lines();
    std::vector<std::string> seen;
    for (const Json &line : lines) {
        // A line whose fault is not a number is shown as "-", so one list checks both the order of
        // the calls and which of them a rule decided.
        std::string fault =
            line["fault"].type == Json::Type::number ? std::to_string(line["fault"].number()) : "-";
        seen.push_back(line["fn"].text + ":" + fault);
    }
    EXPECT_EQ((std::vector<std::string>{"C_GetFunctionList:-", "C_Initialize:-", "C_GetInfo:-",
                                        "C_OpenSession:-", "C_GetSessionInfo:2", "C_Finalize:-"}),
              seen);
}

// Runs body in a forked child; its exit code, or -1 when it did not exit normally.
template <typename Body> int in_child(Body body) {
    // Both streams are emptied before the fork, so the child does not start with a copy of pending
    // output that could be written twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    // The child leaves through _exit, which skips exit handlers and stream flushing, and so never
    // returns into the test runner it inherited.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // A failed fork or wait gives -2. Exit codes run from 0 to 255, so neither negative value can
    // be taken for the body's own result.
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
    // The parent has made one C_GetInfo call, so the child's first is number 2 and fails, and its
    // next is number 3 and passes. The exit code tells which step went wrong.
    int code = in_child([m] {
        CK_INFO child_info;
        if (m->C_GetInfo(&child_info) != CKR_DEVICE_ERROR)
            return 1; // the child's next call is number 2
        if (m->C_GetInfo(&child_info) == CKR_DEVICE_ERROR)
            return 2;
        return 0;
    });
    EXPECT_EQ(0, code);
    // This is the parent's call number 2 even though the child made two calls in between; with a
    // shared count it would be number 4 and pass.
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info)) << "the child's calls are not the parent's";
    m->C_Finalize(nullptr);
}

// The variant's own C_OpenSession answers CKR_DEVICE_ERROR, and the plan uses a different code to
// show who answered. Calls 1 and 3 give the variant's error, and call 2 gives CKR_SESSION_COUNT.
TEST(VariantModules, TheReplacedEntryTakesThePlanToo) {
    setenv("VANTOR_MOCK_FAULTS", "C_OpenSession@2=CKR_SESSION_COUNT;C_GetInfo=after:CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = load_variant("vantor-mock-open-session-fails.so");
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Zeroed first, so the major version 2 found below proves that after: ran the real call before
    // its error replaced the answer.
    CK_INFO info = {};
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_DEVICE_ERROR,
               m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_SESSION_COUNT,
               m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_DEVICE_ERROR,
               m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    m->C_Finalize(nullptr);
}

TEST(VariantModules, NoSlotModuleTakesThePlan) {
    setenv("VANTOR_MOCK_FAULTS", "C_GetSlotList@1=after:CKR_DEVICE_ERROR;C_GetSlotInfo=CKR_TOKEN_NOT_PRESENT",
           1);
    CK_FUNCTION_LIST *m = load_variant("vantor-mock-no-slots.so");
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Starts at 9, a value the module would not report, so the 0 read after the failing call must
    // have been written by it.
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(0u, count) << "the no-slot answer was written";
    // The rule was for call 1 only, so the second call answers normally.
    EXPECT_CKR(CKR_OK, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, m->C_GetSlotInfo(TOKEN_SLOT, &slot));
    m->C_Finalize(nullptr);
}

} // namespace

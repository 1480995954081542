// SPDX-License-Identifier: MIT
// The fault plan's parser, printer, first-match lookup and installed state, through the direct-link
// interface: mock_module_set_faults and the numbering the boundary asks for.
#include "capture.h"
#include "ckr.h"
#include "failing-alloc.h"
#include "faults.h"
#include "vantor-mock/mock.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vantor_mock;

namespace {

constexpr Entry INITIALIZE = Entry::Initialize, GET_INFO = Entry::GetInfo, LOGIN = Entry::Login,
                ENCRYPT = Entry::Encrypt, SIGN = Entry::Sign;

struct PlanDeleter {
    void operator()(FaultPlan *plan) const { fault_plan_free(plan); }
};
using PlanPtr = std::unique_ptr<FaultPlan, PlanDeleter>;

struct Parsed {
    CK_RV rv;
    PlanPtr plan;
    std::string message;
};

Parsed parse(const char *text) {
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(text, &plan, message);
    return {rv, PlanPtr(plan), message};
}

std::string format(const FaultPlan *plan) {
    char *text = fault_plan_format(plan);
    std::string out = text != nullptr ? text : "(null)";
    free(text);
    return out;
}

// A plan text and the canonical form it prints back as.
struct GoodPlan {
    const char *name;
    const char *text;
    const char *printed;
};

class GoodPlans : public testing::TestWithParam<GoodPlan> {};

TEST_P(GoodPlans, ParsePrintsBackCanonicalAndReparsesToTheSame) {
    Parsed parsed = parse(GetParam().text);
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    std::string printed = format(parsed.plan.get());
    EXPECT_EQ(GetParam().printed, printed);
    Parsed again = parse(printed.c_str());
    ASSERT_CKR(CKR_OK, again.rv);
    EXPECT_EQ(printed, format(again.plan.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Plans, GoodPlans,
    testing::Values(GoodPlan{"Every", "C_Login=CKR_PIN_LOCKED", "C_Login=CKR_PIN_LOCKED"},
                    GoodPlan{"Only", "C_Sign@3=CKR_DEVICE_ERROR", "C_Sign@3=CKR_DEVICE_ERROR"},
                    GoodPlan{"From", "C_Sign@3+=CKR_DEVICE_ERROR", "C_Sign@3+=CKR_DEVICE_ERROR"},
                    GoodPlan{"After", "C_Sign@1=after:CKR_DEVICE_ERROR", "C_Sign@1=after:CKR_DEVICE_ERROR"},
                    GoodPlan{"Delay", "C_GetInfo=delay:60000", "C_GetInfo=delay:60000"},
                    GoodPlan{"DelayZero", "C_GetInfo=delay:0", "C_GetInfo=delay:0"},
                    GoodPlan{"DecimalCode", "C_Login=164", "C_Login=CKR_PIN_LOCKED"},
                    GoodPlan{"HexCode", "C_Login=0xA4", "C_Login=CKR_PIN_LOCKED"},
                    GoodPlan{"UpperHexPrefix", "C_Login=after:0XA4", "C_Login=after:CKR_PIN_LOCKED"},
                    GoodPlan{"UnnamedCode", "C_Login=0x80000123", "C_Login=0x80000123"},
                    GoodPlan{"CodeOk", "C_Logout=CKR_OK", "C_Logout=CKR_OK"},
                    GoodPlan{"Blanks", " \tC_Sign @ 2 + = after : CKR_DEVICE_ERROR \n; C_Login = delay : 5 ",
                             "C_Sign@2+=after:CKR_DEVICE_ERROR;C_Login=delay:5"},
                    GoodPlan{"EmptyRules", ";;C_Login=CKR_PIN_LOCKED; ;\t;C_Sign=CKR_DEVICE_ERROR;",
                             "C_Login=CKR_PIN_LOCKED;C_Sign=CKR_DEVICE_ERROR"},
                    GoodPlan{"LargestNumber", "C_Sign@18446744073709551615=CKR_DEVICE_ERROR",
                             "C_Sign@18446744073709551615=CKR_DEVICE_ERROR"},
                    GoodPlan{"LargestCode", "C_Sign=0xFFFFFFFFFFFFFFFF", "C_Sign=0xFFFFFFFFFFFFFFFF"},
                    GoodPlan{"OrderKept", "C_Sign@2=CKR_OK;C_Sign=CKR_DEVICE_ERROR;C_Sign@1+=CKR_PIN_LOCKED",
                             "C_Sign@2=CKR_OK;C_Sign=CKR_DEVICE_ERROR;C_Sign@1+=CKR_PIN_LOCKED"},
                    GoodPlan{"EdgeEntries", "C_Initialize=CKR_CANT_LOCK;C_WaitForSlotEvent=CKR_NO_EVENT",
                             "C_Initialize=CKR_CANT_LOCK;C_WaitForSlotEvent=CKR_NO_EVENT"},
                    GoodPlan{"RemoveAndInsert", "C_Sign@2=remove; C_GetSlotList @ 3 + = insert ",
                             "C_Sign@2=remove;C_GetSlotList@3+=insert"},
                    GoodPlan{"PlugEveryCall", "C_GetInfo=insert;C_Finalize=remove",
                             "C_GetInfo=insert;C_Finalize=remove"}),
    [](const testing::TestParamInfo<GoodPlan> &info) { return info.param.name; });

TEST(GoodPlans, TextsWithoutRulesParseToNoPlan) {
    for (const char *text : {static_cast<const char *>(nullptr), "", "  ", ";", " ; ;\t\n"}) {
        Parsed parsed = parse(text);
        EXPECT_CKR(CKR_OK, parsed.rv);
        EXPECT_EQ(nullptr, parsed.plan.get()) << (text != nullptr ? text : "null");
        EXPECT_EQ("", format(parsed.plan.get()));
    }
}

// A plan text and the reason the parser gives for refusing it.
struct BadPlan {
    const char *name;
    const char *text;
    const char *message;
};

class BadPlans : public testing::TestWithParam<BadPlan> {};

TEST_P(BadPlans, AreRefusedWithTheReason) {
    Parsed parsed = parse(GetParam().text);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, parsed.rv);
    EXPECT_EQ(nullptr, parsed.plan.get());
    EXPECT_EQ(GetParam().message, parsed.message);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlans,
    testing::Values(
        BadPlan{"UnknownFunction", "C_Login=CKR_PIN_LOCKED;C_Frobnicate=CKR_OK",
                "unknown function \"C_Frobnicate\" in rule 2"},
        BadPlan{"NamesAreExact", "c_login=CKR_PIN_LOCKED", "unknown function \"c_login\" in rule 1"},
        BadPlan{"GetFunctionList", "C_GetFunctionList=CKR_GENERAL_ERROR",
                "function \"C_GetFunctionList\" cannot take a fault in rule 1"},
        BadPlan{"UnknownCode", "C_Login=CKR_PIN_LOKED", "unknown return code \"CKR_PIN_LOKED\" in rule 1"},
        BadPlan{"CodeNotANumber", "C_Login=0x",
                "return code \"0x\" is not a number up to "
                "18446744073709551615 in rule 1"},
        BadPlan{"CodeTooLarge", "C_Login=0x10000000000000000",
                "return code \"0x10000000000000000\" is not a number up to 18446744073709551615 in rule 1"},
        BadPlan{"NumberZero", "C_Sign@0=CKR_OK",
                "call number \"0\" out of range: expected 1 to 18446744073709551615 in rule 1"},
        BadPlan{"NumberPastRange", "C_Sign@18446744073709551616=CKR_OK",
                "call number \"18446744073709551616\" out of range: expected 1 to 18446744073709551615 in "
                "rule 1"},
        BadPlan{"NumberMissing", "C_Sign@=CKR_OK", "expected a call number from 1 after \"@\" in rule 1"},
        BadPlan{"NumberNegative", "C_Sign@-1=CKR_OK", "expected a call number from 1 after \"@\" in rule 1"},
        BadPlan{"NumberHex", "C_Sign@0x2=CKR_OK", "expected a call number from 1 after \"@\" in rule 1"},
        BadPlan{"MissingEquals", "C_Login CKR_PIN_LOCKED",
                "expected \"@\" or \"=\" after the function, found \"CKR_PIN_LOCKED\" in rule 1"},
        BadPlan{"MissingEqualsAtEnd", "C_Login", "expected \"=\" after the function in rule 1"},
        BadPlan{"MissingEqualsAfterNumber", "C_Login@2 CKR_OK",
                "expected \"+\" or \"=\" after the call number, found \"CKR_OK\" in rule 1"},
        BadPlan{"EmptyFunction", "=CKR_OK", "expected a function name such as C_Login in rule 1"},
        BadPlan{"EmptyAction", "C_Login=",
                "expected an action: a return code, \"after:\" and a code, or "
                "\"delay:\" and milliseconds in rule 1"},
        BadPlan{"EmptyAfterCode", "C_Login=after:", "expected a return code after \"after:\" in rule 1"},
        BadPlan{"AfterWithoutColon", "C_Login=after CKR_OK", "expected \":\" after \"after\" in rule 1"},
        BadPlan{"TextAfterAction", "C_Login=CKR_PIN_LOCKED x",
                "unexpected text \"x\" after the action in rule 1"},
        BadPlan{"TextGluedToAction", "C_Login=CKR_PIN_LOCKED!",
                "unexpected text \"!\" after the action in rule 1"},
        BadPlan{"NegativeDelay", "C_Login=delay:-5",
                "expected a delay in milliseconds from 0 to 60000 in rule 1"},
        BadPlan{"DelayTooLarge", "C_Login=delay:60001",
                "delay \"60001\" out of range: expected 0 to 60000 milliseconds in rule 1"},
        BadPlan{"DelayHuge", "C_Login=delay:99999999999999999999999",
                "delay \"99999999999999999999999\" out of range: expected 0 to 60000 milliseconds in rule 1"},
        BadPlan{"EmptyRulesCount", ";;C_Login=nope", "unknown return code \"nope\" in rule 3"},
        BadPlan{"RemoveTakesNoValue", "C_Sign=remove:CKR_OK",
                "unexpected text \":CKR_OK\" after the action in rule 1"},
        BadPlan{"InsertTakesNoValue", "C_Sign=insert 5", "unexpected text \"5\" after the action in rule 1"},
        BadPlan{"RemoveIsExact", "C_Sign=removed", "unknown return code \"removed\" in rule 1"},
        BadPlan{"AfterRemoveIsNoCode", "C_Sign=after:remove", "unknown return code \"remove\" in rule 1"},
        BadPlan{"UnprintableQuoted", "C_Login\x01=CKR_OK",
                "expected \"@\" or \"=\" after the function, found \"\\x01=CKR_OK\" in rule 1"}),
    [](const testing::TestParamInfo<BadPlan> &info) { return info.param.name; });

TEST(BadPlans, PlanOver64KiBIsRefusedAndOneAtTheLimitIsRead) {
    std::string rule = "C_Login=CKR_PIN_LOCKED;";
    std::string text;
    while (text.size() + rule.size() <= FAULT_PLAN_LIMIT)
        text += rule;
    text.append(FAULT_PLAN_LIMIT - text.size(), ' ');
    Parsed at_limit = parse(text.c_str());
    EXPECT_CKR(CKR_OK, at_limit.rv) << at_limit.message;
    text += ' ';
    Parsed over = parse(text.c_str());
    EXPECT_CKR(CKR_ARGUMENTS_BAD, over.rv);
    EXPECT_EQ("plan longer than 65536 bytes", over.message);
}

// A call number of an entry and the plan position of the rule it takes (-1 for none).
struct Match {
    Entry entry;
    CK_ULONG number;
    int rule;
};

TEST(PlanMatch, FirstRuleInPlanOrderWins) {
    Parsed parsed = parse("C_Sign@3=CKR_OK;C_Sign@5+=CKR_DEVICE_ERROR;C_Sign@2+=CKR_PIN_LOCKED;"
                          "C_Sign@5=CKR_CANCEL;C_Sign=CKR_GENERAL_ERROR;C_Sign@1=CKR_OK;"
                          "C_Login@2=CKR_PIN_LOCKED;C_Login@2+=CKR_CANCEL");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    const FaultRule *rules = fault_plan_rules(parsed.plan.get());
    for (Match m : {Match{SIGN, 1, 4}, Match{SIGN, 2, 2}, Match{SIGN, 3, 0}, Match{SIGN, 4, 2},
                    Match{SIGN, 5, 1}, Match{SIGN, 1000, 1}, Match{LOGIN, 1, -1}, Match{LOGIN, 2, 6},
                    Match{LOGIN, 3, 7}, Match{ENCRYPT, 1, -1}}) {
        const FaultRule *hit = fault_plan_match(parsed.plan.get(), static_cast<unsigned>(m.entry), m.number);
        EXPECT_EQ(m.rule < 0 ? nullptr : &rules[m.rule], hit)
            << entry_names[static_cast<unsigned>(m.entry)] << "@" << m.number;
    }
}

TEST(PlanMatch, ManyRulesOfOneEntryAgreeWithALinearScan) {
    std::string text;
    for (int i = 0; i < 300; i++) {
        unsigned n = static_cast<unsigned>(i * 37 % 101) + 1;
        text += "C_Sign@" + std::to_string(n) + (i % 3 == 0 ? "+" : "") + "=" + std::to_string(i + 1) + ";";
    }
    Parsed parsed = parse(text.c_str());
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    const FaultRule *rules = fault_plan_rules(parsed.plan.get());
    for (CK_ULONG number = 1; number <= 110; number++) {
        const FaultRule *expected = nullptr;
        for (size_t i = 0; i < fault_plan_size(parsed.plan.get()) && expected == nullptr; i++) {
            bool from = rules[i].range == FaultRange::from;
            if (rules[i].number == number || (from && rules[i].number <= number))
                expected = &rules[i];
        }
        EXPECT_EQ(expected, fault_plan_match(parsed.plan.get(), static_cast<unsigned>(SIGN), number))
            << number;
    }
}

TEST(SetFaults, NumbersCallsPerEntryFromOneAndAppliesTheRule) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@2=CKR_DEVICE_ERROR;C_Login=after:CKR_PIN_LOCKED;"
                                              "C_Sign@4=CKR_FUNCTION_FAILED;C_GetInfo@1=CKR_CANCEL"));
    EXPECT_TRUE(faults_armed.load());
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    FaultDecision second = fault_number_call(SIGN);
    EXPECT_EQ(FaultAction::fail, second.action);
    EXPECT_CKR(CKR_DEVICE_ERROR, second.value);
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    FaultDecision login = fault_number_call(LOGIN);
    EXPECT_EQ(FaultAction::after, login.action);
    EXPECT_CKR(CKR_PIN_LOCKED, login.value);
    // Each entry numbers its own calls: C_Login's call moved neither C_Sign's numbers nor C_GetInfo's.
    FaultDecision fourth = fault_number_call(SIGN);
    EXPECT_EQ(FaultAction::fail, fourth.action);
    EXPECT_CKR(CKR_FUNCTION_FAILED, fourth.value);
    EXPECT_CKR(CKR_CANCEL, fault_number_call(GET_INFO).value);
}

TEST(SetFaults, ANewPlanRestartsTheNumbering) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@1=CKR_DEVICE_ERROR"));
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action);
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@1=CKR_DEVICE_ERROR"));
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action);
}

TEST(SetFaults, RestartingTheNumberingKeepsThePlan) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@1=CKR_DEVICE_ERROR"));
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action);
    mock_module_reset();
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action);
}

TEST(SetFaults, NullOrRulelessTextClearsThePlan) {
    for (const char *clear : {static_cast<const char *>(nullptr), "", " ; "}) {
        ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign=CKR_DEVICE_ERROR"));
        ASSERT_CKR(CKR_OK, mock_module_set_faults(clear));
        EXPECT_FALSE(faults_armed.load());
        EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    }
}

TEST(SetFaults, BadPlanIsReportedAndThePreviousPlanStays) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@2+=CKR_DEVICE_ERROR"));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_faults("C_Sign=CKR_OK;C_Frobnicate=CKR_OK"));
    EXPECT_EQ("vantor: mock_module_set_faults: unknown function \"C_Frobnicate\" in rule 2\n",
              capture.text());
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action) << "the numbering goes on";
}

TEST(SetFaults, ExhaustedMemoryAnswersHostMemoryAndKeepsThePreviousPlan) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign=CKR_DEVICE_ERROR"));
    const char *plan = "C_Login=CKR_PIN_LOCKED;C_Sign@4+=after:CKR_OK";
    // Each allocation the parser makes is refused in turn; none may leak or install half a plan.
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        {
            StderrCapture capture;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = mock_module_set_faults(plan);
            failures = vantor_test_allocation_failures();
            if (rv != CKR_OK) {
                EXPECT_EQ("vantor: mock_module_set_faults: out of memory reading the plan\n", capture.text());
            }
        }
        if (failures == 0) {
            EXPECT_CKR(CKR_OK, rv);
            EXPECT_GT(k, 1) << "the parser allocates";
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv);
        EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action) << "allocation " << k;
        EXPECT_EQ(FaultAction::none, fault_number_call(LOGIN).action);
    }
    EXPECT_EQ(FaultAction::fail, fault_number_call(LOGIN).action);
}

TEST(SetFaults, ConcurrentCallersGetEveryNumberOnce) {
    constexpr int THREADS = 8, CALLS = 2000;
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@1000=CKR_DEVICE_ERROR;C_Sign@16000+=CKR_CANCEL"));
    std::vector<int> failed(THREADS), cancelled(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([t, &failed, &cancelled] {
            for (int i = 0; i < CALLS; i++) {
                FaultDecision d = fault_number_call(SIGN);
                failed[t] += d.action == FaultAction::fail && d.value == CKR_DEVICE_ERROR;
                cancelled[t] += d.action == FaultAction::fail && d.value == CKR_CANCEL;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    int total_failed = 0, total_cancelled = 0;
    for (int t = 0; t < THREADS; t++) {
        total_failed += failed[t];
        total_cancelled += cancelled[t];
    }
    EXPECT_EQ(1, total_failed);
    // Call 16000 and every later one are cancelled: exactly one means exactly 16000 numbers.
    EXPECT_EQ(1, total_cancelled);
}

// The environment is read once, at the first call of the process; these run in their own processes.
TEST(EnvironmentPlan, IsReadAtTheFirstCall) {
    setenv("VANTOR_MOCK_FAULTS", "C_Initialize@2=CKR_CANT_LOCK", 1);
    EXPECT_TRUE(faults_armed.load()) << "not read yet";
    EXPECT_EQ(FaultAction::none, fault_number_call(INITIALIZE).action);
    setenv("VANTOR_MOCK_FAULTS", "", 1);
    FaultDecision second = fault_number_call(INITIALIZE);
    EXPECT_EQ(FaultAction::fail, second.action);
    EXPECT_CKR(CKR_CANT_LOCK, second.value);
}

TEST(EnvironmentPlan, EmptyOrUnsetDisarmsAfterTheFirstCall) {
    unsetenv("VANTOR_MOCK_FAULTS");
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    EXPECT_FALSE(faults_armed.load());
}

TEST(EnvironmentPlan, SetFaultsReplacesItAndItNeverComesBack) {
    setenv("VANTOR_MOCK_FAULTS", "C_Sign=CKR_DEVICE_ERROR", 1);
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Login=CKR_PIN_LOCKED"));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
}

TEST(EnvironmentPlan, BadPlanIsReportedOnceAndFailsEveryInitialize) {
    setenv("VANTOR_MOCK_FAULTS", "C_Login=CKR_PIN_LOCKED; C_Frobnicate=CKR_OK", 1);
    {
        StderrCapture capture;
        EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
        EXPECT_EQ("vantor: VANTOR_MOCK_FAULTS: unknown function \"C_Frobnicate\" in rule 2\n",
                  capture.text());
    }
    StderrCapture capture;
    for (int i = 0; i < 3; i++) {
        FaultDecision d = fault_number_call(INITIALIZE);
        EXPECT_EQ(FaultAction::fail, d.action);
        EXPECT_CKR(CKR_GENERAL_ERROR, d.value);
    }
    EXPECT_EQ(FaultAction::none, fault_number_call(LOGIN).action) << "nothing of the plan applies";
    // Even a good plan set later leaves C_Initialize failing: the test expected the broken plan.
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Login=CKR_PIN_LOCKED"));
    EXPECT_EQ(FaultAction::fail, fault_number_call(INITIALIZE).action);
    EXPECT_EQ("", capture.text());
}

} // namespace

namespace {

// Linked programs meet the plan in every table and variant they call directly.
TEST(LinkedCalls, VariantsAndTheNoSlotTablesTakeThePlan) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_OpenSession@1=CKR_SESSION_COUNT;C_GetSlotInfo@2+=CKR_CANCEL;"
                                              "C_GetInfo@1=after:CKR_DEVICE_ERROR"));
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_SESSION_COUNT,
               mock_C_OpenSession__fails(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_CKR(CKR_DEVICE_ERROR,
               mock_C_OpenSession__fails(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_module_no_slots.C_GetSlotInfo(52, &slot));
    EXPECT_CKR(CKR_CANCEL, mock_x_module_no_slots.C_GetSlotInfo(&mock_x_module_no_slots, 52, &slot));
    CK_INFO info = {};
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_module_no_slots.C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_CKR(CKR_OK, mock_module_no_slots.C_GetInfo(&info)) << "the first call was numbered once";
}

TEST(LinkedCalls, ResetKeepsThePlanAndNumbersFromOne) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo@1=CKR_DEVICE_ERROR"));
    CK_INFO info;
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    mock_module_reset();
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_C_GetInfo(&info));
}

} // namespace

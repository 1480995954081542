// SPDX-License-Identifier: MIT
// The fault plan's parser, printer, first-match lookup and installed state, through the direct-link
// interface: mock_module_set_faults and the numbering the boundary asks for.
#include "capture.h"
#include "ckr.h"
#include "failing-alloc.h"
#include "boundary.h"
#include "faults.h"
#include "vantor-mock/mock.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vantor_mock;

namespace {

// Follows the fault plan from its text to its effect. Plan texts are parsed and printed back, the
// rules are matched against given call numbers or hand-built FaultCall facts, and plans are then
// installed with mock_module_set_faults and met by numbered calls and linked entry points. The
// parser and matching tests own their plan through PlanPtr and leave the installed one alone. The
// installed plan, its numbering, slow_path and the clock belong to the process, so the order of
// calls inside a test decides which rule each call meets. The EnvironmentPlan tests need a process
// in which no call has been made yet.
constexpr Entry INITIALIZE = Entry::Initialize, GET_INFO = Entry::GetInfo, LOGIN = Entry::Login,
                ENCRYPT = Entry::Encrypt, SIGN = Entry::Sign;

// Lets unique_ptr release a plan through fault_plan_free. unique_ptr does not call its deleter for
// a null pointer, so a refused or ruleless text needs no special case.
struct PlanDeleter {
    void operator()(FaultPlan *plan) const { fault_plan_free(plan); }
};
using PlanPtr = std::unique_ptr<FaultPlan, PlanDeleter>;

// One parse result with its ownership settled: the plan is freed with the struct, and the message
// is a copy that outlives the buffer the parser wrote it to.
struct Parsed {
    CK_RV rv;
    PlanPtr plan;
    std::string message;
};

// Runs the parser and takes over whatever plan it hands back. The message is copied on success
// too, so fault_plan_parse has to leave a terminated string in the buffer whatever it returns.
// plan starts as null, which is what the tests expect to find after a refusal.
Parsed parse(const char *text) {
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(text, &plan, message);
    return {rv, PlanPtr(plan), message};
}

std::string format(const FaultPlan *plan) {
    // The printed text belongs to the caller and is released with free, so it is copied into a
    // std::string first. A null result turns into "(null)", which no expected text equals, so a
    // failed print fails the comparison instead of crashing; free accepts the null.
    char *text = fault_plan_format(plan);
    std::string out = text != nullptr ? text : "(null)";
    free(text);
    return out;
}

// A plan text and the canonical form it prints back as.
struct GoodPlan {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    const char *name;
    const char *text;
    const char *printed;
};

class GoodPlans : public testing::TestWithParam<GoodPlan> {};

// Two properties are checked for each row: the text prints as the expected form, and that form is
// a fixed point, since parsing and printing it again changes nothing. The second parse is what
// shows that the printer writes only what the parser can read.
TEST_P(GoodPlans, ParsePrintsBackCanonicalAndReparsesToTheSame) {
    Parsed parsed = parse(GetParam().text);
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    std::string printed = format(parsed.plan.get());
    EXPECT_EQ(GetParam().printed, printed);
    Parsed again = parse(printed.c_str());
    ASSERT_CKR(CKR_OK, again.rv);
    EXPECT_EQ(printed, format(again.plan.get()));
}

// Rows whose two texts differ show what the printer normalises. A numeric code gets its name where
// there is one (164 and 0xA4 both print CKR_PIN_LOCKED), and otherwise prints as upper-case hex.
// An object handle prints in decimal, so 0x10 becomes 16, and key prints as object. Listed
// functions and selectors come out in a fixed order, while rules and chained actions keep theirs.
// Blanks and empty rules vanish. LongestChain has exactly 8 actions, the most a rule may hold.
INSTANTIATE_TEST_SUITE_P(
    Plans, GoodPlans,
    testing::Values(
        GoodPlan{"Every", "C_Login=CKR_PIN_LOCKED", "C_Login=CKR_PIN_LOCKED"},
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
        GoodPlan{"PlugEveryCall", "C_GetInfo=insert;C_Finalize=remove", "C_GetInfo=insert;C_Finalize=remove"},
        GoodPlan{"Selectors", "C_Sign[session=2,key=9]=CKR_DEVICE_ERROR",
                 "C_Sign[session=2,object=9]=CKR_DEVICE_ERROR"},
        GoodPlan{"EverySelectorInCanonicalOrder",
                 "C_Sign [ until = 5000ms , idle=500ms, after=0ms, thread=2, "
                 "mechanism=CKM_SHA256_RSA_PKCS, object=0x10, slot=7, handle=101, session=1 ] @ 3 + "
                 "= CKR_OK",
                 "C_Sign[session=1,handle=101,slot=7,object=16,mechanism=CKM_SHA256_RSA_PKCS,thread=2,"
                 "after=0ms,idle=500ms,until=5000ms]@3+=CKR_OK"},
        GoodPlan{"MockMechanismByNumber", "C_SignInit[mechanism=0x80000002]=CKR_OK",
                 "C_SignInit[mechanism=CKM_MOCK_PREFIX]=CKR_OK"},
        GoodPlan{"UnnamedMechanism", "C_SignInit[mechanism=2147549183]=CKR_OK",
                 "C_SignInit[mechanism=0x8000FFFF]=CKR_OK"},
        GoodPlan{"Star", "*@100+=CKR_DEVICE_ERROR", "*@100+=CKR_DEVICE_ERROR"},
        GoodPlan{"StarWithSelectors", "* [after=2000ms] = CKR_DEVICE_REMOVED",
                 "*[after=2000ms]=CKR_DEVICE_REMOVED"},
        GoodPlan{"ListInTableOrder", "C_Sign | C_Decrypt=CKR_DEVICE_ERROR",
                 "C_Decrypt|C_Sign=CKR_DEVICE_ERROR"},
        GoodPlan{"ChainDelayThenCode", "C_Sign=delay:3000,CKR_DEVICE_ERROR",
                 "C_Sign=delay:3000,CKR_DEVICE_ERROR"},
        GoodPlan{"ChainDelayThenAfter", "C_Sign = delay : 100 , after : 0", "C_Sign=delay:100,after:CKR_OK"},
        GoodPlan{"CloseSessionAndFinalize", "C_Sign=close-session;*[idle=500ms]=finalize",
                 "C_Sign=close-session;*[idle=500ms]=finalize"},
        GoodPlan{"LongestChain",
                 "C_Sign=delay:1,remove,delay:2,insert,close-session,finalize,delay:3,CKR_DEVICE_ERROR",
                 "C_Sign=delay:1,remove,delay:2,insert,close-session,finalize,delay:3,CKR_DEVICE_ERROR"},
        GoodPlan{"GetFunctionList", "C_GetFunctionList=CKR_GENERAL_ERROR;C_GetFunctionList@2=no-list",
                 "C_GetFunctionList=CKR_GENERAL_ERROR;C_GetFunctionList@2=no-list"},
        GoodPlan{"GetFunctionListLate", "C_GetFunctionList@2+=delay:5,after:CKR_CANCEL",
                 "C_GetFunctionList@2+=delay:5,after:CKR_CANCEL"},
        GoodPlan{"Negotiation", "C_GetInterface@2=no-interface;C_GetInterface=delay:1,only-2.40",
                 "C_GetInterface@2=no-interface;C_GetInterface=delay:1,only-2.40"},
        GoodPlan{"NegotiationOfTheList",
                 "C_GetInterfaceList = only-2.40 ; C_GetInterfaceList@3=CKR_HOST_MEMORY",
                 "C_GetInterfaceList=only-2.40;C_GetInterfaceList@3=CKR_HOST_MEMORY"},
        GoodPlan{"Entries30",
                 "C_SessionCancel|C_LoginUser@2=CKR_DEVICE_ERROR;C_EncryptMessage[session=1]=delay:3",
                 "C_LoginUser|C_SessionCancel@2=CKR_DEVICE_ERROR;C_EncryptMessage[session=1]=delay:3"}),
    [](const testing::TestParamInfo<GoodPlan> &info) { return info.param.name; });

// A text without rules is a success that yields no plan, not an error. Callers therefore have to
// tell the two apart by the return code, because the plan pointer is null in both cases. The last
// check shows that printing a null plan gives an empty text.
TEST(GoodPlans, TextsWithoutRulesParseToNoPlan) {
    for (const char *text : {static_cast<const char *>(nullptr), "", "  ", ";", " ; ;\t\n"}) {
        Parsed parsed = parse(text);
        EXPECT_CKR(CKR_OK, parsed.rv);
        // The null case needs its own word here, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(nullptr, parsed.plan.get()) << (text != nullptr ? text : "null");
        EXPECT_EQ("", format(parsed.plan.get()));
    }
}

// A plan text and the reason the parser gives for refusing it.
struct BadPlan {
    const char *name;
    const char *text;
    // Compared in full, so rewording a parser message means changing the rows that quote it.
    const char *message;
};

class BadPlans : public testing::TestWithParam<BadPlan> {};

// Refusal has three parts that must hold together: the code, no plan handed out even when earlier
// rules were good, and a message that names the reason and the rule.
TEST_P(BadPlans, AreRefusedWithTheReason) {
    Parsed parsed = parse(GetParam().text);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, parsed.rv);
    EXPECT_EQ(nullptr, parsed.plan.get());
    EXPECT_EQ(GetParam().message, parsed.message);
}

// Rule numbers in the messages count the pieces between semicolons, empty ones included:
// ";;C_Login=nope" is refused in rule 3. Several rows sit just past a limit: call number 0 and 2
// to the power 64, delay 60001, 604800001ms, and nine actions where eight are allowed. Others pin
// the choice between two messages, such as a misspelt action against a misspelt return code, or a
// missing number against one out of range. EmptyWindow shows that until must be later than after,
// since equal bounds would leave no time in between.
INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlans,
    testing::Values(
        BadPlan{"UnknownFunction", "C_Login=CKR_PIN_LOCKED;C_Frobnicate=CKR_OK",
                "unknown function \"C_Frobnicate\" in rule 2"},
        BadPlan{"NamesAreExact", "c_login=CKR_PIN_LOCKED", "unknown function \"c_login\" in rule 1"},
        BadPlan{"GetFunctionListChangesNothing", "C_GetFunctionList=remove",
                "action \"remove\" cannot apply to C_GetFunctionList in rule 1"},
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
                "expected \"[\", \"@\" or \"=\" after the function, found \"CKR_PIN_LOCKED\" in rule 1"},
        BadPlan{"MissingEqualsAtEnd", "C_Login", "expected \"=\" after the function in rule 1"},
        BadPlan{"MissingEqualsAfterNumber", "C_Login@2 CKR_OK",
                "expected \"+\" or \"=\" after the call number, found \"CKR_OK\" in rule 1"},
        BadPlan{"EmptyFunction", "=CKR_OK", "expected a function name such as C_Login in rule 1"},
        BadPlan{"EmptyAction", "C_Login=",
                "expected an action: a return code, after:, delay:, remove, insert, close-session, finalize, "
                "no-list, no-interface or only-2.40 in rule 1"},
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
        BadPlan{"EmptyRulesCount", ";;C_Login=nope",
                "unknown action \"nope\": expected a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 3"},
        BadPlan{"RemoveTakesNoValue", "C_Sign=remove:CKR_OK",
                "unexpected text \":CKR_OK\" after the action in rule 1"},
        BadPlan{"InsertTakesNoValue", "C_Sign=insert 5", "unexpected text \"5\" after the action in rule 1"},
        BadPlan{"RemoveIsExact", "C_Sign=removed",
                "unknown action \"removed\": expected a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"AfterRemoveIsNoCode", "C_Sign=after:remove", "unknown return code \"remove\" in rule 1"},
        BadPlan{"UnknownSelector", "C_Sign[sesion=2]=CKR_OK",
                "unknown selector \"sesion\": expected session, handle, slot, key, object, mechanism, "
                "thread, after, idle or until in rule 1"},
        BadPlan{"EmptySelectors", "C_Sign[]=CKR_OK",
                "expected a selector: session, handle, slot, key, object, mechanism, thread, after, idle or "
                "until in rule 1"},
        BadPlan{"SelectorWithoutValue", "C_Sign[session]=CKR_OK",
                "expected \"=\" after selector \"session\" in rule 1"},
        BadPlan{"KeyAndObjectAreOne", "C_Sign[key=1,object=2]=CKR_OK",
                "selector \"object\" given twice in rule 1"},
        BadPlan{"SelectorTwice", "C_Sign[thread=1, thread=2]=CKR_OK",
                "selector \"thread\" given twice in rule 1"},
        BadPlan{"SessionZero", "C_Sign[session=0]=CKR_OK",
                "session \"0\" out of range: expected 1 to 18446744073709551615 in rule 1"},
        BadPlan{"ThreadNotANumber", "C_Sign[thread=main]=CKR_OK",
                "expected a number from 1 after \"thread=\" in rule 1"},
        BadPlan{"HandleNotANumber", "C_Sign[handle=abc]=CKR_OK",
                "expected a number after \"handle=\" in rule 1"},
        BadPlan{"SlotTooLarge", "C_Sign[slot=0x10000000000000000]=CKR_OK",
                "slot \"0x10000000000000000\" is not a number up to 18446744073709551615 in rule 1"},
        BadPlan{"UnknownMechanism", "C_SignInit[mechanism=CKM_NOPE]=CKR_OK",
                "unknown mechanism \"CKM_NOPE\" in rule 1"},
        BadPlan{"EmptyMechanism", "C_SignInit[mechanism=]=CKR_OK",
                "expected a mechanism such as CKM_SHA256_RSA_PKCS after \"mechanism=\" in rule 1"},
        BadPlan{"TimeWithoutUnit", "C_Sign[idle=500]=CKR_OK",
                "expected milliseconds such as 500ms after \"idle=\" in rule 1"},
        BadPlan{"TimeInSeconds", "*[after=2s]=CKR_OK",
                "expected milliseconds such as 500ms after \"after=\" in rule 1"},
        BadPlan{"TimeTooLong", "*[until=604800001ms]=CKR_OK",
                "time \"604800001ms\" out of range: expected 0ms to 604800000ms in rule 1"},
        BadPlan{"EmptyWindow", "*[after=500ms,until=500ms]=CKR_OK",
                "until=500ms must be later than after=500ms in rule 1"},
        BadPlan{"UnclosedSelectors", "C_Sign[session=1", "expected \"]\" to close the selectors in rule 1"},
        BadPlan{"SelectorsWithoutComma", "C_Sign[session=1 key=2]=CKR_OK",
                "expected \",\" or \"]\" after selector \"session\", found \"key=2]=CKR_OK\" in rule 1"},
        BadPlan{"TextAfterSelectors", "C_Sign[session=1]x=CKR_OK",
                "expected \"@\" or \"=\" after the selectors, found \"x=CKR_OK\" in rule 1"},
        BadPlan{"SelectorsAfterNumber", "C_Sign@2[session=1]=CKR_OK",
                "expected \"+\" or \"=\" after the call number, found \"[session=1]=CKR_OK\" in rule 1"},
        BadPlan{"ListEndsInBar", "C_Sign|=CKR_OK", "expected a function name after \"|\" in rule 1"},
        BadPlan{"ListedTwice", "C_Sign|C_Decrypt|C_Sign=CKR_OK",
                "function \"C_Sign\" listed twice in rule 1"},
        BadPlan{"StarInAList", "C_Sign|*=CKR_OK", "\"*\" cannot be listed with other functions in rule 1"},
        BadPlan{"ListAfterStar", "*|C_Sign=CKR_OK", "\"*\" cannot be listed with other functions in rule 1"},
        BadPlan{"GetFunctionListInAList", "C_GetInfo|C_GetFunctionList=CKR_OK",
                "function \"C_GetFunctionList\" cannot be listed with others in rule 1"},
        BadPlan{"GetFunctionListSelectors", "C_GetFunctionList[thread=1]=CKR_OK",
                "function \"C_GetFunctionList\" takes no selectors in rule 1"},
        BadPlan{"GetFunctionListFinalize", "C_GetFunctionList=finalize",
                "action \"finalize\" cannot apply to C_GetFunctionList in rule 1"},
        BadPlan{"NoListElsewhere", "C_GetInfo=no-list",
                "action \"no-list\" is only for C_GetFunctionList in rule 1"},
        BadPlan{"NoInterfaceElsewhere", "C_GetInterfaceList=no-interface",
                "action \"no-interface\" is only for C_GetInterface in rule 1"},
        BadPlan{"NoInterfaceListed", "C_GetInterface|C_GetInterfaceList=no-interface",
                "action \"no-interface\" is only for C_GetInterface in rule 1"},
        BadPlan{"Only240Elsewhere", "C_Login=only-2.40",
                "action \"only-2.40\" is only for C_GetInterface or C_GetInterfaceList in rule 1"},
        BadPlan{"Only240OfEveryEntry", "*=only-2.40",
                "action \"only-2.40\" is only for C_GetInterface or C_GetInterfaceList in rule 1"},
        BadPlan{"NoInterfaceNotLast", "C_GetInterface=no-interface,delay:1",
                "the answer must be the last action, found \"delay:1\" after it in rule 1"},
        BadPlan{"UnknownAction", "C_Sign=remve",
                "unknown action \"remve\": expected a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"UnknownDashedAction", "C_Sign=close-sesion",
                "unknown action \"close-sesion\": expected a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"AnswerNotLast", "C_Sign=CKR_DEVICE_ERROR, delay:5",
                "the answer must be the last action, found \"delay:5\" after it in rule 1"},
        BadPlan{"AfterNotLast", "C_Sign=after:CKR_OK,remove",
                "the answer must be the last action, found \"remove\" after it in rule 1"},
        BadPlan{"EmptyChainedAction", "C_Sign=delay:5,",
                "expected an action after \",\": a return code, after:, delay:, remove, insert, "
                "close-session, finalize, no-list, no-interface or only-2.40 in rule 1"},
        BadPlan{"TooManyActions",
                "C_Sign=delay:1,delay:1,delay:1,delay:1,delay:1,delay:1,delay:1,delay:1,delay:1",
                "more than 8 actions in rule 1"},
        BadPlan{"ChainedDelayTooLarge", "C_Sign=remove,delay:60001",
                "delay \"60001\" out of range: expected 0 to 60000 milliseconds in rule 1"},
        BadPlan{"UnprintableQuoted", "C_Login\x01=CKR_OK",
                "expected \"[\", \"@\" or \"=\" after the function, found \"\\x01=CKR_OK\" in rule 1"}),
    [](const testing::TestParamInfo<BadPlan> &info) { return info.param.name; });

// The refused text is shown by the messages' one rule: escaped, and cut after 256 bytes.
TEST(BadPlans, ShowTheRefusedTextByTheOneRule) {
    // The name is 302 bytes long, "C_" and 300 letters. The message keeps the first 256, which are
    // "C_" and 254 letters, and then puts three dots.
    Parsed cut = parse(("C_" + std::string(300, 'F') + "=CKR_OK").c_str());
    EXPECT_EQ("unknown function \"C_" + std::string(254, 'F') + "...\" in rule 1", cut.message);
    // Three kinds of byte need escaping here: the quote and the backslash each get a backslash in
    // front, and the control byte is shown as \x01.
    Parsed escaped = parse("C_Login \"a\\b\x01");
    EXPECT_EQ("expected \"[\", \"@\" or \"=\" after the function, found \"\\\"a\\\\b\\x01\" in rule 1",
              escaped.message);
}

// Builds a text of exactly FAULT_PLAN_LIMIT bytes out of valid rules, then adds one byte. The
// limit is inclusive: 65536 bytes are read and 65537 are refused.
TEST(BadPlans, PlanOver64KiBIsRefusedAndOneAtTheLimitIsRead) {
    std::string rule = "C_Login=CKR_PIN_LOCKED;";
    std::string text;
    while (text.size() + rule.size() <= FAULT_PLAN_LIMIT)
        text += rule;
    // A rule is 23 bytes, so 2849 of them make 65527 and 9 blanks fill the rest. Blanks are used
    // because part of a rule would be refused for its syntax.
    text.append(FAULT_PLAN_LIMIT - text.size(), ' ');
    Parsed at_limit = parse(text.c_str());
    EXPECT_CKR(CKR_OK, at_limit.rv) << at_limit.message;
    // The extra byte is a blank too, so length is the only thing that can be wrong with the longer
    // text.
    text += ' ';
    Parsed over = parse(text.c_str());
    EXPECT_CKR(CKR_ARGUMENTS_BAD, over.rv);
    EXPECT_EQ("plan longer than 65536 bytes", over.message);
}

// A call number of an entry and the plan position of the rule it takes (-1 for none).
struct Match {
    Entry entry;
    CK_ULONG number;
    // Counts from 0, unlike the rule numbers in the parser's messages, which count from 1.
    int rule;
};

// Plan order decides, not how narrow a rule is. C_Sign call 1 takes rule 4, which has no number,
// because it stands before rule 5 with its @1; call 5 takes rule 1 (@5+) ahead of rule 3 (@5).
// Call 3 takes rule 0 although rule 2 (@2+) covers it too. C_Login call 1 and C_Encrypt have no
// rule and must get null.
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
        // Compares addresses, not contents: the match has to be the very element of the plan's
        // rule array, since two rules may read the same.
        EXPECT_EQ(m.rule < 0 ? nullptr : &rules[m.rule], hit)
            << entry_names[static_cast<unsigned>(m.entry)] << "@" << m.number;
    }
}

// Checks the lookup against the plainest way to find the same answer, a walk through the rules
// from the front that stops at the first one covering the number. If the lookup is changed, the
// walk still defines what first match means.
TEST(PlanMatch, ManyRulesOfOneEntryAgreeWithALinearScan) {
    std::string text;
    for (int i = 0; i < 300; i++) {
        // Spreads the numbers over 1 to 101 out of order: i = 1 gives 38, i = 2 gives 75, i = 3
        // gives 11. From i = 101 on the numbers repeat, so several rules name the same call. Each
        // third rule, starting with i = 0, is open-ended.
        unsigned n = static_cast<unsigned>(i * 37 % 101) + 1;
        text += "C_Sign@" + std::to_string(n) + (i % 3 == 0 ? "+" : "") + "=" + std::to_string(i + 1) + ";";
    }
    Parsed parsed = parse(text.c_str());
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    const FaultRule *rules = fault_plan_rules(parsed.plan.get());
    for (CK_ULONG number = 1; number <= 110; number++) {
        const FaultRule *expected = nullptr;
        // The second condition ends the walk at the first hit; without it a later rule would
        // replace an earlier one.
        for (size_t i = 0; i < fault_plan_size(parsed.plan.get()) && expected == nullptr; i++) {
            // Every rule in this text carries a number, so two cases are enough: the exact number,
            // or an open range that began at or before it.
            bool from = rules[i].range == FaultRange::from;
            if (rules[i].number == number || (from && rules[i].number <= number))
                expected = &rules[i];
        }
        EXPECT_EQ(expected, fault_plan_match(parsed.plan.get(), static_cast<unsigned>(SIGN), number))
            << number;
    }
}

// Four C_Sign calls are made, with a C_Login call between the third and the fourth. Rules for
// calls 2 and 4 must hit exactly those. If the entries shared one count, the last C_Sign call
// would be number 5 and miss its rule.
TEST(SetFaults, NumbersCallsPerEntryFromOneAndAppliesTheRule) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@2=CKR_DEVICE_ERROR;C_Login=after:CKR_PIN_LOCKED;"
                                              "C_Sign@4=CKR_FUNCTION_FAILED;C_GetInfo@1=CKR_CANCEL"));
    // slow_path has to be set while a plan is installed; the tests below expect it cleared again
    // once there is none.
    EXPECT_TRUE(slow_path.load());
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
    // This is the first C_GetInfo call, made after five calls of other entries, and still it takes
    // the rule for call 1.
    EXPECT_CKR(CKR_CANCEL, fault_number_call(GET_INFO).value);
}

// The second call shows that the count has moved past 1, so the failure after the second install
// can only come from a fresh count. Installing an identical text is enough to restart it.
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
    // The reset sets the count back while the plan stays installed, so the next C_Sign call is
    // number 1 again. Clearing a plan takes mock_module_set_faults with a null or ruleless text.
    mock_module_reset();
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action);
}

// A plan is installed before each clearing text, so every pass starts from an armed state. Besides
// the missing fault, slow_path must be down again, which is how calls without a plan are spared
// the numbering.
TEST(SetFaults, NullOrRulelessTextClearsThePlan) {
    for (const char *clear : {static_cast<const char *>(nullptr), "", " ; "}) {
        ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign=CKR_DEVICE_ERROR"));
        ASSERT_CKR(CKR_OK, mock_module_set_faults(clear));
        EXPECT_FALSE(slow_path.load());
        EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    }
}

// The first call uses up number 1, which the rule @2+ leaves alone. After the refused install the
// next call must be number 2 and fail. A count that had started again would make it number 1, and
// it would pass.
TEST(SetFaults, BadPlanIsReportedAndThePreviousPlanStays) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@2+=CKR_DEVICE_ERROR"));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    StderrCapture capture;
    // The first rule of the new text is valid and only the second is bad, so this also covers a
    // text that goes wrong halfway.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_faults("C_Sign=CKR_OK;C_Frobnicate=CKR_OK"));
    EXPECT_EQ("vantor: mock_module_set_faults: unknown function \"C_Frobnicate\" in rule 2\n",
              capture.text());
    EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action) << "the numbering goes on";
}

// Repeats the install with the first allocation refused, then the second, and so on, until a run
// gets through without a refusal. That reaches every allocation without the test knowing how many
// there are. After each failed run the old plan must still decide calls: C_Sign fails and C_Login
// has no fault.
TEST(SetFaults, ExhaustedMemoryAnswersHostMemoryAndKeepsThePreviousPlan) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign=CKR_DEVICE_ERROR"));
    // Differs from the installed plan for both entries the loop asks about: it gives C_Login a
    // fault, and it leaves the first three C_Sign calls without one. A wrongly installed new plan
    // would therefore show.
    const char *plan = "C_Login=CKR_PIN_LOCKED;C_Sign@4+=after:CKR_OK";
    // Each allocation the parser makes is refused in turn; none may leak or install half a plan.
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        {
            StderrCapture capture;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = mock_module_set_faults(plan);
            // Read while failing is still in scope, so the number belongs to this install alone.
            failures = vantor_test_allocation_failures();
            if (rv != CKR_OK) {
                EXPECT_EQ("vantor: mock_module_set_faults: out of memory reading the plan\n", capture.text());
            }
        }
        // No refusal means the install needed fewer than k allocations, so it has to succeed and
        // the loop ends here. k greater than 1 then proves that at least one earlier pass did
        // refuse something.
        if (failures == 0) {
            EXPECT_CKR(CKR_OK, rv);
            EXPECT_GT(k, 1) << "the parser allocates";
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv);
        EXPECT_EQ(FaultAction::fail, fault_number_call(SIGN).action) << "allocation " << k;
        EXPECT_EQ(FaultAction::none, fault_number_call(LOGIN).action);
    }
    // The pass that ended the loop installed the new plan, so C_Login has its fault now.
    EXPECT_EQ(FaultAction::fail, fault_number_call(LOGIN).action);
}

// A program's plan passes the boundary like any call: while the walker holds the module lock for
// its visitor, the plan waits for the walk to end.
TEST(SetFaults, WaitsForTheModuleLockLikeAnyCall) {
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // Carries state between the visitor, the thread it starts and the test body. The thread
    // outlives the visitor's call, so the struct lives in the test body and the join happens
    // there: joining inside the visitor would wait for a thread that itself waits for the walk to
    // end.
    struct Walk {
        std::promise<void> set;
        std::thread setter;
        bool waited = false;
    } walk;
    mock_module_enumerate_objects(
        0,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
            auto *w = static_cast<Walk *>(data);
            // The future is taken before the thread starts, and a promise gives out its future
            // only once, so the visitor must run for a single object.
            std::future<void> done = w->set.get_future();
            w->setter = std::thread([w] {
                EXPECT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo=CKR_DEVICE_ERROR"));
                w->set.set_value();
            });
            // The plan cannot be in before the walk ends, so this wait can only run out; it is bounded
            // because the walk must end for the plan to go on.
            w->waited = done.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
            // Stops the walk after the first object. A second visit would ask the same promise for
            // its future again, which throws.
            return CK_FALSE;
        },
        &walk);
    // Joining a thread that was never started throws, so an empty walk has to end the test here
    // with a clear message.
    ASSERT_TRUE(walk.setter.joinable()) << "the walk visited no object";
    // Once joined, the setter has returned from mock_module_set_faults, so the C_GetInfo below is
    // certain to meet the plan.
    walk.setter.join();
    EXPECT_TRUE(walk.waited) << "the plan was installed inside the walker's hold of the lock";
    CK_INFO info;
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_C_GetInfo(&info));
    ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr));
}

// Eight threads make 2000 calls each, 16000 in all, and the two rules count how the numbers were
// given out. Number 1000 must come up once: twice would mean a number given to two callers, and
// none would mean one skipped. The open rule from 16000 is met once only if the count stops at
// exactly 16000.
TEST(SetFaults, ConcurrentCallersGetEveryNumberOnce) {
    constexpr int THREADS = 8, CALLS = 2000;
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Sign@1000=CKR_DEVICE_ERROR;C_Sign@16000+=CKR_CANCEL"));
    // One element per thread, written by that thread alone, so the counts need no lock. They are
    // added up only after the joins.
    std::vector<int> failed(THREADS), cancelled(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([t, &failed, &cancelled] {
            for (int i = 0; i < CALLS; i++) {
                FaultDecision d = fault_number_call(SIGN);
                // The comparison adds 0 or 1. Both action and value are compared, because the two
                // rules differ only in their code.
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
    // The flag starts out set, before any plan is known, so that the first call takes the path on
    // which the variable is read.
    EXPECT_TRUE(slow_path.load()) << "not read yet";
    EXPECT_EQ(FaultAction::none, fault_number_call(INITIALIZE).action);
    // The variable is emptied between the two calls. If it were read again, call 2 would find no
    // rule, so the CKR_CANT_LOCK below shows that the text from the first read stays in force.
    setenv("VANTOR_MOCK_FAULTS", "", 1);
    FaultDecision second = fault_number_call(INITIALIZE);
    EXPECT_EQ(FaultAction::fail, second.action);
    EXPECT_CKR(CKR_CANT_LOCK, second.value);
}

// The first call pays for reading the variable and, finding no plan, clears slow_path. A process
// without faults therefore takes the slow path only until then.
TEST(EnvironmentPlan, EmptyOrUnsetDisarmsAfterTheFirstCall) {
    unsetenv("VANTOR_MOCK_FAULTS");
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    EXPECT_FALSE(slow_path.load());
}

// Here the install is the first call of the process, so the variable is set but no call has used
// it. It must not apply beside the installed plan, and clearing that plan must not bring it back
// either; C_Sign stays free of faults both times.
TEST(EnvironmentPlan, SetFaultsReplacesItAndItNeverComesBack) {
    setenv("VANTOR_MOCK_FAULTS", "C_Sign=CKR_DEVICE_ERROR", 1);
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_Login=CKR_PIN_LOCKED"));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
    ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
    EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
}

// A broken variable must not pass unnoticed, so it is reported once and then makes every
// C_Initialize fail with CKR_GENERAL_ERROR. Other entries go on as if there were no plan,
// including C_Login, whose rule was valid and stood before the bad one.
TEST(EnvironmentPlan, BadPlanIsReportedOnceAndFailsEveryInitialize) {
    setenv("VANTOR_MOCK_FAULTS", "C_Login=CKR_PIN_LOCKED; C_Frobnicate=CKR_OK", 1);
    {
        StderrCapture capture;
        // The read is set off by C_Sign on purpose: the report comes with the first call of any
        // entry, not with C_Initialize.
        EXPECT_EQ(FaultAction::none, fault_number_call(SIGN).action);
        EXPECT_EQ("vantor: VANTOR_MOCK_FAULTS: unknown function \"C_Frobnicate\" in rule 2\n",
                  capture.text());
    }
    // A second capture starts empty, after the report has been taken by the first. The empty text
    // expected at the end therefore covers everything from the three C_Initialize calls on, the
    // good plan's install included.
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
    // The variants and the other tables share the count of the main entry point. C_OpenSession@1
    // meets the first call of the __fails variant, and C_GetSlotInfo@2+ is reached by one call
    // through each of two tables.
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_OpenSession@1=CKR_SESSION_COUNT;C_GetSlotInfo@2+=CKR_CANCEL;"
                                              "C_GetInfo@1=after:CKR_DEVICE_ERROR"));
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_SESSION_COUNT,
               mock_C_OpenSession__fails(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // Call 2 has no rule, so the variant gives its own answer again, the CKR_DEVICE_ERROR it
    // returns without a plan.
    EXPECT_CKR(CKR_DEVICE_ERROR,
               mock_C_OpenSession__fails(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_SLOT_INFO slot;
    // Call 1 lies before the rule's range, so this is the table's own answer: it has no slot with
    // that ID. The next call, through the other table, is number 2 and gets the plan's code.
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_module_no_slots.C_GetSlotInfo(MOCK_SLOT_ONE_ID, &slot));
    EXPECT_CKR(CKR_CANCEL,
               mock_x_module_no_slots.C_GetSlotInfo(&mock_x_module_no_slots, MOCK_SLOT_ONE_ID, &slot));
    CK_INFO info = {};
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_module_no_slots.C_GetInfo(&info));
    // An after: rule lets the call do its work and replaces only the return code, so the structure
    // is filled in although the call reports an error. info was zeroed above, so the 2 can only
    // come from the call.
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_CKR(CKR_OK, mock_module_no_slots.C_GetInfo(&info)) << "the first call was numbered once";
}

TEST(LinkedCalls, GetFunctionListTakesThePlan) {
    ASSERT_CKR(CKR_OK,
               mock_module_set_faults("C_GetFunctionList@1=no-list;C_GetFunctionList@2=CKR_GENERAL_ERROR"));
    // Starts as a valid pointer, so that the null expected after no-list must have been written by
    // the call. no-list answers CKR_OK with a null list, which a caller that checks only the code
    // would miss.
    CK_FUNCTION_LIST *list = &mock_module;
    EXPECT_CKR(CKR_OK, C_GetFunctionList(&list));
    EXPECT_EQ(nullptr, list);
    // Points to another table than the one C_GetFunctionList hands out. After the failing call it
    // must be unchanged, and after call 3, which has no rule, it must be mock_module.
    list = &mock_module_no_slots;
    EXPECT_CKR(CKR_GENERAL_ERROR, C_GetFunctionList(&list));
    EXPECT_EQ(&mock_module_no_slots, list);
    EXPECT_CKR(CKR_OK, C_GetFunctionList(&list));
    EXPECT_EQ(&mock_module, list);
}

// The same rule as for the bare numbering, seen through a real call: the second C_GetInfo passes,
// and after the reset the next one is number 1 again and meets the rule.
TEST(LinkedCalls, ResetKeepsThePlanAndNumbersFromOne) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo@1=CKR_DEVICE_ERROR"));
    CK_INFO info;
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    mock_module_reset();
    EXPECT_CKR(CKR_DEVICE_ERROR, mock_C_GetInfo(&info));
}

} // namespace

namespace {

// A call as the selectors see it: its entry, its session's ordinal (0 for none) and the facts given.
FaultCall call_of(Entry entry, CK_ULONG session = 0) {
    // Value-initialised, so facts that are not given read as zero. Zero alone does not mean
    // missing: known holds one bit for each fact the call has, and a selector needs its bit set to
    // match.
    FaultCall call{};
    call.entry = static_cast<unsigned>(entry);
    call.known = SELECT_THREAD;
    call.thread = 1;
    // A call with a session also has a handle, a slot and an idle time, so the four bits are set
    // together. The handle is 100 plus the ordinal: session 2 has handle 102. The idle time stays
    // 0 unless a test changes it.
    if (session != 0) {
        call.known |= SELECT_SESSION | SELECT_HANDLE | SELECT_SLOT | SELECT_IDLE;
        call.session = session;
        call.handle = 100 + session;
        call.slot = MOCK_SLOT_ONE_ID;
    }
    return call;
}

// The plan position of the rule deciding each call in turn (-1 for none); number is the entry's own.
std::vector<int> decide_all(FaultPlan *plan, const std::vector<FaultCall> &calls) {
    std::vector<int> out;
    // The counts start at zero on each decide_all, while the counts of the rules live in the plan
    // and carry over. A test that passes the same plan twice has to restart it in between to begin
    // at 1 again.
    CK_ULONG numbers[entry_count] = {};
    for (const FaultCall &call : calls) {
        const FaultRule *rule = fault_plan_decide(plan, call, ++numbers[call.entry]);
        // The rule points into the plan's own array, so the difference of the two pointers is its
        // position in the plan, counted from 0.
        out.push_back(rule == nullptr ? -1 : static_cast<int>(rule - fault_plan_rules(plan)));
    }
    return out;
}

// With a selector, @2 no longer means the entry's second call but the second call that the
// selectors let through. Here that is the fourth C_Sign call, and the fifth is already the rule's
// call 3.
TEST(PlanDecide, SelectorsNarrowARuleAndNumberItsMatchingCallsOnly) {
    Parsed parsed = parse("C_Sign[session=2]@2=CKR_DEVICE_ERROR");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    // Calls on sessions 1, 2, 1, 2, 2: the second call on session 2 is the rule's call 2.
    EXPECT_EQ((std::vector<int>{-1, -1, -1, 0, -1}),
              decide_all(parsed.plan.get(), {call_of(SIGN, 1), call_of(SIGN, 2), call_of(SIGN, 1),
                                             call_of(SIGN, 2), call_of(SIGN, 2)}));
}

// The first call has no session, so none of the four rules may take it. The idle rule is the
// telling one: the call's idle field is 0 and would satisfy idle=0ms if the matcher looked at the
// value without first looking at known. The second call has session 1 and goes to the first rule.
TEST(PlanDecide, AFactTheCallLacksNeverMatches) {
    Parsed parsed = parse("C_Sign[session=1]=CKR_DEVICE_ERROR;C_Sign[slot=52]=CKR_CANCEL;"
                          "C_Sign[object=5]=CKR_OK;C_Sign[idle=0ms]=CKR_OK");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    EXPECT_EQ((std::vector<int>{-1, 0}), decide_all(parsed.plan.get(), {call_of(SIGN), call_of(SIGN, 1)}));
}

// A rule counts a call it covers even if another rule answers it. Call 1 is answered by rule 0,
// but rules 1 and 2 count it as their first. Call 2 is therefore the second for rule 1, which
// answers, and rule 2 counts it too. The C_Login call is then the third for rule 2. Stopping the
// count at the deciding rule would leave the last two calls without their faults.
TEST(PlanDecide, EveryRuleACallMeetsNumbersItEvenWhenAnEarlierRuleDecides) {
    Parsed parsed = parse("C_Sign@1=CKR_CANCEL;C_Sign[session=1]@2=CKR_DEVICE_ERROR;C_Sign|C_Login@3=CKR_OK");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    EXPECT_EQ((std::vector<int>{0, 1, 2}),
              decide_all(parsed.plan.get(), {call_of(SIGN, 1), call_of(SIGN, 1), call_of(LOGIN, 1)}));
}

// A rule over several functions keeps one count for all of them. The star counts C_Initialize,
// C_GetInfo, C_Login and C_Sign as 1 to 4, so rule 1 takes C_Sign. The next C_GetInfo is the
// star's 5 and the list's 3, so rule 0 takes it. The last two calls are the star's 6 and 7 and go
// to rule 2. C_GetFunctionList is counted by neither, or the hits would come one call earlier.
TEST(PlanDecide, ListsAndStarNumberTheirCallsTogether) {
    Parsed parsed = parse("C_GetInfo|C_Login@3=CKR_CANCEL;*@4=CKR_DEVICE_ERROR;*@6+=CKR_DEVICE_REMOVED");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    FaultCall list = call_of(Entry::GetFunctionList);
    EXPECT_EQ(
        (std::vector<int>{-1, -1, -1, -1, 1, 0, 2, 2}),
        decide_all(parsed.plan.get(), {call_of(INITIALIZE), call_of(GET_INFO), list, call_of(LOGIN),
                                       call_of(SIGN), call_of(GET_INFO), call_of(SIGN), call_of(LOGIN)}))
        << "C_GetFunctionList is no call of \"*\"";
}

// Plan order must also hold between rules with selectors and rules without. Call 1 is on session 2
// and falls through to rule 2. Calls 2 and 4 are on session 1 and take rule 1, which stands before
// rule 2. Call 3 satisfies all three rules and takes rule 0, the first.
TEST(PlanDecide, FirstMatchInPlanOrderAcrossIndexedAndSelectedRules) {
    Parsed parsed = parse("C_Sign@3=CKR_OK;C_Sign[session=1]=CKR_CANCEL;C_Sign=CKR_DEVICE_ERROR");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    EXPECT_EQ((std::vector<int>{2, 1, 0, 1}),
              decide_all(parsed.plan.get(),
                         {call_of(SIGN, 2), call_of(SIGN, 1), call_of(SIGN, 1), call_of(SIGN, 1)}));
}

// A call can name two keys, and the selector matches if either is the one asked for, whatever its
// place: 9 is first in one call and second in the other. With only key 3 named, no rule applies.
// The last call names no object at all and is matched by its mechanism alone.
TEST(PlanDecide, KeysAndMechanismsMatchAnyTheCallNames) {
    Parsed parsed = parse("C_WrapKey[key=9]=CKR_CANCEL;C_WrapKey[mechanism=CKM_RSA_PKCS]=CKR_DEVICE_ERROR");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    FaultCall wrapping = call_of(Entry::WrapKey, 1), wrapped = wrapping, neither = wrapping, mech = wrapping;
    wrapping.known |= SELECT_OBJECT;
    wrapping.object_count = 2;
    wrapping.objects[0] = 9;
    wrapping.objects[1] = 3;
    wrapped.known |= SELECT_OBJECT;
    wrapped.object_count = 2;
    wrapped.objects[0] = 3;
    wrapped.objects[1] = 9;
    neither.known |= SELECT_OBJECT;
    neither.object_count = 1;
    neither.objects[0] = 3;
    mech.known |= SELECT_MECHANISM;
    mech.mechanism_count = 1;
    mech.mechanisms[0] = CKM_RSA_PKCS;
    EXPECT_EQ((std::vector<int>{0, 0, -1, 1}),
              decide_all(parsed.plan.get(), {wrapping, wrapped, neither, mech}));
}

// Nanoseconds in a millisecond: the clock and the elapsed and idle times are in nanoseconds, while
// plans are written in milliseconds.
constexpr int64_t MS = 1000000;

// Each bound is tried at the exact time and one nanosecond before it. after includes its bound, so
// 2000 ms matches and a nanosecond less does not. until excludes its own, so 5000 ms is already
// outside. Idle time matches from exactly 500 ms on; a nanosecond less must not be rounded up.
TEST(PlanDecide, TimeWindowsAreHalfOpenAndIdleCountsWholeMilliseconds) {
    Parsed parsed =
        parse("C_GetInfo[after=2000ms,until=5000ms]=CKR_DEVICE_ERROR;C_Sign[idle=500ms]=CKR_CANCEL");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    std::vector<FaultCall> calls;
    for (int64_t elapsed : {2000 * MS - 1, 2000 * MS, 5000 * MS - 1, 5000 * MS}) {
        FaultCall call = call_of(GET_INFO);
        call.elapsed = elapsed;
        calls.push_back(call);
    }
    for (int64_t idle : {500 * MS - 1, 500 * MS}) {
        FaultCall call = call_of(SIGN, 1);
        call.idle = idle;
        calls.push_back(call);
    }
    EXPECT_EQ((std::vector<int>{-1, 0, 0, -1, -1, 1}), decide_all(parsed.plan.get(), calls));
}

// The first pass brings the rule's count to 2. Without the restart the second pass would be its
// calls 3 and 4, and neither would match.
TEST(PlanDecide, RestartNumbersEveryRuleFromOneAgain) {
    Parsed parsed = parse("*@2=CKR_CANCEL");
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.message;
    EXPECT_EQ((std::vector<int>{-1, 0}), decide_all(parsed.plan.get(), {call_of(SIGN), call_of(LOGIN)}));
    fault_plan_restart(parsed.plan.get());
    EXPECT_EQ((std::vector<int>{-1, 0}), decide_all(parsed.plan.get(), {call_of(SIGN), call_of(LOGIN)}));
}

// The plan's clock, which these tests move by hand.
std::atomic<int64_t> test_now{1000 * MS};
// Stands in for the real clock as a plain function, which is why the time is a global and not a
// member of the fixture.
int64_t test_clock() {
    return test_now.load();
}

// Gives each test a clock that moves only when pass is called, so limits of 499 and 500 ms can be
// tested exactly and without sleeping. The helpers go through real entry points, so session facts
// and times are collected by the mock itself and not filled in by hand.
class PlanClock : public testing::Test {
  protected:
    void SetUp() override {
        // The clock is replaced before the first call, so that no time taken from the real clock
        // can mix with the test's own.
        fault_set_clock(test_clock);
        CK_INFO info;
        mock_C_GetInfo(&info); // reads the environment before the plan is set
    }
    void TearDown() override {
        // The result is ignored because a test may never have initialised the mock, or may have
        // finalised it already. The test clock stays in place until this call is done.
        mock_C_Finalize(nullptr);
        fault_set_clock(nullptr);
    }
    // Moves the test clock forward; nothing sleeps, and the time never goes back.
    static void pass(int64_t milliseconds) { test_now += milliseconds * MS; }
    static CK_RV info() {
        CK_INFO out;
        return mock_C_GetInfo(&out);
    }
    static CK_RV session_info(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO out;
        return mock_C_GetSessionInfo(session, &out);
    }
    // Opens a session whose ordinal follows the order of the opens. It uses EXPECT_CKR because the
    // ASSERT macros return without a value and cannot stand in a function that returns one; after
    // a failure the caller gets CK_INVALID_HANDLE.
    static CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_CKR(CKR_OK,
                   mock_C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        return session;
    }
};

TEST_F(PlanClock, AfterAndUntilCountFromTheLatestInitialize) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo[after=2000ms,until=5000ms]=CKR_DEVICE_ERROR"));
    pass(10000);
    EXPECT_CKR(CKR_OK, info()) << "no C_Initialize yet: counted from the first call";
    // The window counts from here, not from the plan or the earlier call: 1999 ms are too early,
    // 2000 and 4999 ms are inside, and 5000 ms are outside.
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    pass(1999);
    EXPECT_CKR(CKR_OK, info());
    pass(1);
    EXPECT_CKR(CKR_DEVICE_ERROR, info());
    pass(2999);
    EXPECT_CKR(CKR_DEVICE_ERROR, info());
    pass(1);
    EXPECT_CKR(CKR_OK, info());
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    // Time has already passed the end of the first window, so the fault at 2000 ms below can only
    // come from a count that started again here.
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, info()) << "the window opens again after the new C_Initialize";
    pass(2000);
    EXPECT_CKR(CKR_DEVICE_ERROR, info());
}

// Times in milliseconds from the first open: the first session is asked at 499 and 998, each time
// 499 after its last call. The second is opened at 998. At 1498 the first has been idle for 500
// and is refused, and that refused call restarts its idle time, so at 1997 it passes with 499. The
// second, silent since 998, is refused at 1997 and passes straight after.
TEST_F(PlanClock, IdleCountsEveryCallOnTheSessionTheAnsweredOnesToo) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetSessionInfo[idle=500ms]=CKR_SESSION_HANDLE_INVALID"));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE first = open();
    pass(499);
    EXPECT_CKR(CKR_OK, session_info(first)) << "counted from the open";
    pass(499);
    EXPECT_CKR(CKR_OK, session_info(first)) << "counted from the last call";
    CK_SESSION_HANDLE second = open();
    pass(500);
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_info(first));
    pass(499);
    EXPECT_CKR(CKR_OK, session_info(first)) << "the answered call was a call on the session";
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_info(second)) << "idle since its open";
    EXPECT_CKR(CKR_OK, session_info(second));
    CK_INFO unused;
    pass(500);
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&unused)) << "a call without a session is never idle";
    // The C_GetInfo in between belongs to no session and so wakes none: the second session still
    // counts from its last own call, 500 ms ago.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_info(second));
}

// 800 ms lie between the open and the C_GetSessionInfo, more than the rule's 500, but
// C_GenerateRandom came at 400. The rule names only C_GetSessionInfo, yet calls of other entries
// on the session restart its idle time too.
TEST_F(PlanClock, AnyCallOnTheSessionKeepsItAwake) {
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetSessionInfo[idle=500ms]=CKR_SESSION_HANDLE_INVALID"));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open();
    pass(400);
    CK_BYTE random[4];
    EXPECT_CKR(CKR_OK, mock_C_GenerateRandom(session, random, sizeof random));
    pass(400);
    EXPECT_CKR(CKR_OK, session_info(session));
}

// The session is 10000 ms old when the plan arrives. If that time counted, the call 499 ms later
// would be refused. It passes and restarts the idle time, and the next call, 500 ms after it, is
// refused.
TEST_F(PlanClock, ASessionOpenedBeforeThePlanIsIdleFromThePlansStart) {
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open();
    pass(10000);
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetSessionInfo[idle=500ms]=CKR_SESSION_HANDLE_INVALID"));
    pass(499);
    EXPECT_CKR(CKR_OK, session_info(session));
    pass(500);
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_info(session));
}

// A thread gets its number at its first call under the plan and keeps it: this thread is still
// number 1 after two others have called. The C_GetInfo in SetUp came before the plan and gives no
// number.
TEST_F(PlanClock, ThreadsAreNumberedFromThePlanInTheOrderTheyCall) {
    ASSERT_CKR(CKR_OK,
               mock_module_set_faults("C_GetInfo[thread=2]=CKR_DEVICE_ERROR;C_GetInfo[thread=3]=CKR_CANCEL"));
    // Has to come before the other threads are started, because the order of first calls is the
    // numbering.
    EXPECT_CKR(CKR_OK, info()) << "this thread is the first";
    CK_RV second = CKR_OK, third = CKR_OK;
    // Each thread is joined before the next one starts, so the order is fixed, and the results may
    // be written by reference without a lock.
    std::thread([&] { second = info(); }).join();
    std::thread([&] { third = info(); }).join();
    EXPECT_CKR(CKR_DEVICE_ERROR, second);
    EXPECT_CKR(CKR_CANCEL, third);
    EXPECT_CKR(CKR_OK, info());
    mock_module_reset();
    // After the reset the numbers are given out again. The new thread calls first and becomes 1,
    // for which there is no rule; this thread follows as 2 and now meets the rule for thread 2.
    std::thread([&] { second = info(); }).join();
    EXPECT_CKR(CKR_OK, second) << "after the reset the new thread is the first";
    EXPECT_CKR(CKR_DEVICE_ERROR, info());
}

} // namespace

namespace {

// Rules with selectors number their calls once each under concurrent callers, and the session facts
// they need are read beside the other threads' calls.
TEST(SelectedConcurrently, EveryMatchingCallIsNumberedOnce) {
    constexpr int THREADS = 6, CALLS = 400;
    // The first rule sees only the 400 calls on session 2 and must hit its 250th once. The second
    // counts C_GenerateRandom on all sessions, 6 times 400 or 2400 calls, so its call 2000 comes
    // up once, in whichever thread gets there. idle=0ms is met by any call with a session; it is
    // there so that the idle time has to be read for each of them.
    ASSERT_CKR(CKR_OK,
               mock_module_set_faults("C_GetSessionInfo[session=2]@250=CKR_CANCEL;"
                                      "C_GenerateRandom|C_SeedRandom[idle=0ms]@2000=CKR_DEVICE_ERROR"));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // All sessions are opened here, one after the other, before a thread starts. The session at
    // index 1 is thus the second one opened, the one that session=2 selects.
    std::vector<CK_SESSION_HANDLE> sessions(THREADS);
    for (CK_SESSION_HANDLE &session : sessions)
        ASSERT_CKR(CKR_OK,
                   mock_C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    std::vector<int> cancelled(THREADS), failed(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([t, &sessions, &cancelled, &failed] {
            for (int i = 0; i < CALLS; i++) {
                CK_SESSION_INFO info;
                // Thread t uses only its own session and its own counters, so the threads meet
                // nowhere but inside the mock.
                cancelled[t] += mock_C_GetSessionInfo(sessions[t], &info) == CKR_CANCEL;
                CK_BYTE random[4];
                failed[t] += mock_C_GenerateRandom(sessions[t], random, sizeof random) == CKR_DEVICE_ERROR;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Index 1 is the second session. The whole vector is compared, so a hit on another session
    // would show as well as a missing or repeated one.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 0, 0}), cancelled) << "the 250th call on the second session";
    int total_failed = 0;
    for (int f : failed)
        total_failed += f;
    // Only the total is fixed: which thread makes call 2000 depends on the scheduling.
    EXPECT_EQ(1, total_failed) << "call 2000 of the random calls on any session";
    mock_C_Finalize(nullptr);
}

} // namespace

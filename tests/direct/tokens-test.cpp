// SPDX-License-Identifier: MIT
// Tokens of one's own on the linked module: the parser's token blocks (each property, every malformed
// one with its line), mock_module_remove_slot/insert_slot, mock_module_load_objects applying tokens at
// run time, mock_module_reset, and exhausted memory in initialisation and loading.
#include "failing-alloc.h"
#include "fault-plan.h"
#include "fixture.h"
#include "internal.h"
#include "token-file.h"
#include "token-blocks.h"
#include "token-files.h"
#include "vantor-mock/mock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using vantor_test::PrintTo;
using Slots = std::vector<CK_SLOT_ID>;

// A complete token with one object of its own. The tests rely on its slot 7, its four-byte user
// PIN and its ten-character label, which one of them replaces with another of the same length.
const std::string ALICE = "token\n"
                          "slot = 7\n"
                          "label = \"Alice card\"\n"
                          "pin = \"1234\"\n"
                          "so-pin = \"87654321\"\n"
                          "object\n"
                          "CKA_CLASS = CKO_DATA\n"
                          "CKA_TOKEN = true\n"
                          "CKA_LABEL = \"alice data\"\n";
// Ends among the token's own properties, with no object after them, so a test can append another
// property line, as the reset test does with present = false.
const std::string BOB = "token\nslot = 9\nso-pin = \"00000000\"\n";
const std::string CAROL = "token\nslot = 11\nso-pin = \"11111111\"\n";

// Parses text in a scratch folder: the answer, the file (freed by the caller) and the error.
struct Parsed {
    CK_RV rv;
    TokenFile *file;
    TokenFileError error;
};
// The copy of the text is gone when this returns, while the caller goes on using the file, so the
// parsed tokens must hold bytes of their own. No value files are written here.
Parsed parse(const std::string &text) {
    TokenFolder folder;
    int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    std::vector<char> copy(text.begin(), text.end());
    Parsed parsed{};
    parsed.rv = token_file_parse(copy.data(), copy.size(), fd, &parsed.file, &parsed.error);
    close(fd);
    return parsed;
}

// Token information fields have a fixed width, are padded with blanks and have no terminating
// zero. Taking N from the array's type compares the whole field, padding included.
template <size_t N> std::string field(const CK_UTF8CHAR (&bytes)[N]) {
    return std::string(reinterpret_cast<const char *>(bytes), N);
}
// The text must not be longer than n, or the unsigned subtraction wraps round. padded("9", 16) is
// the digit and 15 blanks.
std::string padded(const std::string &text, size_t n) {
    return text + std::string(n - text.size(), ' ');
}

// Sets each property on Alice to something other than the value Bob gets by leaving it out, so
// that a property which is ignored, or stored for the wrong token, shows up.
TEST(TokenBlocks, ParseEveryProperty) {
    Parsed parsed =
        parse("object\nCKA_CLASS = CKO_DATA\n"
              "token\n"
              "slot = 7\n"
              "label = \"Alice card\"\n"
              "manufacturer = 0x56:61\n"
              "model = \"Card 7\"\n"
              "serial = \"A-0007\"\n"
              "pin = \"1234\"\n"
              "so-pin = \"87654321\"\n"
              "flags = CKF_WRITE_PROTECTED|CKF_PROTECTED_AUTHENTICATION_PATH | CKF_CLOCK_ON_TOKEN\n"
              "min-pin = 2\n"
              "max-pin = 12\n"
              "max-sessions = 3\n"
              "max-rw-sessions = 1\n"
              "present = false\n"
              "removable = true\n"
              "object\nCKA_CLASS = CKO_DATA\n"
              "object\nCKA_CLASS = CKO_SECRET_KEY\n" +
              BOB);
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.error.line << ": " << parsed.error.reason;
    TokenFile *file = parsed.file;
    EXPECT_EQ(1u, file->count) << "the object before the first token is slot 52's";
    ASSERT_EQ(2u, file->n_tokens);
    const TokenProperties &alice = file->tokens[0];
    EXPECT_EQ(3u, alice.line);
    EXPECT_EQ(7u, alice.slot);
    EXPECT_EQ(padded("Alice card", 32), field(alice.label));
    // The manufacturer was given as hex bytes, 0x56 and 0x61, which are V and a. They are padded
    // like a quoted string.
    EXPECT_EQ(padded("Va", 32), field(alice.manufacturer));
    EXPECT_EQ(padded("Card 7", 16), field(alice.model));
    EXPECT_EQ(padded("A-0007", 16), field(alice.serial));
    EXPECT_EQ("1234", text(alice.pin, alice.n_pin));
    EXPECT_EQ("87654321", text(alice.so_pin, alice.n_so_pin));
    EXPECT_EQ(CKF_WRITE_PROTECTED | CKF_PROTECTED_AUTHENTICATION_PATH | CKF_CLOCK_ON_TOKEN, alice.flags);
    EXPECT_EQ(2u, alice.min_pin);
    EXPECT_EQ(12u, alice.max_pin);
    EXPECT_EQ(3u, alice.max_sessions);
    EXPECT_EQ(1u, alice.max_rw_sessions);
    EXPECT_FALSE(alice.present);
    EXPECT_TRUE(alice.removable);
    EXPECT_EQ(2u, alice.count);
    const TokenProperties &bob = file->tokens[1];
    EXPECT_EQ(9u, bob.slot);
    EXPECT_EQ(padded("TOKEN 9", 32), field(bob.label)) << "the usual identity";
    EXPECT_EQ(padded("TEST MANUFACTURER", 32), field(bob.manufacturer));
    EXPECT_EQ(padded("TEST MODEL", 16), field(bob.model));
    EXPECT_EQ(padded("9", 16), field(bob.serial));
    EXPECT_EQ(nullptr, bob.pin) << "no user PIN until the SO sets one";
    EXPECT_EQ(4u, bob.min_pin);
    EXPECT_EQ(255u, bob.max_pin);
    EXPECT_EQ(CK_EFFECTIVELY_INFINITE, bob.max_sessions);
    EXPECT_EQ(CK_EFFECTIVELY_INFINITE, bob.max_rw_sessions);
    EXPECT_TRUE(bob.present);
    EXPECT_FALSE(bob.removable);
    EXPECT_EQ(0u, bob.count);
    // The total covers the whole file: one object ahead of the tokens, two of Alice's and none of
    // Bob's.
    EXPECT_EQ(3u, token_file_objects(file));
    token_file_free(file);
}

class BadTokenFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadTokenFiles, AreRefusedWholeAtTheirLine) {
    Parsed parsed = parse(GetParam().text);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, parsed.rv);
    EXPECT_EQ(nullptr, parsed.file);
    EXPECT_EQ(GetParam().line, parsed.error.line);
    EXPECT_STREQ(GetParam().reason, parsed.error.reason);
    // A refused text leaves this null. The call matters for a row that is wrongly accepted, whose
    // file would otherwise leak and blur the failure.
    token_file_free(parsed.file);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadTokenFiles, testing::ValuesIn(BAD_TOKEN_FILES), CaseName());

// The plan's remove and insert take a slot after a colon; bare, they are slot 52's as before.
TEST(SlotPlans, ParseAndPrintBackTheirSlot) {
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    ASSERT_CKR(CKR_OK,
               fault_plan_parse("C_Sign@2=remove:7; C_GetInfo=insert : 134;C_Login=remove:52;C_Logout=insert",
                                &plan, message));
    ASSERT_EQ(4u, fault_plan_size(plan));
    const FaultRule *rules = fault_plan_rules(plan);
    EXPECT_EQ(FaultAction::remove, rules[0].action);
    EXPECT_EQ(7u, rules[0].value);
    EXPECT_EQ(FaultAction::insert, rules[1].action);
    EXPECT_EQ(134u, rules[1].value);
    EXPECT_EQ(52u, rules[2].value);
    EXPECT_EQ(TOKEN_SLOT, rules[3].value);
    char *text = fault_plan_format(plan);
    // Printing normalises the plan: the blanks go, and remove:52 comes back as plain remove,
    // because 52 is the slot a bare action means.
    EXPECT_STREQ("C_Sign@2=remove:7;C_GetInfo=insert:134;C_Login=remove;C_Logout=insert", text);
    free(text);
    fault_plan_free(plan);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, fault_plan_parse("C_Sign=remove:99999999999999999999", &plan, message));
    EXPECT_STREQ("slot \"99999999999999999999\" out of range: expected 0 to 18446744073709551615 in rule 1",
                 message);
    // The number must be followed by the end of the action. The x spoils the whole suffix, so the
    // message quotes ":7x" and not the x alone.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, fault_plan_parse("C_Sign=remove:7x", &plan, message));
    EXPECT_STREQ("unexpected text \":7x\" after the action in rule 1", message);
}

// In a chain each remove and insert keeps its own slot, and the plan prints each back.
TEST(SlotPlans, ChainedActionsKeepTheirSlots) {
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    ASSERT_CKR(CKR_OK,
               fault_plan_parse("*[slot=7]@2=remove : 7, insert,insert:9 ,CKR_DEVICE_ERROR", &plan, message));
    // The commas join the actions into one rule with four steps, where semicolons would make
    // separate rules. The bare insert in the middle gets TOKEN_SLOT and does not inherit the 7 of
    // the step before it.
    ASSERT_EQ(1u, fault_plan_size(plan));
    const FaultRule &rule = fault_plan_rules(plan)[0];
    ASSERT_EQ(4u, rule.step_count);
    EXPECT_EQ(FaultAction::remove, rule.steps[0].action);
    EXPECT_EQ(7u, rule.steps[0].value);
    EXPECT_EQ(FaultAction::insert, rule.steps[1].action);
    EXPECT_EQ(TOKEN_SLOT, rule.steps[1].value);
    EXPECT_EQ(9u, rule.steps[2].value);
    char *text = fault_plan_format(plan);
    EXPECT_STREQ("*[slot=7]@2=remove:7,insert,insert:9,CKR_DEVICE_ERROR", text);
    free(text);
    fault_plan_free(plan);
}

class LinkedTokens : public ModuleTest {
  protected:
    // The usual two calls of PKCS #11: a null list asks for the count, and the second call fills
    // the list and sets the count again, to which the vector is then cut. CK_TRUE limits the
    // answer to slots with a token present.
    Slots slots(CK_BBOOL present) {
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, module->C_GetSlotList(present, nullptr, &count));
        Slots list(count);
        EXPECT_CKR(CKR_OK, module->C_GetSlotList(present, list.data(), &count));
        list.resize(count);
        return list;
    }
    // The pending slot events, oldest first.
    Slots events() {
        // Reading an event consumes it. Tests therefore also call this just to discard what a load
        // has queued, so that a later check sees new events alone.
        Slots seen;
        CK_SLOT_ID slot = 0;
        while (module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr) == CKR_OK)
            seen.push_back(slot);
        return seen;
    }
    // Each call writes a file with a new number in its name, so a later load does not overwrite an
    // earlier one's file.
    CK_RV load(const std::string &text) {
        return mock_module_load_objects(
            folder.write("tokens-" + std::to_string(++files) + ".txt", text).c_str());
    }
    // Tells whether a session handle is still valid. Inside the fixture this name hides the open()
    // of fcntl.h.
    bool open(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info;
        return module->C_GetSessionInfo(session, &info) == CKR_OK;
    }

    TokenFolder folder;
    int files = 0;
};

TEST_F(LinkedTokens, RemoveAndInsertEachSlot) {
    ASSERT_CKR(CKR_OK, load(ALICE + BOB));
    events();
    // The leading :: is needed: the fixture's own open_session hides this function, which takes
    // the module, the flags and the slot.
    CK_SESSION_HANDLE alice = ::open_session(module, CKF_SERIAL_SESSION, 7);
    CK_SESSION_HANDLE bob = ::open_session(module, CKF_SERIAL_SESSION, 9);
    CK_SESSION_HANDLE mock = open_session();
    EXPECT_CKR(CKR_OK, mock_module_remove_slot(7));
    EXPECT_CKR(CKR_OK, mock_module_remove_slot(7)) << "out already: no change";
    EXPECT_FALSE(open(alice));
    EXPECT_TRUE(open(bob));
    EXPECT_TRUE(open(mock));
    EXPECT_EQ((Slots{TOKEN_SLOT, 9}), slots(CK_TRUE));
    EXPECT_CKR(CKR_OK, mock_module_remove_slot(TOKEN_SLOT));
    EXPECT_FALSE(open(mock));
    EXPECT_TRUE(open(bob));
    // Slot 7 went first and was removed twice, yet it appears once and after slot 52. The second
    // removal queued nothing.
    EXPECT_EQ((Slots{TOKEN_SLOT, 7}), events()) << "slot 52's event is handed out first";
    EXPECT_CKR(CKR_OK, mock_module_insert_slot(7));
    EXPECT_CKR(CKR_OK, mock_module_insert_slot(TOKEN_SLOT));
    EXPECT_EQ((Slots{TOKEN_SLOT, 7}), events()) << "slot 52's event is handed out first";
    EXPECT_EQ((Slots{TOKEN_SLOT, 7, 9}), slots(CK_TRUE));
    StderrCapture capture;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_module_remove_slot(8));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_module_insert_slot(EMPTY_SLOT));
    EXPECT_EQ("vantor: mock_module_remove_slot: slot 8 holds no token of the token file\n"
              "vantor: mock_module_insert_slot: slot 134 holds no token of the token file\n",
              capture.text());
}

TEST_F(LinkedTokens, LoadingAtRunTimeAppliesTheTokens) {
    ASSERT_CKR(CKR_OK, load(ALICE + BOB));
    EXPECT_EQ((Slots{7, 9}), events()) << "both arrive";
    CK_SESSION_HANDLE alice = ::open_session(module, CKF_SERIAL_SESSION, 7);
    CK_SESSION_HANDLE bob = ::open_session(module, CKF_SERIAL_SESSION, 9);
    // Logs in before the next load, so that the test can tell a session that was kept from one
    // that was closed and opened anew. The cast is there because C_Login takes a pointer to
    // non-const bytes.
    ASSERT_CKR(CKR_OK, module->C_Login(alice, CKU_USER,
                                       reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>("1234")), 4));
    // Alice's block unchanged, Bob's gone, Carol's new.
    ASSERT_CKR(CKR_OK, load(ALICE + CAROL));
    EXPECT_TRUE(open(alice)) << "an unchanged token keeps its sessions";
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(alice, &info));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state) << "and its login";
    EXPECT_FALSE(open(bob));
    // Bob's departure and Carol's arrival. Slot 7 is missing because an unchanged block causes no
    // event.
    EXPECT_EQ((Slots{9, 11}), events());
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7, 11}), slots(CK_FALSE));
    // Alice's label changes: she leaves and arrives again.
    std::string changed = ALICE;
    // Only the label differs, by ten characters for ten, which is enough to make it a different
    // token. The text also leaves Carol out, so this load removes her.
    changed.replace(changed.find("Alice card"), 10, "Alice new!");
    ASSERT_CKR(CKR_OK, load(changed));
    EXPECT_FALSE(open(alice));
    // Alice's departure and arrival both concern slot 7, and they are reported as a single event.
    EXPECT_EQ((Slots{11, 7}), events()) << "Carol leaves first, then Alice leaves and arrives";
    ASSERT_CKR(CKR_OK, mock_module_load_objects(nullptr));
    EXPECT_EQ((Slots{7}), events());
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), slots(CK_FALSE));
}

TEST_F(LinkedTokens, ResetPutsEveryTokenBackAsTheFileSays) {
    ASSERT_CKR(CKR_OK, load(ALICE + BOB + "present = false\n"));
    // Turns both tokens round from what the file says: Alice, present in the file, goes out, and
    // Bob, absent there, comes in. The finalisation must keep this state and the reset must undo
    // it.
    ASSERT_CKR(CKR_OK, mock_module_remove_slot(7));
    ASSERT_CKR(CKR_OK, mock_module_insert_slot(9));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ((Slots{TOKEN_SLOT, 9}), slots(CK_TRUE)) << "presence outlives finalisation";
    mock_module_reset();
    // Slot 9 is empty again after the reset, so this changes nothing. It answers CKR_OK, and not
    // CKR_SLOT_ID_INVALID, because the slot is still known from the file.
    ASSERT_CKR(CKR_OK, mock_module_remove_slot(9)) << "a reset keeps the records";
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ((Slots{TOKEN_SLOT, 7}), slots(CK_TRUE));
    mock_module_reset();
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ((Slots{TOKEN_SLOT, 7}), slots(CK_TRUE)) << "back as the file says";
}

CK_BBOOL collect(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR, void *visit_data) {
    static_cast<std::vector<CK_OBJECT_HANDLE> *>(visit_data)->push_back(handle);
    return CK_TRUE;
}

TEST_F(LinkedTokens, TheWalkerVisitsTheSessionsOwnToken) {
    ASSERT_CKR(CKR_OK, load(ALICE));
    CK_SESSION_HANDLE alice = ::open_session(module, CKF_SERIAL_SESSION, 7);
    CK_OBJECT_CLASS data = CKO_DATA;
    // Without CKA_TOKEN this is a session object, so the walk has one object of the token and one
    // of the session to show.
    CK_OBJECT_HANDLE made = create(module, alice, {{CKA_CLASS, &data, sizeof data}});
    std::vector<CK_OBJECT_HANDLE> seen;
    mock_module_enumerate_objects(alice, collect, &seen);
    // Compared unsorted, so the order, token objects before session objects, is part of the
    // expectation. The second walk is sorted first because its order is not what is being tested.
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{7, made}), seen) << "Alice's object, then the session's";
    seen.clear();
    mock_module_enumerate_objects(0, collect, &seen);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{2, 3, 4, 5, 6}), seen) << "slot 52's catalogue alone";
}

TEST_F(LinkedTokens, ExhaustedMemoryFailsInitialisationAndChangesNothing) {
    ASSERT_CKR(CKR_OK, load(ALICE + BOB));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        {
            FailingAllocations failing = FailingAllocations::number(k);
            rv = module->C_Initialize(nullptr);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        // A failed initialisation must leave the module uninitialised. The next round's
        // C_Initialize depends on it, as no C_Finalize comes between.
        EXPECT_EQ(CK_FALSE, mock_module_initialized()) << "allocation " << k;
    }
    EXPECT_EQ((Slots{TOKEN_SLOT, 7, 9}), slots(CK_TRUE));
    // The login shows that Alice's PIN came through all the failed attempts, beyond her slot being
    // listed.
    CK_SESSION_HANDLE alice = ::open_session(module, CKF_SERIAL_SESSION, 7);
    EXPECT_CKR(CKR_OK, module->C_Login(alice, CKU_USER,
                                       reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>("1234")), 4));
}

TEST_F(LinkedTokens, ExhaustedMemoryWhileLoadingChangesNothing) {
    ASSERT_CKR(CKR_OK, load(ALICE));
    // Opened before the refused loads: the session must survive each of them, and the successful
    // one as well, because Alice's block is the same in the new file.
    CK_SESSION_HANDLE alice = ::open_session(module, CKF_SERIAL_SESSION, 7);
    std::string path = folder.write("next.txt", ALICE + BOB + CAROL);
    // Discards the arrival event of the first load, so that an event seen in the loop can come
    // only from a refused load.
    events();
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        {
            StderrCapture capture;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = mock_module_load_objects(path.c_str());
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        // Asks for all slots, present or not, so a half-applied load that had added slot 9 or 11
        // without its token would be noticed too.
        ASSERT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7}), slots(CK_FALSE)) << "allocation " << k;
        ASSERT_TRUE(open(alice));
        ASSERT_EQ(Slots{}, events()) << "allocation " << k;
    }
    EXPECT_TRUE(open(alice));
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7, 9, 11}), slots(CK_FALSE));
}

} // namespace

// SPDX-License-Identifier: MIT
// The no-slot tables through the direct-link interface: each entry called through the plain and the
// self-passing table, with the argument it checks absent and present.
#include "entries.h"
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Output buffers the calls below point their checked argument at.
struct Outputs {
    CK_SLOT_INFO slot_info;
    CK_TOKEN_INFO token_info;
    CK_MECHANISM_INFO mechanism_info;
    CK_SESSION_INFO session_info;
    // Receives the lengths, counts and sizes of many rows, as handle below does their handles and
    // the event's slot. Sharing is fine because a test makes one call, and the test that compares
    // contents refills the whole struct before calling.
    CK_ULONG length;
    CK_ULONG handle;
} out;

// Relies on the enclosing lambda naming its parameter present. The struct behind it has namespace
// scope, so the lambdas need no capture and still convert to plain function pointers.
#define MAYBE(field) (present ? &out.field : nullptr)

// One entry of both tables; call(present) goes through the plain table, call_x(present) through the
// self-passing one.
struct Guarded {
    // Spelled without the C_ prefix, because the macro below pastes C_ onto it for the member name
    // and turns the same token into this string.
    const char *entry;
    // The tail of the variant's function name. GetSlotInfo with invalid_slotid is expected to
    // report itself as mock_C_GetSlotInfo__invalid_slotid.
    const char *kind;
    // The name of the checked argument as it must stand in the reported line.
    const char *text;
    // The answer when the checked argument is there. Without it the answer is CKR_ARGUMENTS_BAD
    // for every row, so the argument check has to come before this code is returned.
    CK_RV code;
    CK_RV (*call)(bool present);
    CK_RV (*call_x)(bool present);
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing test would show its row
// as raw bytes instead of the entry name.
void PrintTo(const Guarded &row, std::ostream *os) {
    *os << row.entry;
}

// Every other argument is null or zero: the variants look at nothing but their checked argument.
// clang-format off
#define GUARDED(entry, kind, text, code, ...)                                                          \
    Guarded{#entry, #kind, text, code,                                                                 \
            [](bool present) { return mock_module_no_slots.C_##entry(__VA_ARGS__); },                  \
            [](bool present) { return mock_x_module_no_slots.C_##entry(&mock_x_module_no_slots, __VA_ARGS__); }}

// The slot rows use TOKEN_SLOT, on which the main table can open a session, so CKR_SLOT_ID_INVALID
// here comes from these variants and not from a badly chosen number. In the session rows 101 is
// just a handle. Where a row has two outputs, such as a buffer and its length, the buffer stays
// null even when the length is present, so a variant that wrote data would write through null.
const Guarded guarded_cases[] = {
    GUARDED(GetSlotInfo, invalid_slotid, "info", CKR_SLOT_ID_INVALID, TOKEN_SLOT, MAYBE(slot_info)),
    GUARDED(GetTokenInfo, invalid_slotid, "info", CKR_SLOT_ID_INVALID, TOKEN_SLOT, MAYBE(token_info)),
    GUARDED(GetMechanismList, invalid_slotid, "count", CKR_SLOT_ID_INVALID, TOKEN_SLOT, nullptr, MAYBE(length)),
    GUARDED(GetMechanismInfo, invalid_slotid, "info", CKR_SLOT_ID_INVALID, TOKEN_SLOT, 0x80000001UL, MAYBE(mechanism_info)),
    GUARDED(OpenSession, invalid_slotid, "session", CKR_SLOT_ID_INVALID, TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, MAYBE(handle)),
    GUARDED(WaitForSlotEvent, no_event, "slot", CKR_NO_EVENT, 0, MAYBE(handle), nullptr),
    GUARDED(GetSessionInfo, invalid_handle, "info", CKR_SESSION_HANDLE_INVALID, 101, MAYBE(session_info)),
    GUARDED(CreateObject, invalid_handle, "new_object", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, MAYBE(handle)),
    GUARDED(CopyObject, invalid_handle, "new_object", CKR_SESSION_HANDLE_INVALID, 101, 2, nullptr, 0, MAYBE(handle)),
    GUARDED(GetObjectSize, invalid_handle, "size", CKR_SESSION_HANDLE_INVALID, 101, 2, MAYBE(length)),
    GUARDED(FindObjects, invalid_handle, "count", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, MAYBE(length)),
    GUARDED(Encrypt, invalid_handle, "encrypted_data_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(EncryptUpdate, invalid_handle, "encrypted_part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(EncryptFinal, invalid_handle, "last_part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, MAYBE(length)),
    GUARDED(Decrypt, invalid_handle, "data_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DecryptUpdate, invalid_handle, "part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DecryptFinal, invalid_handle, "last_part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, MAYBE(length)),
    GUARDED(Digest, invalid_handle, "digest_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DigestFinal, invalid_handle, "digest_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, MAYBE(length)),
    GUARDED(Sign, invalid_handle, "signature_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    // The one check on a length rather than a pointer.
    GUARDED(SignUpdate, invalid_handle, "part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, present ? 4UL : 0UL),
    GUARDED(SignFinal, invalid_handle, "signature_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, MAYBE(length)),
    GUARDED(SignRecover, invalid_handle, "signature_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(VerifyRecover, invalid_handle, "data_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DigestEncryptUpdate, invalid_handle, "enc_part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DecryptDigestUpdate, invalid_handle, "part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(SignEncryptUpdate, invalid_handle, "enc_part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(DecryptVerifyUpdate, invalid_handle, "part_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, MAYBE(length)),
    GUARDED(WrapKey, invalid_handle, "wrapped_key_len", CKR_SESSION_HANDLE_INVALID, 101, nullptr, 4, 2, nullptr, MAYBE(length)),
};
// clang-format on

// A guarded entry and whether it is called through the self-passing table.
class GuardedVariant : public testing::TestWithParam<std::tuple<Guarded, bool>> {
  protected:
    // Refers into the parameter GoogleTest holds for the running test, so nothing is copied.
    const Guarded &row() const { return std::get<0>(GetParam()); }
    bool self_passing() const { return std::get<1>(GetParam()); }
    // Both tests go through here, which lets one test body serve the two tables.
    CK_RV call(bool present) const { return self_passing() ? row().call_x(present) : row().call(present); }
    // Builds the name the variant reports. The two tables differ in the prefix alone: EncryptFinal
    // gives mock_C_EncryptFinal__invalid_handle or mock_X_EncryptFinal__invalid_handle.
    std::string name() const {
        return std::string(self_passing() ? "mock_X_" : "mock_C_") + row().entry + "__" + row().kind;
    }
};

// Covers the absent argument. The capture has to exist before the call, since the report goes to
// stderr during it, and comparing the whole text also rules out a second message.
TEST_P(GuardedVariant, ReportsTheMissingArgumentUnderItsOwnName) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, call(false));
    EXPECT_EQ(check_line(row().text, name()), capture.text());
}

// Covers the present argument: the row's code comes back, nothing is printed, and the shared
// outputs keep their contents.
TEST_P(GuardedVariant, AnswersItsCodeSilentlyWhenTheArgumentIsThere) {
    // A non-zero pattern is used because a variant that cleared its output would go unnoticed in a
    // buffer that was zero already.
    memset(&out, 0xa5, sizeof out);
    Outputs before = out;
    StderrCapture capture;
    EXPECT_CKR(row().code, call(true));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(0, memcmp(&before, &out, sizeof out)) << "a variant wrote an output";
}

// Combine pairs each of the 29 rows with false and true, which makes 58 parameters for each of the
// two tests above.
INSTANTIATE_TEST_SUITE_P(BothTables, GuardedVariant,
                         testing::Combine(testing::ValuesIn(guarded_cases), testing::Bool()),
                         [](const testing::TestParamInfo<GuardedVariant::ParamType> &info) {
                             // Parameter names must be unique within a suite, and an entry appears
                             // once per table, so the suffix is what separates GetSlotInfo_C from
                             // GetSlotInfo_X.
                             return std::string(std::get<0>(info.param).entry) +
                                    (std::get<1>(info.param) ? "_X" : "_C");
                         });

// A constant entry: called with null pointers and an arbitrary handle, it gives its code at once.
struct Constant {
    const char *entry;
    CK_RV code;
    // Takes no parameter, unlike the guarded rows: there is no argument whose absence would change
    // the answer.
    CK_RV (*call)();
    CK_RV (*call_x)(); // null where the self-passing table has no such entry
};

// Same purpose as the overload for guarded rows: failures name the entry.
void PrintTo(const Constant &row, std::ostream *os) {
    *os << row.entry;
}

// clang-format off
#define CONSTANT(entry, code, ...)                                                                     \
    Constant{#entry, code, [] { return mock_module_no_slots.C_##entry(__VA_ARGS__); },                 \
             [] { return mock_x_module_no_slots.C_##entry(&mock_x_module_no_slots, __VA_ARGS__); }}

// Some rows pair a null pointer with a non-zero count, such as GetAttributeValue with a null
// template and 3, so a variant that did read its arguments would go through null.
// GetFunctionStatus and CancelFunction are written out by hand because the macro would name a
// member the self-passing table lacks, which does not compile.
const Constant constant_cases[] = {
    CONSTANT(InitToken, CKR_SLOT_ID_INVALID, TOKEN_SLOT, nullptr, 0, nullptr),
    CONSTANT(CloseAllSessions, CKR_SLOT_ID_INVALID, TOKEN_SLOT),
    CONSTANT(GetOperationState, CKR_FUNCTION_NOT_SUPPORTED, 101, nullptr, nullptr),
    Constant{"GetFunctionStatus", CKR_FUNCTION_NOT_PARALLEL, [] { return mock_module_no_slots.C_GetFunctionStatus(101); }, nullptr},
    Constant{"CancelFunction", CKR_FUNCTION_NOT_PARALLEL, [] { return mock_module_no_slots.C_CancelFunction(101); }, nullptr},
    CONSTANT(InitPIN, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
    CONSTANT(SetPIN, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, 0),
    CONSTANT(CloseSession, CKR_SESSION_HANDLE_INVALID, 101),
    CONSTANT(SetOperationState, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, 0, 0),
    CONSTANT(Login, CKR_SESSION_HANDLE_INVALID, 101, CKU_USER, nullptr, 0),
    CONSTANT(Logout, CKR_SESSION_HANDLE_INVALID, 101),
    CONSTANT(DestroyObject, CKR_SESSION_HANDLE_INVALID, 101, 2),
    CONSTANT(GetAttributeValue, CKR_SESSION_HANDLE_INVALID, 101, 2, nullptr, 3),
    CONSTANT(SetAttributeValue, CKR_SESSION_HANDLE_INVALID, 101, 2, nullptr, 3),
    CONSTANT(FindObjectsInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 3),
    CONSTANT(FindObjectsFinal, CKR_SESSION_HANDLE_INVALID, 101),
    CONSTANT(EncryptInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 4),
    CONSTANT(DecryptInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 4),
    CONSTANT(DigestInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr),
    CONSTANT(DigestUpdate, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
    CONSTANT(DigestKey, CKR_SESSION_HANDLE_INVALID, 101, 4),
    CONSTANT(SignInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 5),
    CONSTANT(SignRecoverInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 5),
    CONSTANT(VerifyInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 6),
    CONSTANT(Verify, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0, nullptr, 0),
    CONSTANT(VerifyUpdate, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
    CONSTANT(VerifyFinal, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
    CONSTANT(VerifyRecoverInit, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 6),
    CONSTANT(GenerateKey, CKR_SESSION_HANDLE_INVALID, 101, nullptr, nullptr, 0, nullptr),
    CONSTANT(GenerateKeyPair, CKR_SESSION_HANDLE_INVALID, 101, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr),
    CONSTANT(UnwrapKey, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 4, nullptr, 0, nullptr, 0, nullptr),
    CONSTANT(DeriveKey, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 4, nullptr, 0, nullptr),
    CONSTANT(SeedRandom, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
    CONSTANT(GenerateRandom, CKR_SESSION_HANDLE_INVALID, 101, nullptr, 0),
};
// clang-format on

std::vector<std::tuple<Constant, bool>> constant_params() {
    // Built by hand rather than with Combine, since a full cross product would include
    // self-passing calls that do not exist.
    std::vector<std::tuple<Constant, bool>> params;
    for (const Constant &row : constant_cases) {
        params.emplace_back(row, false);
        // Drops the two rows with a null call_x, which the test would otherwise call. The 34 rows
        // thus give 34 plain and 32 self-passing cases, 66 in all.
        if (row.call_x != nullptr)
            params.emplace_back(row, true);
    }
    return params;
}

// Needs no helpers, because the row and the table choice are unpacked in the test itself.
class ConstantVariant : public testing::TestWithParam<std::tuple<Constant, bool>> {};

TEST_P(ConstantVariant, AnswersItsCodeWithoutLookingAtArguments) {
    const auto &[row, self_passing] = GetParam();
    StderrCapture capture;
    // Calling call_x without a null check is allowed here because constant_params pairs true with
    // a non-null call_x.
    EXPECT_CKR(row.code, self_passing ? row.call_x() : row.call());
    EXPECT_EQ("", capture.text());
}

// Takes the filtered list, so GetFunctionStatus and CancelFunction appear with the _C suffix but
// not with _X.
INSTANTIATE_TEST_SUITE_P(BothTables, ConstantVariant, testing::ValuesIn(constant_params()),
                         [](const testing::TestParamInfo<ConstantVariant::ParamType> &info) {
                             return std::string(std::get<0>(info.param).entry) +
                                    (std::get<1>(info.param) ? "_X" : "_C");
                         });

// The entries with tests of their own below: the lifecycle, the slot list and C_GetFunctionList.
const char *const dedicated_cases[] = {"Initialize", "Finalize", "GetInfo", "GetFunctionList", "GetSlotList"};

// Every entry of the list has exactly one case above, so a new entry cannot go untested.
TEST(NoSlotTables, EveryEntryHasOneCase) {
    for (const char *name : vantor_mock::entry_names) {
        // Cuts off the leading C_ so that the name compares equal to the rows: C_Sign becomes
        // Sign.
        std::string entry = std::string(name).substr(2);
        int cases = 0;
        // The comparison is by content, as the left side is a std::string, and adds 1 for a match
        // and 0 otherwise.
        for (const Guarded &row : guarded_cases)
            cases += entry == row.entry;
        for (const Constant &row : constant_cases)
            cases += entry == row.entry;
        for (const char *dedicated : dedicated_cases)
            cases += entry == dedicated;
        // A sum of 0 means an entry without a case, 2 one listed twice or in two tables. The 29
        // guarded, 34 constant and 5 dedicated names add up to the 68 entries of the standard 2.40
        // list.
        EXPECT_EQ(1, cases) << name;
    }
}

// Every entry of the list fills its slot in the plain table, and in the self-passing table where
// that table has the entry.
TEST(NoSlotTables, EverySlotIsFilled) {
// Expanded once per entry of the list. It uses the name alone; the two other parameters are there
// because the list passes them.
#define VANTOR_PLAIN_SLOT(name, params, args) EXPECT_NE(nullptr, mock_module_no_slots.C_##name) << #name;
    VANTOR_MOCK_ENTRIES(VANTOR_PLAIN_SLOT)
#undef VANTOR_PLAIN_SLOT
    int x_slots = 0;
// The lambda takes auto so that its body is a template: there a missing member makes the requires
// expression false and the branch is discarded, while in ordinary code it would be a compile
// error. Each lambda is called on the spot and counts the members it finds.
#define VANTOR_X_SLOT(name, params, args)                                                                    \
    [&](auto *x) {                                                                                           \
        if constexpr (requires { x->C_##name; }) {                                                           \
            EXPECT_NE(nullptr, x->C_##name) << #name;                                                        \
            ++x_slots;                                                                                       \
        }                                                                                                    \
    }(&mock_x_module_no_slots);
    // The count that follows keeps the test from passing emptily: entries the table lacks are
    // skipped silently, so a member dropped by mistake shows up as fewer than 65.
    VANTOR_MOCK_ENTRIES(VANTOR_X_SLOT)
#undef VANTOR_X_SLOT
    EXPECT_EQ(65, x_slots);
}

TEST(NoSlotTables, CarryVersion240) {
    EXPECT_EQ(2, mock_module_no_slots.version.major);
    EXPECT_EQ(40, mock_module_no_slots.version.minor);
    EXPECT_EQ(2, mock_x_module_no_slots.version.major);
    EXPECT_EQ(40, mock_x_module_no_slots.version.minor);
}

// The self-passing table is the standard list without C_GetFunctionList, C_GetFunctionStatus and
// C_CancelFunction: 65 entries, each at its standard position less the omitted ones before it.
TEST(NoSlotTables, SelfPassingLayoutLeavesOutThreeEntries) {
    // Offset of the first function pointer, after the version and its padding. Positions below are
    // counted from here.
    constexpr size_t first = offsetof(XFunctionList, C_Initialize);
    // Turns a byte offset into a position counted from 0, on the footing that the members are
    // function pointers of pointer size.
    auto index = [](size_t offset) { return (offset - first) / sizeof(void *); };
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_Initialize), first);
    // The size leaves room for exactly 65 pointers after the version, so an extra member at the
    // end would fail here even if the positions below still held.
    EXPECT_EQ(first + 65 * sizeof(void *), sizeof(XFunctionList));
    EXPECT_EQ(2u, index(offsetof(XFunctionList, C_GetInfo)));
    // One less than the standard position 4, because C_GetFunctionList before it is left out.
    EXPECT_EQ(3u, index(offsetof(XFunctionList, C_GetSlotList)));
    // Standard position 64, less one for C_GetFunctionList.
    EXPECT_EQ(63u, index(offsetof(XFunctionList, C_GenerateRandom)));
    // Standard position 67, less three: C_GetFunctionStatus and C_CancelFunction stand between
    // C_GenerateRandom and this entry. It is also the last of the 65.
    EXPECT_EQ(64u, index(offsetof(XFunctionList, C_WaitForSlotEvent)));
}

// The lifecycle entries of the plain table are the main table's functions themselves.
TEST(NoSlotTables, ShareTheMainLifecycleFunctions) {
    EXPECT_EQ(&mock_C_Initialize, mock_module_no_slots.C_Initialize);
    EXPECT_EQ(&mock_C_Finalize, mock_module_no_slots.C_Finalize);
    EXPECT_EQ(&mock_C_GetInfo, mock_module_no_slots.C_GetInfo);
    // The exception among these: the entry is a refusing function, whose behaviour
    // GetFunctionListIsNotSupported checks.
    EXPECT_EQ(&mock_C_GetFunctionList_not_supported, mock_module_no_slots.C_GetFunctionList);
    EXPECT_EQ(&mock_X_Initialize, mock_x_module_no_slots.C_Initialize);
    EXPECT_EQ(&mock_X_Finalize, mock_x_module_no_slots.C_Finalize);
    EXPECT_EQ(&mock_X_GetInfo, mock_x_module_no_slots.C_GetInfo);
}

TEST(NoSlotTables, SlotListIsEmptyWhateverIsAsked) {
    for (CK_BBOOL token_present : {CK_FALSE, CK_TRUE}) {
        // The 7s are markers and the count of 2 offers real room, so an untouched list is not
        // explained by a lack of space.
        CK_SLOT_ID list[2] = {7, 7};
        CK_ULONG count = 2;
        EXPECT_CKR(CKR_OK, mock_module_no_slots.C_GetSlotList(token_present, list, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(7u, list[0]) << "the list is not written";
        // Set again because the first call left 0, which would hide a second call that never wrote
        // the count. The null list asks for the number of slots alone.
        count = 5;
        EXPECT_CKR(CKR_OK, mock_x_module_no_slots.C_GetSlotList(&mock_x_module_no_slots, token_present,
                                                                nullptr, &count));
        EXPECT_EQ(0u, count);
    }
}

TEST(NoSlotTables, SlotListReportsAMissingCountUnderThePlainName) {
    for (bool self_passing : {false, true}) {
        // A fresh capture for each round keeps the first table's message out of the second
        // comparison.
        StderrCapture capture;
        CK_RV rv = self_passing ? mock_x_module_no_slots.C_GetSlotList(&mock_x_module_no_slots, CK_TRUE,
                                                                       nullptr, nullptr)
                                : mock_module_no_slots.C_GetSlotList(CK_TRUE, nullptr, nullptr);
        EXPECT_CKR(CKR_ARGUMENTS_BAD, rv);
        // Both tables must report the mock_C_ name, unlike the guarded variants, whose
        // self-passing form reports a mock_X_ name.
        EXPECT_EQ(check_line("count", "mock_C_GetSlotList__no_tokens"), capture.text());
    }
}

TEST(NoSlotTables, GetFunctionListIsNotSupported) {
    CK_FUNCTION_LIST *list = nullptr;
    StderrCapture capture;
    EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, mock_module_no_slots.C_GetFunctionList(&list));
    EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetFunctionList_not_supported\n", capture.text());
    // The refusal must not hand out a table along with its error code.
    EXPECT_EQ(nullptr, list);
}

// Both tables initialise, finalise and report the library through the main entry points.
class NoSlotLifecycle : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { mock_module_init(); }
    // Runs after every test, including one whose initialisation was refused, so that no
    // initialised module is left for the next test.
    void TearDown() override {
        // Must be declared before the call: finalising a module that is not initialised prints a
        // message, which would otherwise clutter the test output.
        StderrCapture quiet; // the module may already be finalised
        mock_C_Finalize(nullptr);
    }
    bool self_passing() const { return GetParam(); }
    // This and the two helpers after it choose the table by the test parameter; the self-passing
    // call takes its own table as first argument.
    CK_RV initialize(CK_VOID_PTR args) {
        return self_passing() ? mock_x_module_no_slots.C_Initialize(&mock_x_module_no_slots, args)
                              : mock_module_no_slots.C_Initialize(args);
    }
    CK_RV finalize(CK_VOID_PTR reserved) {
        return self_passing() ? mock_x_module_no_slots.C_Finalize(&mock_x_module_no_slots, reserved)
                              : mock_module_no_slots.C_Finalize(reserved);
    }
    CK_RV get_info(CK_INFO *info) {
        return self_passing() ? mock_x_module_no_slots.C_GetInfo(&mock_x_module_no_slots, info)
                              : mock_module_no_slots.C_GetInfo(info);
    }
};

TEST_P(NoSlotLifecycle, InitialisesAndFinalisesLikeTheMainTable) {
    ASSERT_CKR(CKR_OK, initialize(nullptr));
    {
        // The inner scope ends this capture before the next one starts, so each message is
        // compared alone.
        StderrCapture capture;
        EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, initialize(nullptr));
        EXPECT_EQ("vantor: C_Initialize called twice for same process\n", capture.text());
    }
    EXPECT_CKR(CKR_OK, finalize(nullptr));
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, finalize(nullptr));
    // The mock_C_ name is expected for both parameters, so the self-passing entry has to reach the
    // main function's check.
    EXPECT_EQ("vantor: 'pkcs11_initialized' not true at mock_C_Finalize\n", capture.text());
}

TEST_P(NoSlotLifecycle, InitialisationChecksItsArgumentsLikeTheMainTable) {
    // Zeroed arguments leave CKF_OS_LOCKING_OK unset. A null pointer is accepted in the test
    // above, but a structure without that flag is refused.
    CK_C_INITIALIZE_ARGS args = {};
    StderrCapture capture;
    EXPECT_CKR(CKR_CANT_LOCK, initialize(&args));
    EXPECT_EQ("can't do without os locking\n", capture.text());
}

// Asks without initialising first, so the library info has to be available before C_Initialize.
TEST_P(NoSlotLifecycle, ReportsTheLibraryInfo) {
    CK_INFO info;
    memset(&info, 0, sizeof info);
    ASSERT_CKR(CKR_OK, get_info(&info));
    // The field is 32 characters, padded with blanks and without a terminator: 17 characters of
    // text and 15 blanks. That is why the string is built from the field's size.
    EXPECT_EQ(std::string("MOCK MANUFACTURER") + std::string(15, ' '),
              std::string(reinterpret_cast<const char *>(info.manufacturerID), sizeof info.manufacturerID));
    EXPECT_EQ(45, info.libraryVersion.major);
    EXPECT_EQ(145, info.libraryVersion.minor);
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, get_info(nullptr));
    EXPECT_EQ("vantor: 'info' not true at mock_C_GetInfo\n", capture.text());
}

INSTANTIATE_TEST_SUITE_P(BothTables, NoSlotLifecycle, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "X" : "C"; });

// The variants read no module state: a session the main table opened is still unknown to them.
TEST(NoSlotTables, IgnoreTheModuleState) {
    // This test has no fixture, so it does its own setup. The ASSERT lines stop it early, since
    // without an open session the checks below would prove nothing.
    CK_FUNCTION_LIST *main_table = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&main_table));
    ASSERT_CKR(CKR_OK, main_table->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, main_table->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, mock_module_no_slots.C_GetSessionInfo(session, &info));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, mock_module_no_slots.C_CloseSession(session));
    // The handle here is 0 where the table of constants uses 101, and the answer is the same.
    EXPECT_CKR(CKR_FUNCTION_NOT_PARALLEL, mock_module_no_slots.C_GetFunctionStatus(0));
    // Shows that the CloseSession call above had no effect on the real session, besides answering
    // an error.
    EXPECT_CKR(CKR_OK, main_table->C_GetSessionInfo(session, &info)) << "the session is still open";
    // Without this the module would stay initialised, and a later C_Initialize in the same process
    // would answer CKR_CRYPTOKI_ALREADY_INITIALIZED.
    EXPECT_CKR(CKR_OK, main_table->C_Finalize(nullptr));
}

} // namespace

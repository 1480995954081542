// SPDX-License-Identifier: MIT
// The main function table's contents: every slot at load, and the two slots that C_GetFunctionList
// rewrites, before and after the first fetch.
#include "capture.h"
#include "ckr.h"
#include "internal.h"

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Slot {
    const char *member;
    bool holds_expected;
};

// Every slot against the function it must hold at load, from the entry list in the standard's order:
// mock_C_<name>, or the function with the longer name that the list gives for four entries.
std::vector<Slot> slots_at_load() {
    return {
#define VANTOR_TABLE_SLOT(name, mode, main, params, args) Slot{"C_" #name, mock_module.C_##name == (main)},
        VANTOR_MOCK_ENTRIES_WITH_MODE(VANTOR_TABLE_SLOT)
#undef VANTOR_TABLE_SLOT
    };
}

// The four entries whose functions say more than their names.
TEST(Table, FourSlotsHoldTheirSpecificFunctions) {
    EXPECT_EQ(&mock_C_GetFunctionList_not_supported, mock_module.C_GetFunctionList);
    EXPECT_EQ(&mock_C_InitToken__specific_args, mock_module.C_InitToken);
    EXPECT_EQ(&mock_C_InitPIN__specific_args, mock_module.C_InitPIN);
    EXPECT_EQ(&mock_C_SetPIN__specific_args, mock_module.C_SetPIN);
}

// Calls fn with every argument zero or null; under a plan that fails the call, nothing is read.
template <typename... Args> CK_RV call_with_zeros(CK_RV (*fn)(Args...)) {
    return fn(Args{}...);
}

// Every slot at load runs the public function of its own entry: under a plan that gives each entry a
// code of its own, named as the plan names it, each slot answers its entry's code. The plan has no
// rules for C_GetFunctionList, whose slot answers as the not-supported function does.
TEST(Table, EverySlotAnswersForItsOwnEntryAtLoad) {
    EXPECT_EQ(2, mock_module.version.major);
    EXPECT_EQ(40, mock_module.version.minor);
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_Initialize) + 67 * sizeof(void *),
              offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent));
    const auto fetch = static_cast<unsigned>(vantor_mock::Entry::GetFunctionList);
    auto code = [&](unsigned entry) {
        return entry == fetch ? CKR_FUNCTION_NOT_SUPPORTED : CKR_VENDOR_DEFINED + entry;
    };
    std::string plan;
    for (unsigned i = 0; i < vantor_mock::entry_count; i++) {
        if (i != fetch)
            plan += std::string(plan.empty() ? "" : ";") + vantor_mock::entry_names[i] + "=" +
                    std::to_string(code(i));
    }
    setenv("VANTOR_MOCK_FAULTS", plan.c_str(), 1);
    StderrCapture quiet;
    unsigned i = 0;
#define VANTOR_TABLE_CALL(name, params, args)                                                                \
    EXPECT_CKR(code(i), call_with_zeros(mock_module.C_##name)) << "C_" #name;                                \
    ++i;
    VANTOR_MOCK_ENTRIES(VANTOR_TABLE_CALL)
#undef VANTOR_TABLE_CALL
    EXPECT_EQ(68u, i);
}

TEST(Table, FetchWithoutPointerRewritesOnlySlotFour) {
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, C_GetFunctionList(nullptr));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(&C_GetFunctionList, mock_module.C_GetFunctionList);
    EXPECT_EQ(&mock_C_Initialize, mock_module.C_Initialize);
}

TEST(Table, FetchInstallsTheForkGuardAndKeepsTheOtherSlots) {
    CK_FUNCTION_LIST *list = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&list));
    EXPECT_EQ(&mock_module, list);
    EXPECT_EQ(&C_GetFunctionList, mock_module.C_GetFunctionList);
    EXPECT_NE(&mock_C_Initialize, mock_module.C_Initialize);
    ASSERT_NE(nullptr, mock_module.C_Initialize);
    for (const Slot &slot : slots_at_load()) {
        std::string member = slot.member;
        if (member != "C_Initialize" && member != "C_GetFunctionList") {
            EXPECT_TRUE(slot.holds_expected) << slot.member;
        }
    }
    // In the process that fetched the table the guard passes through to the real initialisation.
    ASSERT_CKR(CKR_OK, list->C_Initialize(nullptr));
    EXPECT_TRUE(vantor_mock::pkcs11_initialized);
    EXPECT_CKR(CKR_OK, list->C_Finalize(nullptr));
}

TEST(Table, SlotFourBeforeTheFirstFetchIsReported) {
    CK_FUNCTION_LIST *list = nullptr;
    StderrCapture capture;
    EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, mock_module.C_GetFunctionList(&list));
    EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetFunctionList_not_supported\n", capture.text());
    EXPECT_EQ(nullptr, list);
}

} // namespace

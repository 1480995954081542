// SPDX-License-Identifier: MIT
// The slot, token and mechanism queries: fixed records byte for byte, the list-query buffer protocol,
// the token slot rule and slot events, each before, during and after initialisation.
#include "fixture.h"

#include <cstring>
#include <string>

namespace {

// The record's text fields have a fixed width and no terminating NUL, so the caller passes sizeof
// the field and the comparison covers every byte, padding included.
std::string field(const CK_UTF8CHAR *bytes, size_t width) {
    return std::string(reinterpret_cast<const char *>(bytes), width);
}

// Blank-pads as PKCS #11 records do: padded("TEST SLOT", 64) gives 9 characters and 55 spaces. The
// text must not be longer than the width, because the unsigned subtraction would wrap to a huge
// count.
std::string padded(const std::string &text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

enum class Phase { BeforeInitialize, Initialised, AfterFinalize };

// GoogleTest finds this overload by argument lookup when it prints the parameter of a test.
void PrintTo(Phase phase, std::ostream *os) {
    *os << static_cast<int>(phase);
}

// Every query answers the same in each phase of the module's life.
class SlotQueries : public testing::TestWithParam<Phase> {
  protected:
    // Brings the module into the phase under test with no call, C_Initialize, or C_Initialize and
    // C_Finalize. A fatal failure here makes GoogleTest skip the test body, so the tests use the
    // module pointer unchecked.
    void SetUp() override {
        module = module_functions();
        ASSERT_NE(module, nullptr);
        if (GetParam() == Phase::BeforeInitialize)
            return;
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
        if (GetParam() == Phase::AfterFinalize) {
            ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
        }
    }
    void TearDown() override {
        // Only the Initialised phase still has something to finalise. The null check matters
        // because TearDown also runs after a failed SetUp.
        if (module != nullptr && GetParam() == Phase::Initialised)
            module->C_Finalize(nullptr);
    }

    CK_FUNCTION_LIST *module = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Phases, SlotQueries,
                         testing::Values(Phase::BeforeInitialize, Phase::Initialised, Phase::AfterFinalize),
                         [](const testing::TestParamInfo<Phase> &info) {
                             // The returned text becomes the last part of the test name, so it has
                             // to be unique and free of spaces.
                             switch (info.param) {
                             case Phase::BeforeInitialize:
                                 return "BeforeInitialize";
                             case Phase::Initialised:
                                 return "Initialised";
                             default:
                                 return "AfterFinalize";
                             }
                         });

TEST_P(SlotQueries, SlotListCountsOnlySlotsWithATokenWhenAsked) {
    // The starting values 99 and 0 differ from the expected counts, so a call that wrote nothing
    // would fail. With a null list the incoming count is not a capacity: 0 is accepted although
    // two slots exist.
    CK_ULONG count = 99;
    EXPECT_CKR(CKR_OK, module->C_GetSlotList(CK_TRUE, nullptr, &count));
    EXPECT_EQ(1u, count);
    count = 0;
    EXPECT_CKR(CKR_OK, module->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(2u, count);
}

TEST_P(SlotQueries, SlotListFillsAListThatIsLargeEnough) {
    CK_SLOT_ID slots[5] = {7, 7, 7, 7, 7};
    CK_ULONG count = 5;
    ASSERT_CKR(CKR_OK, module->C_GetSlotList(CK_FALSE, slots, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(TOKEN_SLOT, slots[0]);
    EXPECT_EQ(EMPTY_SLOT, slots[1]);
    EXPECT_EQ(7u, slots[2]);

    CK_SLOT_ID token_slots[1] = {7};
    count = 1;
    ASSERT_CKR(CKR_OK, module->C_GetSlotList(CK_TRUE, token_slots, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(TOKEN_SLOT, token_slots[0]);
}

TEST_P(SlotQueries, SlotListTooSmallLeavesCountAndListAlone) {
    CK_SLOT_ID slots[2] = {7, 7};
    CK_ULONG count = 1;
    StderrCapture capture;
    // One entry cannot hold two slots. The count stays at the caller's 1 and is not raised to the
    // needed 2, so the size can only be learned by asking with a null list.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_GetSlotList(CK_FALSE, slots, &count));
    EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetSlotList\n", capture.text());
    EXPECT_EQ(1u, count);
    EXPECT_EQ(7u, slots[0]);
    EXPECT_EQ(7u, slots[1]);
}

TEST_P(SlotQueries, SlotListWithoutCountIsReported) {
    CK_SLOT_ID slots[2];
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetSlotList(CK_FALSE, slots, nullptr));
    EXPECT_EQ("vantor: 'count' not true at mock_C_GetSlotList\n", capture.text());
}

// Both slots share everything but the flags, which is why only the flags are a parameter.
void expect_slot_info(const CK_SLOT_INFO &info, CK_FLAGS flags) {
    EXPECT_EQ(padded("TEST SLOT", 64), field(info.slotDescription, sizeof info.slotDescription));
    EXPECT_EQ(padded("TEST MANUFACTURER", 32), field(info.manufacturerID, sizeof info.manufacturerID));
    EXPECT_EQ(flags, info.flags);
    EXPECT_EQ(55, info.hardwareVersion.major);
    EXPECT_EQ(155, info.hardwareVersion.minor);
    EXPECT_EQ(65, info.firmwareVersion.major);
    EXPECT_EQ(165, info.firmwareVersion.minor);
}

TEST_P(SlotQueries, SlotInfoOfBothSlots) {
    CK_SLOT_INFO info;
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetSlotInfo(TOKEN_SLOT, &info));
    expect_slot_info(info, 3);
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetSlotInfo(EMPTY_SLOT, &info));
    expect_slot_info(info, 2);
}

TEST_P(SlotQueries, SlotInfoChecksTheRecordBeforeTheSlot) {
    StderrCapture capture;
    // Both arguments are wrong at once, so the returned code shows which check runs first.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetSlotInfo(999, nullptr));
    EXPECT_EQ("vantor: 'info' not true at mock_C_GetSlotInfo\n", capture.text());

    CK_SLOT_INFO info;
    memset(&info, 0xa5, sizeof info);
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_GetSlotInfo(999, &info));
    EXPECT_EQ(0xa5, info.slotDescription[0]);
}

TEST_P(SlotQueries, TokenInfoRecord) {
    CK_TOKEN_INFO info;
    memset(&info, 0xa5, sizeof info);
    ASSERT_CKR(CKR_OK, module->C_GetTokenInfo(TOKEN_SLOT, &info));
    EXPECT_EQ(padded(TEST_TOKEN_LABEL, 32), field(info.label, sizeof info.label));
    EXPECT_EQ(padded("TEST MANUFACTURER", 32), field(info.manufacturerID, sizeof info.manufacturerID));
    EXPECT_EQ(padded("TEST MODEL", 16), field(info.model, sizeof info.model));
    EXPECT_EQ(padded("TEST SERIAL", 16), field(info.serialNumber, sizeof info.serialNumber));
    EXPECT_EQ(0x44Cu, info.flags);
    const CK_ULONG counters[] = {info.ulMaxSessionCount,   info.ulSessionCount,     info.ulMaxRwSessionCount,
                                 info.ulRwSessionCount,    info.ulMaxPinLen,        info.ulMinPinLen,
                                 info.ulTotalPublicMemory, info.ulFreePublicMemory, info.ulTotalPrivateMemory,
                                 info.ulFreePrivateMemory};
    for (CK_ULONG i = 0; i < 10; ++i)
        EXPECT_EQ(i + 1, counters[i]) << "counter " << i;
    EXPECT_EQ(75, info.hardwareVersion.major);
    EXPECT_EQ(175, info.hardwareVersion.minor);
    EXPECT_EQ(85, info.firmwareVersion.major);
    EXPECT_EQ(185, info.firmwareVersion.minor);
    EXPECT_EQ("1999052509195900", field(info.utcTime, sizeof info.utcTime));
}

TEST_P(SlotQueries, TokenInfoFollowsTheTokenSlotRule) {
    CK_TOKEN_INFO info;
    memset(&info, 0xa5, sizeof info);
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_GetTokenInfo(EMPTY_SLOT, &info));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_GetTokenInfo(0, &info));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_GetTokenInfo(53, &info));
    EXPECT_EQ(0xa5, info.label[0]);

    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetTokenInfo(EMPTY_SLOT, nullptr));
    EXPECT_EQ("vantor: 'info != NULL' not true at mock_C_GetTokenInfo\n", capture.text());
}

TEST_P(SlotQueries, MechanismListProtocol) {
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, module->C_GetMechanismList(TOKEN_SLOT, nullptr, &count));
    EXPECT_EQ(2u, count);

    CK_MECHANISM_TYPE mechanisms[3] = {7, 7, 7};
    count = 1;
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_GetMechanismList(TOKEN_SLOT, mechanisms, &count));
        EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetMechanismList\n", capture.text());
    }
    EXPECT_EQ(1u, count);
    EXPECT_EQ(7u, mechanisms[0]);

    count = 3;
    ASSERT_CKR(CKR_OK, module->C_GetMechanismList(TOKEN_SLOT, mechanisms, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x80000001u, mechanisms[0]);
    EXPECT_EQ(0x80000002u, mechanisms[1]);
    EXPECT_EQ(7u, mechanisms[2]);
}

TEST_P(SlotQueries, MechanismListChecksTheCountBeforeTheSlot) {
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetMechanismList(EMPTY_SLOT, nullptr, nullptr));
        EXPECT_EQ("vantor: 'count != NULL' not true at mock_C_GetMechanismList\n", capture.text());
    }
    CK_ULONG count = 5;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_GetMechanismList(EMPTY_SLOT, nullptr, &count));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_GetMechanismList(0, nullptr, &count));
    EXPECT_EQ(5u, count);
}

TEST_P(SlotQueries, MechanismInfoOfTheListedMechanisms) {
    CK_MECHANISM_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetMechanismInfo(TOKEN_SLOT, 0x80000001, &info));
    EXPECT_EQ(512u, info.ulMinKeySize);
    EXPECT_EQ(4096u, info.ulMaxKeySize);
    EXPECT_EQ(0x300u, info.flags);
    ASSERT_CKR(CKR_OK, module->C_GetMechanismInfo(TOKEN_SLOT, 0x80000002, &info));
    EXPECT_EQ(2048u, info.ulMinKeySize);
    EXPECT_EQ(2048u, info.ulMaxKeySize);
    EXPECT_EQ(0x2800u, info.flags);
}

TEST_P(SlotQueries, MechanismInfoRefusesTheRest) {
    CK_MECHANISM_INFO info = {1, 2, 3};
    // The count, generate, wrap and derive mechanisms work in some entry points but are not described.
    for (CK_MECHANISM_TYPE type : {0x80000003ul, 0x80000004ul, 0x80000005ul, 0x80000006ul, 0x0ul})
        EXPECT_CKR(CKR_MECHANISM_INVALID, module->C_GetMechanismInfo(TOKEN_SLOT, type, &info))
            << std::hex << type;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_GetMechanismInfo(EMPTY_SLOT, 0x80000001, &info));
    EXPECT_CKR(CKR_SLOT_ID_INVALID, module->C_GetMechanismInfo(1, 0x80000001, &info));
    EXPECT_EQ(1u, info.ulMinKeySize);

    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_GetMechanismInfo(1, 0x80000001, nullptr));
    EXPECT_EQ("vantor: 'info' not true at mock_C_GetMechanismInfo\n", capture.text());
}

TEST_P(SlotQueries, WaitForSlotEventNeverBlocks) {
    CK_SLOT_ID slot = 7;
    EXPECT_CKR(CKR_NO_EVENT, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(7u, slot);
    EXPECT_CKR(CKR_OK, module->C_WaitForSlotEvent(0, &slot, nullptr));
    EXPECT_EQ(EMPTY_SLOT, slot);

    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr));
    EXPECT_EQ("vantor: 'slot' not true at mock_C_WaitForSlotEvent\n", capture.text());
}

} // namespace

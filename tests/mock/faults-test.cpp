// SPDX-License-Identifier: MIT
// The fault plan through the function table: each row installs a plan from VANTOR_MOCK_FAULTS in a
// fresh process, then runs a call sequence and checks codes, outputs and the state left behind.
#include "capture.h"
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <latch>
#include <thread>

namespace {

// The calls a row's sequence is made of, each answering the module's code.
struct Calls {
    CK_FUNCTION_LIST *m;
    CK_SESSION_HANDLE session = UNTOUCHED;

    CK_RV info(CK_INFO *out = nullptr) {
        CK_INFO local;
        return m->C_GetInfo(out != nullptr ? out : &local);
    }
    CK_RV open(CK_SESSION_HANDLE *handle = nullptr) {
        return m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr,
                                handle != nullptr ? handle : &session);
    }
    CK_RV login(const char *pin = MOCK_INITIAL_PIN, CK_USER_TYPE user = CKU_USER) {
        return m->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin)),
                          strlen(pin));
    }
    CK_STATE state() {
        CK_SESSION_INFO info;
        EXPECT_CKR(CKR_OK, m->C_GetSessionInfo(session, &info));
        return info.state;
    }
    CK_RV encrypt_init() {
        CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        return m->C_EncryptInit(session, &mech, PUBLIC_CAPITALIZE);
    }
    // Encrypts "abc" in one call into out (which must hold 3 bytes), answering the module's code.
    CK_RV encrypt(std::string &out) {
        CK_BYTE data[] = {'a', 'b', 'c'};
        CK_BYTE buffer[8] = {'-', '-', '-'};
        CK_ULONG len = sizeof buffer;
        CK_RV rv = m->C_Encrypt(session, data, sizeof data, buffer, &len);
        out.assign(reinterpret_cast<char *>(buffer), len <= sizeof buffer ? len : 0);
        return rv;
    }
    // A prefix signature over "abc": SignInit, the context-specific login, then C_Sign.
    CK_RV sign_init() {
        CK_MECHANISM mech = {CKM_MOCK_PREFIX, nullptr, 0};
        CK_RV rv = m->C_SignInit(session, &mech, PRIVATE_PREFIX);
        return rv != CKR_OK ? rv : login(MOCK_INITIAL_PIN, CKU_CONTEXT_SPECIFIC);
    }
    CK_RV sign(std::string &out) {
        CK_BYTE data[] = {'a', 'b', 'c'};
        CK_BYTE buffer[64] = {};
        CK_ULONG len = sizeof buffer;
        CK_RV rv = m->C_Sign(session, data, sizeof data, buffer, &len);
        out.assign(reinterpret_cast<char *>(buffer), len <= sizeof buffer ? len : 0);
        return rv;
    }
};

using Row = PlanRow<Calls>;
using Faults = PlanTest<Calls>;

TEST_P(Faults, Sequence) {
    GetParam().body(calls);
}

const Row rows[] = {
    {"CodeOnEveryCall", "C_Login=CKR_PIN_LOCKED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state()) << "nobody logged in";
         EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, c.m->C_Logout(c.session));
     }},
    {"CodeChecksNoArgumentAndWritesNothing", "C_GetInfo=CKR_DEVICE_ERROR;C_GetSessionInfo=CKR_DEVICE_ERROR",
     true,
     [](Calls &c) {
         StderrCapture capture;
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_GetInfo(nullptr));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_GetSessionInfo(12345, nullptr));
         CK_INFO info;
         memset(&info, 0x5A, sizeof info);
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info(&info));
         EXPECT_EQ(0x5A, info.cryptokiVersion.major);
         EXPECT_EQ("", capture.text()) << "no precondition report";
     }},
    {"CodeConsumesNoHandle", "C_OpenSession@1=CKR_SESSION_COUNT", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_SESSION_COUNT, c.open());
         EXPECT_EQ(UNTOUCHED, c.session);
         EXPECT_CKR(CKR_OK, c.open());
         EXPECT_EQ(101u, c.session) << "the first handle, as without a plan";
     }},
    {"CodeLeavesTheOperationActive", "C_Encrypt@1=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         EXPECT_CKR(CKR_DEVICE_ERROR, c.encrypt(out));
         EXPECT_EQ("---", out.substr(0, 3)) << "nothing written";
         EXPECT_CKR(CKR_OK, c.encrypt(out)) << "call 2 finds the operation still there";
         EXPECT_EQ("ABC", out);
     }},
    {"OnlyTheNthCall", "C_GetInfo@2=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_OK, c.info());
     }},
    {"TheNthAndLater", "C_GetInfo@2+=CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         for (int i = 0; i < 3; i++) {
             EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         }
     }},
    {"FirstMatchInPlanOrder",
     "C_GetInfo@2=CKR_CANCEL;C_GetInfo@2+=CKR_DEVICE_ERROR;C_GetInfo=CKR_GENERAL_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_GENERAL_ERROR, c.info());
         EXPECT_CKR(CKR_CANCEL, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
     }},
    {"NumbersArePerFunction", "C_GetInfo@2=CKR_DEVICE_ERROR;C_GetSlotInfo@1=CKR_CANCEL", true,
     [](Calls &c) {
         CK_SLOT_INFO slot;
         EXPECT_CKR(CKR_OK, c.info());
         EXPECT_CKR(CKR_CANCEL, c.m->C_GetSlotInfo(52, &slot));
         EXPECT_CKR(CKR_OK, c.m->C_GetSlotInfo(52, &slot));
         EXPECT_CKR(CKR_DEVICE_ERROR, c.info());
     }},
    {"FailedCallsAreNumbered", "C_Login@2=CKR_PIN_LOCKED", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login("wrong"));
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_OK, c.login());
     }},
    {"CodesByNumber", "C_Login@1=164;C_Login@2=0xA4;C_Login@3=0XA0", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_PIN_LOCKED, c.login());
         EXPECT_CKR(CKR_PIN_INCORRECT, c.login());
         EXPECT_CKR(CKR_OK, c.login());
     }},
    {"AfterKeepsEveryEffectAndOutput", "C_Sign@1=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.login());
         ASSERT_CKR(CKR_OK, c.sign_init());
         std::string lost, kept;
         EXPECT_CKR(CKR_DEVICE_ERROR, c.sign(lost));
         EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.sign(kept)) << "the lost call ended the operation";
         ASSERT_CKR(CKR_OK, c.sign_init());
         EXPECT_CKR(CKR_OK, c.sign(kept));
         EXPECT_FALSE(kept.empty());
         EXPECT_EQ(kept, lost) << "the lost answer's signature was written";
     }},
    {"AfterKeepsTheNewSession", "C_OpenSession=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_DEVICE_ERROR, c.open());
         EXPECT_EQ(101u, c.session);
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state());
     }},
    {"AfterReplacesAFailureToo", "C_Login=after:CKR_OK", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_OK, c.login("wrong"));
         EXPECT_EQ(CKS_RO_PUBLIC_SESSION, c.state()) << "the wrong PIN still logged nobody in";
     }},
    {"DelayThenRunsAsUsual", "C_GetInfo@2=delay:60", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_OK, c.info());
         auto start = std::chrono::steady_clock::now();
         CK_INFO info = {};
         EXPECT_CKR(CKR_OK, c.info(&info));
         EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
         EXPECT_EQ(2, info.cryptokiVersion.major);
     }},
    {"InternalStepsAreNotCalls",
     "C_EncryptUpdate=CKR_DEVICE_ERROR;C_EncryptFinal=CKR_DEVICE_ERROR;C_Encrypt@2=CKR_CANCEL", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         std::string out;
         EXPECT_CKR(CKR_OK, c.encrypt(out)) << "its update and final steps are not entry calls";
         EXPECT_EQ("ABC", out);
         ASSERT_CKR(CKR_OK, c.encrypt_init());
         EXPECT_CKR(CKR_CANCEL, c.encrypt(out)) << "the second C_Encrypt is call 2";
     }},
    {"InitializeFailsAndInitialisesNothing", "C_Initialize@1=CKR_CANT_LOCK", false,
     [](Calls &c) {
         EXPECT_CKR(CKR_CANT_LOCK, c.m->C_Initialize(nullptr));
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.open());
         EXPECT_CKR(CKR_OK, c.m->C_Initialize(nullptr));
         EXPECT_CKR(CKR_OK, c.open());
     }},
    {"FinalizeAfterStillFinalises", "C_Finalize=after:CKR_DEVICE_ERROR", true,
     [](Calls &c) {
         EXPECT_CKR(CKR_DEVICE_ERROR, c.m->C_Finalize(nullptr));
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, c.open());
         EXPECT_CKR(CKR_OK, c.m->C_Initialize(nullptr)) << "no second initialisation";
     }},
    {"RulesForOtherFunctionsChangeNothing", "C_WaitForSlotEvent@1000=CKR_OK", true,
     [](Calls &c) {
         ASSERT_CKR(CKR_OK, c.open());
         EXPECT_CKR(CKR_OK, c.login());
         EXPECT_EQ(CKS_RO_USER_FUNCTIONS, c.state());
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

// A delayed call waits without the module lock: another thread's calls that take it exclusively, as
// a writer does, complete meanwhile. A delay held inside the lock, even shared, would stop every write
// begun during it until the delay ends.
TEST(FaultDelay, OtherThreadsGoOnMeanwhile) {
    using Clock = std::chrono::steady_clock;
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo=delay:400", 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Enough reads first that readers count themselves in their slots and pass a shared hold.
    for (int i = 0; i < 10000; i++) {
        CK_SLOT_INFO slot;
        ASSERT_CKR(CKR_OK, m->C_GetSlotInfo(TOKEN_SLOT, &slot));
    }
    std::latch started(1);
    std::atomic<bool> delayed_done{false};
    std::thread delayed([&] {
        started.count_down();
        CK_INFO info;
        EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
        delayed_done = true;
    });
    started.wait();
    const Clock::time_point begin = Clock::now();
    // Writes begun well inside the delay that end quickly while it still runs.
    int quick_writes = 0;
    while (!delayed_done.load()) {
        const Clock::time_point write_begin = Clock::now();
        CK_SESSION_HANDLE session = 0;
        ASSERT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_CKR(CKR_OK, m->C_CloseSession(session));
        const Clock::time_point write_end = Clock::now();
        if (!delayed_done.load() && write_begin - begin >= std::chrono::milliseconds(100) &&
            write_begin - begin <= std::chrono::milliseconds(300) &&
            write_end - write_begin < std::chrono::milliseconds(50))
            ++quick_writes;
    }
    delayed.join();
    EXPECT_GT(quick_writes, 0) << "the writes waited for the delayed call";
    m->C_Finalize(nullptr);
}

} // namespace

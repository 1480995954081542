// SPDX-License-Identifier: MIT
// mock_module_remove_token and mock_module_insert_token from several threads at once while others
// open sessions, list the slots and wait for events in the linked mock: every answer is one a present
// or an absent token gives, no event is lost or made up, and C_Finalize ends every wait.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int PLUGGERS = 2;
constexpr int CHANGES = 300;
constexpr int WORKERS = 4;
constexpr int WAITERS = 3;

TEST(HotPlugThreads, ControlFunctionsFromManyThreadsWhileOthersCallAndWait) {
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, m->C_Initialize(&args));
    ASSERT_CKR(CKR_OK, mock_module_insert_token());

    std::atomic<bool> plugging{true};
    std::atomic<int> wrong{0};
    std::atomic<long> events{0};
    std::vector<std::thread> pluggers, workers, waiters;
    for (int id = 0; id < WAITERS; ++id) {
        waiters.emplace_back([&] {
            CK_SLOT_ID slot = 0;
            CK_RV rv;
            while ((rv = m->C_WaitForSlotEvent(0, &slot, nullptr)) == CKR_OK) {
                if (slot != MOCK_SLOT_ONE_ID)
                    ++wrong;
                ++events;
            }
            if (rv != CKR_CRYPTOKI_NOT_INITIALIZED)
                ++wrong;
        });
    }
    for (int id = 0; id < WORKERS; ++id) {
        workers.emplace_back([&] {
            while (plugging.load()) {
                CK_ULONG count = 9;
                if (m->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count > 1)
                    ++wrong;
                CK_SESSION_HANDLE session = 0;
                CK_RV rv = m->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                if (rv == CKR_TOKEN_NOT_PRESENT)
                    continue;
                if (rv != CKR_OK) {
                    ++wrong;
                    continue;
                }
                CK_SESSION_INFO info;
                rv = m->C_GetSessionInfo(session, &info);
                if (rv != CKR_OK && rv != CKR_SESSION_HANDLE_INVALID)
                    ++wrong;
                rv = m->C_CloseSession(session);
                if (rv != CKR_OK && rv != CKR_SESSION_HANDLE_INVALID)
                    ++wrong;
            }
        });
    }
    for (int id = 0; id < PLUGGERS; ++id) {
        pluggers.emplace_back([&, id] {
            for (int i = 0; i < CHANGES; ++i) {
                if ((i + id) % 2 == 0 ? mock_module_remove_token() != CKR_OK
                                      : mock_module_insert_token() != CKR_OK)
                    ++wrong;
                std::this_thread::yield();
            }
        });
    }
    for (std::thread &thread : pluggers)
        thread.join();
    plugging = false;
    for (std::thread &thread : workers)
        thread.join();
    // One last change that no waiter can miss: it is pending until one of them takes it.
    ASSERT_CKR(CKR_OK, mock_module_remove_token());
    ASSERT_CKR(CKR_OK, mock_module_insert_token());
    for (int spins = 0; events.load() == 0 && spins < 1000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_CKR(CKR_OK, m->C_Finalize(nullptr));
    for (std::thread &thread : waiters)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(events.load(), 0);
    EXPECT_LE(events.load(), PLUGGERS * CHANGES + 2) << "more events than changes";
}

} // namespace

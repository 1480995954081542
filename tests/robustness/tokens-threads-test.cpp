// SPDX-License-Identifier: MIT
// Tokens of one's own under threads in the linked mock: slot 7 pulled out and put back from several
// threads while others open sessions, log in and out on it, and slot 52's session and login stay as
// they are; every answer is one a present or an absent token gives, and every event names slot 7.
#include "fixture.h"
#include "token-files.h"
#include "vantor-mock/mock.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int PLUGGERS = 2;
constexpr int CHANGES = 200;
constexpr int WORKERS = 4;
constexpr int WAITERS = 2;
constexpr CK_SLOT_ID ALICE = 7;

TEST(TokensThreads, OneSlotPluggedWhileOthersUseItAndSlot52KeepsItsSession) {
    TokenFolder folder;
    ASSERT_CKR(
        CKR_OK,
        mock_module_load_objects(
            folder.write("tokens.txt", "token\nslot = 7\npin = \"1234\"\nso-pin = \"87654321\"\n").c_str()));
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, m->C_Initialize(&args));
    ASSERT_CKR(CKR_OK, mock_module_insert_slot(ALICE)) << "hot-plug mode on, no event";
    CK_SESSION_HANDLE mock = open_session(m);
    ASSERT_CKR(CKR_OK, login(m, mock));

    std::atomic<bool> plugging{true};
    std::atomic<int> wrong{0};
    std::atomic<long> events{0};
    std::vector<std::thread> pluggers, workers, waiters;
    for (int id = 0; id < WAITERS; ++id) {
        waiters.emplace_back([&] {
            CK_SLOT_ID slot = 0;
            CK_RV rv;
            while ((rv = m->C_WaitForSlotEvent(0, &slot, nullptr)) == CKR_OK) {
                if (slot != ALICE)
                    ++wrong;
                ++events;
            }
            if (rv != CKR_CRYPTOKI_NOT_INITIALIZED)
                ++wrong;
        });
    }
    for (int id = 0; id < WORKERS; ++id) {
        workers.emplace_back([&] {
            CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
            while (plugging.load()) {
                CK_SESSION_HANDLE session = 0;
                CK_RV rv = m->C_OpenSession(ALICE, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                if (rv == CKR_TOKEN_NOT_PRESENT)
                    continue;
                if (rv != CKR_OK) {
                    ++wrong;
                    continue;
                }
                rv = m->C_Login(session, CKU_USER, pin, sizeof pin);
                if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN && rv != CKR_SESSION_HANDLE_INVALID)
                    ++wrong;
                CK_TOKEN_INFO info;
                rv = m->C_GetTokenInfo(ALICE, &info);
                if (rv != CKR_OK && rv != CKR_TOKEN_NOT_PRESENT)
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
                if ((i + id) % 2 == 0 ? mock_module_remove_slot(ALICE) != CKR_OK
                                      : mock_module_insert_slot(ALICE) != CKR_OK)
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
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetSessionInfo(mock, &info)) << "slot 52's session stays";
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state) << "and its login";
    // One last change that no waiter can miss: it is pending until one of them takes it.
    ASSERT_CKR(CKR_OK, mock_module_remove_slot(ALICE));
    ASSERT_CKR(CKR_OK, mock_module_insert_slot(ALICE));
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

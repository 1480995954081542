// SPDX-License-Identifier: MIT
// Sixteen threads call the loaded module at once with the journal on: every line parses, no two
// lines share a number, the numbers are exactly 1 to n, and each thread's calls carry one thread
// number of its own.
#include "fixture.h"
#include "journal-file.h"

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 16;
constexpr int CALLS = 200;

TEST(JournalThreads, SixteenThreadsGiveNumbersOneToNAndLinesThatParse) {
    JournalFile file;
    setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, m->C_Initialize(&args));

    std::vector<std::thread> threads;
    std::vector<CK_SESSION_HANDLE> sessions(THREADS);
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([m, t, &sessions] {
            m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &sessions[t]);
            for (int i = 0; i < CALLS; i++) {
                CK_SESSION_INFO info;
                m->C_GetSessionInfo(sessions[t], &info);
            }
            m->C_CloseSession(sessions[t]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_CKR(CKR_OK, m->C_Finalize(nullptr));

    std::vector<Json> lines = file.lines();
    const size_t expected = 3 + THREADS * (CALLS + 2);
    ASSERT_EQ(expected, lines.size());
    std::set<unsigned long long> seqs;
    // Per session: the thread number its lines carry.
    std::map<unsigned long long, std::set<unsigned long long>> threads_of_session;
    std::set<unsigned long long> thread_numbers;
    for (const Json &line : lines) {
        seqs.insert(line["seq"].number());
        EXPECT_EQ(static_cast<unsigned long long>(getpid()), line["pid"].number());
        thread_numbers.insert(line["thread"].number());
        if (line["fn"].text == "C_GetSessionInfo") {
            EXPECT_EQ("CKR_OK", line["rv"].text);
            threads_of_session[line["args"]["session"].number()].insert(line["thread"].number());
        }
    }
    EXPECT_EQ(expected, seqs.size()) << "no number twice";
    EXPECT_EQ(1u, *seqs.begin());
    EXPECT_EQ(expected, *seqs.rbegin());
    EXPECT_EQ(static_cast<size_t>(THREADS), threads_of_session.size());
    for (const auto &[session, numbers] : threads_of_session)
        EXPECT_EQ(1u, numbers.size()) << "session " << session << " was used by one thread";
    // The main thread is 1; the workers follow in the order of their first call.
    EXPECT_EQ(static_cast<size_t>(THREADS + 1), thread_numbers.size());
    EXPECT_EQ(1u, *thread_numbers.begin());
    EXPECT_EQ(static_cast<unsigned long long>(THREADS + 1), *thread_numbers.rbegin());
}

} // namespace

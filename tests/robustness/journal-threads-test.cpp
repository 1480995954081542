// SPDX-License-Identifier: MIT
// Sixteen threads call the loaded module at once with the journal on: every line parses, no two
// lines share a number, the numbers are exactly 1 to n, and each thread's calls carry one thread
// number of its own; in a FIFO whose reader is slow, lines too long for the pipe are shortened and
// none is torn.
#include "fixture.h"
#include "journal-file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <map>
#include <set>
#include <string>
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
            m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &sessions[t]);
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

TEST(JournalThreads, SixteenThreadsInAFifoKeepEveryLineWhole) {
    JournalFile file;
    std::string fifo = file.dir() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    setenv("VANTOR_MOCK_JOURNAL", fifo.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, m->C_Initialize(&args));

    // Reads small pieces until the calls are over and the pipe is empty.
    std::string text;
    std::atomic<bool> done{false};
    std::thread reading([&] {
        char piece[256];
        for (;;) {
            // Once the calls are over, an empty pipe is the end.
            bool over = done.load();
            ssize_t n = read(reader, piece, sizeof piece);
            if (n > 0)
                text.append(piece, static_cast<size_t>(n));
            else if (over)
                break;
        }
    });
    static const char value[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::vector<CK_ATTRIBUTE> search(100, CK_ATTRIBUTE{CKA_LABEL, const_cast<char *>(value), 64});
    constexpr int ROUNDS = 20;
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&] {
            CK_SESSION_HANDLE session = 0;
            m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
            start.arrive_and_wait();
            for (int i = 0; i < ROUNDS; i++) {
                m->C_FindObjectsInit(session, search.data(), search.size());
                m->C_FindObjectsFinal(session);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_CKR(CKR_OK, m->C_Finalize(nullptr));
    done.store(true);
    reading.join();
    close(reader);

    size_t whole = 0, shortened = 0;
    std::set<unsigned long long> seqs;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        ASSERT_NE(std::string::npos, end) << "the journal ends inside a line";
        std::string piece = text.substr(at, end - at);
        EXPECT_LT(piece.size(), static_cast<size_t>(PIPE_BUF));
        Json line;
        std::string error;
        ASSERT_TRUE(parse_json(piece, &line, &error)) << error << ": " << piece.substr(0, 200);
        seqs.insert(line["seq"].number());
        whole++;
        if (line["fn"].text == "C_FindObjectsInit" && line.has("shortened"))
            shortened++;
        at = end + 1;
    }
    // C_GetFunctionList, C_Initialize, C_Finalize, and each thread's session and rounds.
    const size_t expected = 3 + THREADS * (1 + 2 * ROUNDS);
    EXPECT_EQ(expected, whole);
    EXPECT_EQ(expected, seqs.size());
    EXPECT_EQ(static_cast<size_t>(THREADS * ROUNDS), shortened);
}

} // namespace

// SPDX-License-Identifier: MIT
// The call journal as a consumer of the loaded module meets it: VANTOR_MOCK_JOURNAL read at the first
// call, a path that cannot be opened failing every C_Initialize, the file's mode, appending to what
// is there, a forked child's lines, a full device, a FIFO whose reader goes away, and the variant
// modules.
#include "capture.h"
#include "control-client.h"
#include "fixture.h"
#include "variant.h"
#include "journal-file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// A journal path that cannot be opened and the reason the line gives.
struct BadPath {
    const char *name;
    // A function rather than a string, since the path lies in the scratch directory of the
    // JournalFile that the test body creates. Calling it also puts the link or the FIFO in place.
    std::function<std::string(const JournalFile &)> path;
    const char *reason;
};

class UnopenableJournal : public testing::TestWithParam<BadPath> {};

TEST_P(UnopenableJournal, IsReportedOnceAndEveryInitializeFails) {
    // None of them may keep the first call waiting.
    alarm(20);
    JournalFile file;
    std::string path = GetParam().path(file);
    setenv("VANTOR_MOCK_JOURNAL", path.c_str(), 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        // The capture spans both the load and the first C_Initialize, so comparing its whole text
        // shows that the two together print a single line.
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
        EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot open \"" + path + "\": " + GetParam().reason + "\n",
                  capture.text());
    }
    // A second capture starts empty, so output of the later calls is judged apart from the line
    // already checked.
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr)) << "a test that wanted a journal cannot pass";
    CK_INFO info;
    // The bad path fails C_Initialize alone; C_GetInfo is expected to answer although initialising
    // has failed twice.
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_EQ("", capture.text()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnopenableJournal,
    testing::Values(BadPath{"MissingDirectory",
                            [](const JournalFile &f) { return f.dir() + "/none/journal"; },
                            "No such file or directory"},
                    BadPath{"Directory", [](const JournalFile &f) { return f.dir(); }, "Is a directory"},
                    BadPath{"SymbolicLink",
                            [](const JournalFile &f) {
                                std::string link = f.dir() + "/link";
                                // The refusal concerns the link itself, so the expected reason is
                                // the same whatever the link points to.
                                EXPECT_EQ(0, symlink(f.path().c_str(), link.c_str()));
                                return link;
                            },
                            "a symbolic link is not followed"},
                    BadPath{"LinkNamedLikeAStream",
                            [](const JournalFile &f) {
                                // Only the system's own names stand for the streams.
                                std::string link = f.dir() + "/dev/stderr";
                                // The result needs no check of its own: without the directory the
                                // symlink below fails, and that is checked.
                                mkdir((f.dir() + "/dev").c_str(), 0700);
                                EXPECT_EQ(0, symlink(f.path().c_str(), link.c_str()));
                                return link;
                            },
                            "a symbolic link is not followed"},
                    BadPath{"FifoWithoutAReader",
                            [](const JournalFile &f) {
                                std::string fifo = f.dir() + "/fifo";
                                // Opening a FIFO for writing normally blocks until somebody reads,
                                // and a non-blocking open fails with ENXIO instead. The expected
                                // reason is the module's own wording, not the system's text for
                                // that error.
                                EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
                                return fifo;
                            },
                            "the FIFO has no reader, and the journal does not wait for one"},
                    BadPath{"ClosedDescriptor",
                            [](const JournalFile &) { return std::string("/dev/fd/999"); },
                            "Bad file descriptor"}),
    CaseName());

// Each case runs in a child of its own, because the variable is read at the first call and one
// process can therefore try one setting. Exit code 1 means a call failed, 2 that something was
// printed.
TEST(EnvironmentJournal, UnsetOrEmptyWritesNothingAndSaysNothing) {
    for (bool empty : {false, true}) {
        int code = in_child([empty] {
            if (empty)
                setenv("VANTOR_MOCK_JOURNAL", "", 1);
            else
                unsetenv("VANTOR_MOCK_JOURNAL");
            // Opened before the module is loaded, so that a message from the very first call would
            // be caught too.
            StderrCapture capture;
            CK_FUNCTION_LIST *m = module_functions();
            if (m == nullptr || m->C_Initialize(nullptr) != CKR_OK || m->C_Finalize(nullptr) != CKR_OK)
                return 1;
            return capture.text().empty() ? 0 : 2;
        });
        EXPECT_EQ(0, code) << (empty ? "empty" : "unset");
    }
}

// The child checks the mode of a journal that the module creates, and the parent checks appending
// to a file that exists. They need separate processes, as the path is read once in each.
TEST(EnvironmentJournal, IsCreatedWithMode0600AndAppendedTo) {
    JournalFile file;
    {
        // The mode differs from the 0600 of a new journal on purpose, so the last check can tell
        // whether the module touched it. The umask applies here: under 077 the file would get 0600
        // and that check would fail.
        int fd = open(file.path().c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Two complete JSON lines of three bytes each, newline included, so that lines() can parse
        // them along with the module's own.
        ASSERT_EQ(6, write(fd, "{}\n{}\n", 6));
        close(fd);
    }
    int code = in_child([&] {
        JournalFile fresh;
        setenv("VANTOR_MOCK_JOURNAL", fresh.path().c_str(), 1);
        CK_FUNCTION_LIST *m = module_functions();
        if (m == nullptr)
            return 1;
        struct stat info;
        // The file must exist before C_Initialize, as fetching the function table is already a
        // journaled call. Code 2 means there is no file, 3 a wrong mode; the mask 0777 drops the
        // file type bits from st_mode.
        int result = stat(fresh.path().c_str(), &info) != 0 ? 2 : (info.st_mode & 0777) == 0600 ? 0 : 3;
        // The child ends with _exit, which runs no destructor.
        unlink(fresh.path().c_str());
        rmdir(fresh.dir().c_str());
        return result;
    });
    EXPECT_EQ(0, code) << "a new journal is the tester's alone";

    setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    std::vector<Json> lines = file.lines();
    // Two lines from before, then one each for fetching the table and for C_Initialize.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(json("{}"), lines[0]) << "what was there stays";
    EXPECT_EQ(json("{}"), lines[1]);
    EXPECT_EQ("C_GetFunctionList", lines[2]["fn"].text);
    EXPECT_EQ("C_Initialize", lines[3]["fn"].text);
    struct stat info;
    ASSERT_EQ(0, stat(file.path().c_str(), &info));
    EXPECT_EQ(0644u, info.st_mode & 0777) << "an existing file keeps its mode";
    m->C_Finalize(nullptr);
}

TEST(ForkedChild, WritesItsLinesUnderItsOwnPidNumberedFromOne) {
    JournalFile file;
    setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    pid_t child = -1;
    // The child's pid comes back through this pipe, since in_child yields only an exit code and
    // the expected lines need the pid.
    int pipe_ends[2];
    ASSERT_EQ(0, pipe(pipe_ends));
    int code = in_child([&] {
        pid_t self = getpid();
        if (write(pipe_ends[1], &self, sizeof self) != sizeof self)
            return 1;
        CK_FUNCTION_LIST *list = nullptr;
        if (module_get_function_list()(&list) != CKR_OK)
            return 2;
        // The fork guard lets the child initialise once it fetched the table itself.
        if (list->C_Initialize(nullptr) != CKR_OK)
            return 3;
        CK_INFO info;
        list->C_GetInfo(&info);
        return 0;
    });
    // This must pass before the read below. The parent still holds the write end itself, so
    // reading an empty pipe would wait for ever instead of reporting the end.
    ASSERT_EQ(0, code);
    ASSERT_EQ(static_cast<ssize_t>(sizeof child), read(pipe_ends[0], &child, sizeof child));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));

    std::vector<Json> lines = file.lines();
    // The child has ended before the parent calls again, which fixes the order: two lines of the
    // parent, three of the child, one of the parent.
    ASSERT_EQ(6u, lines.size());
    expect_line(lines[0], R"({"fn":"C_GetFunctionList","args":{"list":true},"rv":"CKR_OK","out":{}})", 1,
                getpid(), 1);
    expect_line(lines[1], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}})", 2,
                getpid(), 1);
    // The last arguments are the sequence number, the pid and the thread. In the child both counts
    // start afresh at 1.
    expect_line(lines[2], R"({"fn":"C_GetFunctionList","args":{"list":true},"rv":"CKR_OK","out":{}})", 1,
                child, 1);
    expect_line(lines[3], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}})", 2,
                child, 1);
    expect_line(lines[4], R"({"fn":"C_GetInfo","args":{},"rv":"CKR_OK","out":{"info":{"flags":0}}})", 3,
                child, 1);
    // The parent goes on with 3 after its own 2; the child's three lines do not move its count.
    expect_line(lines[5], R"({"fn":"C_GetInfo","args":{},"rv":"CKR_OK","out":{"info":{"flags":0}}})", 3,
                getpid(), 1);
    m->C_Finalize(nullptr);
}

TEST(FullDevice, OneLineThenTheJournalStopsAndAnswersStayTheSame) {
    // This device opens normally and fails every write with ENOSPC. So the open succeeds, and
    // C_Initialize is expected to return CKR_OK, unlike with a path that cannot be opened.
    setenv("VANTOR_MOCK_JOURNAL", "/dev/full", 1);
    // The second C_GetInfo is to fail. That it still does after the journal has stopped shows that
    // the counting of calls does not hang on the journal.
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo@2=CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
        // The first write is the line for fetching the table, so the report is due before
        // C_Initialize is called.
        EXPECT_EQ(
            "vantor: VANTOR_MOCK_JOURNAL: cannot write \"/dev/full\": No space left on device; the journal "
            "stops\n",
            capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_GetInfo(&info)) << "the plan still counts the calls";
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    EXPECT_EQ("", capture.text()) << "one line only";
}

TEST(FifoJournal, AReaderThatGoesAwayStopsTheJournalAndTheCallsGoOn) {
    // The consumer's own choice of what a broken pipe does to it: the default, which ends the process.
    signal(SIGPIPE, SIG_DFL);
    JournalFile file;
    std::string fifo = file.dir() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A non-blocking open for reading succeeds without a writer. It has to come before the module
    // is loaded, or the journal would be refused for want of a reader.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setenv("VANTOR_MOCK_JOURNAL", fifo.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    char line[256] = {};
    // The read does not wait: the line must already be in the pipe when module_functions returns.
    // One byte of the buffer is kept back so that strstr finds a terminating zero.
    ASSERT_GT(read(reader, line, sizeof line - 1), 0);
    EXPECT_NE(nullptr, strstr(line, "\"fn\":\"C_GetFunctionList\"")) << line;
    // This was the only reader, so the next write fails with EPIPE and raises SIGPIPE, which under
    // the default action set above would end the test process.
    close(reader);
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_OK, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot write \"" + fifo +
                      "\": Broken pipe; the journal stops\n",
                  capture.text());
    }
    sigset_t mask, pending;
    // With a null set the call changes nothing and just returns the current mask. Both checks are
    // needed: a signal left blocked would override the consumer's choice, and one left pending
    // would strike as soon as it was unblocked.
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, nullptr, &mask));
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's signal mask is as it was";
    ASSERT_EQ(0, sigpending(&pending));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no signal left behind for the consumer";
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
}

// A FIFO and a reader that takes everything it receives on a thread of its own, in chunks of a given
// size, until the test has let go of it and every writer is gone. The pipe holds one page, so writers
// often find it full.
class FifoReader {
  public:
    // A failure leaves the descriptors at -1 and is seen through opened(), which a test has to
    // check before it uses the path.
    explicit FifoReader(size_t chunk) : path_(file_.dir() + "/fifo") {
        if (mkfifo(path_.c_str(), 0600) != 0)
            return;
        // The reading end comes first, because a non-blocking open for writing fails with ENXIO
        // while nobody reads. Non-blocking mode lets this open return without a writer.
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        // The test's own writer keeps the reader from seeing the end before the module opened it.
        holder_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        fcntl(fd_, F_SETPIPE_SZ, 4096);
        // Clears O_NONBLOCK again, so that the thread sleeps in read instead of spinning on
        // EAGAIN.
        fcntl(fd_, F_SETFL, 0);
        std::latch reading(1);
        // The chunk is captured by value, as the thread uses it independently of the constructor's
        // parameter; the latch is captured by reference because the constructor waits on it before
        // returning.
        thread_ = std::thread([this, chunk, &reading] {
            sigset_t all;
            // With everything blocked here, a signal sent to the process goes to another thread
            // and does not cut this one's read.
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            // Allocated before the latch is counted down: once the constructor returns, this
            // thread needs no memory until data arrives.
            std::vector<char> room(chunk);
            reading.count_down();
            ssize_t n;
            // Only 0 ends the loop, and read gives 0 when the last writer has closed its end. An
            // error is simply tried again.
            while ((n = read(fd_, room.data(), room.size())) != 0) {
                if (n > 0)
                    text_.append(room.data(), static_cast<size_t>(n));
            }
        });
        // The test forks next: this thread must not be inside the allocator then, and until a line
        // comes it only waits in read.
        reading.wait();
    }
    // The order matters: the thread's read cannot see the end while holder_ is open, so joining
    // first would hang, and fd_ must outlast the thread that reads it. After finish() the first
    // two steps are skipped.
    ~FifoReader() {
        if (holder_ >= 0)
            close(holder_);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    const std::string &path() const { return path_; }
    bool opened() const { return fd_ >= 0 && holder_ >= 0; }
    // Everything read, once the module's processes are gone.
    std::string finish() {
        // Call this once, after the writing processes have ended: the join waits for the last
        // writer, and joining a second time would throw. Text_ has no lock, so it may be read only
        // after the join.
        close(holder_);
        holder_ = -1;
        thread_.join();
        return text_;
    }

  private:
    // Declared before path_, which the constructor builds from this member's directory.
    JournalFile file_;
    std::string path_;
    int fd_ = -1;
    // The test's own writing end, or -1 when it is closed or was never opened.
    int holder_ = -1;
    std::thread thread_;
    std::string text_;
};

// Every line of text parsed, each no longer than a pipe takes whole; a broken line is a failure.
std::vector<Json> parse_lines(const std::string &text) {
    std::vector<Json> out;
    size_t at = 0;
    size_t broken = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Text left over without a newline is a line cut short. From "{}\n{" the first pass yields
        // one object and sets at to 3; the second finds no newline, records a failure and stops.
        if (end == std::string::npos) {
            ADD_FAILURE() << "the journal ends inside a line";
            break;
        }
        std::string piece = text.substr(at, end - at);
        Json line;
        std::string error;
        // Valid JSON is not enough: a piece such as 12 parses but is no object, and counts as
        // broken. Broken lines are counted and reported together below, so a damaged journal gives
        // one summary.
        if (!parse_json(piece, &line, &error) || line.type != Json::Type::object)
            broken++;
        else
            out.push_back(line);
        // The newline counts, as it belongs to the same write. A pipe keeps writes of up to
        // PIPE_BUF bytes in one piece; longer ones may be mixed with those of another process.
        EXPECT_LE(piece.size() + 1, static_cast<size_t>(PIPE_BUF));
        at = end + 1;
    }
    EXPECT_EQ(0u, broken) << "broken lines, beside " << out.size() << " whole ones";
    return out;
}

// A search template whose line is several times PIPE_BUF long.
std::vector<CK_ATTRIBUTE> long_template() {
    // Static, because the returned attributes point to it after the function has ended. It holds
    // 64 characters, and the length 64 leaves out the terminating zero.
    static const char value[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return std::vector<CK_ATTRIBUTE>(200, CK_ATTRIBUTE{CKA_LABEL, const_cast<char *>(value), 64});
}

// The calls and the expected counts share this number: a process makes 3 + 3 * 100 = 303 lines.
constexpr int ROUNDS = 100;

// Opens a session, then makes rounds of calls: a search with a long line, its end, and a short call.
void long_and_short_calls(CK_FUNCTION_LIST *m) {
    // Results are not checked here, as this runs in child processes. A failed call shows later in
    // the journal, where the search lines must say CKR_OK.
    CK_SESSION_HANDLE session = 0;
    m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    std::vector<CK_ATTRIBUTE> search = long_template();
    for (int i = 0; i < ROUNDS; i++) {
        m->C_FindObjectsInit(session, search.data(), search.size());
        // The search has to end before the next round, since a session refuses a new one while
        // another is active.
        m->C_FindObjectsFinal(session);
        CK_INFO info;
        m->C_GetInfo(&info);
    }
}

// Checks the lines of one process: numbered 1 to n in order, the long ones shortened.
void expect_process_lines(const std::vector<Json> &lines, unsigned long long pid, size_t expected) {
    unsigned long long next = 1;
    size_t shortened = 0;
    for (const Json &line : lines) {
        // Lines of two processes may alternate in any order; only the order within one pid is
        // checked.
        if (line["pid"].number() != pid)
            continue;
        // The count moves on whether or not the line matches, so a single lost line makes the
        // following ones fail as well.
        EXPECT_EQ(next++, line["seq"].number()) << line.dump();
        if (line["fn"].text == "C_FindObjectsInit") {
            // Neither arguments nor outputs are left. Even by their lengths, 200 labels take about
            // 30 characters each, some 6000 in all, which is more than a PIPE_BUF of 4096.
            EXPECT_EQ(json(R"({"seq":)" + std::to_string(line["seq"].number()) + R"(,"pid":)" +
                           std::to_string(pid) +
                           R"(,"thread":1,"fn":"C_FindObjectsInit","rv":"CKR_OK","shortened":true})"),
                      line);
            shortened++;
        }
    }
    // After n lines next stands at n + 1, so 303 lines leave it at 304.
    EXPECT_EQ(expected, next - 1);
    EXPECT_EQ(static_cast<size_t>(ROUNDS), shortened);
}

TEST(FifoJournal, LinesOfAParentAndItsChildStayWholeAndLongOnesAreShortened) {
    FifoReader reader(65536);
    ASSERT_TRUE(reader.opened());
    int pipe_ends[2];
    ASSERT_EQ(0, pipe(pipe_ends));
    // The module is loaded in this child and not in the test process, so that all of the module's
    // writing ends are closed once the child and its own child have ended.
    int code = in_child([&] {
        setenv("VANTOR_MOCK_JOURNAL", reader.path().c_str(), 1);
        StderrCapture capture;
        CK_FUNCTION_LIST *m = module_functions();
        if (m == nullptr || m->C_Initialize(nullptr) != CKR_OK)
            return 1;
        pid_t child = fork();
        if (child == 0) {
            // The forked process fetches the table itself before initialising, which also gives it
            // a C_GetFunctionList line of its own.
            CK_FUNCTION_LIST *list = nullptr;
            module_get_function_list()(&list);
            list->C_Initialize(nullptr);
            long_and_short_calls(list);
            _exit(0);
        }
        if (write(pipe_ends[1], &child, sizeof child) != sizeof child)
            return 2;
        // Both processes now write at the same time into a pipe of one page; this is where lines
        // could get mixed.
        long_and_short_calls(m);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 3;
        return capture.text().empty() ? 0 : 4;
    });
    ASSERT_EQ(0, code) << "4: the journal stopped";
    pid_t grandchild = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof grandchild), read(pipe_ends[0], &grandchild, sizeof grandchild));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<Json> lines = parse_lines(reader.finish());
    // C_GetFunctionList, C_Initialize, C_OpenSession and three calls a round, in each process.
    ASSERT_EQ(2u * (3 + 3 * ROUNDS), lines.size());
    // Each process fetches the table exactly once, so these lines name each pid once.
    std::vector<unsigned long long> pids;
    for (const Json &line : lines) {
        if (line["fn"].text == "C_GetFunctionList")
            pids.push_back(line["pid"].number());
    }
    ASSERT_EQ(2u, pids.size());
    for (unsigned long long pid : pids)
        expect_process_lines(lines, pid, 3 + 3 * ROUNDS);
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_TRUE(pids[0] == static_cast<unsigned long long>(grandchild) ||
                pids[1] == static_cast<unsigned long long>(grandchild));
}

TEST(FifoJournal, ALongLineShowsItsByteStringsByTheirLengthWhenThatFits) {
    JournalFile file;
    std::string fifo = file.dir() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setenv("VANTOR_MOCK_JOURNAL", fifo.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // Forty labels of 64 bytes: some 6 KB in hexadecimal, 1.2 KB by their lengths.
    std::vector<CK_ATTRIBUTE> search = long_template();
    // Cut from 200 labels to 40, so that the line is too long in full but fits once the values are
    // replaced by their lengths.
    search.resize(40);
    ASSERT_CKR(CKR_OK, m->C_FindObjectsInit(session, search.data(), search.size()));
    char text[65536];
    // One read is enough: the four calls have returned, so their lines are already in the pipe,
    // and the buffer has room for far more.
    ssize_t n = read(reader, text, sizeof text);
    ASSERT_GT(n, 0);
    std::vector<Json> lines = parse_lines(std::string(text, static_cast<size_t>(n)));
    ASSERT_EQ(4u, lines.size());
    std::string entries;
    for (size_t i = 0; i < search.size(); i++)
        entries += std::string(i == 0 ? "" : ",") + R"({"type":"CKA_LABEL","len":64})";
    // Unlike the lines of 200 labels, this one keeps its arguments and its out member; the values
    // alone give way to len, and shortened is still set.
    expect_line(lines[3],
                R"({"fn":"C_FindObjectsInit","args":{"session":101,"count":40,"template":[)" + entries +
                    R"(]},"rv":"CKR_OK","shortened":true,"out":{}})",
                4, getpid(), 1);
    m->C_Finalize(nullptr);
    close(reader);
}

// The type that a signal handler may write while the interrupted code reads it.
volatile sig_atomic_t alarms = 0;

void count_alarm(int) {
    alarms = alarms + 1;
}

TEST(FifoJournal, SignalsThatCutItsWritesLoseNothing) {
    // A slow reader keeps the pipe full, so the writes wait; the signals have no SA_RESTART.
    FifoReader reader(64);
    ASSERT_TRUE(reader.opened());
    int code = in_child([&] {
        struct sigaction action = {};
        // The handler must be in place before the timer starts, as the default action of SIGALRM
        // ends the process.
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        setenv("VANTOR_MOCK_JOURNAL", reader.path().c_str(), 1);
        StderrCapture capture;
        CK_FUNCTION_LIST *m = module_functions();
        if (m == nullptr || m->C_Initialize(nullptr) != CKR_OK)
            return 1;
        // The first signal after 100 microseconds and then one every 100, so that many fall into
        // waiting writes. A write cut this way fails with EINTR or returns a short count.
        struct itimerval every = {{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &every, nullptr);
        long_and_short_calls(m);
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        // Without a single signal the run would have proved nothing, so this is a failure with a
        // code of its own.
        if (alarms == 0)
            return 2;
        return capture.text().empty() ? 0 : 3;
    });
    ASSERT_EQ(0, code) << "3: the journal stopped";
    std::vector<Json> lines = parse_lines(reader.finish());
    ASSERT_EQ(3u + 3 * ROUNDS, lines.size());
    // The pid is taken from the first line, since the child does not report it. All 303 lines must
    // bear it, or the count comes out short.
    expect_process_lines(lines, lines[0]["pid"].number(), 3 + 3 * ROUNDS);
}

// The module loaded with its control socket in a scratch directory, and initialised.
class SteeredModule : public testing::Test {
  protected:
    // The socket's path is set before the module is loaded, and the client connects after
    // C_Initialize. When an assertion fails here the test body is skipped but TearDown still runs,
    // hence its check for null.
    void SetUp() override {
        socket = file.dir() + "/control.sock";
        setenv("VANTOR_MOCK_CONTROL", socket.c_str(), 1);
        m = module_functions();
        ASSERT_NE(m, nullptr);
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
        ASSERT_TRUE(client.connect(socket));
    }
    void TearDown() override {
        if (m != nullptr)
            m->C_Finalize(nullptr);
    }

    JournalFile file;
    std::string socket;
    CK_FUNCTION_LIST *m = nullptr;
    ControlClient client;
};

TEST_F(SteeredModule, AJournalCommandNamingAFifoWithoutAReaderIsAnsweredAtOnce) {
    // A watchdog: were the command to wait for a reader, SIGALRM would end the process instead of
    // letting the test hang. It is cancelled at the end.
    alarm(20);
    std::string fifo = file.dir() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ("error journal: cannot open \"" + fifo +
                  "\": the FIFO has no reader, and the journal does not wait for one",
              client.ask("journal " + fifo));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info)) << "the module was never held";
    alarm(0);
}

TEST_F(SteeredModule, TheTokenPulledThroughTheSocketComesBetweenTheCalls) {
    // The journal begins here, after the calls made in SetUp. They take no numbers: the second
    // line below is expected to carry 2.
    ASSERT_EQ("ok", client.ask("journal " + file.path()));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    ASSERT_EQ("ok", client.ask("remove"));
    CK_SESSION_INFO info;
    // Pulling the token has ended the session, so its handle is no longer known.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, m->C_GetSessionInfo(session, &info));
    CK_SLOT_ID slot = 0;
    // The removal is the event waiting to be fetched; with none waiting, CKF_DONT_BLOCK would give
    // CKR_NO_EVENT.
    EXPECT_CKR(CKR_OK, m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    ASSERT_EQ("ok", client.ask("insert"));
    std::vector<Json> lines = file.lines();
    // Four calls, two lines for each of remove and insert, and one for the slot event make 4 + 4 =
    // 8... the journal command itself is not among them.
    ASSERT_EQ(8u, lines.size());
    pid_t pid = getpid();
    // The journal command goes to the journal it replaces; the server has a thread of its own.
    EXPECT_EQ("C_OpenSession", lines[0]["fn"].text);
    // The server's thread number is taken from the first of its lines instead of being fixed, and
    // its three other lines must repeat it.
    unsigned long long server = lines[1]["thread"].number();
    expect_line(lines[1], R"({"event":"control","command":"remove"})", 2, pid, server);
    expect_line(lines[2], R"({"event":"remove","by":"socket"})", 3, pid, server);
    expect_line(lines[3],
                R"({"fn":"C_GetSessionInfo","args":{"session":101},"rv":"CKR_SESSION_HANDLE_INVALID"})", 4,
                pid, 1);
    EXPECT_EQ("C_WaitForSlotEvent", lines[4]["fn"].text);
    // Here call_seq points back to the C_WaitForSlotEvent line, which is number 5, while the event
    // itself takes number 6.
    expect_line(lines[5], R"({"event":"slot_event","slot_id":52,"call_seq":5})", 6, pid, 1);
    expect_line(lines[6], R"({"event":"control","command":"insert"})", 7, pid, server);
    expect_line(lines[7], R"({"event":"insert","by":"socket"})", 8, pid, server);
}

TEST(StandardStreams, ADescriptorByItsDevName) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    std::string name = "/dev/fd/" + std::to_string(ends[1]);
    setenv("VANTOR_MOCK_JOURNAL", name.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    close(ends[1]);
    char text[4096] = {};
    // The two lines are already in the pipe, so the read returns them without waiting for the end.
    // The byte kept back leaves text terminated for the conversion to a string below.
    ssize_t n = read(ends[0], text, sizeof text - 1);
    ASSERT_GT(n, 0);
    std::vector<Json> lines = parse_lines(text);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("C_GetFunctionList", lines[0]["fn"].text);
    EXPECT_EQ("C_Initialize", lines[1]["fn"].text);
    m->C_Finalize(nullptr);
    close(ends[0]);
}

TEST(StandardStreams, StandardErrorInTheTextForm) {
    setenv("VANTOR_MOCK_JOURNAL", "text:/dev/stderr", 1);
    // The journal itself goes to standard error here, so the capture has to be in place before the
    // first call.
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_SLOT_INFO info;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, m->C_GetSlotInfo(7, &info));
    std::string pid = std::to_string(getpid());
    // Each line gives the number, pid:thread, the call with its arguments and, after two spaces,
    // the result. C_Finalize comes after this comparison, so its line is not expected.
    EXPECT_EQ("1 " + pid + ":1 C_GetFunctionList(list=true)  CKR_OK\n" + "2 " + pid +
                  ":1 C_Initialize(init_args=null)  CKR_OK\n" + "3 " + pid +
                  ":1 C_GetSlotInfo(slot_id=7)  CKR_SLOT_ID_INVALID\n",
              capture.text());
    m->C_Finalize(nullptr);
}

// A variant module loaded with the journal on and initialised.
class JournaledVariant : public testing::Test {
  protected:
    // Each test calls this first with the module it wants, which SetUp could not know. The
    // journal's path is set before loading, as the first call reads it.
    void start(const char *module) {
        setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
        m = load_variant(module);
        ASSERT_NE(m, nullptr);
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    }

    JournalFile file;
    CK_FUNCTION_LIST *m = nullptr;
};

TEST_F(JournaledVariant, TheReplacedEntryUnderItsStandardName) {
    start("vantor-mock-open-session-fails.so");
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_DEVICE_ERROR,
               m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // Finalising before the file is read adds a fourth line, after those for the table,
    // C_Initialize and C_OpenSession.
    m->C_Finalize(nullptr);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(4u, lines.size());
    expect_line(lines[2],
                R"({"fn":"C_OpenSession","args":{"slot_id":52,"flags":4,"application":null,"notify":null},
                    "rv":"CKR_DEVICE_ERROR"})",
                3, getpid(), 1);
}

TEST_F(JournaledVariant, TheNoSlotModule) {
    start("vantor-mock-no-slots.so");
    // Starts at a value other than zero, so the count of 0 expected in the journal must have been
    // written by the module.
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_OK, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    CK_SLOT_INFO slot;
    // The slot that other tests open their sessions on is unknown to this variant.
    EXPECT_CKR(CKR_SLOT_ID_INVALID, m->C_GetSlotInfo(TOKEN_SLOT, &slot));
    m->C_Finalize(nullptr);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(5u, lines.size());
    expect_line(lines[2],
                R"({"fn":"C_GetSlotList","args":{"token_present":false,"slot_list":null},"rv":"CKR_OK",
                    "out":{"count":0}})",
                3, getpid(), 1);
    expect_line(lines[3], R"({"fn":"C_GetSlotInfo","args":{"slot_id":52},"rv":"CKR_SLOT_ID_INVALID"})", 4,
                getpid(), 1);
}

} // namespace

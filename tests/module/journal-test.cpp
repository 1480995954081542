// SPDX-License-Identifier: MIT
// The call journal as a consumer of the loaded module meets it: VANTOR_MOCK_JOURNAL read at the first
// call, a path that cannot be opened failing every C_Initialize, the file's mode, appending to what
// is there, a forked child's lines, a full device, a FIFO whose reader goes away, and the variant
// modules.
#include "capture.h"
#include "fixture.h"
#include "variant.h"
#include "journal-file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A journal path that cannot be opened and the reason the line gives.
struct BadPath {
    const char *name;
    std::function<std::string(const JournalFile &)> path;
    const char *reason;
};

class UnopenableJournal : public testing::TestWithParam<BadPath> {};

TEST_P(UnopenableJournal, IsReportedOnceAndEveryInitializeFails) {
    JournalFile file;
    std::string path = GetParam().path(file);
    setenv("VANTOR_MOCK_JOURNAL", path.c_str(), 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
        EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot open \"" + path + "\": " + GetParam().reason + "\n",
                  capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr)) << "a test that wanted a journal cannot pass";
    CK_INFO info;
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
                                EXPECT_EQ(0, symlink(f.path().c_str(), link.c_str()));
                                return link;
                            },
                            "a symbolic link is not followed"}),
    CaseName());

TEST(EnvironmentJournal, UnsetOrEmptyWritesNothingAndSaysNothing) {
    for (bool empty : {false, true}) {
        int code = in_child([empty] {
            if (empty)
                setenv("VANTOR_MOCK_JOURNAL", "", 1);
            else
                unsetenv("VANTOR_MOCK_JOURNAL");
            StderrCapture capture;
            CK_FUNCTION_LIST *m = module_functions();
            if (m == nullptr || m->C_Initialize(nullptr) != CKR_OK || m->C_Finalize(nullptr) != CKR_OK)
                return 1;
            return capture.text().empty() ? 0 : 2;
        });
        EXPECT_EQ(0, code) << (empty ? "empty" : "unset");
    }
}

TEST(EnvironmentJournal, IsCreatedWithMode0600AndAppendedTo) {
    JournalFile file;
    {
        int fd = open(file.path().c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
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
    ASSERT_EQ(0, code);
    ASSERT_EQ(static_cast<ssize_t>(sizeof child), read(pipe_ends[0], &child, sizeof child));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));

    std::vector<Json> lines = file.lines();
    ASSERT_EQ(6u, lines.size());
    expect_line(lines[0], R"({"fn":"C_GetFunctionList","args":{"list":true},"rv":"CKR_OK","out":{}})", 1,
                getpid(), 1);
    expect_line(lines[1], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}})", 2,
                getpid(), 1);
    expect_line(lines[2], R"({"fn":"C_GetFunctionList","args":{"list":true},"rv":"CKR_OK","out":{}})", 1,
                child, 1);
    expect_line(lines[3], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}})", 2,
                child, 1);
    expect_line(lines[4], R"({"fn":"C_GetInfo","args":{},"rv":"CKR_OK","out":{"info":{"flags":0}}})", 3,
                child, 1);
    expect_line(lines[5], R"({"fn":"C_GetInfo","args":{},"rv":"CKR_OK","out":{"info":{"flags":0}}})", 3,
                getpid(), 1);
    m->C_Finalize(nullptr);
}

TEST(FullDevice, OneLineThenTheJournalStopsAndAnswersStayTheSame) {
    setenv("VANTOR_MOCK_JOURNAL", "/dev/full", 1);
    setenv("VANTOR_MOCK_FAULTS", "C_GetInfo@2=CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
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
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setenv("VANTOR_MOCK_JOURNAL", fifo.c_str(), 1);
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    char line[256] = {};
    ASSERT_GT(read(reader, line, sizeof line - 1), 0);
    EXPECT_NE(nullptr, strstr(line, "\"fn\":\"C_GetFunctionList\"")) << line;
    close(reader);
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_OK, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot write \"" + fifo +
                      "\": Broken pipe; the journal stops\n",
                  capture.text());
    }
    sigset_t mask, pending;
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, nullptr, &mask));
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's signal mask is as it was";
    ASSERT_EQ(0, sigpending(&pending));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no signal left behind for the consumer";
    CK_INFO info;
    EXPECT_CKR(CKR_OK, m->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
}

// A variant module loaded with the journal on and initialised.
class JournaledVariant : public testing::Test {
  protected:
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
    EXPECT_CKR(CKR_DEVICE_ERROR, m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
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
    CK_ULONG count = 9;
    EXPECT_CKR(CKR_OK, m->C_GetSlotList(CK_FALSE, nullptr, &count));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, m->C_GetSlotInfo(52, &slot));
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

// SPDX-License-Identifier: MIT
// The call journal for programs that link the mock: mock_module_set_journal (switching, stopping,
// refusing a path, exhausted memory, beside VANTOR_MOCK_JOURNAL), calls of the linked mock_C_
// functions and of the self-passing table, a call from inside the walker, a line built while memory
// runs out, and the JSON text of the line builder.
#include "boundary.h"
#include "failing-alloc.h"
#include "fixture.h"
#include "journal-file.h"
#include "journal.h"
#include "token-files.h"
#include "vantor-mock/mock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace vantor_mock;

// Moves one journal through three states: first file, second file, none. The sequence number
// belongs to the process and not to the file, so the first line of the second file carries 2.
// C_GetInfo and C_Finalize after the stop must leave no line.
TEST(SetJournal, StartsSwitchesAndStops) {
    JournalFile first, second;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(first.path().c_str()));
    CK_INFO info;
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_set_journal(second.path().c_str()));
    ASSERT_CKR(CKR_OK, mock_C_GetInfo(&info));
    ASSERT_CKR(CKR_OK, mock_module_set_journal(nullptr));
    ASSERT_CKR(CKR_OK, mock_C_GetInfo(&info));
    ASSERT_CKR(CKR_OK, mock_C_Finalize(nullptr));

    std::vector<Json> in_first = first.lines(), in_second = second.lines();
    ASSERT_EQ(1u, in_first.size());
    expect_line(in_first[0], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}})", 1,
                getpid(), 1);
    ASSERT_EQ(1u, in_second.size()) << "nothing after the journal stopped";
    expect_line(in_second[0], R"({"fn":"C_GetInfo","args":{},"rv":"CKR_OK","out":{"info":{"flags":0}}})", 2,
                getpid(), 1);
    EXPECT_FALSE(slow_path.load()) << "a stopped journal leaves the fast path";
}

TEST(SetJournal, RefusesAPathItCannotOpenAndKeepsTheJournal) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    // The directory "missing" does not exist, so the open fails. The quotes and the newline in the
    // name must come out as \" and \x0a, which keeps the message on one line.
    std::string bad = file.dir() + "/missing/\"quoted\"\n";
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_journal(bad.c_str()));
        EXPECT_EQ("vantor: mock_module_set_journal: cannot open \"" + file.dir() +
                      "/missing/\\\"quoted\\\"\\x0a\": No such file or directory\n",
                  capture.text());
    }
    // C_GetInfo answers CKR_OK here without C_Initialize, so it serves as a probe that writes
    // exactly one line to whichever journal is in force.
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(1u, lines.size()) << "the journal before it stays";
    EXPECT_EQ("C_GetInfo", lines[0]["fn"].text);
}

TEST(SetJournal, OutOfMemoryAnswersHostMemoryAndKeepsTheJournal) {
    JournalFile file, other;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    CK_RV rv;
    std::string said;
    {
        StderrCapture capture;
        FailingAllocations failing = FailingAllocations::after(0);
        rv = mock_module_set_journal(other.path().c_str());
        said = capture.text();
    }
    // rv and said outlive the block, so these expectations run once the failing allocations and
    // the capture are gone.
    EXPECT_CKR(CKR_HOST_MEMORY, rv);
    EXPECT_EQ("vantor: mock_module_set_journal: out of memory\n", said);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    EXPECT_EQ(1u, file.lines().size());
    // The refused path must get nothing: the C_GetInfo line went to the journal that was already
    // set.
    EXPECT_EQ(0u, other.lines().size());
}

// Checks which setting wins when both name a file. The environment is read first and the explicit
// path is applied after it, so the one C_GetInfo line lands in set_here and the other file stays
// empty.
TEST(SetJournal, TheEnvironmentNeverReplacesAJournalSetHere) {
    JournalFile from_environment, set_here;
    setenv("VANTOR_MOCK_JOURNAL", from_environment.path().c_str(), 1);
    // No call has read the environment yet: setting the journal reads it first.
    ASSERT_CKR(CKR_OK, mock_module_set_journal(set_here.path().c_str()));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    EXPECT_EQ(0u, from_environment.lines().size());
    EXPECT_EQ(1u, set_here.lines().size());
}

TEST(SetJournal, ABadPathFromTheEnvironmentIsReplacedButInitializeStillFails) {
    JournalFile file;
    std::string bad = file.dir() + "/missing/journal";
    setenv("VANTOR_MOCK_JOURNAL", bad.c_str(), 1);
    {
        StderrCapture capture;
        ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot open \"" + bad + "\": No such file or directory\n",
                  capture.text());
    }
    EXPECT_CKR(CKR_GENERAL_ERROR, mock_C_Initialize(nullptr));
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(1u, lines.size());
    expect_line(lines[0], R"({"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_GENERAL_ERROR"})", 1,
                getpid(), 1);
}

// Three ways into the module that are not the plain functions must each give one line under the
// standard C_ name. The table pointer that the self-passing functions take first does not appear
// among the journaled arguments.
TEST(LinkedCalls, SelfPassingTableAndVariantsAreJournaledOnceUnderTheirStandardNames) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_x_module_no_slots.C_GetSlotInfo(&mock_x_module_no_slots, 52, &slot));
    // The 5 is the caller's count with a null list, so it is no room and is left out of "args".
    // The call replaces it with 0, which shows under "out".
    CK_ULONG count = 5;
    // The self-passing slot list calls its plain twin inside: still one call.
    EXPECT_CKR(CKR_OK,
               mock_x_module_no_slots.C_GetSlotList(&mock_x_module_no_slots, CK_TRUE, nullptr, &count));
    EXPECT_CKR(CKR_VENDOR_DEFINED, mock_C_GetSlotList__fail_first(CK_TRUE, nullptr, &count));
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(3u, lines.size());
    expect_line(lines[0], R"({"fn":"C_GetSlotInfo","args":{"slot_id":52},"rv":"CKR_SLOT_ID_INVALID"})", 1,
                getpid(), 1);
    expect_line(lines[1],
                R"({"fn":"C_GetSlotList","args":{"token_present":true,"slot_list":null},"rv":"CKR_OK",
                    "out":{"count":0}})",
                2, getpid(), 1);
    // CKR_VENDOR_DEFINED is written as its number, 0x80000000, and not as a name. As the call
    // failed, the line has no "out".
    expect_line(lines[2],
                R"({"fn":"C_GetSlotList","args":{"token_present":true,"slot_list":null},"rv":"0x80000000"})",
                3, getpid(), 1);
}

// Asks the size of the first object visited and stops the walk.
struct SizeVisit {
    CK_SESSION_HANDLE session;
    CK_OBJECT_HANDLE object;
    CK_ULONG size;
};

// Calls back into the module while the walk is still running, so the walk must not hold anything
// that C_GetObjectSize waits for. The answer is dropped here because the journal line, expected
// with CKR_OK, checks it. Returning CK_FALSE ends the walk after one object, which keeps the line
// count at three.
CK_BBOOL read_size(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR, void *data) {
    auto *visit = static_cast<SizeVisit *>(data);
    visit->object = handle;
    mock_C_GetObjectSize(visit->session, handle, &visit->size);
    return CK_FALSE;
}

// The journal on, the module initialised and a session open: two lines written already.
class JournaledSession : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
        ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, mock_C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }
    void TearDown() override { mock_C_Finalize(nullptr); }

    JournalFile file;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(JournaledSession, ACallFromInsideTheWalkerIsJournaledAndTheWalkIsNot) {
    // The callback fills in object and size, and both are spliced into the expected line. The test
    // thus does not depend on which object the walk meets first or how large it is.
    SizeVisit visit = {session, 0, 0};
    mock_module_enumerate_objects(session, read_size, &visit);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(3u, lines.size());
    expect_line(lines[2],
                R"({"fn":"C_GetObjectSize","args":{"session":101,"object":)" + std::to_string(visit.object) +
                    R"(},"rv":"CKR_OK","out":{"size":)" + std::to_string(visit.size) + "}}",
                3, getpid(), 1);
}

TEST_F(JournaledSession, ALineBuiltWhileMemoryRunsOutIsWrittenShort) {
    // A template long enough that its line outgrows the builder's own room and must allocate.
    std::vector<CK_ATTRIBUTE> many(100, CK_ATTRIBUTE{CKA_LABEL, nullptr, 0});
    CK_RV rv;
    {
        // Every allocation fails: the line's own, and the call's.
        FailingAllocations failing = FailingAllocations::after(0);
        rv = mock_C_FindObjectsInit(session, many.data(), many.size());
    }
    EXPECT_CKR(CKR_HOST_MEMORY, rv) << "the call itself ran out too";
    // The search that ran out of memory must not have begun, so closing it answers
    // CKR_OPERATION_NOT_INITIALIZED. This call runs with memory back, and its line is whole again.
    mock_C_FindObjectsFinal(session);
    {
        // Only the second fails: the line has its room but cannot grow; the call goes on as usual.
        FailingAllocations failing = FailingAllocations::number(2);
        rv = mock_C_FindObjectsInit(session, many.data(), many.size());
    }
    EXPECT_CKR(CKR_OK, rv);
    std::vector<Json> lines = file.lines();
    // Two lines from SetUp and three from the calls above. A short line gives up its arguments and
    // outputs but keeps the function, the answer and its sequence number, and says "incomplete".
    ASSERT_EQ(5u, lines.size());
    expect_line(lines[2], R"({"fn":"C_FindObjectsInit","rv":"CKR_HOST_MEMORY","incomplete":true})", 3,
                getpid(), 1);
    expect_line(lines[3],
                R"({"fn":"C_FindObjectsFinal","args":{"session":101},"rv":"CKR_OPERATION_NOT_INITIALIZED"})",
                4, getpid(), 1);
    expect_line(lines[4], R"({"fn":"C_FindObjectsInit","rv":"CKR_OK","incomplete":true})", 5, getpid(), 1);
}

// A page that cannot be read or written: an output the journal must not look into lies in it.
class UnreadablePage {
  public:
    // PROT_NONE makes a read or a write of the page raise SIGSEGV, so a journal that looks into
    // such an output ends the test program instead of failing an expectation.
    UnreadablePage() : page_(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    // The destructor unmaps the page, so a copy would unmap the same address a second time.
    UnreadablePage(const UnreadablePage &) = delete;
    UnreadablePage &operator=(const UnreadablePage &) = delete;
    ~UnreadablePage() { munmap(page_, 4096); }
    // The offset counts bytes, not elements of T, and nothing is dereferenced here. Callers with
    // two outputs put the second at 64 so that the pointers differ.
    template <typename T> T *at(size_t offset = 0) {
        return reinterpret_cast<T *>(static_cast<char *>(page_) + offset);
    }

  private:
    void *page_;
};

TEST(JournalOutputs, AListWithoutRoomIsNotReadWhenAnAfterRuleAnswersOk) {
    // Conformance mode answers a list of room 0 with CKR_BUFFER_TOO_SMALL and the count needed; the
    // rule answers CKR_OK in its place. The list is a block of no bytes, here an unreadable page.
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_conformance(CK_TRUE));
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetSlotList=after:CKR_OK"));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    UnreadablePage page;
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OK, mock_C_GetSlotList(CK_FALSE, page.at<CK_SLOT_ID>(), &count));
    // The rule changes the answer but not what the call wrote: the needed count 2 still reaches
    // the caller and the journal, while "out" names no slot_list.
    EXPECT_EQ(2u, count);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(1u, lines.size());
    expect_line(lines[0],
                R"({"fn":"C_GetSlotList","args":{"token_present":false,"count":0},"rv":"CKR_OK",
                    "call_rv":"CKR_BUFFER_TOO_SMALL","fault":1,"out":{"count":2}})",
                1, getpid(), 1);
    mock_C_Finalize(nullptr);
}

// A call whose own answer is a failure before it writes anything, with every output it has in an
// unreadable page, and the line it leaves without an "out" whatever the rule answers.
struct RefusedCall {
    // Becomes part of the gtest name, so it may hold letters, digits and underscores.
    const char *name;
    // The function the rule is set on, joined with the answer to a plan such as
    // "C_FindObjects=after:CKR_OK".
    const char *entry;
    // Receives the open session and the page. Rows that need a refused session ignore the first
    // and pass 999.
    std::function<CK_RV(CK_SESSION_HANDLE, UnreadablePage &)> call;
    const char *line; // without the answer, the rule's number and the call's own answer
    // The answer the call gives before the rule replaces it, expected under "call_rv".
    const char *own;
};

using vantor_test::PrintTo;

// The parameter pairs a refused call with the answer the rule puts in place of its failure. CKR_OK
// and CKR_BUFFER_TOO_SMALL are both answers after which a reader might expect outputs, which is
// why they are the ones tried.
class AfterRuleOverARefusedCall : public testing::TestWithParam<std::tuple<RefusedCall, const char *>> {};

TEST_P(AfterRuleOverARefusedCall, ReadsNoneOfItsOutputs) {
    const auto &[row, answer] = GetParam();
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK,
               mock_C_OpenSession(52, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    ASSERT_CKR(CKR_OK, mock_module_set_faults((std::string(row.entry) + "=after:" + answer).c_str()));
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    UnreadablePage page;
    // The returned value is dropped; the "rv" of the line stands for it below.
    row.call(session, page);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(1u, lines.size());
    // The row's line is parsed and the parts that vary are added as members. For
    // InfoOfAClosedSession with CKR_OK that gives "rv" CKR_OK, "call_rv"
    // CKR_SESSION_HANDLE_INVALID and "fault" 1, with no "out".
    Json expected = json(row.line);
    expected.members["rv"] = json(std::string("\"") + answer + "\"");
    expected.members["call_rv"] = json(std::string("\"") + row.own + "\"");
    expected.members["fault"] = json("1");
    expect_line(lines[0], expected.dump(), 1, getpid(), 1);
    mock_C_Finalize(nullptr);
}

const RefusedCall refused_calls[] = {
    {"TemplateOfAMissingObject", "C_GetAttributeValue",
     [](CK_SESSION_HANDLE s, UnreadablePage &page) {
         // The template itself is readable; its value pointers are not. The journal may write the
         // type and the room, here 8 and 16, but no value. The 8 in the expected text is
         // sizeof(CK_ULONG) on a 64-bit Linux build.
         CK_ATTRIBUTE read[] = {{CKA_CLASS, page.at<void>(), sizeof(CK_ULONG)},
                                {CKA_LABEL, page.at<void>(64), 16}};
         return mock_C_GetAttributeValue(s, 999, read, 2);
     },
     R"({"fn":"C_GetAttributeValue","args":{"session":101,"object":999,"count":2,
         "template":[{"type":"CKA_CLASS","len":8},{"type":"CKA_LABEL","len":16}]}})",
     "CKR_OBJECT_HANDLE_INVALID"},
    {"HandlesOfASearchNeverBegun", "C_FindObjects",
     [](CK_SESSION_HANDLE s, UnreadablePage &page) {
         // Both the handle list and the count returned lie in the page, so neither may be read
         // even to find out how many handles came back.
         return mock_C_FindObjects(s, page.at<CK_OBJECT_HANDLE>(), 4, page.at<CK_ULONG>(64));
     },
     R"({"fn":"C_FindObjects","args":{"session":101,"max_object_count":4}})",
     "CKR_OPERATION_NOT_INITIALIZED"},
    {"HandleOfAnObjectInAClosedSession", "C_CreateObject",
     [](CK_SESSION_HANDLE, UnreadablePage &page) {
         // This template is input and is readable, so its value is journaled as hex: "data" is 64
         // 61 74 61, length 4. The unreadable part is the new object's handle.
         CK_ATTRIBUTE label[] = {text_attr(CKA_LABEL, "data")};
         return mock_C_CreateObject(999, label, 1, page.at<CK_OBJECT_HANDLE>());
     },
     R"({"fn":"C_CreateObject","args":{"session":999,"count":1,
         "template":[{"type":"CKA_LABEL","len":4,"value":"64617461"}]}})",
     "CKR_SESSION_HANDLE_INVALID"},
    {"InfoOfAClosedSession", "C_GetSessionInfo",
     [](CK_SESSION_HANDLE, UnreadablePage &page) {
         return mock_C_GetSessionInfo(999, page.at<CK_SESSION_INFO>());
     },
     R"({"fn":"C_GetSessionInfo","args":{"session":999}})", "CKR_SESSION_HANDLE_INVALID"},
    {"MechanismsOfAMissingSlot", "C_GetMechanismList",
     [](CK_SESSION_HANDLE, UnreadablePage &page) {
         // The count is read on the way in, so it must be readable and shows as 4 in "args". The
         // list alone lies in the page.
         CK_ULONG count = 4;
         return mock_C_GetMechanismList(7, page.at<CK_MECHANISM_TYPE>(), &count);
     },
     R"({"fn":"C_GetMechanismList","args":{"slot_id":7,"count":4}})", "CKR_SLOT_ID_INVALID"},
};

// Five refused calls times two answers give ten tests.
INSTANTIATE_TEST_SUITE_P(Calls, AfterRuleOverARefusedCall,
                         testing::Combine(testing::ValuesIn(refused_calls),
                                          testing::Values("CKR_OK", "CKR_BUFFER_TOO_SMALL")),
                         [](const testing::TestParamInfo<std::tuple<RefusedCall, const char *>> &info) {
                             std::string answer = std::get<1>(info.param);
                             // substr(4) drops "CKR_", so a test is named, for instance,
                             // HandlesOfASearchNeverBegun_BUFFER_TOO_SMALL.
                             return std::string(std::get<0>(info.param).name) + "_" + answer.substr(4);
                         });

// A FIFO in a scratch directory of its own.
class Fifo {
  public:
    // mkfifo leaves a FIFO that nobody has open. A test that wants a reader must open one itself.
    Fifo() : path_(file_.dir() + "/fifo") { mkfifo(path_.c_str(), 0600); }
    const std::string &path() const { return path_; }

  private:
    // Declared before path_, which is built from its directory, and destroyed after it. Members
    // are initialised in the order of declaration, so swapping the two would read an unbuilt
    // file_.
    JournalFile file_;
    std::string path_;
};

// An ordinary open of a FIFO for writing blocks until a reader opens it. If the module did that,
// SIGALRM would end the program after 20 seconds instead of leaving the run hanging.
TEST(SetJournal, AFifoWithoutAReaderIsRefusedAtOnce) {
    // Waiting for a reader would hold the caller (and the module) until somebody came.
    alarm(20);
    Fifo fifo;
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_journal(fifo.path().c_str()));
    EXPECT_EQ("vantor: mock_module_set_journal: cannot open \"" + fifo.path() +
                  "\": the FIFO has no reader, and the journal does not wait for one\n",
              capture.text());
    // The refusal must leave the module usable, with nothing held that a later call would wait
    // for.
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    alarm(0);
}

// The journal on a FIFO whose reader has it open and reads nothing, and whose one page of room the
// test has filled.
class StuckReader : public testing::Test {
  protected:
    // The order matters. The reader comes first, since a FIFO without one is refused as a journal.
    // C_Initialize runs while there is still room for its line. The filling comes last, so the
    // next journaled call is the first to find the pipe full.
    void SetUp() override {
        // With O_NONBLOCK a read-only open of a FIFO returns at once although no writer is there
        // yet.
        reader = open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        ASSERT_CKR(CKR_OK, mock_module_set_journal(fifo.path().c_str()));
        ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
        filler = open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        char bytes[64] = {};
        // The non-blocking write fails once fewer than 64 bytes are free, because writes this
        // small go into a pipe whole or not at all. At most 63 bytes can stay free, less than a
        // C_GetInfo line needs, so that line cannot slip in.
        while (write(filler, bytes, sizeof bytes) > 0) {
        }
    }
    void TearDown() override {
        close(filler);
        close(reader);
    }

    // One call on a thread of its own, which must wait for room for its line.
    void call_and_wait() {
        // A thread of its own leaves the test free to watch the stuck call and to switch the
        // journal off meanwhile.
        caller = std::thread([this] {
            // Stored before the call, so that caller_waits can find the thread while it is stuck.
            // This is the kernel's thread id, which names the directory under /proc/self/task.
            tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
            CK_INFO info;
            mock_C_GetInfo(&info);
        });
    }

    // True once the caller sleeps in a write or a wait for room.
    bool caller_waits() {
        // Zero means that the thread has not stored its id yet, so it cannot be waiting.
        pid_t id = tid.load();
        if (id == 0)
            return false;
        // For a blocked thread this file begins with the number of the system call it is in. For
        // one on the processor it holds the word "running", on which the extraction fails and
        // stores 0.
        std::ifstream in("/proc/self/task/" + std::to_string(id) + "/syscall");
        long number = -1;
        in >> number;
        bool waiting = number == SYS_write;
#ifdef SYS_poll
        // Some Linux architectures, arm64 among them, have ppoll but no poll, hence the guards
        // around the two.
        waiting |= number == SYS_poll;
#endif
#ifdef SYS_ppoll
        waiting |= number == SYS_ppoll;
#endif
        return waiting;
    }

    Fifo fifo;
    int reader = -1;
    int filler = -1;
    std::atomic<pid_t> tid{0};
    // A test that starts the caller must join it before the fixture goes: destroying a joinable
    // std::thread ends the program through std::terminate.
    std::thread caller;
};

TEST_F(StuckReader, TheJournalCanStillBeSwitchedOff) {
    alarm(20);
    call_and_wait();
    // Without this loop the journal might be switched off before the call tries to write, and the
    // test would pass without a line ever having waited.
    while (!caller_waits()) {
    }
    // The waiting line gives way: the switch, the call and the calls after it go on.
    EXPECT_CKR(CKR_OK, mock_module_set_journal(nullptr));
    // Returns only if the stuck line was given up, as nobody ever reads the FIFO. Otherwise the
    // alarm ends the program.
    caller.join();
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr));
    alarm(0);
}

TEST_F(StuckReader, StopsTheJournalWhenTheReaderReadsNothingForFiveSeconds) {
    // The alarm leaves ample time beyond the five seconds the module waits before it gives up.
    alarm(30);
    StderrCapture capture;
    call_and_wait();
    caller.join();
    // Read after the join, when the caller thread has done its reporting. The message is headed
    // VANTOR_MOCK_JOURNAL although the path came from mock_module_set_journal.
    EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot write \"" + fifo.path() +
                  "\": the reader has read nothing for 5 seconds; the journal stops\n",
              capture.text());
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr)) << "C_Finalize is not held up";
    alarm(0);
}

TEST(JournalEvents, TheTokenPulledAndPutBackByTheCFunctions) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_remove_token());
    CK_SLOT_ID slot = 0;
    EXPECT_CKR(CKR_OK, mock_C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, mock_C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    ASSERT_CKR(CKR_OK, mock_module_insert_token());
    std::vector<Json> lines = file.lines();
    // In order: C_Initialize, remove, C_WaitForSlotEvent, slot_event, C_OpenSession, insert.
    ASSERT_EQ(6u, lines.size());
    expect_line(lines[1], R"({"event":"remove","by":"function"})", 2, getpid(), 1);
    expect_line(
        lines[2],
        R"({"fn":"C_WaitForSlotEvent","args":{"flags":1,"reserved":null},"rv":"CKR_OK","out":{"slot":52}})",
        3, getpid(), 1);
    expect_line(lines[3], R"({"event":"slot_event","slot_id":52,"call_seq":3})", 4, getpid(), 1);
    EXPECT_EQ("C_OpenSession", lines[4]["fn"].text);
    expect_line(lines[5], R"({"event":"insert","by":"function"})", 6, getpid(), 1);
    mock_C_Finalize(nullptr);
}

// A token of the token file's in its own slot: its removals and insertions, by the C functions and by
// each step of a plan's chain, name the slot; slot 52's lines stay without one.
TEST(JournalEvents, ATokenOfTheFilePulledAndPutBackNamesItsSlot) {
    TokenFolder folder;
    const CK_SLOT_ID own = 7;
    // The file is loaded before C_Initialize and before the journal is set, so loading takes no
    // line.
    ASSERT_CKR(CKR_OK, mock_module_load_objects(
                           folder.write("tokens.txt", "token\nslot = 7\nso-pin = \"87654321\"\n").c_str()));
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_remove_slot(own));
    ASSERT_CKR(CKR_OK, mock_module_insert_slot(own));
    ASSERT_CKR(CKR_OK, mock_module_remove_slot(TOKEN_SLOT));
    // One rule with two steps: a single C_GetInfo pulls the token of slot 7 and puts it back,
    // giving two events.
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo=remove:7,insert:7"));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(7u, lines.size());
    expect_line(lines[1], R"({"event":"remove","by":"function","slot_id":7})", 2, getpid(), 1);
    expect_line(lines[2], R"({"event":"insert","by":"function","slot_id":7})", 3, getpid(), 1);
    expect_line(lines[3], R"({"event":"remove","by":"function"})", 4, getpid(), 1);
    EXPECT_EQ("C_GetInfo", lines[4]["fn"].text);
    expect_line(lines[5], R"({"event":"remove","by":"plan","call_seq":5,"slot_id":7})", 6, getpid(), 1);
    expect_line(lines[6], R"({"event":"insert","by":"plan","call_seq":5,"slot_id":7})", 7, getpid(), 1);
    mock_C_Finalize(nullptr);
}

// The "text:" before the path selects the readable form; the rest is the file name.
TEST(TextForm, OneReadableLinePerCall) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(("text:" + file.path()).c_str()));
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, mock_C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // Room for exactly the two slots the mock lists, so the values come back and can be seen after
    // the arrow.
    CK_ULONG count = 2;
    CK_SLOT_ID slots[2];
    ASSERT_CKR(CKR_OK, mock_C_GetSlotList(CK_FALSE, slots, &count));
    // The journal shows the length of the PIN, 1, and not the PIN itself. The casts are there
    // because C_Login takes a non-const pointer.
    EXPECT_CKR(
        CKR_PIN_INCORRECT,
        mock_C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>("x")), 1));
    ASSERT_CKR(CKR_OK, mock_module_remove_token());
    std::string pid = std::to_string(getpid());
    // A line starts with the sequence number and the process id. Arguments stand in parentheses,
    // then the answer, then an arrow with the outputs if there are any; the failed login has none.
    EXPECT_EQ(
        "1 " + pid + ":1 C_Initialize(init_args=null)  CKR_OK\n" + "2 " + pid +
            ":1 C_OpenSession(slot_id=52, flags=4, application=null, notify=null)  CKR_OK  -> session=101\n" +
            "3 " + pid +
            ":1 C_GetSlotList(token_present=false, count=2)  CKR_OK  -> slot_list=[52, 134], count=2\n" +
            "4 " + pid + ":1 C_Login(session=101, user_type=CKU_USER, pin_len=1)  CKR_PIN_INCORRECT\n" +
            "5 " + pid + ":1 event remove by=function\n",
        file.text());
    mock_C_Finalize(nullptr);
}

// The journal keeps a note of the room each template entry had, which needs an allocation. If that
// fails, the values are dropped, but the call, the types and the lengths are not, and the line is
// not marked incomplete.
TEST_F(JournaledSession, WithoutMemoryForTheRoomsOfATemplateItsValuesAreLeftOut) {
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE create[] = {{CKA_CLASS, &data, sizeof data}, text_attr(CKA_LABEL, "rooms")};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_CKR(CKR_OK, mock_C_CreateObject(session, create, 2, &object));
    CK_OBJECT_CLASS klass = 0;
    char label[16];
    CK_ATTRIBUTE read[] = {{CKA_CLASS, &klass, sizeof klass}, {CKA_LABEL, label, sizeof label}};
    CK_RV rv;
    {
        // The line's own room first, then the rooms of the template's entries.
        FailingAllocations failing = FailingAllocations::number(2);
        rv = mock_C_GetAttributeValue(session, object, read, 2);
    }
    EXPECT_CKR(CKR_OK, rv);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(4u, lines.size());
    // The label's length goes from 16, the room offered, to 5, the length of "rooms". The class
    // stays at 8.
    expect_line(lines[3],
                R"({"fn":"C_GetAttributeValue","args":{"session":101,"object":)" + std::to_string(object) +
                    R"(,"count":2,"template":[{"type":"CKA_CLASS","len":8},{"type":"CKA_LABEL","len":16}]},
                    "rv":"CKR_OK","out":{"template":[{"type":"CKA_CLASS","len":8},{"type":"CKA_LABEL","len":5}]}})",
                4, getpid(), 1);
}

TEST(JournalText, EscapesStringsAndWritesHex) {
    JournalText text;
    text.add_string("a\"b\\c\n\x01\x7f\xc3");
    text.add_char(' ');
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    text.add_hex(bytes, sizeof bytes);
    EXPECT_EQ(R"("a\"b\\c\u000a\u0001\u007f\u00c3" "000fa5ff")", std::string(text.data(), text.size()));
    Json parsed;
    std::string error;
    // The 11 characters cut off are the space, two quotes and eight hex digits, which leaves the
    // string alone for the parser.
    ASSERT_TRUE(parse_json(std::string(text.data(), text.size() - 11), &parsed, &error)) << error;
    // The length 10 is spelled out: eight bytes come back unchanged and the byte 0xc3, read as the
    // character U+00C3, becomes the two bytes c3 83.
    EXPECT_EQ(std::string("a\"b\\c\n\x01\x7f\xc3\x83", 10), parsed.text) << "\\u00c3 reads back as its UTF-8";
}

TEST(JournalText, GrowsPastItsOwnRoom) {
    JournalText text;
    // Chosen to exceed the builder's own room, so the text has to move to allocated memory without
    // losing what was already there. The result is 5002 characters with the quotes.
    std::string long_text(5000, 'x');
    text.add_string(long_text.c_str());
    EXPECT_FALSE(text.failed());
    EXPECT_EQ('"' + long_text + '"', std::string(text.data(), text.size()));
}

} // namespace

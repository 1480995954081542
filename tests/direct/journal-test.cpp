// SPDX-License-Identifier: MIT
// The call journal for programs that link the mock: mock_module_set_journal (switching, stopping,
// refusing a path, exhausted memory, beside VANTOR_MOCK_JOURNAL), calls of the linked mock_C_
// functions and of the self-passing table, a call from inside the walker, a line built while memory
// runs out, and the JSON text of the line builder.
#include "failing-alloc.h"
#include "fixture.h"
#include "journal-file.h"
#include "journal.h"
#include "vantor-mock/mock.h"

#include <cstdlib>
#include <string>

namespace {

using namespace vantor_mock;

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
    EXPECT_FALSE(faults_armed.load()) << "a stopped journal leaves the fast path";
}

TEST(SetJournal, RefusesAPathItCannotOpenAndKeepsTheJournal) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    std::string bad = file.dir() + "/missing/\"quoted\"\n";
    {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_set_journal(bad.c_str()));
        EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: cannot open \"" + file.dir() +
                      "/missing/\\x22quoted\\x22\\x0a\": No such file or directory\n",
                  capture.text());
    }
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
    EXPECT_CKR(CKR_HOST_MEMORY, rv);
    EXPECT_EQ("vantor: VANTOR_MOCK_JOURNAL: out of memory\n", said);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
    EXPECT_EQ(1u, file.lines().size());
    EXPECT_EQ(0u, other.lines().size());
}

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

TEST(LinkedCalls, SelfPassingTableAndVariantsAreJournaledOnceUnderTheirStandardNames) {
    JournalFile file;
    ASSERT_CKR(CKR_OK, mock_module_set_journal(file.path().c_str()));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, mock_x_module_no_slots.C_GetSlotInfo(&mock_x_module_no_slots, 52, &slot));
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
    mock_C_FindObjectsFinal(session);
    {
        // Only the second fails: the line has its room but cannot grow; the call goes on as usual.
        FailingAllocations failing = FailingAllocations::number(2);
        rv = mock_C_FindObjectsInit(session, many.data(), many.size());
    }
    EXPECT_CKR(CKR_OK, rv);
    std::vector<Json> lines = file.lines();
    ASSERT_EQ(5u, lines.size());
    expect_line(lines[2], R"({"fn":"C_FindObjectsInit","rv":"CKR_HOST_MEMORY","incomplete":true})", 3,
                getpid(), 1);
    expect_line(lines[3],
                R"({"fn":"C_FindObjectsFinal","args":{"session":101},"rv":"CKR_OPERATION_NOT_INITIALIZED"})",
                4, getpid(), 1);
    expect_line(lines[4], R"({"fn":"C_FindObjectsInit","rv":"CKR_OK","incomplete":true})", 5, getpid(), 1);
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
    ASSERT_TRUE(parse_json(std::string(text.data(), text.size() - 11), &parsed, &error)) << error;
    EXPECT_EQ(std::string("a\"b\\c\n\x01\x7f\xc3\x83", 10), parsed.text) << "\\u00c3 reads back as its UTF-8";
}

TEST(JournalText, GrowsPastItsOwnRoom) {
    JournalText text;
    std::string long_text(5000, 'x');
    text.add_string(long_text.c_str());
    EXPECT_FALSE(text.failed());
    EXPECT_EQ('"' + long_text + '"', std::string(text.data(), text.size()));
}

} // namespace

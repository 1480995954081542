// SPDX-License-Identifier: MIT
// The control socket's command parser: every command with and without its argument, the refusals
// and their messages, and the escaping of text into one printable line.
#include "control-command.h"

#include <gtest/gtest.h>
#include <string>

using namespace vantor_mock;

namespace {

// A line, and what it parses to: the command and its argument, or the message of its refusal.
struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char *name;
    // A std::string rather than a C string, because the parser takes a length and one row has a
    // zero byte inside its line.
    std::string line;
    bool parses;
    // Compared only when the line parses; the refused rows carry ping as a filler.
    ControlVerb verb;
    const char *argument; // null: no argument
    // Compared only when the line is refused, and then in full; rows that parse leave it empty.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of a dump of the struct.
void PrintTo(const CommandCase &row, std::ostream *os) {
    *os << row.name;
}

class ControlCommandParse : public testing::TestWithParam<CommandCase> {};

TEST_P(ControlCommandParse, GivesTheCommandOrTheReason) {
    const CommandCase &row = GetParam();
    ControlCommand command{ControlVerb::ping, nullptr, 0};
    char message[CONTROL_MESSAGE_SIZE];
    ASSERT_EQ(row.parses, control_command_parse(row.line.data(), row.line.size(), &command, message))
        << message;
    // A refused line is checked by its message alone; the test makes no claim about what the
    // command holds then.
    if (!row.parses) {
        EXPECT_EQ(row.message, message);
        return;
    }
    EXPECT_EQ(row.verb, command.verb);
    if (row.argument == nullptr) {
        EXPECT_EQ(nullptr, command.argument);
        EXPECT_EQ(0u, command.length);
    } else {
        ASSERT_NE(nullptr, command.argument);
        // The argument is a pointer with a length, not a zero-terminated string. In "faults
        // C_Login=CKR_OK\r" it has 14 bytes, and only the length keeps the carriage return out.
        EXPECT_EQ(row.argument, std::string(command.argument, command.length));
        // The parser copies nothing, so the line's buffer must outlive the command that was parsed
        // from it.
        EXPECT_GE(command.argument, row.line.data());
        EXPECT_LE(command.argument + command.length, row.line.data() + row.line.size())
            << "points into the line";
    }
}

// The refusals quote this list word for word, order included, so a command added to the parser's
// list has to be added here too.
constexpr const char *VERBS = "faults, remove, insert, reset, objects, journal, status, tokens or ping";

// Blanks and tabs before the command and before its argument are skipped, but blanks after an
// argument stay part of it; an argument of blanks only counts as none. A quoted unknown command is
// cut after 256 bytes, with dots only if something was cut: 257 bytes get them, 256 do not. These
// messages double a backslash, whereas control_escape writes it as hex. TooLong has 7 bytes of
// "faults " plus the limit less 6, one byte over the limit.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlCommandParse,
    testing::Values(CommandCase{"Ping", "ping", true, ControlVerb::ping, nullptr, ""},
                    CommandCase{"Status", "status", true, ControlVerb::status, nullptr, ""},
                    CommandCase{"Reset", "reset", true, ControlVerb::reset, nullptr, ""},
                    CommandCase{"Remove", "remove", true, ControlVerb::remove, nullptr, ""},
                    CommandCase{"Insert", "insert", true, ControlVerb::insert, nullptr, ""},
                    CommandCase{"ObjectsAlone", "objects", true, ControlVerb::objects, nullptr, ""},
                    CommandCase{"ObjectsWithFile", "objects /tmp/my token.txt", true, ControlVerb::objects,
                                "/tmp/my token.txt", ""},
                    CommandCase{"JournalAlone", "journal", true, ControlVerb::journal, nullptr, ""},
                    CommandCase{"JournalWithFile", "journal\tcalls.jsonl", true, ControlVerb::journal,
                                "calls.jsonl", ""},
                    CommandCase{"FaultsAlone", "faults", true, ControlVerb::faults, nullptr, ""},
                    CommandCase{"FaultsWithPlan", "faults C_Login=CKR_PIN_LOCKED", true, ControlVerb::faults,
                                "C_Login=CKR_PIN_LOCKED", ""},
                    CommandCase{"BlanksAround", " \tfaults \t C_Login=CKR_OK; C_Sign=after:0x30 ", true,
                                ControlVerb::faults, "C_Login=CKR_OK; C_Sign=after:0x30 ", ""},
                    CommandCase{"FaultsWithBlanksOnly", "faults   ", true, ControlVerb::faults, nullptr, ""},
                    CommandCase{"CarriageReturn", "status\r", true, ControlVerb::status, nullptr, ""},
                    CommandCase{"CarriageReturnAfterPlan", "faults C_Login=CKR_OK\r", true,
                                ControlVerb::faults, "C_Login=CKR_OK", ""},
                    CommandCase{"Empty", "", false, ControlVerb::ping, nullptr,
                                std::string("expected a command: ") + VERBS},
                    CommandCase{"OnlyCarriageReturn", "\r", false, ControlVerb::ping, nullptr,
                                std::string("expected a command: ") + VERBS},
                    CommandCase{"Unknown", "frob", false, ControlVerb::ping, nullptr,
                                std::string("unknown command \"frob\": expected ") + VERBS},
                    CommandCase{"Prefix", "pin", false, ControlVerb::ping, nullptr,
                                std::string("unknown command \"pin\": expected ") + VERBS},
                    CommandCase{"Longer", "pings", false, ControlVerb::ping, nullptr,
                                std::string("unknown command \"pings\": expected ") + VERBS},
                    CommandCase{"Escaped", "st\\a\x1btus", false, ControlVerb::ping, nullptr,
                                std::string("unknown command \"st\\\\a\\x1btus\": expected ") + VERBS},
                    CommandCase{"CutAt256", std::string(257, 'q'), false, ControlVerb::ping, nullptr,
                                "unknown command \"" + std::string(256, 'q') + "...\": expected " + VERBS},
                    CommandCase{"WholeAt256", std::string(256, 'q'), false, ControlVerb::ping, nullptr,
                                "unknown command \"" + std::string(256, 'q') + "\": expected " + VERBS},
                    CommandCase{"ZeroByte", std::string("ping\0", 5), false, ControlVerb::ping, nullptr,
                                "a zero byte in the line"},
                    CommandCase{"PingWithArgument", "ping x", false, ControlVerb::ping, nullptr,
                                "command \"ping\" takes no argument"},
                    CommandCase{"ResetWithArgument", "reset\tx", false, ControlVerb::ping, nullptr,
                                "command \"reset\" takes no argument"},
                    CommandCase{"RemoveWithArgument", "remove now", false, ControlVerb::ping, nullptr,
                                "command \"remove\" takes a slot number or nothing, found \"now\""},
                    CommandCase{"TooLong", "faults " + std::string(CONTROL_LINE_LIMIT - 6, ';'), false,
                                ControlVerb::ping, nullptr, "line longer than 65536 bytes"}),
    [](const testing::TestParamInfo<CommandCase> &info) { return info.param.name; });

// The accepting side of the limit that the TooLong row exceeds: 7 bytes of "faults " and the limit
// less 7 make a line of exactly the limit. The table's tests run under the prefix Lines/, so this
// plain test can share their suite name.
TEST(ControlCommandParse, TheLongestLineKeepsItsWholeArgument) {
    std::string line = "faults " + std::string(CONTROL_LINE_LIMIT - 7, ';');
    ControlCommand command{};
    char message[CONTROL_MESSAGE_SIZE];
    ASSERT_TRUE(control_command_parse(line.data(), line.size(), &command, message));
    EXPECT_EQ(CONTROL_LINE_LIMIT - 7, command.length);
}

TEST(ControlEscape, PrintableStaysOthersBecomeHex) {
    char out[64];
    // The result counts the characters written without the terminating zero; a space is printable
    // and stays.
    EXPECT_EQ(11u, control_escape(out, sizeof out, "/tmp/a b.so", 11));
    EXPECT_STREQ("/tmp/a b.so", out);
    // Six bytes go in: a, b and c stay, while the newline, the backslash and 0xff take four
    // characters each, so 3 + 12 = 15. The backslash is escaped although printable, which keeps it
    // apart from the start of an escape.
    EXPECT_EQ(15u, control_escape(out, sizeof out, "a\nb\\c\xff", 6));
    EXPECT_STREQ("a\\x0ab\\x5cc\\xff", out);
}

TEST(ControlEscape, StopsBeforeTheEndOfTheBufferWithoutCuttingAnEscape) {
    char out[6];
    // Six bytes hold five characters and the zero. The result is what was written, not the length
    // the whole text would need.
    EXPECT_EQ(5u, control_escape(out, sizeof out, "abcdefgh", 8));
    EXPECT_STREQ("abcde", out);
    EXPECT_EQ(5u, control_escape(out, sizeof out, "a\n", 2)) << "the escape just fits, with the zero";
    EXPECT_STREQ("a\\x0a", out);
    // With a size of 5, the letter, the four characters of the escape and the zero would need 6,
    // so the output ends after the letter.
    EXPECT_EQ(1u, control_escape(out, 5, "a\n", 2)) << "an escape that would not fit is left out";
    EXPECT_STREQ("a", out);
    // A size of zero leaves no room even for the terminating zero, and the count is 0.
    EXPECT_EQ(0u, control_escape(out, 0, "a", 1));
}

} // namespace

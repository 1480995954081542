// SPDX-License-Identifier: MIT
// The one rule that shows outside input in a message, and the one report line.
#include "capture.h"
#include "report.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string>

using namespace vantor_mock;

namespace {

// The expected text is written once, in its quoted form; the test derives the bare form from it.
struct ShownCase {
    const char *name;
    std::string input;
    std::string quoted; // what quoted() makes of it; bare() is the same without the quotes
};

class ShownInputs : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownInputs, FollowTheOneRule) {
    const ShownCase &c = GetParam();
    EXPECT_EQ(c.quoted, quoted(c.input.data(), c.input.size()).text);
    // Drops the first and last character, the quotes. For empty input the expected text is just
    // two quotes, so an empty string remains.
    EXPECT_EQ(c.quoted.substr(1, c.quoted.size() - 2), bare(c.input.data(), c.input.size()).text);
    // The overloads without a length stop at the first zero byte, so input that contains one can
    // be checked only through those with a length.
    if (c.input.find('\0') == std::string::npos) {
        EXPECT_EQ(c.quoted, quoted(c.input.c_str()).text);
        EXPECT_EQ(c.quoted.substr(1, c.quoted.size() - 2), bare(c.input.c_str()).text);
    }
}

// The limit counts input bytes, not the characters written: a line break takes four characters as
// \x0a, yet SHOWN_INPUT_LIMIT of them are shown before the dots. Input of exactly the limit gets
// no dots, one byte more does. The zero-byte case passes its length, 3, since the literal alone
// would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownInputs,
    testing::Values(ShownCase{"Empty", "", "\"\""}, ShownCase{"Printable", "C_Sign@2", "\"C_Sign@2\""},
                    ShownCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    ShownCase{"LineBreakAndControl", "a\nb\x01\x7f", "\"a\\x0ab\\x01\\x7f\""},
                    ShownCase{"HighBytes", "\xc3\xa9\xff", "\"\\xc3\\xa9\\xff\""},
                    ShownCase{"ZeroByte", std::string("a\0b", 3), "\"a\\x00b\""},
                    ShownCase{"WholeAtTheLimit", std::string(SHOWN_INPUT_LIMIT, 'x'),
                              "\"" + std::string(SHOWN_INPUT_LIMIT, 'x') + "\""},
                    ShownCase{"CutPastTheLimit", std::string(SHOWN_INPUT_LIMIT + 1, 'x'),
                              "\"" + std::string(SHOWN_INPUT_LIMIT, 'x') + "...\""},
                    ShownCase{"EscapedBytesToTheLimit", std::string(SHOWN_INPUT_LIMIT + 5, '\n'),
                              [] {
                                  // Has no closing quote until the end, because the dots stand
                                  // inside the quotes.
                                  std::string all = "\"";
                                  for (size_t i = 0; i < SHOWN_INPUT_LIMIT; i++)
                                      all += "\\x0a";
                                  return all + "...\"";
                              }()}),
    [](const testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });

// The first call names where the input came from and the second passes null, which leaves out that
// part together with its colon. The line break in the path is escaped, so each report stays on one
// line.
TEST(ReportInput, WritesOneLineWithOrWithoutWhere) {
    StderrCapture capture;
    report_input("VANTOR_MOCK_X", bare("/tmp/a\nb").text, "expected %s, found %d", "one", 2);
    report_input("mock_module_x", nullptr, "value %s", quoted("\"").text);
    EXPECT_EQ("vantor: VANTOR_MOCK_X: /tmp/a\\x0ab: expected one, found 2\n"
              "vantor: mock_module_x: value \"\\\"\"\n",
              capture.text());
}

// Expects the C library's English text for ENOENT; the caller provides the buffer.
TEST(ErrorText, IsTheSystemsText) {
    char buffer[128];
    EXPECT_STREQ("No such file or directory", error_text(ENOENT, buffer));
}

} // namespace

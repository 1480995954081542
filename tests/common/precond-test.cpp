// SPDX-License-Identifier: MIT
// The precondition reporter and its two forms: the exact report lines, and strict mode ending the
// process right after its line.
#include "vantor-mock/debug.h"
#include "debug-internal.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// Triggers the precondition macros from small helper functions, because the report names the
// enclosing function and the failed expression. Each test reads the reports through a
// StderrCapture and checks what the helper returned. The strict-mode tests run in a child process,
// since there the report ends in SIGABRT.
int check_count(int count) {
    vantor_precond_check(count > 0, -1);
    return count;
}

// Counts how often check_info got past its check; the tests that read it set it to 0 first.
int void_calls;

void check_info(const char *info) {
    vantor_precond_check(info);
    void_calls++;
}

bool unreachable_point() {
    // The macro itself returns the value given to it, so no return statement follows.
    vantor_precond_unreachable(false);
}

TEST(Precond, FailedCheckWritesItsLineAndReturnsTheResult) {
    StderrCapture capture;
    int result = check_count(0);
    EXPECT_EQ("vantor: 'count > 0' not true at check_count\n", capture.text());
    EXPECT_EQ(-1, result);
}

TEST(Precond, PassingCheckWritesNothing) {
    void_calls = 0;
    StderrCapture capture;
    EXPECT_EQ(5, check_count(5));
    check_info("present");
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(1, void_calls);
}

TEST(Precond, CheckInVoidFunctionReturnsEarly) {
    void_calls = 0;
    StderrCapture capture;
    check_info(nullptr);
    EXPECT_EQ("vantor: 'info' not true at check_info\n", capture.text());
    EXPECT_EQ(0, void_calls);
}

TEST(Precond, UnreachableWritesItsLine) {
    StderrCapture capture;
    EXPECT_FALSE(unreachable_point());
    EXPECT_EQ("vantor: shouldn't be reached at unreachable_point\n", capture.text());
}

TEST(Precond, CompleteMessageIsWrittenAsItIs) {
    StderrCapture capture;
    vantor_debug_precond("vantor: a complete message of %d words\n", 5);
    vantor_debug_precond("vantor: no arguments at all\n");
    EXPECT_EQ("vantor: a complete message of 5 words\nvantor: no arguments at all\n", capture.text());
}

TEST(Precond, NoReportAbortsWithoutStrictMode) {
    EXPECT_FALSE(debug_strict);
    StderrCapture capture;
    // Gives the counts 0, -1 and -2, which all fail; with the unreachable point that makes four
    // lines.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(-1, check_count(-i));
    EXPECT_FALSE(unreachable_point());
    std::string text = capture.text();
    EXPECT_EQ(4, std::count(text.begin(), text.end(), '\n'));
}

// The child writes a marker only if the report returned; strict mode must abort before it.
TEST(PrecondDeathTest, StrictModeAbortsAfterTheLine) {
    // The block runs in a child process, so setting debug_strict does not reach the other tests.
    // The pattern covers the child's whole stderr, and a normal exit would miss the expected
    // signal.
    EXPECT_EXIT(
        {
            debug_strict = true;
            check_count(0);
            fputs("returned\n", stderr);
            _Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "^vantor: 'count > 0' not true at check_count\n$");
}

TEST(PrecondDeathTest, StrictModeAbortsAfterUnreachable) {
    EXPECT_EXIT(
        {
            debug_strict = true;
            unreachable_point();
            fputs("returned\n", stderr);
            _Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "^vantor: shouldn't be reached at unreachable_point\n$");
}

} // namespace

// SPDX-License-Identifier: MIT
// Debug categories from VANTOR_DEBUG, strict mode from VANTOR_STRICT, and the debug messages.
#include "vantor-mock/debug.h"
#include "debug-internal.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <locale.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An error number whose system text is longer than the message buffer (see strerror_l below).
constexpr int long_error = 0x7e57;

} // namespace

// Interposed for the whole test binary: a very long text for long_error, the system's otherwise.
extern "C" char *strerror_l(int error_number, locale_t locale) noexcept {
    // The text is built once and kept in a static, so the returned pointer stays valid after the
    // call; its 600 bytes are more than the 511 a message keeps.
    if (error_number == long_error) {
        static std::string text = std::string(300, 'a') + std::string(300, 'b');
        return text.data();
    }
    using function = char *(*)(int, locale_t);
    // This definition hides the system's, so a plain call by name would come back here; RTLD_NEXT
    // looks the symbol up past this binary.
    static function real = reinterpret_cast<function>(dlsym(RTLD_NEXT, "strerror_l"));
    return real(error_number, locale);
}

namespace {

std::string prefix() {
    return "(vantor:" + std::to_string(getpid()) + ") ";
}

void set_or_unset(const char *name, const char *value) {
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

struct FlagsCase {
    const char *name;
    const char *value; // null: unset
    // The expected categories added up: lib 2, conf 4, uri 8, proxy 16, trust 32, tool 64, rpc
    // 128.
    int flags;
};

class DebugFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(DebugFlags, ParsedFromEnvironment) {
    const FlagsCase &c = GetParam();
    set_or_unset("VANTOR_DEBUG", c.value);
    // An inherited value would turn debug_strict on, and later initialisations in the same process
    // do not clear it.
    unsetenv("VANTOR_STRICT");
    StderrCapture capture;
    vantor_debug_init();
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(vantor_debug_current_flags, c.flags);
    EXPECT_FALSE(debug_strict);
}

// The list with all separators gives 8 + 16 + 64 + 128 + 2 = 218. Names must match whole and in
// lower case. The words all and help have their special meaning only as the entire value, so a
// comma after all or a blank before it gives 0, and help,lib is just 2.
INSTANTIATE_TEST_SUITE_P(Cases, DebugFlags,
                         testing::Values(FlagsCase{"Unset", nullptr, 0}, FlagsCase{"Empty", "", 0},
                                         FlagsCase{"LibTrust", "lib,trust", 34},
                                         FlagsCase{"RpcTool", "rpc tool", 192},
                                         FlagsCase{"DoubleSeparator", "lib::conf", 6},
                                         FlagsCase{"AllSeparators", "uri;proxy\ttool:rpc, lib", 218},
                                         FlagsCase{"Repeated", ",lib,lib,", 2},
                                         FlagsCase{"UpperCase", "LIB", 0}, FlagsCase{"Prefix", "li", 0},
                                         FlagsCase{"Longer", "libs", 0}, FlagsCase{"Unknown", "lib,nope", 2},
                                         FlagsCase{"All", "all", 254}, FlagsCase{"AllInList", "all,", 0},
                                         FlagsCase{"LeadingBlankAll", " all", 0},
                                         FlagsCase{"HelpInList", "help,lib", 2}),
                         CaseName());

TEST(Debug, HelpPrintsSupportedValuesOnEveryInit) {
    setenv("VANTOR_DEBUG", "help", 1);
    StderrCapture capture;
    vantor_debug_init();
    EXPECT_EQ(vantor_debug_current_flags, 0);
    vantor_debug_init();
    EXPECT_EQ(capture.text(), "Supported debug values: lib conf uri proxy trust tool rpc\n"
                              "Supported debug values: lib conf uri proxy trust tool rpc\n");
    EXPECT_EQ(vantor_debug_current_flags, 0);
}

TEST(Debug, WithoutInitEveryCategoryPrints) {
    // Holds only in a process where vantor_debug_init has not run yet, since that call replaces
    // the initial all-ones value by the parsed one.
    EXPECT_EQ(vantor_debug_current_flags, ~0);
    EXPECT_FALSE(debug_strict);
    StderrCapture capture;
    vantor_debug_message(2, "hello %d", 7);
    // Category 0 shares no bit with the flags even when all of them are set, so this message is
    // dropped.
    vantor_debug_message(0, "never %s", "shown");
    vantor_debug_message(1 << 20, "%s", "any bit");
    EXPECT_EQ(capture.text(), prefix() + "hello 7\n" + prefix() + "any bit\n");
}

TEST(Debug, InitGatesTheMessages) {
    setenv("VANTOR_DEBUG", "lib,rpc", 1);
    vantor_debug_init();
    StderrCapture capture;
    vantor_debug_message(4, "conf is off");
    // lib,rpc gives 2 + 128 = 130, and one common bit is enough: 4 & 130 is 0, but (4 | 128) & 130
    // is 128.
    vantor_debug_message(4 | 128, "rpc is on");
    vantor_debug_message_err(8, EIO, "uri is off");
    vantor_debug_message_err(2, EIO, "lib is on");
    EXPECT_EQ(capture.text(),
              prefix() + "rpc is on\n" + prefix() + "lib is on: Unknown error " + std::to_string(EIO) + "\n");
}

TEST(Debug, ForkedChildPrintsItsOwnId) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never goes on into the remaining tests or the parent's
    // exit handlers.
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        vantor_debug_message(2, "child");
        _exit(0);
    }
    // As long as the parent holds a write end itself, read never sees the end of the pipe and the
    // loop below would hang.
    close(fds[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(text, "(vantor:" + std::to_string(child) + ") child\n");
}

TEST(Debug, ErrorTextWithoutLocaleIsTheNumber) {
    StderrCapture capture;
    vantor_debug_message_err(2, ENOENT, "open %s", "file");
    vantor_debug_message_err(2, -5, "negative");
    EXPECT_EQ(capture.text(), prefix() + "open file: Unknown error " + std::to_string(ENOENT) + "\n" +
                                  prefix() + "negative: Unknown error -5\n");
}

TEST(Debug, ErrorTextFromLocaleIsCutTo511Bytes) {
    locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(locale, nullptr);
    vantor_message_locale = locale;
    StderrCapture capture;
    vantor_debug_message_err(2, ENOENT, "open");
    vantor_debug_message_err(2, long_error, "long");
    std::string text = capture.text();
    // Reset before the locale is freed, so that no later message uses a dead handle; the
    // comparison waits until both are done.
    vantor_message_locale = nullptr;
    freelocale(locale);
    // 300 + 211 = 511 bytes of the 600 remain, and the newline still follows the cut text.
    std::string cut = std::string(300, 'a') + std::string(211, 'b');
    EXPECT_EQ(text, prefix() + "open: No such file or directory\n" + prefix() + "long: " + cut + "\n");
}

struct ChildResult {
    std::string text;
    int status;
};

// Runs a precondition report in a child process with the given VANTOR_STRICT values, one debug
// initialisation per value; the child writes "returned" after the report if it is still alive.
ChildResult report_in_child(std::initializer_list<const char *> strict_values) {
    int fds[2];
    if (pipe(fds) != 0)
        return {"pipe failed", -1};
    // Strict mode ends in an abort and cannot be switched off again, so each case gets a process
    // of its own.
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        unsetenv("VANTOR_DEBUG");
        for (const char *value : strict_values) {
            set_or_unset("VANTOR_STRICT", value);
            vantor_debug_init();
        }
        vantor_debug_precond("vantor: '%s' not true at %s\n", "info", "mock_C_GetInfo");
        fprintf(stderr, "returned\n");
        _exit(0);
    }
    close(fds[1]);
    ChildResult result{"", -1};
    char chunk[256];
    ssize_t n;
    // The pipe is emptied before waitpid; the other way round, a child blocked on a full pipe and
    // its parent would wait for each other.
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        result.text.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, &result.status, 0);
    return result;
}

constexpr const char *report_line = "vantor: 'info' not true at mock_C_GetInfo\n";

TEST(DebugStrict, AnyNonEmptyValueAbortsAfterTheLine) {
    // Only emptiness counts, not the meaning of the word: 0 and no turn strict mode on as well.
    for (const char *value : {"0", "1", "no"}) {
        ChildResult result = report_in_child({value});
        EXPECT_EQ(result.text, report_line) << "VANTOR_STRICT=" << value;
        ASSERT_TRUE(WIFSIGNALED(result.status)) << "VANTOR_STRICT=" << value;
        EXPECT_EQ(WTERMSIG(result.status), SIGABRT);
    }
}

TEST(DebugStrict, UnsetOrEmptyKeepsReturning) {
    // The cast gives both elements the type const char *; a bare nullptr beside a string would
    // leave the list without a common type.
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        ChildResult result = report_in_child({value});
        EXPECT_EQ(result.text, std::string(report_line) + "returned\n");
        ASSERT_TRUE(WIFEXITED(result.status));
        EXPECT_EQ(WEXITSTATUS(result.status), 0);
    }
}

TEST(DebugStrict, LaterInitCannotSwitchItOff) {
    // Three initialisations in one child: the first turns strict mode on, and neither the unset
    // nor the empty value after it undoes that.
    ChildResult result = report_in_child({"1", nullptr, ""});
    EXPECT_EQ(result.text, report_line);
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGABRT);
}

} // namespace

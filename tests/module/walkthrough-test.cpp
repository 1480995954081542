// SPDX-License-Identifier: MIT
// The example walkthrough, run against the built module as a newcomer runs it.
#include "fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The walkthrough's line for the token's label.
constexpr char LABEL_LINE[] = "label \"" TEST_TOKEN_LABEL "\"";

// Each test runs the built example through a shell, then checks its exit code and searches the
// text it printed. The fixture skips the tests when the example is absent.
const std::string WALKTHROUGH = std::string(VANTOR_BUILD_DIR) + "/examples/walkthrough";

// Runs the command and returns its exit code with its standard output.
int run(const std::string &command, std::string *output) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    // Reading to end of file before pclose keeps a long output from being cut off by a closed
    // pipe.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output->append(chunk, n);
    int status = pclose(pipe);
    // A child ended by a signal gives -1, which matches neither tested code, 0 nor 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Walkthrough : public testing::Test {
  protected:
    void SetUp() override {
        struct stat info;
        if (stat(WALKTHROUGH.c_str(), &info) != 0)
            GTEST_SKIP() << "examples not built";
    }
};

TEST_F(Walkthrough, WalksTheTypicalSequence) {
    std::string output;
    ASSERT_EQ(0, run(WALKTHROUGH + " '" + VANTOR_MODULE_PATH + "' 2>&1", &output)) << output;
    for (const char *expected :
         {"C_GetFunctionList(&list)", "PKCS#11 2.40", "\"MOCK LIBRARY\" 45.145", "slots 52 134", LABEL_LINE,
          "0x80000001 0x80000002", "session 101", "state CKS_RO_USER_FUNCTIONS", "2 found: 3 5",
          "{ CKA_LABEL = (22) \"Private Capitalize Key\" }", "\"HELLO, TOKEN\"",
          "22 bytes \"inrwia-tbswxq:\\x00plank12\"", "C_CloseSession(101)", "C_Finalize(NULL)"})
        EXPECT_NE(std::string::npos, output.find(expected)) << expected << "\n" << output;
    // The context-specific login shows the build's PIN by its length.
    const std::string login =
        "C_Login(101, CKU_CONTEXT_SPECIFIC, <PIN of " + std::to_string(strlen(MOCK_INITIAL_PIN)) + " bytes>)";
    EXPECT_NE(std::string::npos, output.find(login)) << login << "\n" << output;
    EXPECT_EQ(std::string::npos, output.find("expected")) << output;
}

TEST_F(Walkthrough, ModuleThatCannotBeLoadedIsNamed) {
    std::string output;
    EXPECT_EQ(2, run(WALKTHROUGH + " /nonexistent/module.so 2>&1", &output));
    EXPECT_NE(std::string::npos, output.find("cannot load /nonexistent/module.so")) << output;
}

} // namespace

// SPDX-License-Identifier: MIT
// The control socket and the tokens of one's own, through the loaded module: remove and insert with a
// slot, objects applying a file's tokens at run time, the slots in status and the tokens command.
#include "control-client.h"
#include "fixture.h"
#include "scratch-directory.h"
#include "token-files.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Slots = std::vector<CK_SLOT_ID>;

const std::string TWO_TOKENS =
    "token\nslot = 7\nlabel = \"Alice \\\"A\\\"\"\npin = \"1234\"\nso-pin = \"87654321\"\n"
    "token\nslot = 9\nlabel = \"Bob\"\nso-pin = \"00000000\"\npresent = false\n";

class ControlTokens : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        path = scratch / "control.sock";
        setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
        module = module_functions();
        ASSERT_NE(nullptr, module);
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    }
    void TearDown() override {
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }
    Slots slots(CK_BBOOL present) {
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, module->C_GetSlotList(present, nullptr, &count));
        Slots list(count);
        EXPECT_CKR(CKR_OK, module->C_GetSlotList(present, list.data(), &count));
        list.resize(count);
        return list;
    }

    ScratchDirectory scratch;
    TokenFolder folder;
    std::string path;
    CK_FUNCTION_LIST *module = nullptr;
};

TEST_F(ControlTokens, ObjectsRemoveInsertStatusAndTokens) {
    ControlClient client(path);
    ASSERT_TRUE(client.connected());
    // Slot 52's token and the empty slot as the fixture names them.
    const std::string mock = std::to_string(TOKEN_SLOT) + " present \"" TEST_TOKEN_LABEL "\"; " +
                             std::to_string(EMPTY_SLOT) + " empty";
    EXPECT_EQ("ok " + mock, client.ask("tokens"));
    std::string file = folder.write("tokens.txt", TWO_TOKENS);
    EXPECT_EQ("ok", client.ask("objects " + file));
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7, 9}), slots(CK_FALSE));
    EXPECT_EQ("ok " + mock + "; 7 present \"Alice \\x22A\\x22\"; 9 absent \"Bob\"", client.ask("tokens"));
    CK_SESSION_HANDLE alice = open_session(module, CKF_SERIAL_SESSION, 7);
    CK_SESSION_HANDLE on_52 = open_session(module);
    // Status's fields are split at blanks, so the labels' blanks are escaped there.
    std::string label = TEST_TOKEN_LABEL;
    label.replace(label.find(' '), 1, "\\x20");
    EXPECT_EQ("ok initialized=yes token=present sessions=2 logged-in=no faults= slots=" +
                  std::to_string(TOKEN_SLOT) + ":present:\"" + label + "\"," + std::to_string(EMPTY_SLOT) +
                  ":empty,7:present:\"Alice\\x20\\x22A\\x22\",9:absent:\"Bob\" objects=" + file + " journal=",
              client.ask("status"));

    EXPECT_EQ("ok", client.ask("remove 7"));
    CK_SESSION_INFO info;
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(alice, &info));
    EXPECT_CKR(CKR_OK, module->C_GetSessionInfo(on_52, &info)) << "slot 52 keeps its session";
    EXPECT_EQ("ok", client.ask("insert 9"));
    EXPECT_EQ((Slots{TOKEN_SLOT, 9}), slots(CK_TRUE));
    EXPECT_EQ("error remove: slot 8 holds no token of the token file", client.ask("remove 8"));
    EXPECT_EQ("error command \"insert\" takes a slot number or nothing, found \"nine\"",
              client.ask("insert nine"));
    EXPECT_EQ("ok", client.ask("remove " + std::to_string(TOKEN_SLOT)));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(on_52, &info));
    EXPECT_EQ("ok", client.ask("insert"));

    // reset puts every token back as the file says.
    EXPECT_EQ("ok", client.ask("reset"));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ((Slots{TOKEN_SLOT, 7}), slots(CK_TRUE));

    // A new file at run time: 9 goes, 7 stays, and without a file every token leaves.
    EXPECT_EQ("ok", client.ask(
                        "objects " +
                        folder.write("alice.txt", TWO_TOKENS.substr(0, TWO_TOKENS.find("token\nslot = 9")))));
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT, 7}), slots(CK_FALSE));
    EXPECT_EQ("ok", client.ask("objects"));
    EXPECT_EQ((Slots{TOKEN_SLOT, EMPTY_SLOT}), slots(CK_FALSE));
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"))
        << "without tokens the status is as it always was";
}

} // namespace

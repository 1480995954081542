// SPDX-License-Identifier: MIT
// The token file through the function table: each row names a file in VANTOR_MOCK_OBJECTS before the
// first call of a fresh process, then checks what sessions see of its objects; a file that cannot be
// used is reported once and fails every C_Initialize.
#include "capture.h"
#include "fixture.h"
#include "token-files.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Handles = std::vector<CK_OBJECT_HANDLE>;

// The three objects get the handles 7, 8 and 9 in this order, and the rows below use those numbers
// directly. The ID is written both as 0x01:02 and as 0x0102, and both forms must give the bytes 1
// and 2. The doubled backslash leaves the escape \x00 in the text for the module's parser to turn
// into a zero byte. Only the third object is private, so it is the one that needs a login.
constexpr const char *CERT_AND_KEYS = "# A certificate and its key pair.\n"
                                      "object\n"
                                      "  CKA_CLASS = CKO_CERTIFICATE\n"
                                      "  CKA_CERTIFICATE_TYPE = CKC_X_509\n"
                                      "  CKA_TOKEN = true\n"
                                      "  CKA_LABEL = \"server cert\"\n"
                                      "  CKA_ID = 0x01:02\n"
                                      "  CKA_VALUE = file:cert.der\n"
                                      "\n"
                                      "object\n"
                                      "  CKA_CLASS = CKO_PUBLIC_KEY\n"
                                      "  CKA_KEY_TYPE = CKK_RSA\n"
                                      "  CKA_PRIVATE = false\n"
                                      "  CKA_LABEL = \"server key\"\n"
                                      "  CKA_ID = 0x0102\n"
                                      "  CKA_MODULUS_BITS = 2048\n"
                                      "  0x80000001 = \"vendor\\x00value\"\n"
                                      "\n"
                                      "object\n"
                                      "  CKA_CLASS = CKO_PRIVATE_KEY\n"
                                      "  CKA_KEY_TYPE = CKK_RSA\n"
                                      "  CKA_PRIVATE = true\n"
                                      "  CKA_LABEL = \"server key\"\n"
                                      "  CKA_ID = 0x01:02\n";

// The bytes that cert.der holds and that CKA_VALUE must give back; the length is passed so that
// they count as raw bytes.
const std::string CERT_DER("\x30\x03\x02\x01\x07", 5);

// The calls a row makes, on a session opened after C_Initialize.
struct Token {
    // Stays null until SetUp has fetched the function table.
    CK_FUNCTION_LIST *m;
    // The session that read and login use, and find too when it is given no other. Rows replace it
    // after closing sessions or initialising again.
    CK_SESSION_HANDLE session = 0;

    Handles find(std::vector<CK_ATTRIBUTE> templ, CK_SESSION_HANDLE in = 0) {
        in = in != 0 ? in : session;
        // Room for 64 handles, cut down to the number found. A search that matches more would be
        // cut off, so the row with 120 objects reads by handle instead.
        Handles found(64);
        CK_ULONG count = 0;
        // An empty template matches every object the session may see, which is how find({}) lists
        // them all.
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(in, templ.data(), templ.size()));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(in, found.data(), found.size(), &count));
        // Ends the search, so that the next find on the same session can start one.
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(in));
        found.resize(count);
        return found;
    }
    // The attribute's bytes, or "<rv>" when it cannot be read.
    std::string read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        // With a null pValue the first call only asks for the length; the second fetches the bytes
        // into a string of that size. An error code comes back in decimal, so 0x12 reads as <18>
        // and 0x101 as <257>.
        CK_ATTRIBUTE attr = {type, nullptr, 0};
        CK_RV rv = m->C_GetAttributeValue(session, object, &attr, 1);
        if (rv != CKR_OK)
            return "<" + std::to_string(rv) + ">";
        std::string value(attr.ulValueLen, '\0');
        attr.pValue = value.data();
        EXPECT_CKR(CKR_OK, m->C_GetAttributeValue(session, object, &attr, 1));
        return value;
    }
    // The leading :: is needed, since a plain login would name this member, which takes no
    // arguments.
    CK_RV login() { return ::login(m, session); }
};

// The number as it lies in memory, so that comparisons hold for the width and byte order of the
// platform that runs them.
std::string ulong_bytes(CK_ULONG value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

struct Row {
    const char *name;
    // The text of the token file itself, not its path.
    std::string file;
    std::function<void(Token &)> body;
};

class TokenFileObjects : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        // CERT_AND_KEYS names cert.der without a folder, so it is written beside objects.txt.
        folder.write("cert.der", CERT_DER);
        // write gives back the path. setenv copies the string, so the temporary may go at the end
        // of the statement.
        setenv("VANTOR_MOCK_OBJECTS", folder.write("objects.txt", GetParam().file).c_str(), 1);
        token.m = module_functions();
        ASSERT_NE(token.m, nullptr);
        ASSERT_CKR(CKR_OK, token.m->C_Initialize(nullptr));
        token.session = open_session(token.m);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT has stopped SetUp, so the pointer may still
        // be null here.
        if (token.m != nullptr)
            token.m->C_Finalize(nullptr);
    }

    // A member and not a local of SetUp, so it lives through the whole row, including a second
    // C_Initialize.
    TokenFolder folder;
    Token token{nullptr};
};

TEST_P(TokenFileObjects, Sequence) {
    GetParam().body(token);
}

// These are not const because CK_ATTRIBUTE holds a plain void pointer, and they stand at namespace
// scope so that the rows' lambdas can use them without a capture.
CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
CK_OBJECT_CLASS private_key = CKO_PRIVATE_KEY;
CK_BYTE id[] = {1, 2};

const Row rows[] = {
    {"HandlesFollowTheCatalogueInFileOrder", CERT_AND_KEYS,
     [](Token &t) {
         // Handles 2, 4 and 6 are there without any file, 7 and 8 come from it. The login adds the
         // private ones: 3, 5 and 9.
         EXPECT_EQ((Handles{2, 4, 6, 7, 8}), t.find({})) << "the private key is hidden";
         ASSERT_CKR(CKR_OK, t.login());
         EXPECT_EQ((Handles{2, 3, 4, 5, 6, 7, 8, 9}), t.find({}));
         EXPECT_EQ(101u, t.session) << "the counter starts where it always does";
     }},
    {"SearchesFindThemByLabelIdAndClass", CERT_AND_KEYS,
     [](Token &t) {
         EXPECT_EQ((Handles{7}), t.find({text_attr(CKA_LABEL, "server cert")}));
         EXPECT_EQ((Handles{8}), t.find({text_attr(CKA_LABEL, "server key")}));
         EXPECT_EQ((Handles{7, 8}), t.find({{CKA_ID, id, sizeof id}}));
         // A search for something hidden succeeds with no result; it does not fail for want of a
         // login. After the login the same template finds 3, 5 and 9.
         EXPECT_EQ((Handles{}), t.find({{CKA_CLASS, &private_key, sizeof private_key}}));
         ASSERT_CKR(CKR_OK, t.login());
         EXPECT_EQ((Handles{7, 8, 9}), t.find({{CKA_ID, id, sizeof id}}));
         EXPECT_EQ((Handles{7}), t.find({{CKA_CLASS, &certificate, sizeof certificate}}));
         EXPECT_EQ((Handles{3, 5, 9}), t.find({{CKA_CLASS, &private_key, sizeof private_key}}));
         EXPECT_EQ((Handles{8, 9}), t.find({text_attr(CKA_LABEL, "server key")}));
     }},
    {"ValuesReadBackAsWritten", CERT_AND_KEYS,
     [](Token &t) {
         EXPECT_EQ(ulong_bytes(CKO_CERTIFICATE), t.read(7, CKA_CLASS));
         EXPECT_EQ(ulong_bytes(CKC_X_509), t.read(7, CKA_CERTIFICATE_TYPE));
         EXPECT_EQ(std::string(1, '\1'), t.read(7, CKA_TOKEN));
         EXPECT_EQ("server cert", t.read(7, CKA_LABEL));
         EXPECT_EQ("\x01\x02", t.read(7, CKA_ID));
         EXPECT_EQ(CERT_DER, t.read(7, CKA_VALUE));
         EXPECT_EQ(ulong_bytes(CKK_RSA), t.read(8, CKA_KEY_TYPE));
         EXPECT_EQ(std::string(1, '\0'), t.read(8, CKA_PRIVATE));
         EXPECT_EQ(ulong_bytes(2048), t.read(8, CKA_MODULUS_BITS));
         // The length is given because a zero byte would end the literal early: 6 + 1 + 5 = 12.
         EXPECT_EQ(std::string("vendor\0value", 12), t.read(8, 0x80000001));
         EXPECT_EQ("<18>", t.read(8, CKA_VALUE)) << "CKR_ATTRIBUTE_TYPE_INVALID for what the file left out";
     }},
    {"PrivateObjectsNeedALoginLikeTheCatalogues", CERT_AND_KEYS,
     [](Token &t) {
         EXPECT_EQ("<257>", t.read(9, CKA_LABEL)) << "CKR_USER_NOT_LOGGED_IN";
         ASSERT_CKR(CKR_OK, t.login());
         EXPECT_EQ("server key", t.read(9, CKA_LABEL));
         // Logging out hides the label again in the same session, so the right to read follows the
         // login and not the session.
         ASSERT_CKR(CKR_OK, t.m->C_Logout(t.session));
         EXPECT_EQ("<257>", t.read(9, CKA_LABEL));
     }},
    {"TokenObjectsSeenFromEverySessionAndOutlivingThem", CERT_AND_KEYS,
     [](Token &t) {
         CK_SESSION_HANDLE other = open_session(t.m, CKF_SERIAL_SESSION | CKF_RW_SESSION);
         EXPECT_EQ((Handles{7}), t.find({text_attr(CKA_LABEL, "server cert")}, other));
         EXPECT_CKR(CKR_OK, t.m->C_CloseAllSessions(TOKEN_SLOT));
         // C_CloseAllSessions ended the session SetUp opened, so read needs a new one.
         t.session = open_session(t.m);
         EXPECT_EQ("server cert", t.read(7, CKA_LABEL));
     }},
    {"ReinitialisationPutsThemBackAsInTheFile", CERT_AND_KEYS,
     [](Token &t) {
         // One object is destroyed and another relabelled, so both kinds of change have to be
         // undone by the next initialisation.
         EXPECT_CKR(CKR_OK, t.m->C_DestroyObject(t.session, 7));
         CK_ATTRIBUTE label = text_attr(CKA_LABEL, "changed");
         EXPECT_CKR(CKR_OK, t.m->C_SetAttributeValue(t.session, 8, &label, 1));
         ASSERT_CKR(CKR_OK, t.m->C_Finalize(nullptr));
         ASSERT_CKR(CKR_OK, t.m->C_Initialize(nullptr));
         t.session = open_session(t.m);
         EXPECT_EQ("server cert", t.read(7, CKA_LABEL));
         EXPECT_EQ("server key", t.read(8, CKA_LABEL));
         // The first session was 101 and this one is 102: C_Finalize does not set the counter
         // back, though the file's objects have their old handles again.
         EXPECT_EQ(102u, t.session) << "handles go on rising across initialisations";
     }},
    {"NoObjectsButCommentsLeaveTheCatalogue", "# nothing yet\n\n",
     [](Token &t) {
         EXPECT_EQ((Handles{2, 4, 6}), t.find({}));
         // Handle 7 is the first one a file's object would get, so it must not exist here.
         EXPECT_EQ("<130>", t.read(7, CKA_LABEL)) << "CKR_OBJECT_HANDLE_INVALID";
     }},
    {"ManyObjectsPushTheCounterAboveTheLast",
     [] {
         // Built by a lambda that is called on the spot while the table is initialised. Object i
         // gets handle 7 + i, so the last one, with i = 119, has 126 and the application text
         // "119".
         std::string text;
         for (int i = 0; i < 120; i++)
             text += "object\nCKA_CLASS = CKO_DATA\nCKA_APPLICATION = \"" + std::to_string(i) + "\"\n";
         return text;
     }(),
     [](Token &t) {
         // With three objects the first session was 101; here 101 is already taken by an object,
         // so the session gets the first number after 126.
         EXPECT_EQ(127u, t.session) << "objects hold 7 to 126";
         EXPECT_EQ("119", t.read(126, CKA_APPLICATION));
         CK_OBJECT_HANDLE created = create(t.m, t.session, {text_attr(CKA_LABEL, "new")});
         // Objects and sessions draw on one counter: the session took 127, so the new object gets
         // 128.
         EXPECT_EQ(128u, created);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, TokenFileObjects, testing::ValuesIn(rows), CaseName());

TEST(TokenFileEnvironment, UnsetOrEmptyLeavesTheCatalogueAlone) {
    // The null pointer stands for an unset variable. The cast gives both list entries the same
    // type, without which the list would not compile.
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        // Each value gets a child process of its own. The result names the step that failed: 1 for
        // loading or initialising, 2 for an object at handle 7, 3 for output on stderr.
        EXPECT_EQ(0, in_child([value] {
                      if (value == nullptr)
                          unsetenv("VANTOR_MOCK_OBJECTS");
                      else
                          setenv("VANTOR_MOCK_OBJECTS", value, 1);
                      StderrCapture capture;
                      CK_FUNCTION_LIST *m = module_functions();
                      if (m == nullptr || m->C_Initialize(nullptr) != CKR_OK)
                          return 1;
                      CK_SESSION_HANDLE session = 0;
                      m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                      CK_ATTRIBUTE attr = {CKA_CLASS, nullptr, 0};
                      if (m->C_GetAttributeValue(session, 7, &attr, 1) != CKR_OBJECT_HANDLE_INVALID)
                          return 2;
                      return capture.text().empty() ? 0 : 3;
                  }));
    }
}

// Every malformed file of the parser's table, named relative to the working folder as in
// VANTOR_MOCK_OBJECTS=objects.txt, with the line the module writes for it.
class BadEnvironmentFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadEnvironmentFile, IsReportedOnceAndEveryInitializeFails) {
    TokenFolder folder;
    write_value_files(folder);
    folder.write("objects.txt", GetParam().text);
    // The message repeats the name as the variable gives it, so working inside the folder keeps
    // the expected text free of a temporary path.
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    setenv("VANTOR_MOCK_OBJECTS", "objects.txt", 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        // Starts before the function table is fetched, so that a line written by either call is
        // caught. The block ends this capture before the next one begins.
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(m, nullptr);
        EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_OBJECTS: objects.txt:" + std::to_string(GetParam().line) + ": " +
                      GetParam().reason + "\n",
                  capture.text());
    }
    StderrCapture capture;
    // The second attempt must fail with the same code but stay silent, which the empty capture at
    // the end checks.
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    CK_SLOT_INFO slot;
    EXPECT_CKR(CKR_OK, m->C_GetSlotInfo(TOKEN_SLOT, &slot)) << "the rest of the module answers";
    EXPECT_EQ("", capture.text()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Files, BadEnvironmentFile, testing::ValuesIn(BAD_FILES), CaseName());

TEST(TokenFileEnvironment, AMissingFileFailsInitialisation) {
    setenv("VANTOR_MOCK_OBJECTS", "/nonexistent/objects.txt", 1);
    StderrCapture capture;
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    // No line number follows the path, unlike for a malformed file, because nothing could be read.
    // The system's own error text closes the line.
    EXPECT_EQ("vantor: VANTOR_MOCK_OBJECTS: /nonexistent/objects.txt: cannot open the file: No such file or "
              "directory\n",
              capture.text());
}

} // namespace

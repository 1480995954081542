// SPDX-License-Identifier: MIT
// The token file: the parser on every value form and every kind of malformed text, reading files with
// their limits, and mock_module_load_objects on the linked token (at once, across reset and
// re-initialisation, never half applied, exhausted memory).
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"
#include "token-file.h"
#include "token-files.h"
#include "vantor-mock/mock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vantor_mock;
using vantor_test::PrintTo;
// The two limits are separate constants. The build stops if they drift apart, because the
// FilesRelativeToTheFolder row expects a value of exactly TOKEN_VALUE_FILE_LIMIT bytes.
static_assert(VALUE_FILE_LIMIT == TOKEN_VALUE_FILE_LIMIT);

// Not const, because an attribute's pValue is a plain void pointer. It sits at namespace scope so
// that its address outlives the template it is put in.
CK_BBOOL yes = CK_TRUE;

// One attribute as the parser should store it: its type and its bytes.
using Attr = std::pair<CK_ATTRIBUTE_TYPE, std::string>;
using Object = std::vector<Attr>;

// Copies the number as it lies in memory, sizeof(CK_ULONG) bytes in the host's byte order, because
// that is the form an attribute value has. With eight bytes on a little-endian host, 2048 becomes
// 00 08 followed by six zero bytes.
std::string ulong_bytes(CK_ULONG value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}
// The count-and-character constructor is needed for false: a string made from the literal "\0"
// would be empty instead of holding one zero byte.
std::string bool_bytes(bool value) {
    return std::string(1, value ? '\1' : '\0');
}

// Copies the parsed objects into plain vectors, so that rows compare with == and the result
// outlives token_file_free. Objects and attributes keep the order in which the parser stored them,
// and that order is part of the comparison.
std::vector<Object> objects_of(const TokenFile *file) {
    std::vector<Object> objects;
    for (size_t i = 0; i < file->count; i++) {
        Object object;
        // An object's attribute array carries no count; the terminator entry alone ends it. The
        // pointer check below covers empty values too, so a zero-length value must still have a
        // non-null pValue.
        for (CK_ATTRIBUTE *a = file->objects[i]; !vantor_attrs_terminator(a); a++) {
            EXPECT_NE(nullptr, a->pValue) << "every value has a block of its own";
            object.emplace_back(a->type, text(a->pValue, a->ulValueLen));
        }
        objects.push_back(object);
    }
    return objects;
}

// What parse() hands back: objects stays empty unless rv is CKR_OK, and error is for reading when
// it is not.
struct Parsed {
    CK_RV rv;
    std::vector<Object> objects;
    TokenFileError error;
};

// Runs the parser on text with the value files in place and checks its contract on the way: a file
// on success, a null one on refusal. The TokenFile is freed before returning, so callers get
// copies and own nothing.
Parsed parse(const std::string &text) {
    TokenFolder folder;
    write_value_files(folder);
    // The parser takes the folder as an open descriptor and finds file: values relative to it, so
    // the descriptor must stay open until the parser has returned.
    int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    // An exact copy on the heap, so that a read past the text is caught under the address sanitizer.
    std::vector<char> copy(text.begin(), text.end());
    TokenFile *file = nullptr;
    // Zeroing the whole struct gives error a definite content even where the parser does not write
    // to it.
    Parsed parsed{};
    parsed.rv = token_file_parse(copy.data(), copy.size(), fd, &file, &parsed.error);
    close(fd);
    if (parsed.rv == CKR_OK) {
        EXPECT_NE(nullptr, file);
        parsed.objects = objects_of(file);
    } else {
        EXPECT_EQ(nullptr, file) << "a refused file gives no objects";
    }
    token_file_free(file);
    return parsed;
}

// CKO_DATA is 0, so this is a CK_ULONG of zero bytes. The last object of the ObjectsInFileOrder
// row, written as CKA_CLASS = 0, therefore compares equal to it as well.
const std::string CLASS_DATA = ulong_bytes(CKO_DATA);

// One accepted text with the objects it must give. The name becomes part of the test's name, so
// googletest needs it to be unique within the table and free of blanks and punctuation.
struct GoodFile {
    const char *name;
    std::string text;
    std::vector<Object> objects;
};

class GoodFiles : public testing::TestWithParam<GoodFile> {};

// The answer is asserted before the objects are compared, so a refused row stops with the parser's
// line and reason instead of a difference against an empty list.
TEST_P(GoodFiles, ParseToTheirObjects) {
    Parsed parsed = parse(GetParam().text);
    ASSERT_CKR(CKR_OK, parsed.rv) << parsed.error.line << ": " << parsed.error.reason;
    EXPECT_EQ(GetParam().objects, parsed.objects);
}

// The texts pass through C++ escaping first, so "\\x00b" reaches the parser as a backslash, x, 0,
// 0 and b. It must become a zero byte and the letter b: \x takes two digits, although b is a hex
// digit as well. Likewise \101 is octal for A and \377 for the byte 0xff. The expected string
// gives its length, 17, because it has zero bytes inside. The largest decimal number,
// 18446744073709551615, is ~0UL where unsigned long has 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, GoodFiles,
    testing::Values(
        GoodFile{"Empty", "", {}},
        GoodFile{"OnlyCommentsAndBlankLines", "# a comment\n\n   \t\n  # indented\n", {}},
        GoodFile{"ClassConstant",
                 "object\nCKA_CLASS = CKO_CERTIFICATE\n",
                 {{{CKA_CLASS, ulong_bytes(CKO_CERTIFICATE)}}}},
        GoodFile{
            "ConstantsOfEveryTable",
            "object\nCKA_CLASS = CKO_NSS_TRUST\nCKA_KEY_TYPE = CKK_RSA\nCKA_CERTIFICATE_TYPE = CKC_X_509\n"
            "CKA_ALLOWED_MECHANISMS = CKM_RSA_PKCS\nCKA_CERTIFICATE_CATEGORY = authority\n",
            {{{CKA_CLASS, ulong_bytes(0xce534353)},
              {CKA_KEY_TYPE, ulong_bytes(CKK_RSA)},
              {CKA_CERTIFICATE_TYPE, ulong_bytes(CKC_X_509)},
              {CKA_ALLOWED_MECHANISMS, ulong_bytes(CKM_RSA_PKCS)},
              {CKA_CERTIFICATE_CATEGORY, ulong_bytes(2)}}}},
        GoodFile{"BooleansAndDecimalNumbers",
                 "object\nCKA_CLASS = CKO_PUBLIC_KEY\nCKA_TOKEN = true\nCKA_PRIVATE = false\n"
                 "CKA_MODULUS_BITS = 2048\nCKA_VALUE_LEN = 18446744073709551615\n",
                 {{{CKA_CLASS, ulong_bytes(CKO_PUBLIC_KEY)},
                   {CKA_TOKEN, bool_bytes(true)},
                   {CKA_PRIVATE, bool_bytes(false)},
                   {CKA_MODULUS_BITS, ulong_bytes(2048)},
                   {CKA_VALUE_LEN, ulong_bytes(~0UL)}}}},
        GoodFile{"QuotedStringsWithCEscapes",
                 "object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"server cert\"\n"
                 "CKA_APPLICATION = \"a\\x00b\\n\\t\\r\\\\\\\"\\'\\?\\a\\b\\f\\v\\101\\0\\377\"\n"
                 "CKA_VALUE = \"\"\nCKA_OBJECT_ID = \"caf\xc3\xa9 # not a comment\"\n",
                 {{{CKA_CLASS, CLASS_DATA},
                   {CKA_LABEL, "server cert"},
                   {CKA_APPLICATION, std::string("a\0b\n\t\r\\\"'?\a\b\f\vA\0\xff", 17)},
                   {CKA_VALUE, ""},
                   {CKA_OBJECT_ID, "caf\xc3\xa9 # not a comment"}}}},
        GoodFile{"HexBytesPlainAndInPairs",
                 "object\nCKA_CLASS = CKO_DATA\nCKA_ID = 0x010203\nCKA_VALUE = 0x01:02:Ab\nCKA_LABEL = 0XfF\n"
                 "CKA_APPLICATION = 0x\nCKA_OBJECT_ID = 0x0102:03\n",
                 {{{CKA_CLASS, CLASS_DATA},
                   {CKA_ID, "\x01\x02\x03"},
                   {CKA_VALUE, "\x01\x02\xab"},
                   {CKA_LABEL, "\xff"},
                   {CKA_APPLICATION, ""},
                   {CKA_OBJECT_ID, "\x01\x02\x03"}}}},
        GoodFile{"FilesRelativeToTheFolder",
                 "object\nCKA_CLASS = CKO_CERTIFICATE\nCKA_VALUE = file:cert.der\n"
                 "CKA_SUBJECT = file: data/deep/value.bin  \nCKA_ISSUER = file:data/deep/../empty.bin\n"
                 "CKA_LABEL = file:one-mib.bin\n",
                 {{{CKA_CLASS, ulong_bytes(CKO_CERTIFICATE)},
                   {CKA_VALUE, std::string("\x30\x03\x02\x01\x07", 5)},
                   {CKA_SUBJECT, "deep"},
                   {CKA_ISSUER, ""},
                   {CKA_LABEL, std::string(TOKEN_VALUE_FILE_LIMIT, 'm')}}}},
        GoodFile{"VendorAndNumberedTypes",
                 "object\nCKA_CLASS = CKO_DATA\n0x80000001 = 7\n3 = \"by number\"\n0XCE534351 = true\n",
                 {{{CKA_CLASS, CLASS_DATA},
                   {0x80000001, ulong_bytes(7)},
                   {CKA_LABEL, "by number"},
                   {0xce534351, bool_bytes(true)}}}},
        GoodFile{"BlanksCarriageReturnsAndNoFinalNewline",
                 "  object  \r\n\t CKA_CLASS\t=\tCKO_DATA \r\n CKA_LABEL=\"x\"",
                 {{{CKA_CLASS, CLASS_DATA}, {CKA_LABEL, "x"}}}},
        GoodFile{"ObjectsInFileOrder",
                 "object\nCKA_LABEL = \"first\"\nCKA_CLASS = CKO_DATA\n\n# between\nobject\nCKA_CLASS = "
                 "CKO_SECRET_KEY\nobject\nCKA_CLASS = 0\n",
                 {{{CKA_LABEL, "first"}, {CKA_CLASS, CLASS_DATA}},
                  {{CKA_CLASS, ulong_bytes(CKO_SECRET_KEY)}},
                  {{CKA_CLASS, CLASS_DATA}}}},
        GoodFile{"ManyTypesInOneObject", TWENTY_TYPES,
                 [] {
                     // Builds the expected object in step with TWENTY_TYPES: the class, then types
                     // 0x80000001 to 0x80000014, each holding its own number, so type 0x80000005
                     // has the value 5. A lost, swapped or overwritten attribute shows up in the
                     // comparison.
                     Object object{{CKA_CLASS, CLASS_DATA}};
                     for (CK_ULONG i = 1; i <= 20; i++)
                         object.emplace_back(0x80000000 + i, ulong_bytes(i));
                     return std::vector<Object>{object};
                 }()}),
    CaseName());

class BadFiles : public testing::TestWithParam<BadFile> {};

// One bad line refuses the whole text, and parse() has already checked that no file came back.
// Line and reason are compared exactly, so rewording a parser message means changing its row as
// well.
TEST_P(BadFiles, AreRefusedWholeAtTheirLine) {
    Parsed parsed = parse(GetParam().text);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, parsed.rv);
    EXPECT_EQ(GetParam().line, parsed.error.line);
    EXPECT_STREQ(GetParam().reason, parsed.error.reason);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadFiles, testing::ValuesIn(BAD_FILES), CaseName());

// The unknown name is 304 characters long, CKA_ and 300 times A. The reason keeps the first 256 of
// them, CKA_ and 252 times A, and puts three dots before the closing quote.
TEST(TokenFileParse, LongTokensAreShortenedInTheReason) {
    Parsed parsed = parse("object\nCKA_" + std::string(300, 'A') + " = 1\n");
    EXPECT_STREQ(("unknown attribute \"CKA_" + std::string(252, 'A') + "...\"").c_str(), parsed.error.reason);
}

TEST(TokenFileParse, TextOverSixteenMiBIsRefused) {
    std::string text(TOKEN_FILE_LIMIT + 1, '\n');
    Parsed parsed = parse(text);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, parsed.rv);
    EXPECT_EQ(0u, parsed.error.line);
    EXPECT_STREQ("larger than 16 MiB (16777216 bytes)", parsed.error.reason);
}

// Reading the token file itself: its limits, its folder for file: values, and what cannot be read.
struct Read {
    // The outcome of one token_file_read: objects is the file's object count, and 0 when no file
    // came back.
    CK_RV rv;
    size_t objects;
    TokenFileError error;
};

// Takes the count before freeing the file. Inside this namespace the name hides the read() of
// unistd.h, so an unqualified call here means this function.
Read read(const std::string &path) {
    TokenFile *file = nullptr;
    Read result{};
    result.rv = token_file_read(path.c_str(), &file, &result.error);
    result.objects = file != nullptr ? file->count : 0;
    token_file_free(file);
    return result;
}

TEST(TokenFileRead, ValueFilesAreFoundBesideTheTokenFileNotInTheWorkingFolder) {
    TokenFolder folder;
    folder.write("tokens/objects.txt", "object\nCKA_CLASS = CKO_DATA\nCKA_VALUE = file:value.bin\n");
    folder.write("tokens/value.bin", "beside");
    // The working folder is now the parent of tokens and has no value.bin of its own. The read
    // below can succeed only if file:value.bin is looked up beside objects.txt.
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    Read result = read("tokens/objects.txt");
    EXPECT_CKR(CKR_OK, result.rv) << result.error.reason;
    EXPECT_EQ(1u, result.objects);
    ASSERT_EQ(0, chdir("tokens"));
    EXPECT_CKR(CKR_OK, read("objects.txt").rv) << "a bare name is in the working folder";
    EXPECT_CKR(CKR_OK, read(folder.path("tokens/objects.txt")).rv);
}

TEST(TokenFileRead, FilesThatCannotBeReadAreRefusedAsAWhole) {
    TokenFolder folder;
    // One long comment line: TOKEN_FILE_LIMIT - 1 hash signs and a newline make exactly the limit,
    // and the text is valid with no objects in it. Together with over.txt, one byte past the
    // limit, it pins down both sides of the boundary.
    folder.write("exact.txt", std::string(TOKEN_FILE_LIMIT - 1, '#') + "\n");
    folder.write("over.txt", std::string(TOKEN_FILE_LIMIT + 1, '\n'));
    EXPECT_CKR(CKR_OK, read(folder.path("exact.txt")).rv) << "16 MiB exactly is within the limit";
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {folder.path("missing.txt"), "cannot open the file: No such file or directory"},
        {folder.path(), "not a regular file"},
        {folder.path("over.txt"), "larger than 16 MiB (16777216 bytes)"},
    };
    for (const Case &c : cases) {
        Read result = read(c.path);
        EXPECT_CKR(CKR_ARGUMENTS_BAD, result.rv) << c.path;
        EXPECT_EQ(0u, result.error.line) << c.path;
        EXPECT_STREQ(c.reason, result.error.reason) << c.path;
    }
}

// mock_module_load_objects on the linked token.
constexpr const char *CERT_AND_KEYS = "object\n"
                                      "CKA_CLASS = CKO_CERTIFICATE\n"
                                      "CKA_LABEL = \"server cert\"\n"
                                      "CKA_ID = 0x01\n"
                                      "object\n"
                                      "CKA_CLASS = CKO_PUBLIC_KEY\n"
                                      "CKA_LABEL = \"server key\"\n"
                                      "object\n"
                                      "CKA_CLASS = CKO_PRIVATE_KEY\n"
                                      "CKA_LABEL = \"server key\"\n"
                                      "CKA_PRIVATE = true\n";

// One walked object, reduced to what the tests compare. The defaulted operator== is what lets
// EXPECT_EQ compare whole vectors of these.
struct Seen {
    CK_OBJECT_HANDLE handle;
    std::string label;
    bool operator==(const Seen &) const = default;
};

// A visitor for mock_module_enumerate_objects that appends each object to the vector behind
// visit_data. An object without a label is recorded with an empty one instead of being skipped, so
// unexpected objects still show up. Returning CK_TRUE lets the walk go on.
CK_BBOOL note(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data) {
    CK_ATTRIBUTE *label = vantor_attrs_find(attrs, CKA_LABEL);
    static_cast<std::vector<Seen> *>(visit_data)
        ->push_back({handle, label != nullptr ? text(label->pValue, label->ulValueLen) : ""});
    return CK_TRUE;
}

// Every token object by handle, with its label.
std::vector<Seen> token_objects() {
    std::vector<Seen> seen;
    // Session 0 stands for no session: the walk then covers the objects of slot 52's token.
    mock_module_enumerate_objects(0, note, &seen);
    // Sorting makes the comparisons independent of the walk's order. It also lets tests take
    // back() as the object with the highest handle.
    std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.handle < b.handle; });
    return seen;
}

// The built-in objects hold handles 2 to 6, which is why a token file's objects start at 7
// throughout these tests.
const std::vector<Seen> CATALOGUE = {{2, TEST_TOKEN_LABEL},
                                     {3, "Private Capitalize Key"},
                                     {4, "Public Capitalize Key"},
                                     {5, "Private prefix key"},
                                     {6, "Public prefix key"}};

// Since token_objects() sorts by handle, the additions must be given in ascending order and lie
// above 6, or equal sets would compare as different.
std::vector<Seen> catalogue_and(std::vector<Seen> more) {
    std::vector<Seen> all = CATALOGUE;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

const std::vector<Seen> WITH_CERT_AND_KEYS =
    catalogue_and({{7, "server cert"}, {8, "server key"}, {9, "server key"}});

// A token file of n data objects labelled by their number.
std::string numbered_objects(size_t n) {
    // No objects give an empty text, which is still a valid file. With n = 2 the labels are "0"
    // and "1", and once loaded the objects have handles 7 and 8.
    std::string text;
    for (size_t i = 0; i < n; i++)
        text += "object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"" + std::to_string(i) + "\"\n";
    return text;
}

class LoadObjects : public ModuleTest {
  protected:
    TokenFolder folder;
};

TEST_F(LoadObjects, AddsTheObjectsAtOnceAfterTheCatalogue) {
    std::string path = folder.write("objects.txt", CERT_AND_KEYS);
    // Opened before the load on purpose: the last check of this test shows that the file's objects
    // took nothing from the handle counter, so the next session is numbered one higher than this
    // one.
    CK_SESSION_HANDLE session = open_session();
    EXPECT_CKR(CKR_OK, mock_module_load_objects(path.c_str()));
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects());
    CK_OBJECT_CLASS klass = 0;
    CK_ATTRIBUTE read = {CKA_CLASS, &klass, sizeof klass};
    EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, 7, &read, 1));
    EXPECT_EQ(static_cast<CK_OBJECT_CLASS>(CKO_CERTIFICATE), klass);
    // Object 9 is the private key with CKA_PRIVATE = true, so a session without a login is
    // refused, while the certificate at 7 has just been read by the same session.
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_GetAttributeValue(session, 9, &read, 1));
    EXPECT_EQ(session + 1, open_session()) << "the counter goes on where it was";
}

TEST_F(LoadObjects, SurviveResetAndReinitialisation) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    CK_SESSION_HANDLE session = open_session();
    // Changes the file's objects in two ways, one destroyed and one relabelled, so that the reset
    // has something to undo. Both must be back as the file gives them.
    EXPECT_CKR(CKR_OK, module->C_DestroyObject(session, 7));
    CK_ATTRIBUTE label = text_attr(CKA_LABEL, "changed");
    EXPECT_CKR(CKR_OK, module->C_SetAttributeValue(session, 8, &label, 1));
    mock_module_reset();
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects()) << "after mock_module_reset";
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The reset ended the earlier session, so a new one is needed. The second half repeats the
    // check through C_Finalize and C_Initialize, with no reset in between.
    session = open_session();
    EXPECT_CKR(CKR_OK, module->C_DestroyObject(session, 8));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects()) << "after C_Finalize and C_Initialize";
}

TEST_F(LoadObjects, BeforeInitialisationWaitsForIt) {
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    // The load is accepted while the module is finalised. Its objects are looked for only after
    // the C_Initialize below.
    EXPECT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects());
}

TEST_F(LoadObjects, ALaterFileReplacesTheEarlierOneAndNullRemovesIt) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    CK_SESSION_HANDLE session = open_session();
    // A token object made through the API, with a handle from the counter and not from the file's
    // range. It tells apart what a load replaces, the earlier file's objects, from what it must
    // leave alone.
    CK_OBJECT_HANDLE created =
        create(module, session, {text_attr(CKA_LABEL, "created"), bool_attr(CKA_TOKEN, &yes)});
    std::string other = folder.write("other.txt", "object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"other\"\n");
    EXPECT_CKR(CKR_OK, mock_module_load_objects(other.c_str()));
    // The new file's object takes handle 7 again, although the earlier file had used it. The
    // created object stays through this load and the null one, and goes with C_Finalize.
    EXPECT_EQ(catalogue_and({{7, "other"}, {created, "created"}}), token_objects());
    EXPECT_CKR(CKR_OK, mock_module_load_objects(nullptr));
    EXPECT_EQ(catalogue_and({{created, "created"}}), token_objects());
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(CATALOGUE, token_objects()) << "no file any more";
}

TEST_F(LoadObjects, ABadFileIsReportedAndChangesNothing) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    std::string bad = folder.write("bad.txt", "object\nCKA_CLASS = CKO_DATA\nobject\nCKA_LABLE = \"x\"\n");
    std::string missing = folder.path("missing.txt");
    struct Case {
        std::string path;
        std::string line;
    } cases[] = {
        {bad, "vantor: mock_module_load_objects: " + bad + ":4: unknown attribute \"CKA_LABLE\"\n"},
        {missing, "vantor: mock_module_load_objects: " + missing +
                      ": cannot open the file: No such file or directory\n"},
    };
    // An error in the text is reported as path:line: reason, and one about the file itself as
    // path: reason, with no line number.
    for (const Case &c : cases) {
        StderrCapture capture;
        EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_load_objects(c.path.c_str()));
        EXPECT_EQ(c.line, capture.text());
        EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects());
    }
    // Initialising again builds the token from the remembered file. This shows that neither
    // refused file took the good one's place there.
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects()) << "the good file stays loaded";
}

// A visitor that tries a load in the middle of a walk. It returns CK_FALSE to end the walk at the
// first object; going on would print the refusal once for each object, and the callers expect a
// single line.
CK_BBOOL load_from_visitor(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *visit_data) {
    auto *path = static_cast<std::string *>(visit_data);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_load_objects(path->c_str()));
    return CK_FALSE;
}

TEST_F(LoadObjects, IsRefusedFromInsideTheWalkersVisitor) {
    std::string path = folder.write("objects.txt", CERT_AND_KEYS);
    StderrCapture capture;
    mock_module_enumerate_objects(0, load_from_visitor, &path);
    EXPECT_EQ("vantor: mock_module_load_objects: " + path +
                  ": cannot load from inside the object walker's visitor\n",
              capture.text());
    EXPECT_EQ(CATALOGUE, token_objects());
}

// The walk holds the module lock: a visitor's load is refused before the file is even opened, so a
// file that is not there is refused for the walk, not for the file.
TEST_F(LoadObjects, FromInsideTheWalkersVisitorNothingIsRead) {
    std::string path = folder.path("missing.txt");
    StderrCapture capture;
    mock_module_enumerate_objects(0, load_from_visitor, &path);
    EXPECT_EQ("vantor: mock_module_load_objects: " + path +
                  ": cannot load from inside the object walker's visitor\n",
              capture.text());
}

// What the visitor's first call saw on standard error by then.
CK_BBOOL note_stderr(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *visit_data) {
    // visit_data pairs the running capture with the text to record. The "visited: " prefix makes
    // the text non-empty even when nothing was printed, so later visits leave the first record
    // alone.
    auto *seen = static_cast<std::pair<StderrCapture *, std::string> *>(visit_data);
    if (seen->second.empty())
        seen->second = "visited: " + seen->first->text();
    // Calls into the module while the walk is running. The text was recorded before this, so a
    // file read as late as this call would be missing from it.
    CK_INFO info;
    mock_C_GetInfo(&info);
    return CK_TRUE;
}

// A walk as the first call of a process reads the variables before it takes the lock: the token file
// is read by the time the visitor runs, not by the visitor's first call under the walk's lock.
TEST(EnvironmentFile, IsReadBeforeAWalkTakesTheLock) {
    TokenFolder folder;
    std::string path = folder.write("objects.txt", "object\nCKA_LABLE = \"typo\"\n");
    setenv("VANTOR_MOCK_OBJECTS", path.c_str(), 1);
    mock_module_reset();
    // The capture starts after the reset, so the message it is expected to hold was printed by the
    // walk itself, ahead of the first visit.
    StderrCapture capture;
    std::pair<StderrCapture *, std::string> seen{&capture, ""};
    mock_module_enumerate_objects(0, note_stderr, &seen);
    EXPECT_EQ("visited: vantor: VANTOR_MOCK_OBJECTS: " + path + ":2: unknown attribute \"CKA_LABLE\"\n",
              seen.second);
}

// The file's n objects hold handles 7 to 6 + n, and sessions normally start at 101. With 94
// objects the last handle is 100 and nothing changes; with 95 it is 101, so the first session gets
// 102; with 300 it is 306 and the session gets 307.
TEST_F(LoadObjects, TheCounterStartsAboveTheLastObjectOnlyWhenTheyDoNotFitBelowIt) {
    struct Case {
        size_t objects;
        CK_SESSION_HANDLE first_session;
    } cases[] = {{0, 101}, {94, 101}, {95, 102}, {300, 307}};
    for (const Case &c : cases) {
        // Each case runs in a child process, so its reset and its load leave the parent's module
        // alone. The exit code names the step that failed: 1 for loading or initialising, 2 for
        // the objects, 3 for the session's handle.
        EXPECT_EQ(
            0, in_child([&] {
                mock_module_reset();
                std::string path = folder.write("n.txt", numbered_objects(c.objects));
                // The child fetches the table itself, as the fork guard wants.
                CK_FUNCTION_LIST *m = module_functions();
                if (mock_module_load_objects(path.c_str()) != CKR_OK || m->C_Initialize(nullptr) != CKR_OK)
                    return 1;
                if (token_objects().size() != 5 + c.objects || token_objects().back().handle != 6 + c.objects)
                    return 2;
                CK_SESSION_HANDLE session = 0;
                m->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                return session == c.first_session ? 0 : 3;
            }))
            << c.objects << " objects";
    }
}

TEST_F(LoadObjects, AfterTheCounterWrapsItNeverIssuesAFileHandle) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    CK_SESSION_HANDLE session = open_session();
    // Even a destroyed file object keeps its handle: the next initialisation brings it back.
    EXPECT_CKR(CKR_OK, module->C_DestroyObject(session, 8));
    // Puts the counter at its top so that the next handle wraps. The first object gets 1, not 0,
    // which PKCS #11 reserves as the invalid handle. The next one gets 10, because 2 to 6 belong
    // to the catalogue and 7 to 9 to the file, the destroyed 8 included.
    unique_identifier = UINT32_MAX;
    EXPECT_EQ(1u, create(module, session, {text_attr(CKA_LABEL, "after the top")}));
    EXPECT_EQ(10u, create(module, session, {text_attr(CKA_LABEL, "past the file")}));
}

TEST_F(LoadObjects, AtOnceRefusesHandlesThatSessionsOrObjectsHold) {
    // Session 101 and its object 102 exist: a file of 96 objects would need both handles.
    CK_SESSION_HANDLE session = open_session();
    CK_OBJECT_HANDLE object = create(module, session, {text_attr(CKA_LABEL, "mine")});
    ASSERT_EQ(102u, object);
    std::string path = folder.write("many.txt", numbered_objects(96));
    StderrCapture capture;
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_load_objects(path.c_str()));
    EXPECT_EQ("vantor: mock_module_load_objects: " + path +
                  ": handles 7 to 102 are not all free: sessions or objects hold some of them\n",
              capture.text());
    EXPECT_EQ(CATALOGUE, token_objects());
    // Frees 102 but not 101, so the same load is refused once more. Only closing the session as
    // well makes the whole range from 7 to 102 free.
    EXPECT_CKR(CKR_OK, module->C_DestroyObject(session, object));
    EXPECT_CKR(CKR_ARGUMENTS_BAD, mock_module_load_objects(path.c_str())) << "session 101 is still open";
    EXPECT_CKR(CKR_OK, module->C_CloseSession(session));
    EXPECT_CKR(CKR_OK, mock_module_load_objects(path.c_str())) << "both handles are free again";
    EXPECT_EQ(102u, token_objects().back().handle);
    // Handle 102 now belongs to the file's last object, so the next session must come after it.
    EXPECT_EQ(103u, open_session());
}

TEST_F(LoadObjects, ExhaustedMemoryAnswersHostMemoryAndChangesNothing) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("first.txt", CERT_AND_KEYS).c_str()));
    // A small file that takes several paths through the parser: a constant, a quoted string, a
    // file: value and hex pairs. The file: value names the token file itself, which saves writing
    // a second one.
    std::string path = folder.write("second.txt", "object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"second\"\n"
                                                  "CKA_VALUE = file:second.txt\nCKA_ID = 0x01:02\n");
    // Each allocation of the load is refused in turn: none may leak or leave part of the file applied.
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        std::string line;
        {
            StderrCapture capture;
            // Refuses allocation number k for as long as this object lives. The inner block ends
            // it before the checks below run.
            FailingAllocations failing = FailingAllocations::number(k);
            rv = mock_module_load_objects(path.c_str());
            failures = vantor_test_allocation_failures();
            line = capture.text();
        }
        // No refusal means that the load finished in fewer than k allocations, so every one of
        // them has had its turn. The check on k catches a run in which the refusals never reached
        // the load and the loop proved nothing.
        if (failures == 0) {
            EXPECT_CKR(CKR_OK, rv);
            EXPECT_GT(k, 10) << "the load allocates";
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        // The token store's dictionary reports a failed insertion itself, before the load's own line.
        const std::string own =
            "vantor: mock_module_load_objects: " + path + ": out of memory reading the file\n";
        const std::string dict = "vantor: shouldn't be reached at vantor_dict_set\n";
        EXPECT_TRUE(line == own || line == dict + own) << line;
        // ASSERT and not EXPECT: once a failed load has changed the token, later rounds would
        // start from the wrong state.
        ASSERT_EQ(WITH_CERT_AND_KEYS, token_objects()) << "allocation " << k;
    }
    EXPECT_EQ(catalogue_and({{7, "second"}}), token_objects());
}

TEST_F(LoadObjects, ExhaustedMemoryFailsInitialisationAndTheNextOneHasEverything) {
    ASSERT_CKR(CKR_OK, mock_module_load_objects(folder.write("objects.txt", CERT_AND_KEYS).c_str()));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    for (long k = 1;; k++) {
        CK_RV rv;
        long failures;
        {
            FailingAllocations failing = FailingAllocations::number(k);
            rv = module->C_Initialize(nullptr);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        // Succeeds only if the failed attempt left the module uninitialised, since a second
        // C_Initialize on an initialised module is an error. The C_Finalize below returns to the
        // state in which the next round must start.
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr)) << "allocation " << k;
        EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects()) << "allocation " << k;
        ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    }
    EXPECT_EQ(WITH_CERT_AND_KEYS, token_objects());
}

// From the environment, exhausted memory is reported, and the next call reads the file again: the
// C_Initialize after it runs with the file's objects. Each child process reads the environment first
// with its k-th allocation refused.
TEST(EnvironmentFile, ExhaustedMemoryIsReportedAndTheNextCallReadsAgain) {
    TokenFolder folder;
    std::string path = folder.write("objects.txt", CERT_AND_KEYS);
    const std::string line = "vantor: VANTOR_MOCK_OBJECTS: " + path + ": out of memory reading the file\n";
    for (long k = 1;; k++) {
        int code = in_child([&] {
            setenv("VANTOR_MOCK_OBJECTS", path.c_str(), 1);
            StderrCapture capture;
            CK_FUNCTION_LIST *m = nullptr;
            long failures;
            {
                FailingAllocations failing = FailingAllocations::number(k);
                // The answer is not looked at, but m must be set even when reading the token file
                // ran out of memory, because the next step calls through it.
                C_GetFunctionList(&m);
                failures = vantor_test_allocation_failures();
            }
            CK_RV rv = m->C_Initialize(nullptr);
            std::string said = capture.text();
            // Exit code 10 means that nothing was refused and all went well, which ends the
            // parent's loop; 11 is the same with a wrong result. Code 0 is a refusal handled
            // properly, and 1 one that was not. Comparing the whole of said with line also shows
            // that the error was printed once, although the file is read twice.
            if (failures == 0)
                return rv == CKR_OK && said.empty() && token_objects() == WITH_CERT_AND_KEYS ? 10 : 11;
            return rv == CKR_OK && said == line && token_objects() == WITH_CERT_AND_KEYS ? 0 : 1;
        });
        if (code == 10) {
            EXPECT_GT(k, 10) << "reading the file allocates";
            break;
        }
        ASSERT_EQ(0, code) << "allocation " << k;
        // Bounds the loop, which would otherwise run on if code 10 never came.
        ASSERT_LT(k, 10000) << "the reading never succeeds";
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// What the token file's tests share: a scratch folder for token files and the files their file:
// values name, those value files, and the table of malformed files with the line and reason of each.
#ifndef VANTOR_TEST_TOKEN_FILES_H
#define VANTOR_TEST_TOKEN_FILES_H

#include "scratch-directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The largest value file a file: value may name.
constexpr size_t VALUE_FILE_LIMIT = 1024 * 1024;

// Gives a test a folder to fill with files, which goes away with everything in it when the object
// does. It cannot be copied, since its ScratchDirectory cannot, so pass it by reference as
// write_value_files does.
class TokenFolder {
  public:
    TokenFolder() : scratch_("vantor-objects"), root_(scratch_.path()) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a missing
        // folder is recorded as a failure and construction goes on.
        EXPECT_FALSE(scratch_.path().empty()) << "no scratch folder";
    }

    // Writes the bytes to name (folders on the way are made) and returns its full path.
    std::string write(const std::string &name, const std::string &bytes) {
        // The name must be relative: joining an absolute path with the / operator would drop root_
        // and write outside the folder.
        std::filesystem::path file = root_ / name;
        // For "data/deep/value.bin" this makes data and data/deep; folders that are already there
        // are no error.
        std::filesystem::create_directories(file.parent_path());
        // Truncating means that a second write to the same name replaces the contents. Binary mode
        // stores the bytes as given.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // The length comes from the string's size, so zero bytes within the contents are written
        // too.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << file;
        return file.string();
    }
    // Only builds the path and neither makes nor checks anything, so it also serves for a file
    // that write cannot make, such as the FIFO. Without a name the result is the folder with a
    // slash at its end.
    std::string path(const std::string &name = "") const { return (root_ / name).string(); }

  private:
    // Declared before root_ because members are initialised in this order and root_ is built from
    // its path.
    ScratchDirectory scratch_;
    std::filesystem::path root_;
};

// The files a row's text may name with file:, in the folder the parser is given.
inline void write_value_files(TokenFolder &folder) {
    folder.write("cert.der", std::string("\x30\x03\x02\x01\x07", 5));
    // This also makes the folder data, which the row FolderAsValueFile names as if it were a file.
    // The row MissingValueFile needs data/missing.der to stay absent.
    folder.write("data/empty.bin", "");
    folder.write("data/deep/value.bin", "deep");
    // Exactly the limit, 1048576 bytes, so the file is acceptable by itself and the row that names
    // it 65 times can fail only on the total.
    folder.write("one-mib.bin", std::string(VALUE_FILE_LIMIT, 'm'));
    // One byte past the limit, 1048577 in all, the smallest file that is too large.
    folder.write("over-one-mib.bin", std::string(VALUE_FILE_LIMIT + 1, 'm'));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // parser that opens it that way would hang instead of giving the expected refusal.
    mkfifo(folder.path("fifo").c_str(), 0600);
}

// An object of a data class and twenty vendor attributes, on lines 1 to 22.
inline const std::string TWENTY_TYPES = [] {
    std::string text = "object\nCKA_CLASS = CKO_DATA\n";
    for (int i = 1; i <= 20; i++) {
        char line[64];
        snprintf(line, sizeof line, "0x%X = %d\n", 0x80000000u + i, i);
        text += line;
    }
    return text;
}();

// One malformed text and the refusal expected for it; the rows give the fields by position, so the
// order of the fields matters.
struct BadFile {
    const char *name;
    // A std::string rather than a pointer, since rows join texts together and one holds a zero
    // byte, which would cut a C string short.
    std::string text;
    size_t line;
    const char *reason;
};

// Six good lines come first, so the fault is on line 7.
inline const std::string SIX_LINES =
    "# server certificate\nobject\nCKA_CLASS = CKO_CERTIFICATE\nCKA_TOKEN = true\n\n"
    "CKA_ID = 0x01\n";

// Must stay below SIX_LINES and TWENTY_TYPES, which have to be initialised before the rows copy
// them. Rows that name value files count on write_value_files having filled the folder. Several
// rows sit just past a limit: 18446744073709551616 is 2^64, one more than the largest number, and
// octal 400 is 256, one more than a byte holds. Others fix which fault wins: an unknown name
// before the first object is reported as unknown, not as misplaced.
inline const std::vector<BadFile> BAD_FILES = {
    BadFile{"UnknownAttribute", SIX_LINES + "CKA_LABLE = \"server cert\"\n", 7,
            "unknown attribute \"CKA_LABLE\""},
    BadFile{"ConstantOfAnotherKindAsName", "object\nCKO_DATA = 1\n", 2, "unknown attribute \"CKO_DATA\""},
    BadFile{"AttributeBeforeTheFirstObject", "# header\nCKA_CLASS = CKO_DATA\nobject\n", 2,
            "attribute line before the first \"object\" line"},
    BadFile{"UnknownNameBeforeTheFirstObject", "CKA_LABLE = \"x\"\nobject\n", 1,
            "unknown attribute \"CKA_LABLE\""},
    BadFile{"ByteOrderMark", "\xEF\xBB\xBFobject\nCKA_CLASS = CKO_DATA\n", 1,
            "expected \"object\" or an attribute name, found \"\\xef\\xbb\\xbfobject\""},
    BadFile{"ObjectWithoutClass", "object\nCKA_LABEL = \"x\"\nobject\nCKA_CLASS = CKO_DATA\n", 1,
            "object without CKA_CLASS"},
    BadFile{"LastObjectWithoutClass", "object\nCKA_CLASS = CKO_DATA\n\nobject\nCKA_LABEL = \"x\"\n", 4,
            "object without CKA_CLASS"},
    BadFile{"EmptyObject", "object\nobject\nCKA_CLASS = CKO_DATA\n", 1, "object without CKA_CLASS"},
    BadFile{"TypeTwice", "object\nCKA_LABEL = \"a\"\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"b\"\n", 4,
            "attribute CKA_LABEL appears twice in the object"},
    BadFile{"TypeTwiceByNumber", "object\nCKA_CLASS = CKO_DATA\n0x80000001 = 1\n2147483649 = 2\n", 4,
            "attribute 0x80000001 appears twice in the object"},
    BadFile{"TypeTwiceInALargeObject", TWENTY_TYPES + "0x80000011 = 1\n", 23,
            "attribute 0x80000011 appears twice in the object"},
    BadFile{"TextAfterTheValue", "object\nCKA_TOKEN = true false\n", 2,
            "unexpected text \"false\" after the value"},
    BadFile{"TextAfterAString", "object\nCKA_LABEL = \"a\" \"b\"\n", 2,
            "unexpected text \"\\\"b\\\"\" after the value"},
    BadFile{"TextAfterObject", "object 1\n", 1, "unexpected text \"1\" after \"object\""},
    BadFile{"ObjectAsAName", "object\nobject = 1\n", 2, "unknown attribute \"object\""},
    BadFile{"NoName", "object\n= 1\n", 2, "expected \"object\" or an attribute name, found \"= 1\""},
    BadFile{"MissingEquals", "object\nCKA_LABEL \"x\"\n", 2,
            "expected \"=\" after the attribute name, found \"\\\"x\\\"\""},
    BadFile{"NameAlone", "object\nCKA_LABEL\n", 2, "expected \"=\" after the attribute name"},
    BadFile{"EmptyValue", "object\nCKA_LABEL =   \n", 2, "expected a value after \"=\""},
    BadFile{"UnknownConstant", "object\nCKA_CLASS = CKO_CERTIFICAT\n", 2,
            "unknown constant \"CKO_CERTIFICAT\""},
    BadFile{"ConstantsAreCaseSensitive", "object\nCKA_TOKEN = TRUE\n", 2, "unknown constant \"TRUE\""},
    BadFile{"NoValueForm", "object\nCKA_LABEL = 'x'\n", 2,
            "expected a value (a constant name, true, false, a decimal number, a quoted string, 0x and hex "
            "digits, or file:PATH), found \"'x'\""},
    BadFile{"NumberTooLarge", "object\nCKA_VALUE_LEN = 18446744073709551616\n", 2,
            "expected a decimal number up to 18446744073709551615, found \"18446744073709551616\""},
    BadFile{"NumberWithLetters", "object\nCKA_VALUE_LEN = 12ab\n", 2,
            "expected a decimal number up to 18446744073709551615, found \"12ab\""},
    BadFile{"TypeNumberTooLarge", "object\n0x10000000000000000 = 1\n", 2,
            "expected an attribute type such as CKA_LABEL or 0x80000001, found \"0x10000000000000000\""},
    BadFile{"TypeNumberNotHex", "object\n0x8000000g = 1\n", 2,
            "expected an attribute type such as CKA_LABEL or 0x80000001, found \"0x8000000g\""},
    BadFile{"TerminatorType", "object\n0xFFFFFFFFFFFFFFFF = 1\n", 2,
            "attribute type \"0xFFFFFFFFFFFFFFFF\" is reserved: it ends every attribute array"},
    BadFile{"OddHexDigits", "object\nCKA_ID = 0x012\n", 2,
            "expected an even number of hex digits after \"0x\""},
    BadFile{"ColonAtTheEnd", "object\nCKA_ID = 0x01:\n", 2, "expected two hex digits after \":\""},
    BadFile{"TwoColons", "object\nCKA_ID = 0x01::02\n", 2, "expected two hex digits after \":\""},
    BadFile{"NotHex", "object\nCKA_ID = 0x01zz\n", 2, "unexpected text \"zz\" after the value"},
    BadFile{"UnterminatedString", "object\nCKA_LABEL = \"abc\nCKA_CLASS = CKO_DATA\"\n", 2,
            "expected the closing quote of the string"},
    BadFile{"BackslashAtTheEnd", "object\nCKA_LABEL = \"abc\\", 2,
            "expected the closing quote of the string"},
    BadFile{"UnknownEscape", "object\nCKA_LABEL = \"a\\qb\"\n", 2, "unknown escape \"\\\\q\" in the string"},
    BadFile{"OneHexDigit", "object\nCKA_LABEL = \"\\x4\"\n", 2,
            "expected two hex digits after \"\\x\" in the string"},
    BadFile{"OctalTooLarge", "object\nCKA_LABEL = \"\\400\"\n", 2, "octal escape above \\377 in the string"},
    BadFile{"FileWithoutPath", "object\nCKA_VALUE = file:  \n", 2, "expected a path after \"file:\""},
    BadFile{"AbsolutePath", "object\nCKA_VALUE = file:/etc/hostname\n", 2,
            "expected a path relative to the token file's folder, found \"/etc/hostname\""},
    BadFile{"MissingValueFile", "object\nCKA_VALUE = file:data/missing.der\n", 2,
            "cannot open \"data/missing.der\": No such file or directory"},
    BadFile{"FolderAsValueFile", "object\nCKA_VALUE = file:data\n", 2, "\"data\" is not a regular file"},
    BadFile{"FifoAsValueFile", "object\nCKA_VALUE = file:fifo\n", 2, "\"fifo\" is not a regular file"},
    BadFile{"ValueFileOverOneMiB", "object\nCKA_VALUE = file:over-one-mib.bin\n", 2,
            "\"over-one-mib.bin\" is larger than 1 MiB (1048576 bytes)"},
    // 64 values of 1 MiB are the most a file may pull in; the 65th, on line 195, is refused.
    BadFile{"ValueFilesOver64MiBInAll",
            [] {
                std::string text;
                for (int i = 0; i < 65; i++)
                    text += "object\nCKA_CLASS = CKO_DATA\nCKA_VALUE = file:one-mib.bin\n";
                return text;
            }(),
            195, "\"one-mib.bin\" takes the file: values past 64 MiB in all (67108864 bytes)"},
    BadFile{"ZeroByteInPath", std::string("object\nCKA_VALUE = file:cert\0.der\n", 34), 2,
            "expected a path without a zero byte, found \"cert\\x00.der\""},
    BadFile{"ErrorAfterGoodObjects",
            "object\nCKA_CLASS = CKO_DATA\nobject\nCKA_CLASS = CKO_DATA\nCKA_ID = 0x1\n", 5,
            "expected an even number of hex digits after \"0x\""}};

#endif

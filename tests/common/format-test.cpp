// SPDX-License-Identifier: MIT
// Attribute formatting: the text of single attributes and of arrays, the byte-printed type set, the
// 128-byte cut, the class-dependent CKA_VALUE and behaviour without memory.
#include "vantor-mock/attrs-format.h"
#include "vantor-mock/constants.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

// Checks the text that vantor_attr_to_string, vantor_attrs_to_string and vantor_attrs_format give
// for PKCS#11 attributes. The table rows each become one CK_ATTRIBUTE in AttrFormat.Text, while
// the later tests build whole arrays, where the object class found in the array decides how
// CKA_VALUE is shown. Returned strings are malloc'ed, so the comparing tests hand them to take,
// which copies and frees them. The memory tests hold a FailingAllocations object in a narrow scope
// and read the precondition reports from a StderrCapture. no_class, all bits set, stands for an
// object whose class is not known.
constexpr CK_ULONG no_class = static_cast<CK_ULONG>(-1);

// Takes ownership of the text: it is copied and then freed, so the caller must not use the pointer
// again. A null pointer turns into "(null)", so a failed conversion shows as a text mismatch
// instead of a crash.
std::string take(char *text) {
    std::string result = text != nullptr ? text : "(null)";
    free(text);
    return result;
}

// One attribute and its text. A number wins over bytes, null_value counts only without a number,
// and length is applied last, so a row can claim a length that its storage does not have.
struct FormatCase {
    const char *name;
    CK_ATTRIBUTE_TYPE type;
    std::optional<CK_ULONG> number; // the value as a CK_ULONG
    std::string bytes;              // else the value as bytes
    bool null_value;                // pValue null, ulValueLen from length
    std::optional<CK_ULONG> length; // overrides ulValueLen
    // Handed to vantor_attr_to_string beside the attribute. It changes the text of CKA_VALUE and
    // nothing else in this table, as the row ClassOnlyMattersForValue shows with CKA_MODULUS.
    CK_ULONG klass;
    std::string expected;
};

// The value travels as a std::string, so rows with embedded zero bytes must give their length, as
// in std::string("\x01\0\0\0", 4); a plain literal would end at the first zero.
FormatCase bytes_case(const char *name, CK_ATTRIBUTE_TYPE type, std::string bytes, std::string expected,
                      CK_ULONG klass = no_class) {
    return {name, type, std::nullopt, std::move(bytes), false, std::nullopt, klass, std::move(expected)};
}

// The attribute gets the length of a CK_ULONG, 8 in the expected texts, and the class is fixed to
// no_class.
FormatCase ulong_case(const char *name, CK_ATTRIBUTE_TYPE type, CK_ULONG number, std::string expected) {
    return {name, type, number, "", false, std::nullopt, no_class, std::move(expected)};
}

class AttrFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(AttrFormat, Text) {
    const FormatCase &c = GetParam();
    // Number and bytes are copied into locals because the row is const while pValue is a pointer
    // to writable memory; both must live until the text is made.
    CK_ULONG number = c.number.value_or(0);
    std::string bytes = c.bytes;
    // The null pointer and zero length remain as they are for a null_value row, which then gets
    // its length from the override below.
    CK_ATTRIBUTE attr = {c.type, nullptr, 0};
    if (c.number) {
        attr.pValue = &number;
        attr.ulValueLen = sizeof number;
    } else if (!c.null_value) {
        attr.pValue = bytes.data();
        attr.ulValueLen = bytes.size();
    }
    // Comes last so that it can contradict the real storage: InvalidLength points at "abc" but
    // claims a length of -1, which must give "(-1) INVALID" without the value being read at that
    // length.
    if (c.length)
        attr.ulValueLen = *c.length;

    // The capture has to exist before the call, since the second check demands that formatting,
    // odd lengths and null values included, reports nothing on stderr.
    StderrCapture capture;
    EXPECT_EQ(take(vantor_attr_to_string(&attr, c.klass)), c.expected);
    EXPECT_EQ(capture.text(), "");
}

// Longer than the 128 bytes that are shown: the row Cut expects 128 letters and three dots, while
// the count in front still says 200.
const std::string label_200(200, 'L');

// Numbers without a name print as at least eight hex digits, so 0x1234 becomes 0x00001234 and
// 0x123456789a keeps its ten; categories print in decimal instead. A named constant appears only
// when the length is that of a CK_ULONG, hence the four-byte class printed as bytes. Rows that
// show a number as eight bytes expect a little-endian 64-bit CK_ULONG. In Escapes a quote and a
// backslash come out as themselves, so a backslash followed by a zero byte reads \\x00.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttrFormat,
    testing::Values(
        bytes_case("Label", CKA_LABEL, "abc", R"({ CKA_LABEL = (3) "abc" })"),
        ulong_case("ClassByName", CKA_CLASS, CKO_DATA, "{ CKA_CLASS = CKO_DATA }"),
        ulong_case("ClassUnknown", CKA_CLASS, 0x1234, "{ CKA_CLASS = 0x00001234 }"),
        ulong_case("ClassWide", CKA_CLASS, 0x123456789aUL, "{ CKA_CLASS = 0x123456789A }"),
        ulong_case("ClassVendor", CKA_CLASS, CKO_NSS_TRUST, "{ CKA_CLASS = CKO_NSS_TRUST }"),
        bytes_case("ClassAsBytes", CKA_CLASS, std::string("\x01\0\0\0", 4),
                   R"({ CKA_CLASS = (4) "\x01\x00\x00\x00" })"),
        bytes_case("TokenTrue", CKA_TOKEN, "\x01", R"({ CKA_TOKEN = (1) "\x01" })"),
        ulong_case("CategoryNamed", CKA_CERTIFICATE_CATEGORY, 2,
                   "{ CKA_CERTIFICATE_CATEGORY = 2 (authority) }"),
        ulong_case("CategoryUnnamed", CKA_CERTIFICATE_CATEGORY, 9, "{ CKA_CERTIFICATE_CATEGORY = 9 }"),
        ulong_case("KeyType", CKA_KEY_TYPE, CKK_RSA, "{ CKA_KEY_TYPE = CKK_RSA }"),
        ulong_case("KeyTypeUnknown", CKA_KEY_TYPE, 0x99, "{ CKA_KEY_TYPE = 0x00000099 }"),
        ulong_case("CertificateType", CKA_CERTIFICATE_TYPE, CKC_X_509,
                   "{ CKA_CERTIFICATE_TYPE = CKC_X_509 }"),
        ulong_case("AssertionType", CKA_X_ASSERTION_TYPE, CKT_X_PINNED_CERTIFICATE,
                   "{ CKA_X_ASSERTION_TYPE = CKT_X_PINNED_CERTIFICATE }"),
        ulong_case("TrustFirst", CKA_TRUST_DIGITAL_SIGNATURE, CKT_NSS_TRUSTED,
                   "{ CKA_TRUST_DIGITAL_SIGNATURE = CKT_NSS_TRUSTED }"),
        ulong_case("TrustLastUnknown", CKA_TRUST_TIME_STAMPING, 5,
                   "{ CKA_TRUST_TIME_STAMPING = 0x00000005 }"),
        ulong_case("StepUpIsBytes", CKA_TRUST_STEP_UP_APPROVED, 1,
                   R"({ CKA_TRUST_STEP_UP_APPROVED = (8) "\x01\x00\x00\x00\x00\x00\x00\x00" })"),
        ulong_case("ModulusBitsIsBytes", CKA_MODULUS_BITS, 0x41,
                   R"({ CKA_MODULUS_BITS = (8) "A\x00\x00\x00\x00\x00\x00\x00" })"),
        bytes_case("Modulus", CKA_MODULUS, std::string(256, 'm'), "{ CKA_MODULUS = (256) NOT-PRINTED }"),
        bytes_case("UnknownType", 0x7777, "abcd", "{ CKA_0x00007777 = (4) NOT-PRINTED }"),
        bytes_case("UnknownWideType", 0x123456789UL, "ab", "{ CKA_0x123456789 = (2) NOT-PRINTED }"),
        FormatCase{"InvalidLength", CKA_LABEL, std::nullopt, "abc", false, static_cast<CK_ULONG>(-1),
                   no_class, "{ CKA_LABEL = (-1) INVALID }"},
        FormatCase{"InvalidLengthOfSecret", CKA_PRIVATE_EXPONENT, std::nullopt, "", true,
                   static_cast<CK_ULONG>(-1), no_class, "{ CKA_PRIVATE_EXPONENT = (-1) INVALID }"},
        FormatCase{"NullValue", CKA_ID, std::nullopt, "", true, 5, no_class, "{ CKA_ID = (5) NULL }"},
        FormatCase{"NullValueOfSecret", CKA_VALUE, std::nullopt, "", true, 5, no_class,
                   "{ CKA_VALUE = (5) NOT-PRINTED }"},
        bytes_case("Escapes", CKA_LABEL, std::string("\t\n\r\"\\\0\x1f\x7f\x80\xff ~", 12),
                   R"({ CKA_LABEL = (12) "\t\n\r"\\x00\x1f\x7f\x80\xff ~" })"),
        bytes_case("Cut", CKA_LABEL, label_200,
                   "{ CKA_LABEL = (200) \"" + label_200.substr(0, 128) + "...\" }"),
        bytes_case("Exactly128", CKA_LABEL, std::string(128, 'x'),
                   "{ CKA_LABEL = (128) \"" + std::string(128, 'x') + "\" }"),
        bytes_case("Just129", CKA_LABEL, std::string(129, 'x'),
                   "{ CKA_LABEL = (129) \"" + std::string(128, 'x') + "...\" }"),
        bytes_case(
            "EscapesCountAsOneByte", CKA_LABEL, std::string(130, '\0'),
            "{ CKA_LABEL = (130) \"" +
                [] {
                    std::string s;
                    // The limit counts value bytes, not printed characters: of 130 zero bytes 128
                    // are shown, each as four characters, which makes 512 characters before the
                    // dots.
                    for (int i = 0; i < 128; i++)
                        s += "\\x00";
                    return s;
                }() +
                "...\" }"),
        bytes_case("Empty", CKA_LABEL, "", R"({ CKA_LABEL = (0) "" })"),
        bytes_case("ValueUnknownClass", CKA_VALUE, "hi", "{ CKA_VALUE = (2) NOT-PRINTED }"),
        bytes_case("ValueOfSecretKey", CKA_VALUE, "hi", "{ CKA_VALUE = (2) NOT-PRINTED }", CKO_SECRET_KEY),
        bytes_case("ValueOfCertificate", CKA_VALUE, "hi", R"({ CKA_VALUE = (2) "hi" })", CKO_CERTIFICATE),
        bytes_case("ValueOfExtension", CKA_VALUE, "hi", R"({ CKA_VALUE = (2) "hi" })",
                   CKO_X_CERTIFICATE_EXTENSION),
        bytes_case("ClassOnlyMattersForValue", CKA_MODULUS, "hi", "{ CKA_MODULUS = (2) NOT-PRINTED }",
                   CKO_CERTIFICATE)),
    CaseName());

// The types whose values are withheld; every other named type is shown as bytes.
const std::set<std::string> withheld = {
    "CKA_VALUE",
    "CKA_MODULUS",
    "CKA_PUBLIC_EXPONENT",
    "CKA_PRIVATE_EXPONENT",
    "CKA_PRIME_1",
    "CKA_PRIME_2",
    "CKA_EXPONENT_1",
    "CKA_EXPONENT_2",
    "CKA_COEFFICIENT",
    "CKA_PRIME",
    "CKA_SUBPRIME",
    "CKA_BASE",
    "CKA_SUB_PRIME_BITS",
    "CKA_ECDSA_PARAMS",
    "CKA_EC_POINT",
    "CKA_NSS_MOZILLA_CA_POLICY",
    "CKA_NSS_SERVER_DISTRUST_AFTER",
    "CKA_NSS_EMAIL_DISTRUST_AFTER",
};

// Walks the type table up to the row with a null name and formats the same three bytes under each
// type. Three bytes are no CK_ULONG, so types that otherwise print a constant's name, such as
// CKA_CLASS, show bytes here too.
TEST(AttrFormatTypes, OnlyHarmlessTypesShowTheirBytes) {
    char value[] = "abc";
    int printed = 0;
    for (const vantor_constant *row = vantor_constant_types; row->name != nullptr; row++) {
        CK_ATTRIBUTE attr = {row->value, value, 3};
        std::string text = take(vantor_attr_to_string(&attr, no_class));
        std::string shown = withheld.count(row->name) ? "(3) NOT-PRINTED" : "(3) \"abc\"";
        EXPECT_EQ(text, std::string("{ ") + row->name + " = " + shown + " }");
        printed += withheld.count(row->name) ? 0 : 1;
    }
    // Pins the number of types that show their value. A type added to the table without an entry
    // in withheld changes this count, so somebody has to decide whether its value may be printed.
    EXPECT_EQ(printed, 106);
}

// Mixes a class, two withheld types and a type with no name in one array. The count -1 means up to
// the CKA_INVALID entry, which is not counted, hence "(4)"; sizeof secret - 1 leaves out the
// closing zero and gives 16.
TEST(AttrFormatTypes, SecretValuesNeverAppear) {
    char secret[] = "sup3r-s3cret-k3y";
    CK_OBJECT_CLASS klass = CKO_SECRET_KEY;
    CK_ATTRIBUTE attrs[] = {
        {CKA_CLASS, &klass, sizeof klass},
        {CKA_VALUE, secret, sizeof secret - 1},
        {CKA_PRIVATE_EXPONENT, secret, sizeof secret - 1},
        {0x80000123, secret, sizeof secret - 1},
        {CKA_INVALID, nullptr, 0},
    };
    std::string text = take(vantor_attrs_to_string(attrs, -1));
    EXPECT_EQ(text, "(4) [ { CKA_CLASS = CKO_SECRET_KEY }, { CKA_VALUE = (16) NOT-PRINTED }, "
                    "{ CKA_PRIVATE_EXPONENT = (16) NOT-PRINTED }, { CKA_0x80000123 = (16) NOT-PRINTED } ]");
    // Looks for a piece from the middle of the value, so a partly printed secret would be noticed
    // as well.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

// Uses the same two attributes in different orders and with different counts, so the way CKA_VALUE
// prints can only come from the class entry that the call gets to see.
TEST(AttrsFormat, ClassOfTheArrayDecidesValue) {
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    char hi[] = "hi";
    CK_ATTRIBUTE attrs[] = {
        {CKA_CLASS, &certificate, sizeof certificate},
        {CKA_VALUE, hi, 2},
        {CKA_INVALID, nullptr, 0},
    };
    EXPECT_EQ(take(vantor_attrs_to_string(attrs, -1)),
              R"((2) [ { CKA_CLASS = CKO_CERTIFICATE }, { CKA_VALUE = (2) "hi" } ])");
    // An explicit count ends the array before its CKA_INVALID entry.
    EXPECT_EQ(take(vantor_attrs_to_string(attrs, 1)), "(1) [ { CKA_CLASS = CKO_CERTIFICATE } ]");

    // The class counts wherever it stands among the first count entries, and only there.
    CK_ATTRIBUTE reversed[] = {attrs[1], attrs[0], {CKA_INVALID, nullptr, 0}};
    // The value stands before the class here, so the class has to be looked up before the first
    // attribute is printed.
    EXPECT_EQ(take(vantor_attrs_to_string(reversed, 2)),
              R"((2) [ { CKA_VALUE = (2) "hi" }, { CKA_CLASS = CKO_CERTIFICATE } ])");
    // With a count of 1 the class entry lies outside the range, and the value is withheld although
    // the class is there in memory.
    EXPECT_EQ(take(vantor_attrs_to_string(reversed, 1)), "(1) [ { CKA_VALUE = (2) NOT-PRINTED } ]");

    // A class that is not a CK_ULONG is no class.
    unsigned char short_class[4] = {1, 0, 0, 0};
    // The four bytes spell 1, the value of CKO_CERTIFICATE, so nothing but the length keeps them
    // from releasing the value.
    CK_ATTRIBUTE bytes_class[] = {{CKA_CLASS, short_class, 4}, attrs[1], {CKA_INVALID, nullptr, 0}};
    EXPECT_EQ(take(vantor_attrs_to_string(bytes_class, -1)),
              R"((2) [ { CKA_CLASS = (4) "\x01\x00\x00\x00" }, { CKA_VALUE = (2) NOT-PRINTED } ])");
}

// An array with just the end entry, a null array and a count of 0 must give the same text.
TEST(AttrsFormat, EmptyArrays) {
    CK_ATTRIBUTE empty[] = {{CKA_INVALID, nullptr, 0}};
    EXPECT_EQ(take(vantor_attrs_to_string(empty, -1)), "(0) [ ]");
    EXPECT_EQ(take(vantor_attrs_to_string(nullptr, -1)), "(0) [ ]");
    EXPECT_EQ(take(vantor_attrs_to_string(empty, 0)), "(0) [ ]");
}

TEST(AttrsFormat, AppendsToWhatTheBufferHolds) {
    vantor_buffer buffer;
    ASSERT_TRUE(vantor_buffer_init(&buffer, 0));
    buffer_append_printf(&buffer, "%s %d:", "template", 7);
    // "template 7:" has eleven characters; the length does not count a closing zero.
    EXPECT_EQ(buffer.len, 11u);
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE attrs[] = {{CKA_TOKEN, &yes, 1}, {CKA_INVALID, nullptr, 0}};
    vantor_attrs_format(&buffer, attrs, -1);
    // Adds one zero byte by hand, so that the data can be compared as a C string in the next step.
    vantor_buffer_add(&buffer, "", 1);
    EXPECT_STREQ(static_cast<char *>(buffer.data), R"(template 7:(1) [ { CKA_TOKEN = (1) "\x01" } ])");
    vantor_buffer_uninit(&buffer);
}

// No allocation succeeds, so each of the two calls fails at its first buffer reserve and must
// answer null.
TEST(AttrFormatMemory, NoBufferGivesNull) {
    char abc[] = "abc";
    CK_ATTRIBUTE attr = {CKA_LABEL, abc, 3};
    StderrCapture capture;
    char *one;
    char *many;
    {
        // The inner scope ends the failures before the checks and the capture need memory
        // themselves.
        auto failing = FailingAllocations::after(0);
        one = vantor_attr_to_string(&attr, no_class);
        many = vantor_attrs_to_string(&attr, 1);
    }
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(many, nullptr);
    // Two lines for each call: the buffer reports the failed reserve, then the function that asked
    // for it reports as well.
    EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at buffer_realloc\n"
                              "vantor: shouldn't be reached at vantor_attr_to_string\n"
                              "vantor: shouldn't be reached at buffer_realloc\n"
                              "vantor: shouldn't be reached at vantor_attrs_to_string\n");
}

// The 100-byte label makes the text outgrow its first reserve, so the failure comes in the middle
// of formatting. The half-built text must be dropped rather than returned cut short.
TEST(AttrFormatMemory, FailedGrowthGivesNullAndKeepsNothing) {
    std::string label(100, 'z');
    CK_ATTRIBUTE attr = {CKA_LABEL, label.data(), label.size()};
    StderrCapture capture;
    char *text;
    {
        // The 32-byte reserve succeeds; growing past it fails.
        auto failing = FailingAllocations::after(1);
        text = vantor_attr_to_string(&attr, no_class);
    }
    EXPECT_EQ(text, nullptr);
    std::string lines = capture.text();
    // rfind with position 0 is a starts-with test. Only the first three reports and the last one
    // are fixed; how many more appends fail in between is left open.
    EXPECT_EQ(lines.rfind("vantor: shouldn't be reached at buffer_realloc\n"
                          "vantor: shouldn't be reached at vantor_buffer_append\n"
                          "vantor: 'at != NULL' not true at vantor_buffer_add\n",
                          0),
              0u)
        << lines;
    const std::string last = "vantor: 'vantor_buffer_ok (buffer)' not true at vantor_buffer_steal\n";
    // Without this the subtraction in the next line would wrap around for a shorter text, since
    // sizes are unsigned.
    ASSERT_GE(lines.size(), last.size());
    EXPECT_EQ(lines.substr(lines.size() - last.size()), last);
}

TEST(AttrFormatMemory, EveryAllocationFailurePointGivesNull) {
    // With the certificate class the 300-byte value is printed up to its cut, so the text grows
    // past the first reserve and the run has more than one allocation.
    CK_OBJECT_CLASS klass = CKO_CERTIFICATE;
    std::string value(300, 'v');
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &klass, sizeof klass},
                            {CKA_VALUE, value.data(), value.size()},
                            {CKA_INVALID, nullptr, 0}};
    // Count the allocations of a full run, then fail each one in turn.
    long total;
    {
        // The limit of 1000 is there to let the run finish; the count is read before the scope
        // closes.
        auto counting = FailingAllocations::after(1000);
        free(vantor_attrs_to_string(attrs, -1));
        total = vantor_test_allocation_count();
    }
    // At least two allocations are needed for the loop to cover both the first reserve and a later
    // growth.
    ASSERT_GT(total, 1);
    for (long k = 1; k <= total; k++) {
        StderrCapture capture;
        char *text;
        {
            // Only allocation k is to fail, so later ones could succeed again; the text must be
            // null even then.
            auto failing = FailingAllocations::number(k);
            text = vantor_attrs_to_string(attrs, -1);
        }
        EXPECT_EQ(text, nullptr) << "allocation " << k;
        EXPECT_NE(capture.text(), "");
        // Null when the test passes; it releases the text when the check above has failed.
        free(text);
    }
}

} // namespace

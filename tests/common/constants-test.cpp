// SPDX-License-Identifier: MIT
// Constant name tables: shape of every table, the nickname rule, lookups by value and by text.
#include "vantor-mock/constants.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace {

// One row per constant table, with the facts its rows must satisfy. The count leaves out the
// closing row with the null name, and a false nicknames flag means that no row of the table may
// have one.
struct TableCase {
    const char *name;
    const vantor_constant *table;
    int count;
    const char *prefix; // family prefix of the names; null for the categories
    bool nicknames;
};

const TableCase table_cases[] = {
    {"types", vantor_constant_types, 124, "CKA_", true},
    {"classes", vantor_constant_classes, 16, "CKO_", true},
    {"trusts", vantor_constant_trusts, 6, "CKT_", true},
    {"certs", vantor_constant_certs, 3, "CKC_", true},
    {"keys", vantor_constant_keys, 25, "CKK_", true},
    {"asserts", vantor_constant_asserts, 3, "CKT_", true},
    {"categories", vantor_constant_categories, 4, nullptr, true},
    {"mechanisms", vantor_constant_mechanisms, 213, "CKM_", true},
    {"states", vantor_constant_states, 5, "CKS_", false},
    {"users", vantor_constant_users, 3, "CKU_", false},
    {"returns", vantor_constant_returns, 87, "CKR_", false},
};

// Rows whose nicknames do not follow the rule.
const std::map<std::string, std::vector<std::string>> nick_exceptions = {
    {"CKA_VERIFY_RECOVER", {"recover"}},
    {"CKA_SUB_PRIME_BITS", {"subprime-bits"}},
    {"CKA_NSS_SMIME_INFO", {"nss-smime-constant"}},
    {"CKA_PUBLIC_KEY_INFO", {"public-key-info", "x-public-key-info"}},
    {"CKM_DSA", {}},
    {"CKM_RC4", {}},
};

// Collects the nicknames up to the first null slot. A row without any gives an empty vector, which
// compares directly with the expected list.
std::vector<std::string> nicks_of(const vantor_constant &row) {
    std::vector<std::string> nicks;
    for (const char *nick : row.nicks) {
        if (nick == nullptr)
            break;
        nicks.push_back(nick);
    }
    return nicks;
}

// The name without its family prefix, in lower case, with '-' for '_'.
std::string nick_by_rule(const std::string &name, const std::string &prefix) {
    // For "CKA_X_CRITICAL" and "CKA_" this leaves "X_CRITICAL", which the loop turns into
    // "x-critical".
    std::string nick = name.substr(prefix.size());
    for (char &c : nick)
        c = c == '_' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return nick;
}

class ConstantTables : public testing::TestWithParam<TableCase> {};

TEST_P(ConstantTables, SortedCountedAndNamed) {
    const TableCase &c = GetParam();
    int count = 0;
    // The rows are counted up to the null name instead of trusting the expected number. The
    // remaining checks use this count, so they stay within the table even when the two disagree.
    while (c.table[count].name != nullptr)
        count++;
    EXPECT_EQ(count, c.count);
    const vantor_constant &sentinel = c.table[count];
    // The closing row is more than a null name: it must also hold CKA_INVALID and have no
    // nickname.
    EXPECT_EQ(sentinel.value, CKA_INVALID);
    EXPECT_EQ(sentinel.nicks[0], nullptr);

    for (int i = 0; i < count; i++) {
        const vantor_constant &row = c.table[i];
        // Names the current row in the message of a failed check, since the loop runs the same
        // checks for each row.
        SCOPED_TRACE(row.name);
        if (i > 0) {
            // The order must be strictly rising, so two equal neighbours fail as well and no value
            // can occur twice in one table.
            EXPECT_LT(c.table[i - 1].value, row.value);
        }
        // Every counted row is found by its value.
        EXPECT_STREQ(vantor_constant_name(c.table, row.value), row.name);
        // The lookup by value gives only the first nickname; a second one, as for
        // CKA_PUBLIC_KEY_INFO, matters only in the reverse direction.
        EXPECT_EQ(vantor_constant_nick(c.table, row.value), row.nicks[0]);
        // The last of these four slots must stay null, so a row has at most three nicknames and a
        // loop looking for null ends inside the array.
        EXPECT_EQ(row.nicks[3], nullptr);

        std::vector<std::string> expected;
        if (c.prefix == nullptr) {
            // Category names have no prefix to strip, and the name itself serves as the nickname.
            expected = {row.name};
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // leading prefix.
            EXPECT_EQ(std::string(row.name).rfind(c.prefix, 0), 0u);
            auto exception = nick_exceptions.find(row.name);
            if (!c.nicknames)
                expected = {};
            else if (exception != nick_exceptions.end())
                expected = exception->second;
            else
                expected = {nick_by_rule(row.name, c.prefix)};
        }
        EXPECT_EQ(nicks_of(row), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ConstantTables, testing::ValuesIn(table_cases),
                         [](const testing::TestParamInfo<TableCase> &info) {
                             return std::string(info.param.name);
                         });

// The table-wide test takes its values from the tables themselves and would not notice a wrong
// number that keeps the order. These literals tie selected names to fixed values.
TEST(Constants, SpotValues) {
    EXPECT_STREQ(vantor_constant_name(vantor_constant_types, 0x180), "CKA_ECDSA_PARAMS");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_types, 0x134), "CKA_SUB_PRIME_BITS");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_types, 0x40000211), "CKA_WRAP_TEMPLATE");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_types, 0xce536360), "CKA_TRUST_STEP_UP_APPROVED");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_types, 0xd1565465), "CKA_X_CRITICAL");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_keys, 0x18), "CKK_CAST128");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_keys, 0xce534351), "CKK_NSS_PKCS8");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_mechanisms, 0x320), "CKM_CAST5_KEY_GEN");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_mechanisms, 0x2002), "CKM_X9_42_DH_PARAMETER_GEN");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_classes, 0xd15654c8), "CKO_X_CERTIFICATE_EXTENSION");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_trusts, 0xce53435b), "CKT_NSS_VALID_DELEGATOR");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_asserts, 2), "CKT_X_PINNED_CERTIFICATE");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_returns, 0x200), "CKR_FUNCTION_REJECTED");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_states, 4), "CKS_RW_SO_FUNCTIONS");
    EXPECT_STREQ(vantor_constant_name(vantor_constant_users, 2), "CKU_CONTEXT_SPECIFIC");
}

// A null expected_name means that no row is found. A null expected_nick beside a name means that
// the row exists but has no nickname.
struct LookupCase {
    const char *name;
    const vantor_constant *table;
    CK_ULONG value;
    const char *expected_name;
    const char *expected_nick;
};

// Building a std::string from a null pointer is undefined, so null becomes a visible marker. The
// comparison then works on text, and a failure prints readable values.
std::string text_or_null(const char *text) {
    return text != nullptr ? text : "(null)";
}

class ConstantLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConstantLookup, ByValue) {
    const LookupCase &c = GetParam();
    StderrCapture capture;
    const char *name = vantor_constant_name(c.table, c.value);
    const char *nick = vantor_constant_nick(c.table, c.value);
    // A value without a row is an ordinary answer and must print nothing, unlike a table that is
    // not registered.
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(text_or_null(name), text_or_null(c.expected_name));
    EXPECT_EQ(text_or_null(nick), text_or_null(c.expected_nick));
}

// Value 0 is a real row, CKA_CLASS, so zero cannot stand for "not found". The row for CKA_INVALID
// checks that the closing row of the table is not taken for a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantLookup,
    testing::Values(LookupCase{"Label", vantor_constant_types, 3, "CKA_LABEL", "label"},
                    LookupCase{"NoRow", vantor_constant_types, 0x13, nullptr, nullptr},
                    LookupCase{"First", vantor_constant_types, 0, "CKA_CLASS", "class"},
                    LookupCase{"Last", vantor_constant_types, 0xd1565465, "CKA_X_CRITICAL", "x-critical"},
                    LookupCase{"SentinelValue", vantor_constant_types, CKA_INVALID, nullptr, nullptr},
                    LookupCase{"VerifyRecover", vantor_constant_types, CKA_VERIFY_RECOVER,
                               "CKA_VERIFY_RECOVER", "recover"},
                    LookupCase{"PublicKeyInfo", vantor_constant_types, 0x129, "CKA_PUBLIC_KEY_INFO",
                               "public-key-info"},
                    LookupCase{"Dsa", vantor_constant_mechanisms, CKM_DSA, "CKM_DSA", nullptr},
                    LookupCase{"Rc4", vantor_constant_mechanisms, CKM_RC4, "CKM_RC4", nullptr},
                    LookupCase{"Ok", vantor_constant_returns, CKR_OK, "CKR_OK", nullptr},
                    LookupCase{"OtherEntry", vantor_constant_categories, 3, "other-entry", "other-entry"},
                    LookupCase{"X509", vantor_constant_certs, CKC_X_509, "CKC_X_509", "x-509"},
                    LookupCase{"SerialNumber", vantor_constant_types, CKA_SERIAL_NUMBER, "CKA_SERIAL_NUMBER",
                               "serial-number"}),
    CaseName());

TEST(Constants, UnregisteredTableIsReported) {
    // The row in this table is well formed and its value does occur in the types table, yet the
    // lookup must refuse it: a table is recognised by its address, not by its contents.
    static const vantor_constant other[] = {{3, "CKA_LABEL", {"label"}}, {CKA_INVALID, nullptr, {}}};
    StderrCapture capture;
    EXPECT_EQ(vantor_constant_name(other, 3), nullptr);
    // A pointer into a registered table, one row past its start, does not count as that table
    // either. Each of the two lookups adds one line to the captured output.
    EXPECT_EQ(vantor_constant_nick(vantor_constant_types + 1, 3), nullptr);
    EXPECT_EQ(capture.text(), "vantor: shouldn't be reached at lookup_info\n"
                              "vantor: shouldn't be reached at lookup_info\n");
}

// The nick flag chooses which dictionary is built, from names or from nicknames. A value of
// CKA_INVALID means that the text must not be found.
struct ReverseCase {
    const char *name;
    bool nick;
    const char *text;
    CK_ULONG value;
};

class ConstantResolve : public testing::TestWithParam<ReverseCase> {};

TEST_P(ConstantResolve, ByText) {
    const ReverseCase &c = GetParam();
    // The caller owns the returned dictionary and has to free it after the lookup.
    vantor_dict *reversed = vantor_constant_reverse(c.nick);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(vantor_constant_resolve(reversed, c.text), c.value);
    vantor_dict_free(reversed);
}

// Texts match exactly: case counts, a mere prefix is not enough, and names and nicknames do not
// mix. By the rule both CKK_RC4 and CKM_RC4 would be "rc4"; the mechanism has no nickname, so the
// text leads to the key type. Category texts resolve in both dictionaries because name and
// nickname are the same.
INSTANTIATE_TEST_SUITE_P(Cases, ConstantResolve,
                         testing::Values(ReverseCase{"Name", false, "CKA_LABEL", 3},
                                         ReverseCase{"NickInNames", false, "label", CKA_INVALID},
                                         ReverseCase{"NameInNicks", true, "CKA_LABEL", CKA_INVALID},
                                         ReverseCase{"LowerCaseName", false, "cka_label", CKA_INVALID},
                                         ReverseCase{"UpperCaseNick", true, "LABEL", CKA_INVALID},
                                         ReverseCase{"Recover", true, "recover", 0x10b},
                                         ReverseCase{"RuleNickOfException", true, "verify-recover",
                                                     CKA_INVALID},
                                         ReverseCase{"SecondNick", true, "x-public-key-info", 0x129},
                                         ReverseCase{"CategoryNick", true, "authority", 2},
                                         ReverseCase{"CategoryName", false, "authority", 2},
                                         ReverseCase{"Mechanism", false, "CKM_AES_CBC", CKM_AES_CBC},
                                         ReverseCase{"MechanismNick", true, "aes-cbc", CKM_AES_CBC},
                                         ReverseCase{"KeyNickNotMechanism", true, "rc4", CKK_RC4},
                                         ReverseCase{"ReturnCode", false, "CKR_FUNCTION_REJECTED", 0x200},
                                         ReverseCase{"ReturnCodeHasNoNick", true, "ok", CKA_INVALID},
                                         ReverseCase{"Prefix", false, "CKA_LAB", CKA_INVALID},
                                         ReverseCase{"Empty", true, "", CKA_INVALID}),
                         CaseName());

// Every name and every nickname of every row leads back to that row's value, and none repeats.
TEST(Constants, ReverseDictionariesCoverEveryRow) {
    vantor_dict *names = vantor_constant_reverse(false);
    vantor_dict *nicks = vantor_constant_reverse(true);
    ASSERT_NE(names, nullptr);
    ASSERT_NE(nicks, nullptr);
    unsigned name_count = 0, nick_count = 0;
    for (const TableCase &c : table_cases) {
        for (const vantor_constant *row = c.table; row->name != nullptr; row++) {
            name_count++;
            EXPECT_EQ(vantor_constant_resolve(names, row->name), row->value) << row->name;
            for (const std::string &nick : nicks_of(*row)) {
                nick_count++;
                EXPECT_EQ(vantor_constant_resolve(nicks, nick.c_str()), row->value) << nick;
            }
        }
    }
    EXPECT_EQ(name_count, 489u);
    EXPECT_EQ(nick_count, 393u);
    EXPECT_EQ(vantor_dict_size(names), name_count);
    EXPECT_EQ(vantor_dict_size(nicks), nick_count);
    vantor_dict_free(names);
    vantor_dict_free(nicks);
}

TEST(Constants, ResolvePreconditions) {
    vantor_dict *names = vantor_constant_reverse(false);
    ASSERT_NE(names, nullptr);
    StderrCapture capture;
    // Both arguments are null, but only the first check reports: the call returns at the first
    // failed precondition. The expected output therefore has two lines for two calls.
    EXPECT_EQ(vantor_constant_resolve(nullptr, nullptr), CKA_INVALID);
    EXPECT_EQ(vantor_constant_resolve(names, nullptr), CKA_INVALID);
    EXPECT_EQ(capture.text(), "vantor: 'reversed != NULL' not true at vantor_constant_resolve\n"
                              "vantor: 'string != NULL' not true at vantor_constant_resolve\n");
    vantor_dict_free(names);
}

TEST(Constants, ReverseWithoutMemory) {
    StderrCapture capture;
    vantor_dict *none;
    vantor_dict *partial;
    {
        // Even the dictionary cannot be created here, so the function reports that its own result
        // is null and returns without adding entries.
        auto failing = FailingAllocations::after(0);
        none = vantor_constant_reverse(false);
    }
    {
        // The dictionary itself takes two blocks; the third allocation is the first entry.
        auto failing = FailingAllocations::number(3);
        // Here the dictionary exists but its first entry fails. The failure is reported twice,
        // first by vantor_dict_set and then by its caller, and the result is null, not a
        // dictionary with entries missing.
        partial = vantor_constant_reverse(true);
    }
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(partial, nullptr);
    EXPECT_EQ(capture.text(), "vantor: 'lookups != NULL' not true at vantor_constant_reverse\n"
                              "vantor: shouldn't be reached at vantor_dict_set\n"
                              "vantor: shouldn't be reached at vantor_constant_reverse\n");
}

// Test output prints return codes through the same table.
TEST(Constants, ReturnCodeNamesInTestOutput) {
    EXPECT_EQ(ckr_name(CKR_OK), "CKR_OK");
    EXPECT_EQ(ckr_name(CKR_ARGUMENTS_BAD), "CKR_ARGUMENTS_BAD");
    EXPECT_EQ(ckr_name(CKR_FUNCTION_REJECTED), "CKR_FUNCTION_REJECTED");
    // A code without a row in the table is printed as a hexadecimal number. The same happens to
    // CKR_VENDOR_DEFINED: although it has a symbolic name in the headers, the output shows
    // 0x80000000.
    EXPECT_EQ(ckr_name(0x12345), "0x12345");
    EXPECT_EQ(ckr_name(CKR_VENDOR_DEFINED), "0x80000000");
}

} // namespace

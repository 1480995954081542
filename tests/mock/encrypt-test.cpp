// SPDX-License-Identifier: MIT
// Encryption and decryption with the capitalize mechanism, through the function table.
#include "fixture.h"
#include "vantor-mock/compat.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The init helpers default to a key and mechanism that work together, and a test overrides one or
// both to provoke a failure. They hand back the raw code, so the caller decides between
// ASSERT_CKR, where later steps depend on success, and EXPECT_CKR.
class CapitalizeTest : public SessionTest {
  protected:
    CK_RV encrypt_init(CK_OBJECT_HANDLE key = PUBLIC_CAPITALIZE,
                       CK_MECHANISM_TYPE type = CKM_MOCK_CAPITALIZE) {
        // The mechanism takes no parameter, hence the null pointer with length 0.
        CK_MECHANISM mech = {type, nullptr, 0};
        return module->C_EncryptInit(session, &mech, key);
    }
    CK_RV decrypt_init(CK_OBJECT_HANDLE key = PRIVATE_CAPITALIZE,
                       CK_MECHANISM_TYPE type = CKM_MOCK_CAPITALIZE) {
        CK_MECHANISM mech = {type, nullptr, 0};
        return module->C_DecryptInit(session, &mech, key);
    }
    // A one-byte update that shows whether the operation is still active.
    CK_RV encrypt_probe() {
        // The length of 1 fits the result exactly, so a missing operation is what the probe
        // reports as CKR_OPERATION_NOT_INITIALIZED. An update does not end an operation, so a
        // successful probe leaves it active for further steps.
        CK_BYTE in = 'a', out = 0;
        CK_ULONG len = 1;
        return module->C_EncryptUpdate(session, &in, 1, &out, &len);
    }
    CK_RV decrypt_probe() {
        CK_BYTE in = 'A', out = 0;
        CK_ULONG len = 1;
        return module->C_DecryptUpdate(session, &in, 1, &out, &len);
    }
};

TEST_F(CapitalizeTest, EncryptUpperCasesAndEndsTheOperation) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    auto in = bytes("Hello, World! 123");
    CK_BYTE out[32];
    // The length goes in as the capacity of out, 32, and comes back as the number of bytes
    // produced, 17 here.
    CK_ULONG len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_Encrypt(session, in.data(), in.size(), out, &len));
    EXPECT_EQ("HELLO, WORLD! 123", text(out, len));
    EXPECT_EQ(17u, len);

    // The first call left 17 in len, so the full capacity is restored. The second call then
    // differs from the first only in that the operation has ended.
    len = sizeof out;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_Encrypt(session, in.data(), in.size(), out, &len));
}

TEST_F(CapitalizeTest, DecryptLowerCasesWithoutLogin) {
    ASSERT_CKR(CKR_OK, decrypt_init());
    // The input mixes both cases: "HELLO" and the W are lowered, while "orld", the comma and the
    // space must pass through unchanged.
    auto in = bytes("HELLO, World");
    CK_BYTE out[32];
    CK_ULONG len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_Decrypt(session, in.data(), in.size(), out, &len));
    EXPECT_EQ("hello, world", text(out, len));
}

// Every byte value maps as the portable ASCII case helpers do: only letters change.
TEST_F(CapitalizeTest, EveryByteValueMapsLikeTheAsciiHelpers) {
    // Each input byte equals its own index, so up[i] and down[i] are directly the mapping of byte
    // value i.
    CK_BYTE all[256], up[256], down[256];
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<CK_BYTE>(i);
    CK_ULONG len = sizeof up;
    ASSERT_CKR(CKR_OK, encrypt_init());
    ASSERT_CKR(CKR_OK, module->C_Encrypt(session, all, sizeof all, up, &len));
    // The encryption wrote its output length to len, so it is set again to the capacity of the
    // buffer now used.
    len = sizeof down;
    ASSERT_CKR(CKR_OK, decrypt_init());
    ASSERT_CKR(CKR_OK, module->C_Decrypt(session, all, sizeof all, down, &len));
    for (int i = 0; i < 256; i++) {
        // The index runs from 0 to 255 and CK_BYTE is unsigned, so values from 128 up compare as
        // themselves and not as negative numbers.
        EXPECT_EQ(vantor_ascii_toupper(i), up[i]) << "byte " << i;
        EXPECT_EQ(vantor_ascii_tolower(i), down[i]) << "byte " << i;
    }
}

// A large buffer encrypted and decrypted in place, in several updates of odd sizes.
TEST_F(CapitalizeTest, LargeBuffersInPlace) {
    std::vector<CK_BYTE> data(1 << 20);
    // The factor 7 is odd, so the low byte runs through many values, and i / 251 shifts the
    // pattern so that it does not simply repeat every 256 bytes. Index 0 gives 0, while index 256
    // gives 1792 + 1, which is 1 as a byte. A part written to the wrong place would therefore show
    // up.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<CK_BYTE>(i * 7 + i / 251);
    // Encrypting in place destroys the input, so the expected values are worked out from this
    // copy.
    std::vector<CK_BYTE> original = data;

    ASSERT_CKR(CKR_OK, encrypt_init());
    // Of the 1048576 bytes, 1000003 go into the first update and 48573 into the second. Both sizes
    // are odd, so the split falls on no power-of-two boundary.
    const CK_ULONG first = 1000003;
    CK_ULONG len = first;
    ASSERT_CKR(CKR_OK, module->C_EncryptUpdate(session, data.data(), first, data.data(), &len));
    EXPECT_EQ(first, len);
    // The capacity is exactly what remains after the first part. A larger value would claim room
    // beyond the end of the vector.
    len = data.size() - first;
    ASSERT_CKR(CKR_OK, module->C_EncryptUpdate(session, data.data() + first, data.size() - first,
                                               data.data() + first, &len));
    // ASSERT_EQ stops at the first wrong byte. EXPECT_EQ could report up to a million of them.
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(vantor_ascii_toupper(original[i]), data[i]) << "byte " << i;

    // The encryption was never finalised, so it is still active here. A decrypt init simply
    // replaces it, as AnotherInitRestartsOrSwitchesFamily checks.
    ASSERT_CKR(CKR_OK, decrypt_init());
    len = data.size();
    ASSERT_CKR(CKR_OK, module->C_Decrypt(session, data.data(), data.size(), data.data(), &len));
    // The result is compared with the lowered original, not the original itself, because the round
    // trip loses case: an original 'A' stays 'A' when encrypted and becomes 'a' when decrypted.
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(vantor_ascii_tolower(original[i]), data[i]) << "byte " << i;
}

TEST_F(CapitalizeTest, LengthQueryOfTheSinglePartCallKeepsTheOperation) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    auto in = bytes("abcdef");
    CK_ULONG len = 0;
    // With a null buffer the incoming length of 0 is not treated as too small. The call answers
    // CKR_OK and stores the size needed.
    ASSERT_CKR(CKR_OK, module->C_Encrypt(session, in.data(), in.size(), nullptr, &len));
    EXPECT_EQ(6u, len);
    CK_BYTE out[6];
    // len still holds the 6 from the query and serves as the capacity, which matches out exactly.
    // No new init is needed, because the query kept the operation.
    ASSERT_CKR(CKR_OK, module->C_Encrypt(session, in.data(), in.size(), out, &len));
    EXPECT_EQ("ABCDEF", text(out, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, encrypt_probe());
}

TEST_F(CapitalizeTest, BufferTooSmallKeepsTheOperation) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    auto in = bytes("abcdef");
    // The filler shows whether a rejected call wrote anything, even a partial result of the 5
    // bytes that would have fitted.
    CK_BYTE out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // One byte less than the 6 the input needs.
    CK_ULONG len = 5;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_EncryptUpdate(session, in.data(), in.size(), out, &len));
    EXPECT_EQ(6u, len);
    EXPECT_EQ("xxxxxxxx", text(out, sizeof out));
    // The rejected call replaced the 5 in len with the required 6, so the retry can pass it on
    // unchanged.
    ASSERT_CKR(CKR_OK, module->C_EncryptUpdate(session, in.data(), in.size(), out, &len));
    EXPECT_EQ("ABCDEF", text(out, len));

    // The single-part call too: too small keeps it, the retry succeeds and ends it.
    len = 1;
    // The update above left the encryption active, so the single-part call runs on it without
    // another init.
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_Encrypt(session, in.data(), in.size(), out, &len));
    EXPECT_EQ(6u, len);
    ASSERT_CKR(CKR_OK, module->C_Encrypt(session, in.data(), in.size(), out, &len));
    EXPECT_EQ("ABCDEF", text(out, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, encrypt_probe());
}

TEST_F(CapitalizeTest, EmptyPartAndFinalWithoutBuffer) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    // The input pointer must be valid even for an empty part, since a null part is refused at
    // length 0 too (see EncryptUpdateNullPartOfLengthZero). The 'z' shows whether the output is
    // touched.
    CK_BYTE in = 'q', out = 'z';
    CK_ULONG len = 1;
    ASSERT_CKR(CKR_OK, module->C_EncryptUpdate(session, &in, 0, &out, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ('z', out);

    // A null buffer asks the final's length, 0, and keeps the encryption for the call with a buffer,
    // as the two-call idiom needs; that call ends it.
    len = 99;
    // The 99 put into len beforehand makes the 0 visible as something the call wrote. The same is
    // done again before the second final.
    ASSERT_CKR(CKR_OK, module->C_EncryptFinal(session, nullptr, &len));
    EXPECT_EQ(0u, len);
    len = 99;
    ASSERT_CKR(CKR_OK, module->C_EncryptFinal(session, &out, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ('z', out) << "nothing written";
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, encrypt_probe());
    // A length query needs an active operation as well: once the encryption has ended, a null
    // buffer no longer gets the answer 0.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_EncryptFinal(session, nullptr, &len));
}

TEST_F(CapitalizeTest, DecryptFinalLengthQueryKeepsTheDecryption) {
    ASSERT_CKR(CKR_OK, decrypt_init());
    CK_BYTE out = 'z';
    CK_ULONG len = 99;
    ASSERT_CKR(CKR_OK, module->C_DecryptFinal(session, nullptr, &len));
    EXPECT_EQ(0u, len);
    // The probe runs between the query and the real final. The byte it decrypts is returned at
    // once, so the final after it still has nothing to hand out and reports 0.
    EXPECT_CKR(CKR_OK, decrypt_probe()) << "still decrypting";
    len = 99;
    ASSERT_CKR(CKR_OK, module->C_DecryptFinal(session, &out, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ('z', out);
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, decrypt_probe());
}

// A session holds one cipher operation at a time. A successful init replaces whatever is active,
// of either family, without reporting an error.
TEST_F(CapitalizeTest, AnotherInitRestartsOrSwitchesFamily) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    ASSERT_CKR(CKR_OK, encrypt_init());
    EXPECT_CKR(CKR_OK, encrypt_probe());
    ASSERT_CKR(CKR_OK, decrypt_init());
    // The encrypt probe fails without harming the new decryption, so the decrypt probe after it
    // can still succeed.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, encrypt_probe());
    EXPECT_CKR(CKR_OK, decrypt_probe());
}

TEST_F(CapitalizeTest, SearchEndsTheOperation) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    // A null template with count 0 sets no search criteria. Searches and cipher operations
    // displace each other: here the search ends the encryption, and EndsTheSearch below covers the
    // other direction.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, encrypt_probe());
}

TEST_F(CapitalizeTest, UnknownSessionAndModuleNotInitialised) {
    CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    // The offset of 1000 gives a handle that was not opened, while mechanism and key are valid, so
    // the session is the one thing wrong.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_EncryptInit(session + 1000, &mech, PUBLIC_CAPITALIZE));
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    // The handle comes from before C_Finalize, yet the answer is not CKR_SESSION_HANDLE_INVALID:
    // the module's own state is checked before the session.
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_EncryptInit(session, &mech, PUBLIC_CAPITALIZE));
    // Puts the module back into the initialised state in which the test began.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
}

// The other family's update and final do not see the active operation and leave it alone.
struct CrossFamilyCase {
    const char *name;
    bool decrypting; // the active operation
    // The rows are built before a fixture exists, so the function table and session are passed in
    // when the test runs.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
};

// GoogleTest prints a parameter through this operator. Without it, a failure would show the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &os, const CrossFamilyCase &c) {
    return os << c.name;
}

// The fixture base is already a test class, so the parameter comes through WithParamInterface and
// not TestWithParam, which would bring in a second one.
class CapitalizeCrossFamilyTest : public CapitalizeTest,
                                  public testing::WithParamInterface<CrossFamilyCase> {};

TEST_P(CapitalizeCrossFamilyTest, OtherFamilyIsNotInitialised) {
    const CrossFamilyCase &c = GetParam();
    ASSERT_CKR(CKR_OK, c.decrypting ? decrypt_init() : encrypt_init());
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, c.call(module, session));
    // Probes the family that was started, which proves that the refused call did not end it.
    EXPECT_CKR(CKR_OK, c.decrypting ? decrypt_probe() : encrypt_probe());
}

// These live at namespace scope so that the lambdas can use them without captures. The rows share
// them, and the test looks at return codes, not at their contents.
CK_BYTE cross_in[3] = {'a', 'B', 'c'};
CK_BYTE cross_out[3];
CK_ULONG cross_len = 3;

// Update, final and the single-part call of each family are tried while the other family is
// active.
INSTANTIATE_TEST_SUITE_P(
    Calls, CapitalizeCrossFamilyTest,
    testing::Values(CrossFamilyCase{"EncryptUpdateWhileDecrypting", true,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_EncryptUpdate(s, cross_in, 3, cross_out, &cross_len);
                                    }},
                    CrossFamilyCase{"EncryptFinalWhileDecrypting", true,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_EncryptFinal(s, cross_out, &cross_len);
                                    }},
                    CrossFamilyCase{"EncryptWhileDecrypting", true,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_Encrypt(s, cross_in, 3, cross_out, &cross_len);
                                    }},
                    CrossFamilyCase{"DecryptUpdateWhileEncrypting", false,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_DecryptUpdate(s, cross_in, 3, cross_out, &cross_len);
                                    }},
                    CrossFamilyCase{"DecryptFinalWhileEncrypting", false,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_DecryptFinal(s, cross_out, &cross_len);
                                    }},
                    CrossFamilyCase{"DecryptWhileEncrypting", false,
                                    [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                        return m->C_Decrypt(s, cross_in, 3, cross_out, &cross_len);
                                    }}),
    CaseName());

// A failed init keeps the active operation, but ends a search already before the checks.
struct InitFailureCase {
    const char *name;
    // Chooses the init that must fail. It is independent of the active operation, which is an
    // encryption in KeepsTheActiveOperation, so the rows with true also cover a failed switch of
    // family.
    bool decrypt;
    CK_MECHANISM_TYPE mechanism;
    CK_OBJECT_HANDLE key;
    CK_RV expected;
};

std::ostream &operator<<(std::ostream &os, const InitFailureCase &c) {
    return os << c.name;
}

class CapitalizeInitFailureTest : public CapitalizeTest, public testing::WithParamInterface<InitFailureCase> {
  protected:
    // Forwards the row's key and mechanism in place of the helpers' defaults.
    CK_RV failing_init() {
        const InitFailureCase &c = GetParam();
        return c.decrypt ? decrypt_init(c.key, c.mechanism) : encrypt_init(c.key, c.mechanism);
    }
};

TEST_P(CapitalizeInitFailureTest, KeepsTheActiveOperation) {
    ASSERT_CKR(CKR_OK, encrypt_init());
    EXPECT_CKR(GetParam().expected, failing_init());
    EXPECT_CKR(CKR_OK, encrypt_probe());
}

TEST_P(CapitalizeInitFailureTest, EndsTheSearch) {
    // No cipher operation is active here, only a search. Together with the test above this shows
    // that the same failed init spares an encryption but not a search.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_CKR(GetParam().expected, failing_init());
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(session, found, 4, &count));
}

// Most rows have one thing wrong. MechanismCheckedBeforeKey has two for an encryption, the count
// mechanism and key 3, and expecting CKR_MECHANISM_INVALID fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Inits, CapitalizeInitFailureTest,
    testing::Values(
        InitFailureCase{"EncryptWithPrivateKey", false, CKM_MOCK_CAPITALIZE, 3, CKR_KEY_HANDLE_INVALID},
        InitFailureCase{"EncryptWithPrefixKey", false, CKM_MOCK_CAPITALIZE, 6, CKR_KEY_HANDLE_INVALID},
        InitFailureCase{"DecryptWithPublicKey", true, CKM_MOCK_CAPITALIZE, 4, CKR_KEY_HANDLE_INVALID},
        InitFailureCase{"EncryptWithPrefixMechanism", false, CKM_MOCK_PREFIX, 4, CKR_MECHANISM_INVALID},
        InitFailureCase{"DecryptWithCountMechanism", true, CKM_MOCK_COUNT, 3, CKR_MECHANISM_INVALID},
        InitFailureCase{"MechanismCheckedBeforeKey", false, CKM_MOCK_COUNT, 3, CKR_MECHANISM_INVALID}),
    CaseName());

// Argument checks: the exact report line and code; the active operation survives them.
struct CapitalizeCheckCase {
    const char *name;
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
    CK_RV expected;
    // The whole of the expected stderr output, newline included. It is compared for equality, so a
    // second report would fail the row too.
    const char *line;
};

std::ostream &operator<<(std::ostream &os, const CapitalizeCheckCase &c) {
    return os << c.name;
}

class CapitalizeCheckTest : public CapitalizeTest, public testing::WithParamInterface<CapitalizeCheckCase> {};

TEST_P(CapitalizeCheckTest, ReportsAndKeepsTheOperation) {
    const CapitalizeCheckCase &c = GetParam();
    ASSERT_CKR(CKR_OK, encrypt_init());
    // Capturing starts after the init, so the text holds only what the row's call reports.
    StderrCapture capture;
    CK_RV rv = c.call(module, session);
    std::string err = capture.text();
    EXPECT_CKR(c.expected, rv);
    EXPECT_EQ(std::string(c.line), err);
    EXPECT_CKR(CKR_OK, encrypt_probe());
}

// A valid pointer for the arguments a row does not test, often as input and output at once.
CK_BYTE check_buf[4] = {'a', 'b', 'c', 'd'};
CK_ULONG check_len = 4;

INSTANTIATE_TEST_SUITE_P(
    Checks, CapitalizeCheckTest,
    testing::Values(
        CapitalizeCheckCase{
            "EncryptInitNullMechanism",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_EncryptInit(s, nullptr, 4); },
            CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_EncryptInit\n"},
        CapitalizeCheckCase{
            "DecryptInitNullMechanism",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_DecryptInit(s, nullptr, 3); },
            CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_DecryptInit\n"},
        CapitalizeCheckCase{"EncryptUpdateNullPartOfLengthZero",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                // A null part is refused even though its length is 0, so the
                                // pointer is checked regardless of the length.
                                return m->C_EncryptUpdate(s, nullptr, 0, check_buf, &check_len);
                            },
                            CKR_DATA_INVALID, "vantor: 'part != NULL' not true at mock_C_EncryptUpdate\n"},
        CapitalizeCheckCase{"EncryptUpdateNullLength",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                return m->C_EncryptUpdate(s, check_buf, 4, check_buf, nullptr);
                            },
                            CKR_ARGUMENTS_BAD,
                            "vantor: 'encrypted_part_len != NULL' not true at mock_C_EncryptUpdate\n"},
        CapitalizeCheckCase{"EncryptNullDataReportedByUpdate",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                // The report names mock_C_EncryptUpdate because the single-part
                                // call passes its arguments on to the update step, whose checks
                                // catch the null. The code is therefore the update's as well.
                                return m->C_Encrypt(s, nullptr, 4, check_buf, &check_len);
                            },
                            CKR_DATA_INVALID, "vantor: 'part != NULL' not true at mock_C_EncryptUpdate\n"},
        CapitalizeCheckCase{"EncryptNullLengthReportedByUpdate",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                return m->C_Encrypt(s, check_buf, 4, check_buf, nullptr);
                            },
                            CKR_ARGUMENTS_BAD,
                            "vantor: 'encrypted_part_len != NULL' not true at mock_C_EncryptUpdate\n"},
        CapitalizeCheckCase{
            "EncryptFinalNullLength",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_EncryptFinal(s, check_buf, nullptr); },
            CKR_ARGUMENTS_BAD, "vantor: 'last_encrypted_part_len != NULL' not true at mock_C_EncryptFinal\n"},
        CapitalizeCheckCase{"DecryptUpdateNullInput",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                // An encryption is active here, yet the answer is not
                                // CKR_OPERATION_NOT_INITIALIZED: the pointer checks come before
                                // the look at the operation. Null input also has its own code in
                                // this family, where encryption uses CKR_DATA_INVALID.
                                return m->C_DecryptUpdate(s, nullptr, 4, check_buf, &check_len);
                            },
                            CKR_ENCRYPTED_DATA_INVALID,
                            "vantor: 'encrypted_part' not true at mock_C_DecryptUpdate\n"},
        CapitalizeCheckCase{"DecryptUpdateNullLength",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                return m->C_DecryptUpdate(s, check_buf, 4, check_buf, nullptr);
                            },
                            CKR_ARGUMENTS_BAD, "vantor: 'part_len' not true at mock_C_DecryptUpdate\n"},
        CapitalizeCheckCase{"DecryptNullLengthReportedByUpdate",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                // Decryption delegates in the same way, so the report carries the
                                // update's name and its parameter name.
                                return m->C_Decrypt(s, check_buf, 4, check_buf, nullptr);
                            },
                            CKR_ARGUMENTS_BAD, "vantor: 'part_len' not true at mock_C_DecryptUpdate\n"},
        CapitalizeCheckCase{
            "DecryptFinalNullLength",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_DecryptFinal(s, check_buf, nullptr); },
            CKR_ARGUMENTS_BAD, "vantor: 'last_part_len != NULL' not true at mock_C_DecryptFinal\n"},
        CapitalizeCheckCase{"PointersCheckedBeforeSession",
                            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                                // Both the session and the part are invalid, and the code for the
                                // part wins.
                                return m->C_EncryptUpdate(s + 1000, nullptr, 4, check_buf, &check_len);
                            },
                            CKR_DATA_INVALID, "vantor: 'part != NULL' not true at mock_C_EncryptUpdate\n"}),
    CaseName());

} // namespace

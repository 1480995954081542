// SPDX-License-Identifier: MIT
// Prefix signatures, verification, recovery and the context-specific login, through the function table.
#include "fixture.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The default prefix with its zero byte, then the preloaded key value.
const std::string DEFAULT_SIGN_PREFIX = std::string("inrwia-tbswxq:\0", 15) + "plank";

// Starts one of the four prefix operations, chosen by the attribute type that names the usage.
// CKA_VERIFY_RECOVER has no case of its own and goes through the default branch, as would a
// mistyped method. The mechanism lives on this stack frame and the parameter belongs to the
// caller.
CK_RV prefix_init(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_ATTRIBUTE_TYPE method, CK_OBJECT_HANDLE key,
                  const std::string *parameter = nullptr, CK_MECHANISM_TYPE type = CKM_MOCK_PREFIX) {
    CK_MECHANISM mech = {type, nullptr, 0};
    // A null pointer and an empty string mean different things: without a parameter the module
    // uses its default prefix, while a parameter of length zero asks for no prefix at all.
    if (parameter != nullptr) {
        mech.pParameter = const_cast<char *>(parameter->data());
        mech.ulParameterLen = parameter->size();
    }
    switch (method) {
    case CKA_SIGN:
        return m->C_SignInit(s, &mech, key);
    case CKA_SIGN_RECOVER:
        return m->C_SignRecoverInit(s, &mech, key);
    case CKA_VERIFY:
        return m->C_VerifyInit(s, &mech, key);
    default:
        return m->C_VerifyRecoverInit(s, &mech, key);
    }
}

// Runs on a session whose user is already logged in, so a signing test needs only the additional
// context-specific login. The helpers pair each operation with the key that permits it; tests that
// need a wrong pairing call prefix_init directly.
class PrefixTest : public UserSessionTest {
  protected:
    CK_RV sign_init(const std::string *parameter = nullptr) {
        return prefix_init(module, session, CKA_SIGN, PRIVATE_PREFIX, parameter);
    }
    CK_RV verify_init(const std::string *parameter = nullptr) {
        return prefix_init(module, session, CKA_VERIFY, PUBLIC_PREFIX, parameter);
    }
    // Strings rather than vectors, so that even an empty signature has a buffer.
    CK_RV verify(std::string data, std::string signature) {
        return module->C_Verify(session, reinterpret_cast<CK_BYTE *>(data.data()), data.size(),
                                reinterpret_cast<CK_BYTE *>(signature.data()), signature.size());
    }
    // Signs data in one call; empty with a failure recorded when it fails.
    std::string sign(const std::string &data) {
        auto d = bytes(data);
        CK_BYTE out[256];
        CK_ULONG len = sizeof out;
        CK_RV rv = module->C_Sign(session, d.data(), d.size(), out, &len);
        // The failure is recorded here, but the test goes on with an empty string, so a comparison
        // after it usually fails too.
        EXPECT_CKR(CKR_OK, rv);
        return rv == CKR_OK ? text(out, len) : std::string();
    }
};

TEST_F(PrefixTest, DefaultSignatureOverThreeBytes) {
    ASSERT_CKR(CKR_OK, sign_init());
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    std::string signature = sign("abc");
    // 15 prefix bytes, 5 key bytes and the one digit "3".
    EXPECT_EQ(21u, signature.size());
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "3", signature);
    CK_BYTE part[1] = {0};
    // A successful C_Sign ends the operation, so an update afterwards finds none.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_SignUpdate(session, part, 1));
}

// The context login: every signing init asks for it, only a context-specific login grants it, and a
// second one finds nothing waiting.
TEST_F(PrefixTest, ContextLoginSequence) {
    ASSERT_CKR(CKR_OK, sign_init());
    auto data = bytes("abc");
    CK_BYTE out[64];
    CK_ULONG len = sizeof out;
    // Single-part signing, update and final are each refused while the login is pending, and the
    // operation itself stays in place.
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_Sign(session, data.data(), 3, out, &len));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_SignUpdate(session, data.data(), 3));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_SignFinal(session, out, &len));

    // A logout clears nothing, and a wrong PIN neither.
    CK_UTF8CHAR wrong[] = {'g', 'r', 'a', 'x'};
    EXPECT_CKR(CKR_PIN_INCORRECT, module->C_Login(session, CKU_CONTEXT_SPECIFIC, wrong, sizeof wrong));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_SignUpdate(session, data.data(), 3));

    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    // The refused calls counted nothing.
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "3", sign("abc"));

    StderrCapture capture;
    CK_RV rv = login(CKU_CONTEXT_SPECIFIC);
    EXPECT_EQ("vantor: 'sess->want_context_login' not true at mock_C_Login\n", capture.text());
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, rv);

    // Another signing init asks again, although the user is still logged in.
    ASSERT_CKR(CKR_OK, sign_init());
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, module->C_SignUpdate(session, data.data(), 3));
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    // Signing nothing is allowed and gives the count "0".
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "0", sign(""));
}

// The pending login belongs to the session, not to the signing operation. Starting a verification
// replaces the signing but leaves the request standing, so even a verification, which needs no
// login of its own, is held up until the login is made.
TEST_F(PrefixTest, PendingContextLoginAlsoRefusesAVerification) {
    ASSERT_CKR(CKR_OK, sign_init());
    ASSERT_CKR(CKR_OK, verify_init());
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, verify("hello", DEFAULT_SIGN_PREFIX + "5"));
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    // The refused attempt neither ended the verification nor counted its five bytes, otherwise the
    // count would be 10 and not 5.
    EXPECT_CKR(CKR_OK, verify("hello", DEFAULT_SIGN_PREFIX + "5"));
}

TEST_F(PrefixTest, UpdatesThenFinalWithLengthQuery) {
    ASSERT_CKR(CKR_OK, sign_init());
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    auto data = bytes("abc");
    ASSERT_CKR(CKR_OK, module->C_SignUpdate(session, data.data(), 2));
    // Only the length matters to this mechanism: a null part of length 1 is accepted and raises
    // the count from 2 to 3.
    ASSERT_CKR(CKR_OK, module->C_SignUpdate(session, nullptr, 1));
    CK_ULONG len = 0;
    // A null output buffer asks for the length alone and keeps the operation.
    ASSERT_CKR(CKR_OK, module->C_SignFinal(session, nullptr, &len));
    EXPECT_EQ(21u, len);

    CK_BYTE out[21];
    memset(out, '-', sizeof out);
    // One byte short: the call must report the needed 21, write nothing into the buffer and keep
    // the operation for another try.
    len = 20;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_SignFinal(session, out, &len));
    EXPECT_EQ(21u, len);
    EXPECT_EQ(std::string(21, '-'), text(out, sizeof out));

    // The length still holds the 21 written by the refused call, so the buffer fits exactly.
    ASSERT_CKR(CKR_OK, module->C_SignFinal(session, out, &len));
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "3", text(out, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_SignFinal(session, out, &len));
}

TEST_F(PrefixTest, SinglePartLengthQueryCountsNothing) {
    ASSERT_CKR(CKR_OK, sign_init());
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    auto data = bytes("abcde");
    CK_ULONG len = 0;
    // If the query counted its five bytes, the real call below would reach "10" and the signature
    // would be 22 bytes long.
    ASSERT_CKR(CKR_OK, module->C_Sign(session, data.data(), 5, nullptr, &len));
    EXPECT_EQ(21u, len);
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "5", sign("abcde"));
}

// Once the user has logged out, both kinds of signing are refused at init, whereas a verification
// with the public key runs from start to end.
TEST_F(PrefixTest, SigningNeedsTheUserButVerifyingDoesNot) {
    ASSERT_CKR(CKR_OK, module->C_Logout(session));
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, sign_init());
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN,
               prefix_init(module, session, CKA_SIGN_RECOVER, PRIVATE_PREFIX, nullptr));
    // The failed init asked for no context login.
    StderrCapture capture;
    // A context-specific login with nothing waiting writes a report line, which the capture keeps
    // out of the test output.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, login(CKU_CONTEXT_SPECIFIC));
    capture.text();

    ASSERT_CKR(CKR_OK, verify_init());
    EXPECT_CKR(CKR_OK, verify("12345", DEFAULT_SIGN_PREFIX + "5"));
}

// A verification of 5 bytes with the prefix 'prefix:'; failures keep it so that the right signature
// still verifies afterwards.
struct VerifyCase {
    // Serves as the test's name suffix and as its printed form, so it must be unique and made of
    // characters allowed in a test name.
    const char *name;
    std::string signature;
    CK_RV expected;
};

// Lets GoogleTest print a case by its name in messages, not as raw bytes.
std::ostream &operator<<(std::ostream &os, const VerifyCase &c) {
    return os << c.name;
}

class PrefixVerifyTest : public PrefixTest, public testing::WithParamInterface<VerifyCase> {};

// A right signature ends the verification, so repeating it finds no operation. After a wrong one
// the verification goes on, which the final call then proves.
TEST_P(PrefixVerifyTest, ComparesAndKeepsOnFailure) {
    const std::string parameter = "prefix:";
    ASSERT_CKR(CKR_OK, verify_init(&parameter));
    EXPECT_CKR(GetParam().expected, verify("hello", GetParam().signature));
    if (GetParam().expected == CKR_OK) {
        EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, verify("hello", GetParam().signature));
        return;
    }
    auto right = bytes("prefix:plank5");
    // No data is passed again: the five bytes counted by the failed call still stand, so the final
    // step expects "5".
    EXPECT_CKR(CKR_OK, module->C_VerifyFinal(session, right.data(), right.size()));
}

// The right signature has 7 + 5 + 1 = 13 bytes. Wrong ones of that length are invalid, while those
// of 14, 12 or 0 bytes get the length error, even "prefix:plank", which matches as far as it goes.
INSTANTIATE_TEST_SUITE_P(Signatures, PrefixVerifyTest,
                         testing::Values(VerifyCase{"Right", "prefix:plank5", CKR_OK},
                                         VerifyCase{"WrongCount", "prefix:plank4", CKR_SIGNATURE_INVALID},
                                         VerifyCase{"WrongPrefix", "Prefix:plank5", CKR_SIGNATURE_INVALID},
                                         VerifyCase{"WrongKeyValue", "prefix:plonk5", CKR_SIGNATURE_INVALID},
                                         VerifyCase{"TooLong", "prefix:plank55", CKR_SIGNATURE_LEN_RANGE},
                                         VerifyCase{"TooShort", "prefix:plank", CKR_SIGNATURE_LEN_RANGE},
                                         VerifyCase{"Empty", "", CKR_SIGNATURE_LEN_RANGE}),
                         [](const testing::TestParamInfo<VerifyCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PrefixTest, PrefixLengths) {
    const std::string empty;
    ASSERT_CKR(CKR_OK, verify_init(&empty));
    // With an empty prefix the signature is just the key value and the count.
    EXPECT_CKR(CKR_OK, verify("ab", "plank2"));

    // 123 bytes and the five of "plank" make 128, the most that is accepted here; a prefix of 124
    // is refused at init.
    const std::string longest(123, 'p');
    ASSERT_CKR(CKR_OK, verify_init(&longest));
    EXPECT_CKR(CKR_OK, verify("", longest + "plank0"));

    const std::string too_long(124, 'p');
    EXPECT_CKR(CKR_KEY_SIZE_RANGE, verify_init(&too_long));

    // A length that would wrap any sum around is refused without being read.
    CK_BYTE one = 'p';
    // Only one byte stands behind the pointer. Adding the five key bytes to ULONG_MAX would wrap
    // to 4 and look small enough, so the length has to be checked without such a sum.
    CK_MECHANISM huge = {CKM_MOCK_PREFIX, &one, ULONG_MAX};
    EXPECT_CKR(CKR_KEY_SIZE_RANGE, module->C_VerifyInit(session, &huge, PUBLIC_PREFIX));
}

// The key is changed between init and verification. The running operation must go on with "plank",
// and only the next init picks up "board".
TEST_F(PrefixTest, KeyValueIsCopiedAtInit) {
    ASSERT_CKR(CKR_OK, verify_init());
    // As long as the old value, so only the bytes, not the signature length, tell the two apart.
    CK_BYTE value[] = {'b', 'o', 'a', 'r', 'd'};
    CK_ATTRIBUTE attr = {CKA_VALUE, value, sizeof value};
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, PUBLIC_PREFIX, &attr, 1));
    EXPECT_CKR(CKR_OK, verify("x", DEFAULT_SIGN_PREFIX + "1"));

    ASSERT_CKR(CKR_OK, verify_init());
    EXPECT_CKR(CKR_OK, verify("x", std::string("inrwia-tbswxq:\0", 15) + "board1"));
}

// Failing inits: nothing changes, so the digest started before is still there.
struct PrefixInitCase {
    const char *name;
    // The usage attribute by which prefix_init picks the init function to call.
    CK_ATTRIBUTE_TYPE method;
    CK_OBJECT_HANDLE key;
    CK_MECHANISM_TYPE mechanism;
    CK_RV expected;
};

// Prints a case by its name, as for the verification cases.
std::ostream &operator<<(std::ostream &os, const PrefixInitCase &c) {
    return os << c.name;
}

class PrefixInitFailureTest : public PrefixTest, public testing::WithParamInterface<PrefixInitCase> {};

// A counting digest is started first as a witness. If a failing init cleared or replaced the
// active operation, the digest's final step would fail or give another count.
TEST_P(PrefixInitFailureTest, ChangesNothing) {
    const PrefixInitCase &c = GetParam();
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
    // The count mechanism takes a null part by its length, so the digest now stands at 4.
    ASSERT_CKR(CKR_OK, module->C_DigestUpdate(session, nullptr, 4));
    EXPECT_CKR(c.expected, prefix_init(module, session, c.method, c.key, nullptr, c.mechanism));

    CK_BYTE out[4];
    CK_ULONG len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_DigestFinal(session, out, &len));
    EXPECT_EQ("4", text(out, len));
    StderrCapture capture;
    // The failed init must not have asked for a context login either; if it had, this login would
    // find one waiting and succeed.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, login(CKU_CONTEXT_SPECIFIC));
}

// The first five cases use a key that does not allow the operation and get a key handle error. The
// last two use a fitting key with a mechanism for other work and get a mechanism error.
INSTANTIATE_TEST_SUITE_P(
    Inits, PrefixInitFailureTest,
    testing::Values(
        PrefixInitCase{"SignWithPublicKey", CKA_SIGN, PUBLIC_PREFIX, CKM_MOCK_PREFIX, CKR_KEY_HANDLE_INVALID},
        PrefixInitCase{"SignRecoverWithPublicKey", CKA_SIGN_RECOVER, PUBLIC_PREFIX, CKM_MOCK_PREFIX,
                       CKR_KEY_HANDLE_INVALID},
        PrefixInitCase{"VerifyWithPrivateKey", CKA_VERIFY, PRIVATE_PREFIX, CKM_MOCK_PREFIX,
                       CKR_KEY_HANDLE_INVALID},
        PrefixInitCase{"VerifyRecoverWithPrivateKey", CKA_VERIFY_RECOVER, PRIVATE_PREFIX, CKM_MOCK_PREFIX,
                       CKR_KEY_HANDLE_INVALID},
        PrefixInitCase{"SignWithCapitalizeKey", CKA_SIGN, 3, CKM_MOCK_PREFIX, CKR_KEY_HANDLE_INVALID},
        PrefixInitCase{"SignWithCountMechanism", CKA_SIGN, PRIVATE_PREFIX, CKM_MOCK_COUNT,
                       CKR_MECHANISM_INVALID},
        PrefixInitCase{"VerifyWithCapitalizeMechanism", CKA_VERIFY, PUBLIC_PREFIX, CKM_MOCK_CAPITALIZE,
                       CKR_MECHANISM_INVALID}),
    CaseName());

TEST_F(PrefixTest, KeyWithoutUsableValueOrGone) {
    CK_BYTE none = 0;
    // The pointer is valid and the length is zero, so the attribute is really set to an empty
    // value.
    CK_ATTRIBUTE empty = {CKA_VALUE, &none, 0};
    ASSERT_CKR(CKR_OK, module->C_SetAttributeValue(session, PUBLIC_PREFIX, &empty, 1));
    EXPECT_CKR(CKR_KEY_TYPE_INCONSISTENT, verify_init());
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, PUBLIC_PREFIX));
    // A destroyed key gives an object handle error, unlike an existing key of the wrong kind,
    // which gives a key handle error.
    EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, verify_init());
}

// Signs with recovery and feeds the result to the matching verification, which checks the prefix
// and key value and hands back what follows them. Both directions go through a length query, a
// buffer one byte too small and a fitting one, and only the last of these ends the operation.
TEST_F(PrefixTest, RecoverRoundTrip) {
    ASSERT_CKR(CKR_OK, prefix_init(module, session, CKA_SIGN_RECOVER, PRIVATE_PREFIX));
    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    auto data = bytes("abc");
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_SignRecover(session, data.data(), 3, nullptr, &len));
    // 20 bytes of prefix and key value, then the three data bytes themselves in place of a count.
    EXPECT_EQ(23u, len);
    CK_BYTE signature[32];
    len = 22;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_SignRecover(session, data.data(), 3, signature, &len));
    EXPECT_EQ(23u, len);
    len = sizeof signature;
    ASSERT_CKR(CKR_OK, module->C_SignRecover(session, data.data(), 3, signature, &len));
    ASSERT_EQ(23u, len);
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "abc", text(signature, len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               module->C_SignRecover(session, data.data(), 3, signature, &len));

    ASSERT_CKR(CKR_OK, prefix_init(module, session, CKA_VERIFY_RECOVER, PUBLIC_PREFIX));
    CK_BYTE recovered[8];
    CK_ULONG recovered_len = 0;
    ASSERT_CKR(CKR_OK, module->C_VerifyRecover(session, signature, 23, nullptr, &recovered_len));
    // The 23-byte signature without its first 20 bytes leaves 3 to recover.
    EXPECT_EQ(3u, recovered_len);
    recovered_len = 2;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL,
               module->C_VerifyRecover(session, signature, 23, recovered, &recovered_len));
    EXPECT_EQ(3u, recovered_len);
    recovered_len = sizeof recovered;
    ASSERT_CKR(CKR_OK, module->C_VerifyRecover(session, signature, 23, recovered, &recovered_len));
    EXPECT_EQ("abc", text(recovered, recovered_len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               module->C_VerifyRecover(session, signature, 23, recovered, &recovered_len));
}

TEST_F(PrefixTest, VerifyRecoverFailuresKeepTheOperation) {
    ASSERT_CKR(CKR_OK, prefix_init(module, session, CKA_VERIFY_RECOVER, PUBLIC_PREFIX));
    auto good = bytes(DEFAULT_SIGN_PREFIX + "xyz");
    auto bad = good;
    // Changes one letter's case and keeps the length, so the comparison and not the length check
    // has to catch it.
    bad[0] = 'I';
    CK_BYTE out[8];
    CK_ULONG len = sizeof out;
    // 19 bytes cannot even hold the 20 bytes of prefix and key value, so the length error comes
    // although the bytes present are right.
    EXPECT_CKR(CKR_SIGNATURE_LEN_RANGE, module->C_VerifyRecover(session, good.data(), 19, out, &len));
    EXPECT_CKR(CKR_SIGNATURE_INVALID, module->C_VerifyRecover(session, bad.data(), bad.size(), out, &len));
    // Neither failure touched the output length, which the successful call below uses as its
    // buffer size.
    EXPECT_EQ(sizeof out, len);
    ASSERT_CKR(CKR_OK, module->C_VerifyRecover(session, good.data(), good.size(), out, &len));
    EXPECT_EQ("xyz", text(out, len));
}

// A session call works only on an operation of its own kind: a sign update is refused while a
// digest or a verification is active, and so is a recovery during a plain verification. The
// refusals leave the active operation usable.
TEST_F(PrefixTest, OperationsDoNotMix) {
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
    CK_BYTE part[3] = {1, 2, 3};
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_SignUpdate(session, part, 3));
    ASSERT_CKR(CKR_OK, verify_init());
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_SignUpdate(session, part, 3));
    CK_BYTE out[64];
    CK_ULONG len = sizeof out;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_VerifyRecover(session, out, 30, out, &len));
    // The verification is still there.
    EXPECT_CKR(CKR_OK, verify("abc", DEFAULT_SIGN_PREFIX + "3"));

    ASSERT_CKR(CKR_OK, verify_init());
    // Starting a search drops the verification, so the update that follows has nothing to work on.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_VerifyUpdate(session, part, 3));
}

// Argument checks with their exact report lines; a verification with recovery is active, and checks
// that come before the session lookup also answer for an unknown session.
struct PrefixCheckCase {
    const char *name;
    // Makes the call under test, with any init or login it needs first, on the table and session
    // handed in by the test body.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> call;
    CK_RV expected;
    // The complete stderr output expected, newline included, so an extra report line fails the
    // test as well.
    const char *line;
};

std::ostream &operator<<(std::ostream &os, const PrefixCheckCase &c) {
    return os << c.name;
}

class PrefixCheckTest : public PrefixTest, public testing::WithParamInterface<PrefixCheckCase> {};

// Result and output are both taken before either is checked; the setup some cases do inside the
// call is captured too and must therefore stay silent.
TEST_P(PrefixCheckTest, Reports) {
    const PrefixCheckCase &c = GetParam();
    StderrCapture capture;
    CK_RV rv = c.call(module, session);
    std::string err = capture.text();
    EXPECT_CKR(c.expected, rv);
    EXPECT_EQ(std::string(c.line), err);
}

// At namespace scope because the case functions below capture nothing, yet need a valid buffer and
// length to pass beside the null argument.
CK_BYTE check_buf[32];
CK_ULONG check_len = 7;

INSTANTIATE_TEST_SUITE_P(
    Checks, PrefixCheckTest,
    testing::Values(
        PrefixCheckCase{"SignInitNullMechanism",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_SignInit(s, nullptr, 5); },
                        CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_SignInit\n"},
        PrefixCheckCase{
            "SignRecoverInitNullMechanism",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_SignRecoverInit(s, nullptr, 5); },
            CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_SignRecoverInit\n"},
        PrefixCheckCase{
            "VerifyInitNullMechanism",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_VerifyInit(s + 1000, nullptr, 6); },
            CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_VerifyInit\n"},
        PrefixCheckCase{
            "VerifyRecoverInitNullMechanism",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_VerifyRecoverInit(s, nullptr, 6); },
            CKR_ARGUMENTS_BAD, "vantor: 'mechanism != NULL' not true at mock_C_VerifyRecoverInit\n"},
        PrefixCheckCase{"SignFinalNullLength",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // The session is unknown as well, so this also shows that the length
                            // pointer is checked before the session lookup.
                            return m->C_SignFinal(s + 1000, check_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'signature_len' not true at mock_C_SignFinal\n"},
        PrefixCheckCase{"SignNullLengthReportedByFinal",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // The signing is started and its login granted first, so the refusal
                            // cannot come from a missing operation or a pending login. C_Sign
                            // leaves the length check to the final step, hence the name
                            // mock_C_SignFinal in the report.
                            prefix_init(m, s, CKA_SIGN, PRIVATE_PREFIX);
                            login(m, s, CKU_CONTEXT_SPECIFIC);
                            return m->C_Sign(s, check_buf, 3, check_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'signature_len' not true at mock_C_SignFinal\n"},
        PrefixCheckCase{"SignRecoverNullData",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // Null data with a length gives CKR_DATA_INVALID here, not the usual
                            // argument error. No signing is active, so the check comes before the
                            // one for an operation.
                            return m->C_SignRecover(s, nullptr, 3, check_buf, &check_len);
                        },
                        CKR_DATA_INVALID, "vantor: 'data' not true at mock_C_SignRecover\n"},
        PrefixCheckCase{"SignRecoverNullLength",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            return m->C_SignRecover(s, check_buf, 3, check_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'signature_len' not true at mock_C_SignRecover\n"},
        PrefixCheckCase{
            "VerifyFinalNullSignature",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { return m->C_VerifyFinal(s, nullptr, 21); },
            CKR_ARGUMENTS_BAD, "vantor: 'signature' not true at mock_C_VerifyFinal\n"},
        PrefixCheckCase{"VerifyNullSignatureReportedByFinal",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // A verification needs no context login, so the init is enough. As
                            // with C_Sign, the report names the final step that makes the check.
                            prefix_init(m, s, CKA_VERIFY, PUBLIC_PREFIX);
                            return m->C_Verify(s, check_buf, 3, nullptr, 21);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'signature' not true at mock_C_VerifyFinal\n"},
        PrefixCheckCase{"VerifyRecoverNullSignature",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            // No recovery was started, yet the null signature is what gets
                            // reported.
                            return m->C_VerifyRecover(s, nullptr, 21, check_buf, &check_len);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'signature' not true at mock_C_VerifyRecover\n"},
        PrefixCheckCase{"VerifyRecoverNullDataLength",
                        [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) {
                            prefix_init(m, s, CKA_VERIFY_RECOVER, PUBLIC_PREFIX);
                            // A signature that would verify, so only the null length can be the
                            // reason for the refusal. The string lives until the call has
                            // returned.
                            std::string sig = DEFAULT_SIGN_PREFIX + "abc";
                            return m->C_VerifyRecover(s, reinterpret_cast<CK_BYTE *>(sig.data()), sig.size(),
                                                      check_buf, nullptr);
                        },
                        CKR_ARGUMENTS_BAD, "vantor: 'data_len' not true at mock_C_VerifyRecover\n"}),
    CaseName());

// A null data length is refused before anything else, and the recovery stays active.
TEST_F(PrefixTest, VerifyRecoverNullDataLengthKeepsTheOperation) {
    ASSERT_CKR(CKR_OK, prefix_init(module, session, CKA_VERIFY_RECOVER, PUBLIC_PREFIX));
    auto sig = bytes(DEFAULT_SIGN_PREFIX + "abc");
    {
        StderrCapture capture;
        // Both output pointers are null. A null buffer alone would be a length query, but there is
        // nowhere to put the length.
        EXPECT_CKR(CKR_ARGUMENTS_BAD,
                   module->C_VerifyRecover(session, sig.data(), sig.size(), nullptr, nullptr));
    }
    // Exactly the size of the recovered data, which succeeds without a spare byte.
    CK_BYTE out[3];
    CK_ULONG len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_VerifyRecover(session, sig.data(), sig.size(), out, &len));
    EXPECT_EQ("abc", text(out, len));
}

} // namespace

// SPDX-License-Identifier: MIT
// Key generation, wrapping, unwrapping and derivation, through the function table.
#include "fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The byte arrays and mechanisms up to label_template sit at file scope because the case tables
// below use lambdas without captures, which can reach only such objects. They are left non-const
// since the PKCS#11 structures hold plain pointers. The tests pass them in and never change them,
// so cases can share them in whatever order they run.
CK_BYTE generate_param[] = "generate"; // with its zero byte: 9 bytes
// Unlike the generate parameter, this one carries no zero byte: 4 bytes exactly, and the 6 of
// derive_param likewise. The lengths matter as much as the bytes, as the failure cases further
// down show.
CK_BYTE wrap_param[] = {'w', 'r', 'a', 'p'};
CK_BYTE derive_param[] = {'d', 'e', 'r', 'i', 'v', 'e'};
CK_BYTE plank[] = {'p', 'l', 'a', 'n', 'k'};
CK_BYTE label[] = {'k', 'e', 'y'};
CK_BYTE other_value[] = {'x', 'y', 'z'};
// Attribute values are passed by address, so the two booleans need storage of their own. Templates
// give them the length 1, the size of a CK_BBOOL.
CK_BBOOL yes = CK_TRUE;
CK_BBOOL no = CK_FALSE;

CK_MECHANISM generate_mech = {CKM_MOCK_GENERATE, generate_param, sizeof generate_param};
CK_MECHANISM wrap_mech = {CKM_MOCK_WRAP, wrap_param, sizeof wrap_param};
CK_MECHANISM derive_mech = {CKM_MOCK_DERIVE, derive_param, sizeof derive_param};
// A template with a label and nothing else: it asks for neither token storage nor privacy and
// carries no value, so whatever value a new key shows must come from the call that made it.
CK_ATTRIBUTE label_template[] = {{CKA_LABEL, label, sizeof label}};

class KeysTest : public SessionTest {
  protected:
    // A key's CKA_VALUE as seen from a session, or the failure code as text.
    std::string value_of(CK_OBJECT_HANDLE key, CK_SESSION_HANDLE from = 0) {
        // Room for 64 bytes, far above the longest value expected here, the 9 bytes of
        // "sprouting". The call gets the capacity in ulValueLen and leaves the real length there,
        // which is what text() is then given.
        CK_BYTE buf[64];
        CK_ATTRIBUTE attr = {CKA_VALUE, buf, sizeof buf};
        // A session handle of 0 stands for the fixture's own session, so this helper can't be used
        // to test handle 0 itself. Once a test has closed that session it must pass another one
        // explicitly.
        CK_RV rv = module->C_GetAttributeValue(from != 0 ? from : session, key, &attr, 1);
        // Value and failure share one string, so a single EXPECT_EQ covers both outcomes:
        // "sprouting" when readable, "CKR_OBJECT_HANDLE_INVALID" or "CKR_USER_NOT_LOGGED_IN" when
        // not.
        return rv == CKR_OK ? text(buf, attr.ulValueLen) : ckr_name(rv);
    }
    // Creates a plain session object and returns its handle: the handle counter as it stands.
    CK_OBJECT_HANDLE probe() {
        // Calling this is not neutral: each successful call uses up one handle. Two calls in a row
        // differ by 1, and by more if something between them took a handle. Should the creation
        // fail, the failure is recorded and the initial 0 is returned.
        CK_OBJECT_HANDLE handle = 0;
        EXPECT_CKR(CKR_OK, module->C_CreateObject(session, label_template, 1, &handle));
        return handle;
    }
};

TEST_F(KeysTest, GeneratedKeyIsSprouting) {
    CK_OBJECT_HANDLE key = 0;
    ASSERT_CKR(CKR_OK, module->C_GenerateKey(session, &generate_mech, label_template, 1, &key));
    EXPECT_EQ("sprouting", value_of(key));
}

// The value given to a new key replaces one the template carried; the rest of the template stays.
struct ValueCase {
    const char *name;
    // The three creating calls take different arguments, so each case wraps its own in this common
    // shape: template, count and output handle vary, while mechanism, base key and wrapped bytes
    // are fixed inside the lambda.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_ATTRIBUTE *, CK_ULONG, CK_OBJECT_HANDLE *)>
        create;
    const char *value;
};

// GoogleTest prints a parameter through this operator when it lists or reports a case. Without it
// the output would be a dump of the struct's bytes. The other case structs have one for the same
// reason.
std::ostream &operator<<(std::ostream &os, const ValueCase &c) {
    return os << c.name;
}

// The parameter comes in beside the KeysTest fixture, so the tests keep session, module and
// value_of(). Each TEST_P on this class runs once per creator: two tests and three creators make
// six runs.
class KeysValueTest : public KeysTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(KeysValueTest, ReplacesTheTemplateValue) {
    // The label comes before the value, so the call has to find CKA_VALUE by its type and not by
    // its position. Reading both attributes back shows that one changed and the other did not.
    CK_ATTRIBUTE tmpl[] = {{CKA_LABEL, label, sizeof label}, {CKA_VALUE, other_value, sizeof other_value}};
    CK_OBJECT_HANDLE key = 0;
    ASSERT_CKR(CKR_OK, GetParam().create(module, session, tmpl, 2, &key));
    EXPECT_EQ(GetParam().value, value_of(key));
    CK_BYTE buf[8];
    CK_ATTRIBUTE attr = {CKA_LABEL, buf, sizeof buf};
    ASSERT_CKR(CKR_OK, module->C_GetAttributeValue(session, key, &attr, 1));
    EXPECT_EQ("key", text(buf, attr.ulValueLen));
}

// Only the first value the template carried is replaced; a second one stays behind it.
TEST_P(KeysValueTest, ReplacesOnlyTheFirstTemplateValue) {
    CK_BYTE second[] = {'a', 'b'};
    // Both entries are CKA_VALUE, 3 bytes and then 2. Reading the attribute finds the first match
    // only, so the leftover second value can't be seen that way and has to be proved through the
    // object size.
    CK_ATTRIBUTE tmpl[] = {{CKA_VALUE, other_value, sizeof other_value}, {CKA_VALUE, second, sizeof second}};
    CK_OBJECT_HANDLE key = 0;
    ASSERT_CKR(CKR_OK, GetParam().create(module, session, tmpl, 2, &key));
    EXPECT_EQ(GetParam().value, value_of(key));
    CK_ULONG size = 0;
    ASSERT_CKR(CKR_OK, module->C_GetObjectSize(session, key, &size));
    // The size counts the bytes of the attribute values. For "Generate" that is 9 for "sprouting"
    // plus 2 for the second value, 11 in all; "Derive" gives 7 + 2 = 9 and "Unwrap" 5 + 2 = 7. Had
    // the new value been added in front without replacing "xyz", the first would be 14; had both
    // old values been dropped, 9.
    EXPECT_EQ(std::string(GetParam().value).size() + sizeof second, size);
}

// Derive and Unwrap both work from key 4, which can be used without logging in. The derived value
// is fixed by the mock, whereas the unwrapped one is simply the wrapped bytes passed in.
INSTANTIATE_TEST_SUITE_P(
    Creators, KeysValueTest,
    testing::Values(ValueCase{"Generate",
                              [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_ATTRIBUTE *t, CK_ULONG n,
                                 CK_OBJECT_HANDLE *k) {
                                  return m->C_GenerateKey(s, &generate_mech, t, n, k);
                              },
                              "sprouting"},
                    ValueCase{"Derive",
                              [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_ATTRIBUTE *t, CK_ULONG n,
                                 CK_OBJECT_HANDLE *k) { return m->C_DeriveKey(s, &derive_mech, 4, t, n, k); },
                              "branchy"},
                    ValueCase{"Unwrap",
                              [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_ATTRIBUTE *t, CK_ULONG n,
                                 CK_OBJECT_HANDLE *k) {
                                  return m->C_UnwrapKey(s, &wrap_mech, 4, plank, sizeof plank, t, n, k);
                              },
                              "plank"}),
    CaseName());

TEST_F(KeysTest, KeyPairHasConsecutiveHandlesAndItsOwnStores) {
    // The two templates differ in CKA_TOKEN alone, so any difference in where the keys end up
    // comes from each key following its own template.
    CK_ATTRIBUTE public_template[] = {{CKA_TOKEN, &yes, 1}};
    CK_ATTRIBUTE private_template[] = {{CKA_TOKEN, &no, 1}};
    CK_OBJECT_HANDLE public_key = 0, private_key = 0;
    ASSERT_CKR(CKR_OK, module->C_GenerateKeyPair(session, &generate_mech, public_template, 1,
                                                 private_template, 1, &public_key, &private_key));
    // One call takes two handles, the public key's first. Code that counts handles must therefore
    // allow for two per pair.
    EXPECT_EQ(public_key + 1, private_key);
    EXPECT_EQ("sprouting", value_of(public_key));
    EXPECT_EQ("sprouting", value_of(private_key));

    // The public key went to the token, the private one stayed with the session.
    CK_SESSION_HANDLE other = open_session();
    EXPECT_EQ("sprouting", value_of(public_key, other));
    // An object belonging to another session is answered as if the handle did not exist, not with
    // an access error.
    EXPECT_EQ("CKR_OBJECT_HANDLE_INVALID", value_of(private_key, other));
    // Closing the creating session shows that the public key does not depend on it. From here on
    // the fixture's session is gone, so the last read has to go through the other one.
    ASSERT_CKR(CKR_OK, module->C_CloseSession(session));
    EXPECT_EQ("sprouting", value_of(public_key, other));
}

TEST_F(KeysTest, TokenKeysOutliveTheSessionAndSessionKeysStayInIt) {
    CK_ATTRIBUTE token_template[] = {{CKA_TOKEN, &yes, 1}};
    CK_ATTRIBUTE session_template[] = {{CKA_TOKEN, &no, 1}};
    CK_OBJECT_HANDLE token_key = 0, session_key = 0, plain_key = 0;
    ASSERT_CKR(CKR_OK, module->C_GenerateKey(session, &generate_mech, token_template, 1, &token_key));
    ASSERT_CKR(CKR_OK, module->C_GenerateKey(session, &generate_mech, session_template, 1, &session_key));
    // This template says nothing of CKA_TOKEN, which covers the default: the key must behave like
    // the one with an explicit false and stay invisible to other sessions.
    ASSERT_CKR(CKR_OK, module->C_DeriveKey(session, &derive_mech, 4, label_template, 1, &plain_key));

    CK_SESSION_HANDLE other = open_session();
    EXPECT_EQ("sprouting", value_of(token_key, other));
    EXPECT_EQ("CKR_OBJECT_HANDLE_INVALID", value_of(session_key, other));
    EXPECT_EQ("CKR_OBJECT_HANDLE_INVALID", value_of(plain_key, other));
    // Read from its own session the derived key is there, so the failure just above is due to the
    // session asked from and not to a missing key.
    EXPECT_EQ("branchy", value_of(plain_key));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(session));
    EXPECT_EQ("sprouting", value_of(token_key, other));
}

TEST_F(KeysTest, PrivateKeyMayBeMadeLoggedOutButStaysHidden) {
    CK_ATTRIBUTE tmpl[] = {{CKA_PRIVATE, &yes, 1}};
    CK_OBJECT_HANDLE key = 0;
    // The handle is handed out although nobody is logged in; privacy is enforced on reading, not
    // on creation.
    ASSERT_CKR(CKR_OK, module->C_GenerateKey(session, &generate_mech, tmpl, 1, &key));
    EXPECT_EQ("CKR_USER_NOT_LOGGED_IN", value_of(key));
    ASSERT_CKR(CKR_OK, login());
    // The same handle becomes readable after login, which shows that the earlier refusal came from
    // the login state and that the key had been stored with its value all along.
    EXPECT_EQ("sprouting", value_of(key));
}

TEST_F(KeysTest, WrapHandsBackTheKeyValue) {
    CK_ULONG len = 0;
    // With no output buffer the call only reports the length needed and still succeeds. The
    // wrapping key comes first: key 2 wraps key 4, and the 5 bytes are those of key 4's value,
    // "plank".
    ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap_mech, 2, 4, nullptr, &len));
    EXPECT_EQ(5u, len);

    // Filled with dashes so that even a partial write would show in the comparison after the call
    // that fails.
    CK_BYTE out[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    // One byte short of the 5 needed. The call must refuse, write nothing and still raise len from
    // 4 to 5, so that a caller can allocate and try again.
    len = 4;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_WrapKey(session, &wrap_mech, 2, 4, out, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ("--------", text(out, sizeof out));

    // The refused call left 5 here. Starting again from the full 8 shows that a successful call
    // also lowers the length to what it wrote.
    len = sizeof out;
    ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap_mech, 2, 4, out, &len));
    EXPECT_EQ("plank", text(out, len));

    // Wrapped and unwrapped again, the value comes back.
    CK_OBJECT_HANDLE key = 0;
    // len is 5 by now, so only the wrapped bytes are passed on and not the dashes left behind
    // them. Unwrapping uses key 6 although key 2 did the wrapping: the mock gives back the bytes
    // whichever of its keys is named.
    ASSERT_CKR(CKR_OK, module->C_UnwrapKey(session, &wrap_mech, 6, out, len, label_template, 1, &key));
    EXPECT_EQ("plank", value_of(key));
}

TEST_F(KeysTest, PrivateKeysWrapAfterLogin) {
    ASSERT_CKR(CKR_OK, login());
    CK_BYTE out[8];
    CK_ULONG len = sizeof out;
    // Keys 3 and 5 are both private, so the call depends on the login above. The same handles
    // appear in the failure tables without a login and are refused there with
    // CKR_USER_NOT_LOGGED_IN.
    ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap_mech, 3, 5, out, &len));
    EXPECT_EQ("plank", text(out, len));
}

// A failed key call answers by its code alone: no report, no handle consumed, no output written.
struct KeyFailureCase {
    const char *name;
    // The session passed in is the fixture's valid one, so a case that wants a bad session has to
    // spoil it itself. The last argument points to a handle preset to UNTOUCHED.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE *)> call;
    CK_RV expected;
};

std::ostream &operator<<(std::ostream &os, const KeyFailureCase &c) {
    return os << c.name;
}

class KeysFailureTest : public KeysTest, public testing::WithParamInterface<KeyFailureCase> {};

TEST_P(KeysFailureTest, ConsumesNoHandle) {
    // The handle counter can't be read directly, so it is sampled by creating an object before and
    // after the call under test.
    CK_OBJECT_HANDLE before = probe();
    CK_OBJECT_HANDLE out = UNTOUCHED;
    StderrCapture capture;
    CK_RV rv = GetParam().call(module, session, &out);
    // Taken right after the call and before the checks, so that err holds what the call printed
    // and nothing from the second probe().
    std::string err = capture.text();
    EXPECT_CKR(GetParam().expected, rv);
    EXPECT_EQ("", err);
    EXPECT_EQ(UNTOUCHED, out);
    // If the first probe got 7, the second must get 8. A call that took a handle before failing
    // would push it to 9, even if it never stored the handle in out.
    EXPECT_EQ(before + 1, probe());
}

// The same letters as generate_param without the closing zero, 8 bytes instead of 9. The mechanism
// must refuse it, so the zero byte is part of the expected parameter.
CK_BYTE short_generate[] = {'g', 'e', 'n', 'e', 'r', 'a', 't', 'e'};
CK_MECHANISM generate_without_zero = {CKM_MOCK_GENERATE, short_generate, sizeof short_generate};
// The length is the right 9 and only the pointer is null, so a check that compared lengths alone
// would let this through.
CK_MECHANISM generate_null_param = {CKM_MOCK_GENERATE, nullptr, 9};
CK_MECHANISM generate_with_wrap = {CKM_MOCK_GENERATE, wrap_param, sizeof wrap_param};
// The parameter is the one generation wants, and only the mechanism type is wrong. This way the
// expected CKR_MECHANISM_INVALID can't be put down to the parameter. derive_as_wrap does the same
// for derivation.
CK_MECHANISM wrap_as_generate = {CKM_MOCK_WRAP, generate_param, sizeof generate_param};
// Points at the full parameter but declares 3 of its 4 bytes: a matching beginning is not enough.
CK_MECHANISM wrap_short = {CKM_MOCK_WRAP, wrap_param, 3};
CK_MECHANISM derive_with_zero = {CKM_MOCK_DERIVE, derive_param, 7};
CK_MECHANISM derive_as_wrap = {CKM_MOCK_WRAP, derive_param, sizeof derive_param};
CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};

// The second handle output of a key pair, checked alike.
CK_OBJECT_HANDLE pair_private = UNTOUCHED;

INSTANTIATE_TEST_SUITE_P(
    Calls, KeysFailureTest,
    testing::Values(
        KeyFailureCase{"GenerateParameterWithoutZeroByte",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_GenerateKey(s, &generate_without_zero, label_template, 1, k);
                       },
                       CKR_MECHANISM_PARAM_INVALID},
        KeyFailureCase{"GenerateNullParameter",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_GenerateKey(s, &generate_null_param, label_template, 1, k);
                       },
                       CKR_MECHANISM_PARAM_INVALID},
        KeyFailureCase{"GenerateOtherParameter",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_GenerateKey(s, &generate_with_wrap, label_template, 1, k);
                       },
                       CKR_MECHANISM_PARAM_INVALID},
        KeyFailureCase{"GenerateOtherMechanism",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_GenerateKey(s, &capitalize, label_template, 1, k);
                       },
                       CKR_MECHANISM_INVALID},
        KeyFailureCase{"GenerateUnknownSession",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           // An offset of 1000 gives a handle that no session opened by these
                           // tests has. The other arguments are valid, so the session is the only
                           // thing to complain about.
                           return m->C_GenerateKey(s + 1000, &generate_mech, label_template, 1, k);
                       },
                       CKR_SESSION_HANDLE_INVALID},
        KeyFailureCase{"PairParameterWithoutZeroByte",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           CK_RV rv = m->C_GenerateKeyPair(s, &generate_without_zero, label_template, 1,
                                                           label_template, 1, k, &pair_private);
                           // The test itself sees only the first handle, so a write to the second
                           // is turned into CKR_GENERAL_ERROR, which does not match the expected
                           // code and fails the case. pair_private is never reset, so a write in
                           // one pair case would also fail the other if it runs later in the same
                           // process.
                           return pair_private == UNTOUCHED ? rv : CKR_GENERAL_ERROR;
                       },
                       CKR_MECHANISM_PARAM_INVALID},
        KeyFailureCase{"PairOtherMechanism",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           CK_RV rv = m->C_GenerateKeyPair(s, &wrap_as_generate, label_template, 1,
                                                           label_template, 1, k, &pair_private);
                           return pair_private == UNTOUCHED ? rv : CKR_GENERAL_ERROR;
                       },
                       CKR_MECHANISM_INVALID},
        KeyFailureCase{"UnwrapUnknownUnwrappingKey",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           // No object has handle 999. The mock answers with the wrapping-key code
                           // here although the key is meant for unwrapping, and the same code
                           // comes back from C_WrapKey for unknown keys.
                           return m->C_UnwrapKey(s, &wrap_mech, 999, plank, 5, label_template, 1, k);
                       },
                       CKR_WRAPPING_KEY_HANDLE_INVALID},
        KeyFailureCase{"UnwrapPrivateKeyLoggedOut",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_UnwrapKey(s, &wrap_mech, 3, plank, 5, label_template, 1, k);
                       },
                       CKR_USER_NOT_LOGGED_IN},
        KeyFailureCase{"UnwrapKeyCheckedBeforeMechanism",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           // Two things are wrong at once, the key and the mechanism. The expected
                           // code belongs to the key, which fixes the order of the checks; the
                           // next case has a valid key and so reaches the mechanism.
                           return m->C_UnwrapKey(s, &derive_mech, 999, plank, 5, label_template, 1, k);
                       },
                       CKR_WRAPPING_KEY_HANDLE_INVALID},
        KeyFailureCase{"UnwrapOtherMechanism",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_UnwrapKey(s, &derive_mech, 4, plank, 5, label_template, 1, k);
                       },
                       CKR_MECHANISM_INVALID},
        KeyFailureCase{"UnwrapShortParameter",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_UnwrapKey(s, &wrap_short, 4, plank, 5, label_template, 1, k);
                       },
                       CKR_MECHANISM_PARAM_INVALID},
        KeyFailureCase{"DeriveUnknownBaseKey",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_DeriveKey(s, &derive_mech, 999, label_template, 1, k);
                       },
                       CKR_KEY_HANDLE_INVALID},
        KeyFailureCase{"DeriveBaseKeyZeroWithoutReport",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           // C_WrapKey and C_UnwrapKey report a zero key handle on stderr as a bad
                           // argument. C_DeriveKey does not: 0 goes through the ordinary lookup
                           // and fails just like 999, with no report.
                           return m->C_DeriveKey(s, &derive_mech, 0, label_template, 1, k);
                       },
                       CKR_KEY_HANDLE_INVALID},
        KeyFailureCase{"DerivePrivateBaseKeyLoggedOut",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           // Key 3 exists but is private, and no login has taken place. The answer
                           // says so, instead of treating the handle as unknown.
                           return m->C_DeriveKey(s, &derive_mech, 3, label_template, 1, k);
                       },
                       CKR_USER_NOT_LOGGED_IN},
        KeyFailureCase{"DeriveOtherMechanism",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_DeriveKey(s, &derive_as_wrap, 4, label_template, 1, k);
                       },
                       CKR_MECHANISM_INVALID},
        KeyFailureCase{"DeriveParameterWithZeroByte",
                       [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                           return m->C_DeriveKey(s, &derive_with_zero, 4, label_template, 1, k);
                       },
                       CKR_MECHANISM_PARAM_INVALID}),
    CaseName());

// Wrapping failures: only the code, and the caller's length stays as it was.
struct WrapFailureCase {
    const char *name;
    // Points to one of the file-scope mechanisms, which live as long as the program and so outlast
    // the stored cases.
    CK_MECHANISM *mechanism;
    // The handles stand in the order C_WrapKey takes them, the wrapping key and then the key to be
    // wrapped. Both have the same type, so the compiler would not notice a swap.
    CK_OBJECT_HANDLE wrapping_key;
    CK_OBJECT_HANDLE key;
    CK_RV expected;
};

std::ostream &operator<<(std::ostream &os, const WrapFailureCase &c) {
    return os << c.name;
}

class KeysWrapFailureTest : public KeysTest, public testing::WithParamInterface<WrapFailureCase> {};

TEST_P(KeysWrapFailureTest, LeavesTheLength) {
    const WrapFailureCase &c = GetParam();
    CK_BYTE out[8] = {0};
    // The buffer has room for the 5 bytes of "plank", so no case can fail for lack of space. On
    // failure the length must still be 8, neither cleared nor set to the size of a value.
    CK_ULONG len = sizeof out;
    EXPECT_CKR(c.expected, module->C_WrapKey(session, c.mechanism, c.wrapping_key, c.key, out, &len));
    EXPECT_EQ(sizeof out, len);
    EXPECT_EQ(std::string(8, '\0'), text(out, sizeof out));
}

// Key 2 can wrap but has no value of its own, so wrapping it fails. Keys 3 and 5 are private, 4
// and 6 are usable without login, and 999 does not exist. An unknown key to be wrapped gets the
// same code as an unknown wrapping key. The last case combines an unknown key with a wrong
// mechanism to show that both handles are looked up first.
INSTANTIATE_TEST_SUITE_P(
    Calls, KeysWrapFailureTest,
    testing::Values(WrapFailureCase{"KeyWithoutValue", &wrap_mech, 4, 2, CKR_WRAPPED_KEY_INVALID},
                    WrapFailureCase{"UnknownKey", &wrap_mech, 4, 999, CKR_WRAPPING_KEY_HANDLE_INVALID},
                    WrapFailureCase{"UnknownWrappingKey", &wrap_mech, 999, 4,
                                    CKR_WRAPPING_KEY_HANDLE_INVALID},
                    WrapFailureCase{"PrivateKeyLoggedOut", &wrap_mech, 4, 3, CKR_USER_NOT_LOGGED_IN},
                    WrapFailureCase{"PrivateWrappingKeyLoggedOut", &wrap_mech, 5, 4, CKR_USER_NOT_LOGGED_IN},
                    WrapFailureCase{"OtherMechanism", &derive_mech, 4, 6, CKR_MECHANISM_INVALID},
                    WrapFailureCase{"ShortParameter", &wrap_short, 4, 6, CKR_MECHANISM_PARAM_INVALID},
                    WrapFailureCase{"KeysResolvedBeforeMechanism", &derive_mech, 4, 999,
                                    CKR_WRAPPING_KEY_HANDLE_INVALID}),
    CaseName());

TEST_F(KeysTest, KeyCallsLeaveOperationsAlone) {
    CK_MECHANISM encrypt = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    // An encryption and a digest are started on the session and left open while the key calls run.
    // If one of those calls cleared or replaced the active operation, an update at the end would
    // fail.
    ASSERT_CKR(CKR_OK, module->C_EncryptInit(session, &encrypt, 4));
    ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
    CK_OBJECT_HANDLE key = 0;
    ASSERT_CKR(CKR_OK, module->C_GenerateKey(session, &generate_mech, label_template, 1, &key));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap_mech, 4, key, nullptr, &len));
    // key is both the base key and the output. The base handle is passed by value, so storing the
    // derived key's handle over it does no harm.
    ASSERT_CKR(CKR_OK, module->C_DeriveKey(session, &derive_mech, key, label_template, 1, &key));

    CK_BYTE in[2] = {'o', 'k'}, out[2];
    // The wrap query above left the length of "sprouting", 9, in len. It must go back to 2, or the
    // call would be told of more room than out has.
    len = sizeof out;
    EXPECT_CKR(CKR_OK, module->C_EncryptUpdate(session, in, 2, out, &len));
    EXPECT_CKR(CKR_OK, module->C_DigestUpdate(session, in, 2));
}

// Argument checks, in each call's order: the exact report and code, before the session is looked up.
struct KeyCheckCase {
    const char *name;
    // Gets a session handle that is already invalid, unlike the calls in KeyFailureCase. Handlers
    // whose key parameter has no name pass a null output or, for wrapping, have no handle to
    // return.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE *)> call;
    CK_RV expected;
    // The complete stderr output, line end included. It quotes the parameter and function names of
    // the mock, so renaming either there means changing the text here.
    const char *line;
};

std::ostream &operator<<(std::ostream &os, const KeyCheckCase &c) {
    return os << c.name;
}

class KeysCheckTest : public KeysTest, public testing::WithParamInterface<KeyCheckCase> {};

TEST_P(KeysCheckTest, ReportsAndConsumesNoHandle) {
    const KeyCheckCase &c = GetParam();
    CK_OBJECT_HANDLE before = probe();
    CK_OBJECT_HANDLE out = UNTOUCHED;
    StderrCapture capture;
    // The bad session makes the order visible: if the session were looked up before the arguments,
    // the call would answer CKR_SESSION_HANDLE_INVALID instead of the expected code and report.
    CK_RV rv = c.call(module, session + 1000, &out);
    std::string err = capture.text();
    EXPECT_CKR(c.expected, rv);
    EXPECT_EQ(std::string(c.line), err);
    EXPECT_EQ(UNTOUCHED, out);
    EXPECT_EQ(before + 1, probe());
}

// This and the next variable only supply valid addresses where a case needs a non-null length or
// second handle, so that the argument under test is the one reported.
CK_ULONG wrapped_len = 8;
CK_OBJECT_HANDLE second = UNTOUCHED;

INSTANTIATE_TEST_SUITE_P(
    Checks, KeysCheckTest,
    testing::Values(
        KeyCheckCase{"GenerateNullMechanism",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_GenerateKey(s, nullptr, label_template, 1, k);
                     },
                     CKR_MECHANISM_INVALID, "vantor: 'mechanism' not true at mock_C_GenerateKey\n"},
        KeyCheckCase{"GenerateTemplateBeforeCount",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         // Pointer and count are both bad, and only the template may be named. The
                         // next case keeps the pointer valid to reach the count check.
                         return m->C_GenerateKey(s, &generate_mech, nullptr, 0, k);
                     },
                     CKR_TEMPLATE_INCOMPLETE, "vantor: 'template' not true at mock_C_GenerateKey\n"},
        KeyCheckCase{"GenerateEmptyCount",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_GenerateKey(s, &generate_mech, label_template, 0, k);
                     },
                     CKR_TEMPLATE_INCOMPLETE, "vantor: 'count' not true at mock_C_GenerateKey\n"},
        KeyCheckCase{"GenerateNullKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         return m->C_GenerateKey(s, &generate_mech, label_template, 1, nullptr);
                     },
                     CKR_ARGUMENTS_BAD, "vantor: 'key' not true at mock_C_GenerateKey\n"},
        KeyCheckCase{"PairNullMechanism",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_GenerateKeyPair(s, nullptr, label_template, 1, label_template, 1, k,
                                                     &second);
                     },
                     CKR_MECHANISM_INVALID, "vantor: 'mechanism' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{"PairNullPublicTemplate",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         // Everything about both templates is wrong here, and the public pointer
                         // is named. The following cases repair one argument at a time, which
                         // fixes the order: public template, public count, private template,
                         // private count.
                         return m->C_GenerateKeyPair(s, &generate_mech, nullptr, 0, nullptr, 0, k, &second);
                     },
                     CKR_TEMPLATE_INCOMPLETE,
                     "vantor: 'public_key_template' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{
            "PairEmptyPublicCount",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                return m->C_GenerateKeyPair(s, &generate_mech, label_template, 0, nullptr, 0, k, &second);
            },
            CKR_TEMPLATE_INCOMPLETE, "vantor: 'public_key_count' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{
            "PairNullPrivateTemplate",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                return m->C_GenerateKeyPair(s, &generate_mech, label_template, 1, nullptr, 0, k, &second);
            },
            CKR_TEMPLATE_INCOMPLETE, "vantor: 'private_key_template' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{"PairEmptyPrivateCount",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_GenerateKeyPair(s, &generate_mech, label_template, 1, label_template, 0,
                                                     k, &second);
                     },
                     CKR_TEMPLATE_INCOMPLETE,
                     "vantor: 'private_key_count' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{"PairNullPublicKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         // Both outputs are null and the public one is reported, so it is checked
                         // first. The next case supplies it in order to reach the private one.
                         return m->C_GenerateKeyPair(s, &generate_mech, label_template, 1, label_template, 1,
                                                     nullptr, nullptr);
                     },
                     CKR_ARGUMENTS_BAD, "vantor: 'public_key' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{"PairNullPrivateKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_GenerateKeyPair(s, &generate_mech, label_template, 1, label_template, 1,
                                                     k, nullptr);
                     },
                     CKR_ARGUMENTS_BAD, "vantor: 'private_key' not true at mock_C_GenerateKeyPair\n"},
        KeyCheckCase{"WrapNullMechanism",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         // All the arguments are bad, so the answer proves that the mechanism
                         // comes first. The cases after it correct them from left to right.
                         return m->C_WrapKey(s, nullptr, 0, 0, nullptr, nullptr);
                     },
                     CKR_MECHANISM_INVALID, "vantor: 'mechanism' not true at mock_C_WrapKey\n"},
        KeyCheckCase{"WrapNoWrappingKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         return m->C_WrapKey(s, &wrap_mech, 0, 0, nullptr, nullptr);
                     },
                     CKR_OBJECT_HANDLE_INVALID, "vantor: 'wrapping_key' not true at mock_C_WrapKey\n"},
        KeyCheckCase{"WrapNoKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         return m->C_WrapKey(s, &wrap_mech, 4, 0, nullptr, &wrapped_len);
                     },
                     CKR_OBJECT_HANDLE_INVALID, "vantor: 'key' not true at mock_C_WrapKey\n"},
        KeyCheckCase{"WrapNullLength",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         // Only the null length is at fault: a null output buffer is allowed,
                         // since that is how a caller asks for the size.
                         return m->C_WrapKey(s, &wrap_mech, 4, 4, nullptr, nullptr);
                     },
                     CKR_WRAPPED_KEY_LEN_RANGE, "vantor: 'wrapped_key_len' not true at mock_C_WrapKey\n"},
        KeyCheckCase{"UnwrapNullMechanism",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_UnwrapKey(s, nullptr, 4, plank, 5, label_template, 1, k);
                     },
                     CKR_MECHANISM_INVALID, "vantor: 'mechanism' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapNoUnwrappingKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         // A zero handle gives CKR_WRAPPING_KEY_HANDLE_INVALID here but
                         // CKR_OBJECT_HANDLE_INVALID in C_WrapKey. The codes differ by function
                         // and can't be merged into one shared check.
                         return m->C_UnwrapKey(s, &wrap_mech, 0, plank, 5, label_template, 1, k);
                     },
                     CKR_WRAPPING_KEY_HANDLE_INVALID,
                     "vantor: 'unwrapping_key' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapNullWrappedKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_UnwrapKey(s, &wrap_mech, 4, nullptr, 5, label_template, 1, k);
                     },
                     CKR_WRAPPED_KEY_INVALID, "vantor: 'wrapped_key' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapEmptyWrappedKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_UnwrapKey(s, &wrap_mech, 4, plank, 0, label_template, 1, k);
                     },
                     CKR_WRAPPED_KEY_LEN_RANGE, "vantor: 'wrapped_key_len' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapNullKey",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *) {
                         // The template is null as well, yet the output handle is named:
                         // C_UnwrapKey checks key before template, although the parameters stand
                         // the other way round.
                         return m->C_UnwrapKey(s, &wrap_mech, 4, plank, 5, nullptr, 0, nullptr);
                     },
                     CKR_ARGUMENTS_BAD, "vantor: 'key' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapNullTemplate",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_UnwrapKey(s, &wrap_mech, 4, plank, 5, nullptr, 0, k);
                     },
                     CKR_TEMPLATE_INCOMPLETE, "vantor: 'template' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"UnwrapEmptyCount",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         // An empty count is CKR_TEMPLATE_INCONSISTENT here, while generation and
                         // derivation answer CKR_TEMPLATE_INCOMPLETE.
                         return m->C_UnwrapKey(s, &wrap_mech, 4, plank, 5, label_template, 0, k);
                     },
                     CKR_TEMPLATE_INCONSISTENT, "vantor: 'count' not true at mock_C_UnwrapKey\n"},
        KeyCheckCase{"DeriveNullMechanism",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         return m->C_DeriveKey(s, nullptr, 4, label_template, 1, k);
                     },
                     CKR_MECHANISM_INVALID, "vantor: 'mechanism' not true at mock_C_DeriveKey\n"},
        KeyCheckCase{"DeriveCountBeforeTemplate",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k) {
                         // The reverse of C_GenerateKey: given a null template and a count of 0,
                         // derivation names the count. The null template is reported only once the
                         // count is 1, as the next case shows.
                         return m->C_DeriveKey(s, &derive_mech, 4, nullptr, 0, k);
                     },
                     CKR_TEMPLATE_INCOMPLETE, "vantor: 'count' not true at mock_C_DeriveKey\n"},
        KeyCheckCase{"DeriveNullTemplate",
                     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s,
                        CK_OBJECT_HANDLE *k) { return m->C_DeriveKey(s, &derive_mech, 4, nullptr, 1, k); },
                     CKR_TEMPLATE_INCOMPLETE, "vantor: 'template' not true at mock_C_DeriveKey\n"},
        KeyCheckCase{
            "DeriveNullKey",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s,
               CK_OBJECT_HANDLE *) { return m->C_DeriveKey(s, &derive_mech, 4, label_template, 1, nullptr); },
            CKR_ARGUMENTS_BAD, "vantor: 'key' not true at mock_C_DeriveKey\n"}),
    CaseName());

} // namespace

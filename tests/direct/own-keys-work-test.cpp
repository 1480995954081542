// SPDX-License-Identifier: MIT
// The key calls of a token of one's own leave their cryptography for after the module lock: the
// locked part answers WORK_NEEDED, other calls run before the work does, and the work stores its
// objects under the rules as they stand then (the session still open, the user still logged in).
#include "fixture.h"
#include "internal.h"
#include "token-files.h"
#include "tokens.h"

#include <functional>
#include <string>

namespace {

using vantor_test::PrintTo;

// Must agree with the slot in the token file that SetUp() writes.
constexpr CK_SLOT_ID OWN_SLOT = 7;
// An array of characters without a terminator, so sizeof gives the PIN's length, 4; it must match
// the file's pin.
CK_UTF8CHAR own_pin[] = {'1', '2', '3', '4'};
// The length of the AES key in bytes, so 128 bits.
CK_ULONG sixteen = 16;
CK_BBOOL yes = CK_TRUE;
CK_BYTE p256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// One run of the test: which call to split, what happens in the gap, and the answer the work must
// then give.
struct WorkRow {
    const char *name;
    bool pair;
    // What another call does between the locked part and the work.
    std::function<void(CK_FUNCTION_LIST *, CK_SESSION_HANDLE)> between;
    CK_RV expected;
};

class OwnKeysWork : public testing::TestWithParam<WorkRow> {
  protected:
    void SetUp() override {
        // The variable has to name the token file before C_Initialize is called.
        setenv("VANTOR_MOCK_OBJECTS",
               folder.write("tokens.txt", "token\nslot = 7\npin = \"1234\"\nso-pin = \"87654321\"\n").c_str(),
               1);
        module = module_functions();
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, module->C_OpenSession(OWN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                                 nullptr, &session));
        ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, own_pin, sizeof own_pin));
        // A second session keeps the token's login when the first one closes.
        ASSERT_CKR(CKR_OK, module->C_OpenSession(OWN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &other));
    }
    void TearDown() override {
        // Also runs when SetUp() stopped early, before the function list was fetched.
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }
    // Takes the module lock itself, so the test calls it only where it holds no lock of its own. A
    // token without a store counts as 0.
    size_t token_objects() {
        vantor_mock::ModuleLock lock;
        vantor_mock::Token *token = vantor_mock::token_record(OWN_SLOT);
        return token != nullptr && token->objects != nullptr ? vantor_dict_size(token->objects) : 0;
    }

    TokenFolder folder;
    CK_FUNCTION_LIST *module = nullptr;
    CK_SESSION_HANDLE session = 0;
    CK_SESSION_HANDLE other = 0;
};

TEST_P(OwnKeysWork, IsStoredUnderTheRulesOfItsEnd) {
    const WorkRow &row = GetParam();
    // Serves both calls: the single key takes both entries, the pair's private key only the
    // second, as secret + 1 with count 1, because a length has no place there.
    CK_ATTRIBUTE secret[] = {{CKA_VALUE_LEN, &sixteen, sizeof sixteen}, {CKA_TOKEN, &yes, 1}};
    CK_ATTRIBUTE ec_public[] = {{CKA_EC_PARAMS, p256, sizeof p256}, {CKA_TOKEN, &yes, 1}};
    CK_MECHANISM aes = {CKM_AES_KEY_GEN, nullptr, 0};
    CK_MECHANISM ec = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    // A marker value that shows whether the call wrote to the handles.
    CK_OBJECT_HANDLE first = UNTOUCHED, second = UNTOUCHED;
    const size_t objects = token_objects();
    CK_RV rv;
    uint32_t counter;
    {
        // Held for the locked part only. It must be released before the row's other call, which
        // goes through the public functions, and before the work.
        vantor_mock::ModuleLock lock;
        rv = row.pair ? vantor_mock::locked_mock_C_GenerateKeyPair(session, &ec, ec_public, 2, secret + 1, 1,
                                                                   &first, &second)
                      : vantor_mock::locked_mock_C_GenerateKey(session, &aes, secret, 2, &first);
        // Read after the locked part; the handles checked below follow this number, so they are
        // given out when the work stores its objects.
        counter = vantor_mock::unique_identifier;
    }
    ASSERT_EQ(vantor_mock::WORK_NEEDED, rv) << "the locked part leaves the generation for after the lock";
    row.between(module, session);
    // Does the work left behind by the locked part and turns WORK_NEEDED into the final answer. It
    // is given no session, only that code.
    rv = vantor_mock::after_work(rv);
    EXPECT_CKR(row.expected, rv);
    if (row.expected == CKR_OK) {
        // With the counter at 10 a key gets handle 11, and a pair gets 11 for the public and 12
        // for the private key.
        EXPECT_EQ(counter + 1, first);
        if (row.pair) {
            EXPECT_EQ(counter + 2, second);
        }
        EXPECT_EQ(objects + (row.pair ? 2 : 1), token_objects());
    } else {
        // After a refusal neither handle is written and the token holds as many objects as before;
        // for a pair this also rules out that just one half was stored.
        EXPECT_EQ(UNTOUCHED, first);
        EXPECT_EQ(UNTOUCHED, second);
        EXPECT_EQ(objects, token_objects());
        vantor_mock::ModuleLock lock;
        EXPECT_EQ(counter, vantor_mock::unique_identifier) << "no handle consumed";
    }
}

// The rows without an event still need an empty function, as the test calls it unconditionally. In
// the closing rows the second session keeps the user logged in, so the closed session is the only
// reason to refuse.
const WorkRow work_rows[] = {
    {"KeyStored", false, [](CK_FUNCTION_LIST *, CK_SESSION_HANDLE) {}, CKR_OK},
    {"PairStored", true, [](CK_FUNCTION_LIST *, CK_SESSION_HANDLE) {}, CKR_OK},
    {"KeyOfASessionClosedMeanwhile", false,
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { ASSERT_CKR(CKR_OK, m->C_CloseSession(s)); },
     CKR_SESSION_CLOSED},
    {"PairOfASessionClosedMeanwhile", true,
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { ASSERT_CKR(CKR_OK, m->C_CloseSession(s)); },
     CKR_SESSION_CLOSED},
    {"PrivateKeyAfterALogout", false,
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { ASSERT_CKR(CKR_OK, m->C_Logout(s)); },
     CKR_USER_NOT_LOGGED_IN},
    {"PairAfterALogout", true,
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s) { ASSERT_CKR(CKR_OK, m->C_Logout(s)); },
     CKR_USER_NOT_LOGGED_IN},
};

INSTANTIATE_TEST_SUITE_P(Rows, OwnKeysWork, testing::ValuesIn(work_rows), CaseName());

} // namespace

// SPDX-License-Identifier: MIT
// The libcrypto keys of a token of one's own's objects: built once at the first operation and cached
// beside the object's store, dropped with the object, and never outliving a token file that gives the
// same handles other keys.
#include "fixture.h"
#include "token-files.h"
#include "tokens.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

// RFC 4231, test cases 1 and 2 (HMAC-SHA-256).
const Bytes CASE_1_MAC = {0xb0, 0x34, 0x4c, 0x61, 0xd8, 0xdb, 0x38, 0x53, 0x5c, 0xa8, 0xaf,
                          0xce, 0xaf, 0x0b, 0xf1, 0x2b, 0x88, 0x1d, 0xc2, 0x00, 0xc9, 0x83,
                          0x3d, 0xa7, 0x26, 0xe9, 0x37, 0x6c, 0x2e, 0x32, 0xcf, 0xf7};
const Bytes CASE_2_MAC = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                          0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                          0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};

// The value is pasted in as it is, so the caller writes it in the file's syntax: quotes included
// for text, or 0x and hex digits for bytes.
std::string token_with_key(const std::string &value) {
    return "token\nslot = 7\npin = \"1234\"\nso-pin = \"12345678\"\nobject\nCKA_CLASS = CKO_SECRET_KEY\n"
           "CKA_KEY_TYPE = CKK_GENERIC_SECRET\nCKA_TOKEN = true\nCKA_SIGN = true\nCKA_VALUE = " +
           value + "\n";
}

class RealKeys : public testing::Test {
  protected:
    // The file is loaded before C_Initialize, so the module starts with the token in slot 7.
    // "Jefe" is the key of RFC 4231's test case 2.
    void SetUp() override {
        ASSERT_CKR(CKR_OK,
                   mock_module_load_objects(folder.write("a.txt", token_with_key("\"Jefe\"")).c_str()));
        m = module_functions();
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    }
    void TearDown() override { m->C_Finalize(nullptr); }

    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE session = 0;
        EXPECT_CKR(CKR_OK,
                   m->C_OpenSession(7, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
        return session;
    }
    // Asks for one handle at most and gives 0 when there is no secret key. The search is closed
    // each time, so that the next one can start in the same session.
    CK_OBJECT_HANDLE first_key(CK_SESSION_HANDLE session) {
        CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
        CK_ATTRIBUTE templ = {CKA_CLASS, &secret, sizeof secret};
        CK_OBJECT_HANDLE found = 0;
        CK_ULONG count = 0;
        EXPECT_CKR(CKR_OK, m->C_FindObjectsInit(session, &templ, 1));
        EXPECT_CKR(CKR_OK, m->C_FindObjects(session, &found, 1, &count));
        EXPECT_CKR(CKR_OK, m->C_FindObjectsFinal(session));
        return found;
    }
    // A whole operation in one call: C_Sign ends what C_SignInit started, so it can be repeated in
    // the same session.
    Bytes mac(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const std::string &data) {
        CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
        EXPECT_CKR(CKR_OK, m->C_SignInit(session, &hmac, key));
        // An HMAC-SHA-256 value is 32 bytes long, so the buffer fits exactly and is returned
        // uncut.
        Bytes out(32);
        CK_ULONG len = out.size();
        // The interface takes a pointer to non-const data, hence the cast.
        EXPECT_CKR(CKR_OK, m->C_Sign(session, reinterpret_cast<CK_BYTE *>(const_cast<char *>(data.data())),
                                     data.size(), out.data(), &len));
        return out;
    }
    // Counts the token's cached keys under the module lock. A token whose key store does not exist
    // yet counts as 0.
    size_t cached_token_keys() {
        vantor_mock::ModuleLock lock;
        vantor_mock::Token *token = vantor_mock::token_record(7);
        return token != nullptr && token->keys != nullptr ? vantor_dict_size(token->keys) : 0;
    }
    // The same count for the keys kept beside one session's own objects.
    size_t cached_session_keys(CK_SESSION_HANDLE session) {
        vantor_mock::ModuleLock lock;
        Session *sess = nullptr;
        EXPECT_CKR(CKR_OK, vantor_mock::lookup_session(session, &sess));
        return sess != nullptr && sess->own_keys != nullptr ? vantor_dict_size(sess->own_keys) : 0;
    }

    TokenFolder folder;
    CK_FUNCTION_LIST *m = nullptr;
};

// Follows the two caches through a key's life: empty before the first operation, one entry after
// it, still one after the second, and empty again once the object is destroyed.
TEST_F(RealKeys, BuiltOnceAndDroppedWithItsObject) {
    CK_SESSION_HANDLE session = open();
    const CK_OBJECT_HANDLE key = first_key(session);
    // Finding the object has already happened here, so this shows that a search alone builds no
    // key.
    EXPECT_EQ(0u, cached_token_keys()) << "no key before its first operation";
    EXPECT_EQ(CASE_2_MAC, mac(session, key, "what do ya want for nothing?"));
    EXPECT_EQ(1u, cached_token_keys());
    EXPECT_EQ(CASE_2_MAC, mac(session, key, "what do ya want for nothing?"));
    EXPECT_EQ(1u, cached_token_keys()) << "the second operation takes the key built by the first";

    // A session object's key is cached beside the session's store and goes with the object.
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
    CK_BBOOL yes = CK_TRUE;
    // Twenty bytes of 0x0b are the key of RFC 4231's test case 1, so the MAC of "Hi There" is
    // known.
    Bytes value(20, 0x0b);
    // There is no CKA_TOKEN, so the object goes to the session's store and its key to the
    // session's cache.
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &secret, sizeof secret},
                            {CKA_KEY_TYPE, &generic, sizeof generic},
                            bool_attr(CKA_SIGN, &yes),
                            {CKA_VALUE, value.data(), value.size()}};
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_USER, pin, sizeof pin)) << "a secret key is private";
    CK_OBJECT_HANDLE own = 0;
    ASSERT_CKR(CKR_OK, m->C_CreateObject(session, templ, 4, &own));
    EXPECT_EQ(CASE_1_MAC, mac(session, own, "Hi There"));
    EXPECT_EQ(1u, cached_session_keys(session));
    ASSERT_CKR(CKR_OK, m->C_DestroyObject(session, own));
    // Destroying the object must empty the session's cache at once, while the session is still
    // open.
    EXPECT_EQ(0u, cached_session_keys(session));
    // The token's key was not used in between, so this empties the other cache on its own.
    ASSERT_CKR(CKR_OK, m->C_DestroyObject(session, key));
    EXPECT_EQ(0u, cached_token_keys());
}

TEST_F(RealKeys, ANewTokenFileBringsItsOwnKeysAtTheSameHandles) {
    CK_SESSION_HANDLE session = open();
    const CK_OBJECT_HANDLE key = first_key(session);
    // Puts the first file's key in the cache; without this operation there would be no old key
    // that could wrongly survive.
    EXPECT_EQ(CASE_2_MAC, mac(session, key, "what do ya want for nothing?"));
    // Loaded while the module is initialized and a session is open. The value is the key of test
    // case 1, written in hex.
    ASSERT_CKR(
        CKR_OK,
        mock_module_load_objects(
            folder.write("c.txt", token_with_key("0x0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b")).c_str()));
    // The test goes on in a new session, opened after the load.
    session = open();
    // Fatal, because the MAC below proves something only if the handle is the same: a cache that
    // kept its entry for this handle would still sign with "Jefe" and give another result.
    ASSERT_EQ(key, first_key(session)) << "the same handle";
    EXPECT_EQ(CASE_1_MAC, mac(session, key, "Hi There")) << "the new file's key, not the one built before";
}

} // namespace

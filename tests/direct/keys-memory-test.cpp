// SPDX-License-Identifier: MIT
// Key creation when memory runs out: every failing allocation answers CKR_HOST_MEMORY and leaves no
// object, no written handle and no consumed handle behind.
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"
#include "token-files.h"
#include "tokens.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Initialised from a string literal, so sizeof counts the closing NUL and the parameter is 9 bytes
// long. The arrays below are brace lists without one: wrap_param is 4 bytes, derive_param 6.
CK_BYTE generate_param[] = "generate";
CK_BYTE wrap_param[] = {'w', 'r', 'a', 'p'};
CK_BYTE derive_param[] = {'d', 'e', 'r', 'i', 'v', 'e'};
CK_BYTE plank[] = {'p', 'l', 'a', 'n', 'k'};
CK_BYTE label[] = {'k', 'e', 'y'};
CK_BYTE other_value[] = {'x', 'y', 'z'};
// Not const, because CK_ATTRIBUTE holds its value through a plain void pointer.
CK_BBOOL yes = CK_TRUE;

CK_MECHANISM generate_mech = {CKM_MOCK_GENERATE, generate_param, sizeof generate_param};
CK_MECHANISM wrap_mech = {CKM_MOCK_WRAP, wrap_param, sizeof wrap_param};
CK_MECHANISM derive_mech = {CKM_MOCK_DERIVE, derive_param, sizeof derive_param};
// Without CKA_TOKEN the object belongs to the session and is stored in sess->objects.
CK_ATTRIBUTE session_template[] = {{CKA_LABEL, label, sizeof label},
                                   {CKA_VALUE, other_value, sizeof other_value}};
// CKA_TOKEN true sends the object to the token's store. The cases mix the two templates to reach
// both stores.
CK_ATTRIBUTE token_template[] = {{CKA_LABEL, label, sizeof label}, {CKA_TOKEN, &yes, 1}};

using KeyCall =
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE *, CK_OBJECT_HANDLE *)>;

// One call to sweep. The call has room for two handles; those that make one key leave the second
// alone.
struct MemoryCase {
    const char *name;
    KeyCall call;
    // True if success makes two objects, which changes the expected count and the check of the
    // second handle.
    bool pair;
};

// Lets gtest print a case by its name where it would otherwise dump the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const MemoryCase &c) {
    return os << c.name;
}

class KeysMemoryTest : public SessionTest, public testing::WithParamInterface<MemoryCase> {
  protected:
    // Sums the token's store and the session's, so an object left in either one shows. The null
    // check is needed because EXPECT_CKR carries on after a failed lookup.
    size_t object_count() {
        Session *sess = nullptr;
        EXPECT_CKR(CKR_OK, vantor_mock::lookup_session(session, &sess));
        return vantor_dict_size(vantor_mock::the_objects) +
               (sess != nullptr ? vantor_dict_size(sess->objects) : 0);
    }
};

// Fails the first, second, ... allocation of the call until it gets through without a failure.
TEST_P(KeysMemoryTest, EveryFailingAllocationLeavesNothing) {
    const MemoryCase &c = GetParam();
    // The last handle given out. A successful call must return before + 1, and a failed one must
    // put the counter back or never move it.
    const uint32_t before = vantor_mock::unique_identifier;
    const size_t objects = object_count();
    // Counts allocations from 1. A call that allocates three times fails at k = 1, 2 and 3 and
    // gets through at k = 4.
    long k = 1;
    for (; k < 100; k++) {
        // Sentinels set afresh each round, so a handle written by a call that then fails is
        // noticed.
        CK_OBJECT_HANDLE first = UNTOUCHED, second = UNTOUCHED;
        CK_RV rv;
        long failures;
        {
            StderrCapture quiet;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = c.call(module, session, &first, &second);
            // Read while the failing allocator is still in place; the checks below run after it is
            // gone.
            failures = vantor_test_allocation_failures();
        }
        // No failure means that k lies beyond the call's last allocation, so the call ran
        // undisturbed and must succeed. That ends the sweep.
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            // Holds only if none of the failed rounds before this one used up a handle.
            EXPECT_EQ(before + 1, first);
            if (c.pair) {
                EXPECT_EQ(before + 2, second);
            }
            EXPECT_EQ(objects + (c.pair ? 2 : 1), object_count());
            break;
        }
        // Rounds with a failure must look as if the call had never been made. The state is not
        // reset between rounds, so a leftover would also disturb the ones that follow.
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, first) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, second) << "allocation " << k;
        EXPECT_EQ(before, vantor_mock::unique_identifier) << "allocation " << k;
        EXPECT_EQ(objects, object_count()) << "allocation " << k;
    }
    // The loop ends with k one above the number of allocations, so k greater than 2 means at least
    // two. If k reaches 100 the call never got through, and the next line fails.
    EXPECT_GT(k, 2) << "the call should allocate at least twice";
    EXPECT_LT(k, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KeysMemoryTest,
    testing::Values(
        MemoryCase{"GenerateSessionKey",
                   [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k, CK_OBJECT_HANDLE *) {
                       return m->C_GenerateKey(s, &generate_mech, session_template, 2, k);
                   },
                   false},
        MemoryCase{"GenerateTokenKey",
                   [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k, CK_OBJECT_HANDLE *) {
                       return m->C_GenerateKey(s, &generate_mech, token_template, 2, k);
                   },
                   false},
        MemoryCase{
            "PairAcrossBothStores",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *pub, CK_OBJECT_HANDLE *priv) {
                // The public key goes to the token and the private key to the session. When an
                // allocation for one half fails, the other half must vanish from its own store as
                // well.
                return m->C_GenerateKeyPair(s, &generate_mech, token_template, 2, session_template, 2, pub,
                                            priv);
            },
            true},
        MemoryCase{
            "PairInTheSession",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *pub, CK_OBJECT_HANDLE *priv) {
                return m->C_GenerateKeyPair(s, &generate_mech, session_template, 2, session_template, 2, pub,
                                            priv);
            },
            true},
        MemoryCase{"Unwrap",
                   [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k, CK_OBJECT_HANDLE *) {
                       return m->C_UnwrapKey(s, &wrap_mech, 4, plank, sizeof plank, session_template, 2, k);
                   },
                   false},
        MemoryCase{"Derive",
                   [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE *k, CK_OBJECT_HANDLE *) {
                       return m->C_DeriveKey(s, &derive_mech, 4, token_template, 2, k);
                   },
                   false}),
    CaseName());

} // namespace

// The same sweep on a token of one's own, where the rules build each object and the work outside the
// module lock stores it: generation, creation, wrapping, unwrapping, derivation, copies and changes.
namespace {

// Must agree with "slot = 7" in the token file that SetUp writes, as own_pin must with its pin.
constexpr CK_SLOT_ID OWN_SLOT = 7;
CK_UTF8CHAR own_pin[] = {'1', '2', '3', '4'};
CK_OBJECT_CLASS secret_class = CKO_SECRET_KEY;
CK_OBJECT_CLASS data_class = CKO_DATA;
CK_KEY_TYPE aes_type = CKK_AES;
CK_KEY_TYPE generic_type = CKK_GENERIC_SECRET;
CK_BBOOL no = CK_FALSE;
CK_ULONG sixteen = 16;
// Sixteen bytes make this an AES-128 key, the length that the wrapping cases count on.
CK_BYTE aes_value[16] = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's', ' ', 'o', 'k'};
// DER of the OID of P-256.
CK_BYTE p256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// CKA_EXTRACTABLE is needed because SetUp and the Wrap case wrap this key, with itself as the
// wrapping key.
CK_ATTRIBUTE own_aes[] = {{CKA_CLASS, &secret_class, sizeof secret_class},
                          {CKA_KEY_TYPE, &aes_type, sizeof aes_type},
                          {CKA_VALUE, aes_value, sizeof aes_value},
                          {CKA_EXTRACTABLE, &yes, 1},
                          {CKA_LABEL, label, sizeof label}};
CK_ATTRIBUTE own_data[] = {{CKA_CLASS, &data_class, sizeof data_class}, {CKA_VALUE, plank, sizeof plank}};
// CKA_TOKEN puts the generated key in the token's store, unlike the session objects that own_aes
// and own_data make.
CK_ATTRIBUTE own_generate[] = {{CKA_VALUE_LEN, &sixteen, sizeof sixteen}, {CKA_TOKEN, &yes, 1}};
// With no CKA_TOKEN here and one in own_ec_private, the public half stays in the session and the
// private half goes to the token, so this pair too crosses both stores.
CK_ATTRIBUTE own_ec_public[] = {{CKA_EC_PARAMS, p256, sizeof p256}};
// CKA_DERIVE allows the private key to be used by C_DeriveKey in the Derive case.
CK_ATTRIBUTE own_ec_private[] = {{CKA_DERIVE, &yes, 1}, {CKA_TOKEN, &yes, 1}};
CK_ATTRIBUTE own_unwrapped[] = {{CKA_CLASS, &secret_class, sizeof secret_class},
                                {CKA_KEY_TYPE, &aes_type, sizeof aes_type},
                                {CKA_SENSITIVE, &no, 1}};
// Asks for 16 bytes of the 32-byte secret that ECDH on P-256 yields.
CK_ATTRIBUTE own_derived[] = {{CKA_CLASS, &secret_class, sizeof secret_class},
                              {CKA_KEY_TYPE, &generic_type, sizeof generic_type},
                              {CKA_VALUE_LEN, &sixteen, sizeof sixteen}};
CK_ATTRIBUTE own_change[] = {{CKA_LABEL, other_value, sizeof other_value}};

// The keys the calls use, made before the sweep.
struct OwnKeys {
    // Serves as wrapping key, as the key wrapped and unwrapped, and as the object that is copied
    // and changed.
    CK_OBJECT_HANDLE aes;
    CK_OBJECT_HANDLE ec_public;
    CK_OBJECT_HANDLE ec_private;
    std::vector<CK_BYTE> wrapped;
    // The bare public point, without the DER header that CKA_EC_POINT carries.
    std::vector<CK_BYTE> point;
};

using OwnCall = std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, OwnKeys &, CK_OBJECT_HANDLE *,
                                    CK_OBJECT_HANDLE *)>;

struct OwnMemoryCase {
    const char *name;
    OwnCall call;
    size_t made; // objects the call makes
};

std::ostream &operator<<(std::ostream &os, const OwnMemoryCase &c) {
    return os << c.name;
}

class OwnKeysMemoryTest : public testing::Test, public testing::WithParamInterface<OwnMemoryCase> {
  protected:
    // Builds what the calls need while memory is plentiful, so that the sweep counts the
    // allocations of the call under test and not those of its preparation.
    void SetUp() override {
        // Set before C_Initialize, so that the token in slot 7 exists when the session is opened.
        setenv("VANTOR_MOCK_OBJECTS",
               folder.write("tokens.txt", "token\nslot = 7\npin = \"1234\"\nso-pin = \"87654321\"\n").c_str(),
               1);
        module = module_functions();
        ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, module->C_OpenSession(OWN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                                 nullptr, &session));
        ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, own_pin, sizeof own_pin));
        ASSERT_CKR(CKR_OK, module->C_CreateObject(session, own_aes, 5, &keys.aes));
        CK_MECHANISM ec = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
        ASSERT_CKR(CKR_OK, module->C_GenerateKeyPair(session, &ec, own_ec_public, 1, own_ec_private, 2,
                                                     &keys.ec_public, &keys.ec_private));
        CK_MECHANISM wrap = {CKM_AES_KEY_WRAP, nullptr, 0};
        CK_ULONG len = 0;
        // A null output asks for the length alone; the second call fills the buffer of that size.
        // The point is fetched below in the same two steps.
        ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap, keys.aes, keys.aes, nullptr, &len));
        keys.wrapped.resize(len);
        ASSERT_CKR(CKR_OK, module->C_WrapKey(session, &wrap, keys.aes, keys.aes, keys.wrapped.data(), &len));
        CK_ATTRIBUTE point = {CKA_EC_POINT, nullptr, 0};
        ASSERT_CKR(CKR_OK, module->C_GetAttributeValue(session, keys.ec_public, &point, 1));
        keys.point.resize(point.ulValueLen);
        point.pValue = keys.point.data();
        ASSERT_CKR(CKR_OK, module->C_GetAttributeValue(session, keys.ec_public, &point, 1));
        // For P-256 the value is 67 bytes: tag 04, length 41 hex, then 65 bytes of point. Two are
        // dropped because that length fits in one byte.
        keys.point.erase(keys.point.begin(), keys.point.begin() + 2); // the DER OCTET STRING's header
    }
    void TearDown() override {
        // gtest runs TearDown even when an assertion in SetUp has failed, so module may still be
        // null.
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }
    // Asks for the store of the session's own token, since objects of slot 7 are not looked for in
    // the_objects here.
    size_t object_count() {
        Session *sess = nullptr;
        EXPECT_CKR(CKR_OK, vantor_mock::lookup_session(session, &sess));
        vantor_dict *store = sess != nullptr ? vantor_mock::token_store_of(sess) : nullptr;
        return (store != nullptr ? vantor_dict_size(store) : 0) +
               (sess != nullptr ? vantor_dict_size(sess->objects) : 0);
    }

    TokenFolder folder;
    CK_FUNCTION_LIST *module = nullptr;
    CK_SESSION_HANDLE session = 0;
    OwnKeys keys{};
};

// Runs the same rounds as the sweep above, with made in place of pair, because some calls here
// make no object. For those, success means CKR_OK and an unchanged count, and the handles are not
// looked at.
TEST_P(OwnKeysMemoryTest, EveryFailingAllocationLeavesNothing) {
    const OwnMemoryCase &c = GetParam();
    const uint32_t before = vantor_mock::unique_identifier;
    const size_t objects = object_count();
    long k = 1;
    for (; k < 200; k++) {
        CK_OBJECT_HANDLE first = UNTOUCHED, second = UNTOUCHED;
        CK_RV rv;
        long failures;
        {
            StderrCapture quiet;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = c.call(module, session, keys, &first, &second);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            if (c.made > 0) {
                EXPECT_EQ(before + 1, first);
            }
            if (c.made > 1) {
                EXPECT_EQ(before + 2, second);
            }
            EXPECT_EQ(objects + c.made, object_count());
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, first) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, second) << "allocation " << k;
        EXPECT_EQ(before, vantor_mock::unique_identifier) << "allocation " << k;
        EXPECT_EQ(objects, object_count()) << "allocation " << k;
    }
    // One allocation is enough here: k is 2 when the call allocates once.
    EXPECT_GT(k, 1) << "the call should allocate";
    EXPECT_LT(k, 200);
}

// Wrap and SetAttribute pass 0 for made and ignore the handle pointers. The handles a call uses
// come from OwnKeys, which SetUp fills anew for each case.
INSTANTIATE_TEST_SUITE_P(
    Calls, OwnKeysMemoryTest,
    testing::Values(
        OwnMemoryCase{"CreateKey",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &, CK_OBJECT_HANDLE *k,
                         CK_OBJECT_HANDLE *) { return m->C_CreateObject(s, own_aes, 5, k); },
                      1},
        OwnMemoryCase{"CreateData",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &, CK_OBJECT_HANDLE *k,
                         CK_OBJECT_HANDLE *) { return m->C_CreateObject(s, own_data, 2, k); },
                      1},
        OwnMemoryCase{
            "GenerateKey",
            [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &, CK_OBJECT_HANDLE *k, CK_OBJECT_HANDLE *) {
                CK_MECHANISM aes = {CKM_AES_KEY_GEN, nullptr, 0};
                return m->C_GenerateKey(s, &aes, own_generate, 2, k);
            },
            1},
        OwnMemoryCase{"GenerateKeyPair",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &, CK_OBJECT_HANDLE *pub,
                         CK_OBJECT_HANDLE *priv) {
                          CK_MECHANISM ec = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
                          return m->C_GenerateKeyPair(s, &ec, own_ec_public, 1, own_ec_private, 2, pub, priv);
                      },
                      2},
        OwnMemoryCase{"Wrap",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &keys, CK_OBJECT_HANDLE *,
                         CK_OBJECT_HANDLE *) {
                          CK_MECHANISM wrap = {CKM_AES_KEY_WRAP, nullptr, 0};
                          // AES key wrap adds 8 bytes, so the 16-byte key fills these 24 exactly.
                          // With a buffer given, one call does the wrapping and not just the
                          // length query.
                          CK_BYTE out[24];
                          CK_ULONG len = sizeof out;
                          return m->C_WrapKey(s, &wrap, keys.aes, keys.aes, out, &len);
                      },
                      0},
        OwnMemoryCase{"Unwrap",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &keys, CK_OBJECT_HANDLE *k,
                         CK_OBJECT_HANDLE *) {
                          CK_MECHANISM wrap = {CKM_AES_KEY_WRAP, nullptr, 0};
                          // Feeds back the bytes that SetUp wrapped with the same key, so the
                          // unwrapping can succeed once memory holds out.
                          return m->C_UnwrapKey(s, &wrap, keys.aes, keys.wrapped.data(), keys.wrapped.size(),
                                                own_unwrapped, 3, k);
                      },
                      1},
        OwnMemoryCase{"Derive",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &keys, CK_OBJECT_HANDLE *k,
                         CK_OBJECT_HANDLE *) {
                          // No derivation function and no shared data. The point is the public
                          // half of the same pair, so no second key is needed. The parameters live
                          // on the stack, which suffices since they are used within this call.
                          CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr,
                                                           static_cast<CK_ULONG>(keys.point.size()),
                                                           keys.point.data()};
                          CK_MECHANISM derive = {CKM_ECDH1_DERIVE, &params, sizeof params};
                          return m->C_DeriveKey(s, &derive, keys.ec_private, own_derived, 3, k);
                      },
                      1},
        OwnMemoryCase{"Copy",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &keys, CK_OBJECT_HANDLE *k,
                         CK_OBJECT_HANDLE *) { return m->C_CopyObject(s, keys.aes, own_change, 1, k); },
                      1},
        OwnMemoryCase{"SetAttribute",
                      [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, OwnKeys &keys, CK_OBJECT_HANDLE *,
                         CK_OBJECT_HANDLE *) { return m->C_SetAttributeValue(s, keys.aes, own_change, 1); },
                      0}),
    CaseName());

} // namespace

// SPDX-License-Identifier: MIT
// Key creation when memory runs out: every failing allocation answers CKR_HOST_MEMORY and leaves no
// object, no written handle and no consumed handle behind.
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"

#include <functional>
#include <string>

namespace {

CK_BYTE generate_param[] = "generate";
CK_BYTE wrap_param[] = {'w', 'r', 'a', 'p'};
CK_BYTE derive_param[] = {'d', 'e', 'r', 'i', 'v', 'e'};
CK_BYTE plank[] = {'p', 'l', 'a', 'n', 'k'};
CK_BYTE label[] = {'k', 'e', 'y'};
CK_BYTE other_value[] = {'x', 'y', 'z'};
CK_BBOOL yes = CK_TRUE;

CK_MECHANISM generate_mech = {CKM_MOCK_GENERATE, generate_param, sizeof generate_param};
CK_MECHANISM wrap_mech = {CKM_MOCK_WRAP, wrap_param, sizeof wrap_param};
CK_MECHANISM derive_mech = {CKM_MOCK_DERIVE, derive_param, sizeof derive_param};
CK_ATTRIBUTE session_template[] = {{CKA_LABEL, label, sizeof label},
                                   {CKA_VALUE, other_value, sizeof other_value}};
CK_ATTRIBUTE token_template[] = {{CKA_LABEL, label, sizeof label}, {CKA_TOKEN, &yes, 1}};

using KeyCall =
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, CK_OBJECT_HANDLE *, CK_OBJECT_HANDLE *)>;

struct MemoryCase {
    const char *name;
    KeyCall call;
    bool pair;
};

std::ostream &operator<<(std::ostream &os, const MemoryCase &c) {
    return os << c.name;
}

class KeysMemoryTest : public SessionTest, public testing::WithParamInterface<MemoryCase> {
  protected:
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
    const uint32_t before = vantor_mock::unique_identifier;
    const size_t objects = object_count();
    long k = 1;
    for (; k < 100; k++) {
        CK_OBJECT_HANDLE first = UNTOUCHED, second = UNTOUCHED;
        CK_RV rv;
        long failures;
        {
            StderrCapture quiet;
            FailingAllocations failing = FailingAllocations::number(k);
            rv = c.call(module, session, &first, &second);
            failures = vantor_test_allocation_failures();
        }
        if (failures == 0) {
            ASSERT_CKR(CKR_OK, rv);
            EXPECT_EQ(before + 1, first);
            if (c.pair) {
                EXPECT_EQ(before + 2, second);
            }
            EXPECT_EQ(objects + (c.pair ? 2 : 1), object_count());
            break;
        }
        EXPECT_CKR(CKR_HOST_MEMORY, rv) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, first) << "allocation " << k;
        EXPECT_EQ(UNTOUCHED, second) << "allocation " << k;
        EXPECT_EQ(before, vantor_mock::unique_identifier) << "allocation " << k;
        EXPECT_EQ(objects, object_count()) << "allocation " << k;
    }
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

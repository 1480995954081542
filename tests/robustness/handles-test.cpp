// SPDX-License-Identifier: MIT
// The handle counter after 2^32 handles: once it has wrapped, a new handle is never 0, never one of
// the catalogue's 2 to 6 and never a handle still naming a session or an object. The counter is set
// directly here; a consumer of the loadable module has no way to do so.
#include "fixture.h"
#include "internal.h"

#include <cstdint>
#include <set>
#include <vector>

using namespace vantor_mock;

namespace {

CK_BBOOL TRUE_VALUE = CK_TRUE;
CK_BYTE GENERATE[] = {'g', 'e', 'n', 'e', 'r', 'a', 't', 'e', 0};

class HandleWrap : public SessionTest {
  protected:
    CK_OBJECT_HANDLE create(CK_SESSION_HANDLE in, bool token) {
        CK_ATTRIBUTE attrs[] = {{CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
        CK_OBJECT_HANDLE object = 0;
        EXPECT_CKR(CKR_OK, module->C_CreateObject(in, attrs, token ? 1 : 0, &object));
        return object;
    }

    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE opened = 0;
        EXPECT_CKR(CKR_OK,
                   module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &opened));
        return opened;
    }

    // Takes the counter round once, so that from now on it counts as wrapped.
    void wrap_counter() {
        unique_identifier = UINT32_MAX;
        scratch = create(session, false);
        ASSERT_EQ(1u, scratch);
    }

    CK_OBJECT_HANDLE scratch = 0;
};

TEST_F(HandleWrap, CountsUpToTheTopWithoutSkipping) {
    unique_identifier = UINT32_MAX - 2;
    EXPECT_EQ(CK_ULONG{UINT32_MAX - 1}, create(session, false));
    EXPECT_EQ(CK_ULONG{UINT32_MAX}, open());
}

TEST_F(HandleWrap, NeverZeroNorACatalogueHandle) {
    unique_identifier = UINT32_MAX;
    EXPECT_EQ(1u, open());
    EXPECT_EQ(7u, create(session, true));
    EXPECT_EQ(8u, create(session, false));
    // The catalogue is untouched by the new objects.
    CK_ULONG size = 0;
    EXPECT_CKR(CKR_OK, module->C_GetObjectSize(session, 2, &size));
    EXPECT_EQ(18u, size);
}

TEST_F(HandleWrap, SkipsHandlesStillInUse) {
    // Live: the fixture's session 101, its session object, a token object, a second session and its
    // own session object.
    CK_OBJECT_HANDLE own = create(session, false);
    CK_OBJECT_HANDLE token = create(session, true);
    CK_SESSION_HANDLE other = open();
    CK_OBJECT_HANDLE others = create(other, false);
    ASSERT_EQ((std::vector<CK_ULONG>{101, 102, 103, 104, 105}),
              (std::vector<CK_ULONG>{session, own, token, other, others}));
    wrap_counter();

    // Some 2^32 handles later the counter comes round to them again.
    unique_identifier = 100;
    CK_OBJECT_HANDLE fresh = create(other, true);
    EXPECT_EQ(106u, fresh);
    EXPECT_EQ(107u, open());

    // A handle given back by a destroyed object or a closed session may be issued again.
    ASSERT_CKR(CKR_OK, module->C_DestroyObject(session, own));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(other));
    unique_identifier = 100;
    EXPECT_EQ(102u, create(session, false));
    EXPECT_EQ(104u, open());
    // 105 went with the closed session, 106 and 107 are still live.
    EXPECT_EQ(105u, create(session, true));
    EXPECT_EQ(108u, create(session, true));
}

TEST_F(HandleWrap, KeyPairTakesTwoFreeHandles) {
    CK_OBJECT_HANDLE own = create(session, false);
    ASSERT_EQ(102u, own);
    wrap_counter();
    unique_identifier = 99;
    // 100 is free, 101 and 102 are live: the private key comes after them.
    CK_MECHANISM generate = {CKM_MOCK_GENERATE, GENERATE, sizeof GENERATE};
    CK_ATTRIBUTE token[] = {{CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
    CK_ATTRIBUTE label[] = {{CKA_LABEL, const_cast<char *>("private"), 7}};
    CK_OBJECT_HANDLE public_key = 0, private_key = 0;
    ASSERT_CKR(CKR_OK,
               module->C_GenerateKeyPair(session, &generate, token, 1, label, 1, &public_key, &private_key));
    EXPECT_EQ(100u, public_key);
    EXPECT_EQ(103u, private_key);
}

TEST_F(HandleWrap, ObjectsAddedThroughTestControlAreSkippedToo) {
    wrap_counter();
    CK_ATTRIBUTE label[] = {{CKA_LABEL, const_cast<char *>("added"), 5}, {CKA_INVALID, nullptr, 0}};
    unique_identifier = 200;
    mock_module_add_object(MOCK_SLOT_ONE_ID, label);
    ASSERT_NE(nullptr, vantor_dict_get(the_objects, reinterpret_cast<void *>(uintptr_t{201})));
    unique_identifier = 200;
    EXPECT_EQ(202u, create(session, false));
}

TEST_F(HandleWrap, EveryIssuedHandleStaysDistinctAcrossTheWrap) {
    // Many live handles on both sides of the top: all of them stay distinct and none is 0 or 2 to 6.
    std::vector<CK_ULONG> issued = {session};
    for (int i = 0; i < 20; ++i)
        issued.push_back(create(session, i % 2 == 0));
    unique_identifier = UINT32_MAX - 10;
    for (int i = 0; i < 30; ++i)
        issued.push_back(i % 3 == 0 ? open() : create(session, i % 2 == 0));
    unique_identifier = 95;
    for (int i = 0; i < 40; ++i)
        issued.push_back(i % 3 == 0 ? open() : create(session, i % 2 == 0));
    std::set<CK_ULONG> distinct(issued.begin(), issued.end());
    EXPECT_EQ(issued.size(), distinct.size());
    for (CK_ULONG handle : {0ul, 2ul, 3ul, 4ul, 5ul, 6ul})
        EXPECT_EQ(0u, distinct.count(handle)) << handle;
}

} // namespace

// SPDX-License-Identifier: MIT
// A session opened after another was closed starts fresh, whether or not the module kept the closed
// session's record: no objects, search, operations, seed or pending login carry over.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

// How many session objects the closed session held: few enough for its store never to grow, or more.
class SessionReuse : public ModuleTest, public testing::WithParamInterface<int> {
  protected:
};

TEST_P(SessionReuse, NothingOfTheClosedSessionCarriesOver) {
    CK_SESSION_HANDLE closed = open_session(CKF_SERIAL_SESSION);
    ASSERT_CKR(CKR_OK, module->C_Login(closed, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data}};
    std::vector<CK_OBJECT_HANDLE> objects(GetParam());
    for (CK_OBJECT_HANDLE &handle : objects)
        ASSERT_CKR(CKR_OK, module->C_CreateObject(closed, object, 1, &handle));
    CK_BYTE seed[] = {'a', 'b', 'c'};
    ASSERT_CKR(CKR_OK, module->C_SeedRandom(closed, seed, sizeof seed));
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(closed, nullptr, 0));
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_EncryptInit(closed, &capitalize, 4));
    // A signing init leaves the session waiting for a context-specific login.
    ASSERT_CKR(CKR_OK, module->C_SignInit(closed, &prefix, 5));
    ASSERT_CKR(CKR_OK, module->C_CloseSession(closed));

    CK_SESSION_HANDLE fresh = open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION);
    EXPECT_GT(fresh, closed);
    CK_SESSION_INFO info = {};
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(fresh, &info));
    EXPECT_EQ(TOKEN_SLOT, info.slotID);
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, info.state);
    EXPECT_EQ(CKF_SERIAL_SESSION | CKF_RW_SESSION, info.flags);
    EXPECT_EQ(1414u, info.ulDeviceError);

    CK_BYTE random[8];
    ASSERT_CKR(CKR_OK, module->C_GenerateRandom(fresh, random, sizeof random));
    EXPECT_EQ("randomra", std::string(reinterpret_cast<char *>(random), sizeof random));

    CK_OBJECT_HANDLE found[16];
    CK_ULONG count = 0;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_FindObjects(fresh, found, 16, &count));
    CK_BYTE in = 'a', out = 0;
    CK_ULONG out_len = 1;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_EncryptUpdate(fresh, &in, 1, &out, &out_len));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, module->C_SignUpdate(fresh, &in, 1));
    for (CK_OBJECT_HANDLE handle : objects) {
        CK_ULONG size = 0;
        EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, module->C_GetObjectSize(fresh, handle, &size)) << handle;
    }

    // Only the preloaded objects are left to find.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(fresh, nullptr, 0));
    ASSERT_CKR(CKR_OK, module->C_FindObjects(fresh, found, 16, &count));
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{2, 3, 4, 5, 6}),
              std::vector<CK_OBJECT_HANDLE>(found, found + count));
    ASSERT_CKR(CKR_OK, module->C_FindObjectsFinal(fresh));

    // No context-specific login is pending: a verification proceeds at once.
    ASSERT_CKR(CKR_OK, module->C_VerifyInit(fresh, &prefix, 6));
    std::string signature = std::string("inrwia-tbswxq:\0plank1", 21);
    EXPECT_CKR(CKR_OK, module->C_Verify(fresh, &in, 1, reinterpret_cast<CK_BYTE *>(signature.data()),
                                        signature.size()));
}

INSTANTIATE_TEST_SUITE_P(ObjectsInTheClosedSession, SessionReuse, testing::Values(0, 1, 40),
                         [](const testing::TestParamInfo<int> &info) {
                             return "Objects" + std::to_string(info.param);
                         });

// Several sessions closed and opened in turn each keep only their own objects.
using SessionTurns = ModuleTest;

TEST_F(SessionTurns, EachSessionKeepsOnlyItsOwnObjects) {
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data}};
    CK_SESSION_HANDLE kept = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &kept));
    CK_OBJECT_HANDLE kept_object = 0;
    ASSERT_CKR(CKR_OK, module->C_CreateObject(kept, object, 1, &kept_object));
    for (int round = 0; round < 3; ++round) {
        CK_SESSION_HANDLE passing = 0;
        ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &passing));
        CK_OBJECT_HANDLE passing_object = 0;
        ASSERT_CKR(CKR_OK, module->C_CreateObject(passing, object, 1, &passing_object));
        CK_ULONG size = 0;
        EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, module->C_GetObjectSize(passing, kept_object, &size));
        EXPECT_CKR(CKR_OBJECT_HANDLE_INVALID, module->C_GetObjectSize(kept, passing_object, &size));
        ASSERT_CKR(CKR_OK, module->C_CloseSession(passing));
        EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CloseSession(passing));
    }
    CK_ULONG size = 0;
    EXPECT_CKR(CKR_OK, module->C_GetObjectSize(kept, kept_object, &size));
}

} // namespace

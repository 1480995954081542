// SPDX-License-Identifier: MIT
// The 3.0 interface of the static library: mock_C_GetInterfaceList and mock_C_GetInterface hand out
// mock_module_3_0 and mock_module, whose slots agree but for C_GetInfo.
#include "ckr.h"
#include "internal.h"

#include <cstring>

namespace {

// Pins the order of the list: the 3.0 table comes first, the older one second. A caller of
// mock_C_GetInterface who names no interface, version or flags gets that first entry.
TEST(InterfaceLinked, ListNamesBothTablesOfTheLibrary) {
    CK_INTERFACE list[2] = {};
    CK_ULONG count = 2;
    ASSERT_CKR(CKR_OK, mock_C_GetInterfaceList(list, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(static_cast<void *>(&mock_module_3_0), list[0].pFunctionList);
    EXPECT_EQ(static_cast<void *>(&mock_module), list[1].pFunctionList);
    CK_INTERFACE *found = nullptr;
    ASSERT_CKR(CKR_OK, mock_C_GetInterface(nullptr, nullptr, &found, 0));
    EXPECT_EQ(static_cast<void *>(&mock_module_3_0), found->pFunctionList);
}

TEST(InterfaceLinked, TheTablesAgreeButForGetInfo) {
    EXPECT_EQ(3, mock_module_3_0.version.major);
    EXPECT_EQ(0, mock_module_3_0.version.minor);
    EXPECT_EQ(mock_C_GetInfo__3_0, mock_module_3_0.C_GetInfo);
    EXPECT_EQ(mock_C_GetInterface, mock_module_3_0.C_GetInterface);
    EXPECT_EQ(mock_C_SessionCancel, mock_module_3_0.C_SessionCancel);
    EXPECT_EQ(mock_C_MessageVerifyFinal, mock_module_3_0.C_MessageVerifyFinal);
// Expanded once per entry of VANTOR_MOCK_ENTRIES. The strcmp tests run at run time, so the three
// skipped names must still have a slot in both tables or the expansion does not compile. The casts
// bring function pointers of differing types to one type that EXPECT_EQ can compare and print.
#define VANTOR_SAME(name, params, args)                                                                      \
    if (strcmp(#name, "GetInfo") != 0 && strcmp(#name, "Initialize") != 0 &&                                 \
        strcmp(#name, "GetFunctionList") != 0) {                                                             \
        EXPECT_EQ(reinterpret_cast<void *>(mock_module.C_##name),                                            \
                  reinterpret_cast<void *>(mock_module_3_0.C_##name))                                        \
            << #name;                                                                                        \
    }
    VANTOR_MOCK_ENTRIES(VANTOR_SAME)
#undef VANTOR_SAME
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // One CK_INFO serves both calls: the 3.0 variant must leave major 3 in it, then the plain
    // function must overwrite the version with minor 40.
    CK_INFO info{};
    ASSERT_CKR(CKR_OK, mock_C_GetInfo__3_0(&info));
    EXPECT_EQ(3, info.cryptokiVersion.major);
    ASSERT_CKR(CKR_OK, mock_C_GetInfo(&info));
    EXPECT_EQ(40, info.cryptokiVersion.minor);
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr));
}

} // namespace

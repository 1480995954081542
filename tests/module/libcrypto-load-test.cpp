// SPDX-License-Identifier: MIT
// libcrypto is loaded only for a token of one's own: a module without one (no token file, or a file of
// objects for slot 52 alone) never maps it, even through a session and a mock operation on slot 52,
// and a token file with a token block maps it before its first real operation.
#include "fixture.h"
#include "token-files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool libcrypto_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    EXPECT_FALSE(all.str().empty()) << "no /proc/self/maps";
    return all.str().find("libcrypto.so") != std::string::npos;
}

struct LoadRow {
    const char *name;
    const char *file; // the token file's text, or null for none
    bool mapped;
};

class LibcryptoLoad : public testing::TestWithParam<LoadRow> {};

TEST_P(LibcryptoLoad, OnlyForTokensOfOnesOwn) {
    ASSERT_FALSE(libcrypto_mapped()) << "the test program itself maps libcrypto";
    TokenFolder folder;
    if (GetParam().file != nullptr)
        setenv("VANTOR_MOCK_OBJECTS", folder.write("tokens.txt", GetParam().file).c_str(), 1);
    else
        unsetenv("VANTOR_MOCK_OBJECTS");
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(m);
    CK_MECHANISM counting = {CKM_MOCK_COUNT, nullptr, 0};
    ASSERT_CKR(CKR_OK, m->C_DigestInit(session, &counting));
    CK_BYTE digest[32];
    CK_ULONG len = sizeof digest;
    CK_BYTE data[] = "data";
    ASSERT_CKR(CKR_OK, m->C_Digest(session, data, 4, digest, &len));
    EXPECT_EQ(GetParam().mapped, libcrypto_mapped());
    m->C_Finalize(nullptr);
}

const LoadRow load_rows[] = {
    {"NoTokenFile", nullptr, false},
    {"ObjectsForSlot52Only", "object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"on 52\"\n", false},
    {"ATokenBlock", "token\nslot = 7\nso-pin = \"12345678\"\n", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, LibcryptoLoad, testing::ValuesIn(load_rows), CaseName());

} // namespace

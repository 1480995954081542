// SPDX-License-Identifier: MIT
// The capitalize mapping over every short length and alignment, where the bulk loops hand over to
// the byte-wise one, in place and between separate buffers.
#include "fixture.h"
#include "vantor-mock/compat.h"

#include <vector>

namespace {

// One run of the suite: encrypting selects the init call, the key and the expected mapping
// together, and name ends up in the test's name, so it has to stay alphanumeric.
struct Direction {
    const char *name;
    bool encrypting;
};

class CapitalizeLengths : public SessionTest, public testing::WithParamInterface<Direction> {
  protected:
    // Each call starts its own operation, because a completed C_Encrypt or C_Decrypt ends the one
    // it used. A failing init is returned as it is, so the caller's assertion shows that code.
    CK_RV run(CK_BYTE *in, CK_ULONG len, CK_BYTE *out, CK_ULONG *out_len) {
        CK_MECHANISM mech = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        if (GetParam().encrypting) {
            CK_RV rv = module->C_EncryptInit(session, &mech, 4);
            return rv != CKR_OK ? rv : module->C_Encrypt(session, in, len, out, out_len);
        }
        CK_RV rv = module->C_DecryptInit(session, &mech, 3);
        return rv != CKR_OK ? rv : module->C_Decrypt(session, in, len, out, out_len);
    }
    int expected(CK_BYTE b) {
        return GetParam().encrypting ? vantor_ascii_toupper(b) : vantor_ascii_tolower(b);
    }
};

TEST_P(CapitalizeLengths, EveryLengthAndOffset) {
    // Every byte value at every position modulo 256, in an order that mixes the cases.
    std::vector<CK_BYTE> source(300 + 8);
    // 167 is odd, so the products run through all 256 byte values before repeating: 13, 180, 91
    // and so on.
    for (size_t i = 0; i < source.size(); i++)
        source[i] = static_cast<CK_BYTE>(i * 167 + 13);
    // The offset moves the input alone while the output stays one byte into its buffer, so the
    // alignment of the two relative to each other changes too.
    for (CK_ULONG offset = 0; offset < 4; offset++) {
        for (CK_ULONG len = 0; len <= 300; len++) {
            std::vector<CK_BYTE> out(len + 8, 0xee);
            // On the way in this is the room available, so an exact fit has to be accepted.
            CK_ULONG out_len = len;
            ASSERT_CKR(CKR_OK, run(source.data() + offset, len, out.data() + 1, &out_len));
            ASSERT_EQ(len, out_len);
            for (CK_ULONG i = 0; i < len; i++)
                ASSERT_EQ(expected(source[offset + i]), out[1 + i]) << "length " << len << " byte " << i;
            // Nothing is written past the output.
            ASSERT_EQ(0xee, out[len + 1]) << "length " << len;

            std::vector<CK_BYTE> same(source.begin() + offset, source.begin() + offset + len);
            // The extra byte is the guard checked below, and at length 0 it also gives the vector
            // storage, so data() is not null.
            same.push_back(0xee);
            out_len = len;
            ASSERT_CKR(CKR_OK, run(same.data(), len, same.data(), &out_len));
            for (CK_ULONG i = 0; i < len; i++)
                ASSERT_EQ(expected(source[offset + i]), same[i])
                    << "in place, length " << len << " byte " << i;
            ASSERT_EQ(0xee, same[len]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Capitalize, CapitalizeLengths,
                         testing::Values(Direction{"Encrypt", true}, Direction{"Decrypt", false}),
                         [](const testing::TestParamInfo<Direction> &info) { return info.param.name; });

} // namespace

// SPDX-License-Identifier: MIT
// The two-call idiom on the single-part calls C_Encrypt, C_Decrypt, C_Digest and C_Sign: a length
// query or a buffer too small leaves the operation as it was, and the call with room answers once.
#include "fixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// The default prefix with its zero byte, then the preloaded key value.
const std::string DEFAULT_SIGN_PREFIX = std::string("inrwia-tbswxq:\0", 15) + "plank";

// One single-part call with the data it gets and the output it must give.
struct SinglePart {
    const char *name;
    std::string data;
    std::string result;
};

const SinglePart ENCRYPT = {"Encrypt", "Hello, abc 12!", "HELLO, ABC 12!"};
const SinglePart DECRYPT = {"Decrypt", "HELLO, World", "hello, world"};
const SinglePart DIGEST = {"Digest", "twelve bytes", "12"};
const SinglePart SIGN = {"Sign", "abc", DEFAULT_SIGN_PREFIX + "3"};

// How the caller sizes the output.
enum class Sizing { LENGTH_QUERY_THEN_CALL, TOO_SMALL_THEN_CALL, EXACT, ONE_BYTE_MORE };

struct TwoCallCase {
    SinglePart call;
    Sizing sizing;
};

constexpr size_t GUARD = 8;
constexpr CK_BYTE FILL = 0xA5;

class TwoCallFixture : public UserSessionTest {
  protected:
    // Starts the operation of the call, with the context-specific login that signing needs.
    void start(const SinglePart &call) {
        CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
        CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
        CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
        const std::string name = call.name;
        if (name == "Encrypt") {
            ASSERT_CKR(CKR_OK, module->C_EncryptInit(session, &capitalize, 4));
        } else if (name == "Decrypt") {
            ASSERT_CKR(CKR_OK, module->C_DecryptInit(session, &capitalize, 3));
        } else if (name == "Digest") {
            ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
        } else {
            ASSERT_CKR(CKR_OK, module->C_SignInit(session, &prefix, 5));
            ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
        }
    }

    CK_RV call(const SinglePart &call, CK_BYTE *out, CK_ULONG *out_len) {
        data_.assign(call.data.begin(), call.data.end());
        const std::string name = call.name;
        if (name == "Encrypt")
            return module->C_Encrypt(session, data_.data(), data_.size(), out, out_len);
        if (name == "Decrypt")
            return module->C_Decrypt(session, data_.data(), data_.size(), out, out_len);
        if (name == "Digest")
            return module->C_Digest(session, data_.data(), data_.size(), out, out_len);
        return module->C_Sign(session, data_.data(), data_.size(), out, out_len);
    }

    // An output area of room bytes between guard bytes; every byte starts as FILL.
    CK_BYTE *output(size_t room) {
        buffer_.assign(GUARD + room + GUARD, FILL);
        return buffer_.data() + GUARD;
    }
    std::string written(CK_ULONG len) const {
        return std::string(reinterpret_cast<const char *>(buffer_.data() + GUARD), len);
    }
    // The number of bytes outside [GUARD, GUARD + len) that no longer hold FILL.
    size_t touched_outside(CK_ULONG len) const {
        size_t touched = 0;
        for (size_t i = 0; i < buffer_.size(); i++)
            if ((i < GUARD || i >= GUARD + len) && buffer_[i] != FILL)
                touched++;
        return touched;
    }

  private:
    std::vector<CK_BYTE> data_;
    std::vector<CK_BYTE> buffer_;
};

class TwoCallTest : public TwoCallFixture, public testing::WithParamInterface<TwoCallCase> {};

TEST_P(TwoCallTest, AnswersTheDataOnceAndEnds) {
    const SinglePart &single = GetParam().call;
    const CK_ULONG needed = single.result.size();
    start(single);
    if (HasFatalFailure())
        return;

    CK_ULONG len = 0;
    switch (GetParam().sizing) {
    case Sizing::LENGTH_QUERY_THEN_CALL:
        len = 999;
        ASSERT_CKR(CKR_OK, call(single, nullptr, &len));
        ASSERT_EQ(needed, len);
        break;
    case Sizing::TOO_SMALL_THEN_CALL:
        len = needed - 1;
        EXPECT_CKR(CKR_BUFFER_TOO_SMALL, call(single, output(needed - 1), &len));
        ASSERT_EQ(needed, len);
        EXPECT_EQ(0u, touched_outside(0)) << "a call answered too small wrote to the buffer";
        break;
    case Sizing::EXACT:
        len = needed;
        break;
    case Sizing::ONE_BYTE_MORE:
        len = needed + 1;
        break;
    }

    const CK_ULONG room = len;
    ASSERT_CKR(CKR_OK, call(single, output(room), &len));
    EXPECT_EQ(needed, len);
    EXPECT_EQ(single.result, written(len));
    EXPECT_EQ(0u, touched_outside(len)) << "bytes written around the result";

    // The call with room ended the operation.
    len = needed;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, call(single, output(needed), &len));
    EXPECT_EQ(needed, len);
}

std::vector<TwoCallCase> two_call_cases() {
    std::vector<TwoCallCase> cases;
    for (const SinglePart &single : {ENCRYPT, DECRYPT, DIGEST, SIGN})
        for (Sizing sizing : {Sizing::LENGTH_QUERY_THEN_CALL, Sizing::TOO_SMALL_THEN_CALL, Sizing::EXACT,
                              Sizing::ONE_BYTE_MORE})
            cases.push_back({single, sizing});
    return cases;
}

std::string case_name(const testing::TestParamInfo<TwoCallCase> &info) {
    static const char *const SIZINGS[] = {"LengthQueryThenCall", "TooSmallThenCall", "ExactBuffer",
                                          "OneByteMore"};
    return std::string(info.param.call.name) + "_" + SIZINGS[static_cast<int>(info.param.sizing)];
}

INSTANTIATE_TEST_SUITE_P(SinglePart, TwoCallTest, testing::ValuesIn(two_call_cases()), case_name);

// Without an active operation a length query is refused like any other call and reports no length.
class TwoCallIdleTest : public TwoCallFixture, public testing::WithParamInterface<SinglePart> {};

TEST_P(TwoCallIdleTest, LengthQueryNeedsAnOperation) {
    CK_ULONG len = 77;
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, call(GetParam(), nullptr, &len));
    EXPECT_EQ(77u, len);
}

INSTANTIATE_TEST_SUITE_P(SinglePart, TwoCallIdleTest, testing::Values(ENCRYPT, DECRYPT, DIGEST, SIGN),
                         [](const testing::TestParamInfo<SinglePart> &info) { return info.param.name; });

// The length answered for a digest is that of the count after the data, what came before included,
// across every change in the number of digits.
struct CountLength {
    CK_ULONG before; // fed with C_DigestKey, which counts the handle number
    CK_ULONG data_len;
    const char *digest;
};

class DigestLengthTest : public TwoCallFixture, public testing::WithParamInterface<CountLength> {};

TEST_P(DigestLengthTest, QueryAnswersTheLengthOfTheCountAfterTheData) {
    const CountLength &row = GetParam();
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_DigestInit(session, &count));
    ASSERT_CKR(CKR_OK, module->C_DigestKey(session, row.before));
    std::vector<CK_BYTE> data(row.data_len + 1, 'x');
    const CK_ULONG needed = std::string(row.digest).size();

    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data.data(), row.data_len, nullptr, &len));
    EXPECT_EQ(needed, len);
    CK_BYTE out[24];
    len = needed - 1;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, module->C_Digest(session, data.data(), row.data_len, out, &len));
    EXPECT_EQ(needed, len);
    ASSERT_CKR(CKR_OK, module->C_Digest(session, data.data(), row.data_len, out, &len));
    EXPECT_EQ(row.digest, std::string(reinterpret_cast<const char *>(out), len));
}

INSTANTIATE_TEST_SUITE_P(Counts, DigestLengthTest,
                         testing::Values(CountLength{0, 9, "9"}, CountLength{9, 1, "10"},
                                         CountLength{90, 9, "99"}, CountLength{90, 10, "100"},
                                         CountLength{ULONG_MAX - 3, 3, "18446744073709551615"},
                                         // The count wraps around as the update's does.
                                         CountLength{ULONG_MAX - 1, 3, "1"}));

// The signature length counts what the updates fed before the single-part call.
TEST_F(TwoCallFixture, SignLengthQueryCountsEarlierUpdates) {
    start(SIGN);
    if (HasFatalFailure())
        return;
    CK_BYTE part[7] = {};
    ASSERT_CKR(CKR_OK, module->C_SignUpdate(session, part, sizeof part));
    CK_ULONG len = 0;
    ASSERT_CKR(CKR_OK, call(SIGN, nullptr, &len));
    EXPECT_EQ(DEFAULT_SIGN_PREFIX.size() + 2, len);
    ASSERT_CKR(CKR_OK, call(SIGN, output(len), &len));
    EXPECT_EQ(DEFAULT_SIGN_PREFIX + "10", written(len));
}

// Before the context-specific login even a length query is refused, and it counts nothing.
TEST_F(TwoCallFixture, SignLengthQueryWaitsForTheContextLogin) {
    CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
    ASSERT_CKR(CKR_OK, module->C_SignInit(session, &prefix, 5));
    CK_ULONG len = 5;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, call(SIGN, nullptr, &len));
    EXPECT_EQ(5u, len);
    len = 64;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, call(SIGN, output(64), &len));
    EXPECT_EQ(64u, len);
    EXPECT_EQ(0u, touched_outside(0));

    ASSERT_CKR(CKR_OK, login(CKU_CONTEXT_SPECIFIC));
    ASSERT_CKR(CKR_OK, call(SIGN, output(64), &len));
    EXPECT_EQ(SIGN.result, written(len));
}

} // namespace

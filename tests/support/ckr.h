// SPDX-License-Identifier: MIT
// Return codes in test assertions, printed by name.
#ifndef VANTOR_TEST_CKR_H
#define VANTOR_TEST_CKR_H

#include "vantor-mock/pkcs11.h"

#include <gtest/gtest.h>
#include <string>

// The standard name of a return code, or its hexadecimal value when it has none.
std::string ckr_name(CK_RV rv);

inline testing::AssertionResult ckr_equal(const char *expected_text, const char *actual_text, CK_RV expected,
                                          CK_RV actual) {
    if (expected == actual)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual_text << " returned " << ckr_name(actual) << ", expected "
                                       << ckr_name(expected) << " (" << expected_text << ")";
}

#define EXPECT_CKR(expected, actual) EXPECT_PRED_FORMAT2(ckr_equal, expected, actual)
#define ASSERT_CKR(expected, actual) ASSERT_PRED_FORMAT2(ckr_equal, expected, actual)

#endif

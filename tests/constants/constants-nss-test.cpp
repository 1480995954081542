// SPDX-License-Identifier: MIT
// The constant tables hold NSS's value for every name that NSS's PKCS#11 headers define as well.
#include "vantor-mock/constants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, unsigned long> read_nss_values() {
    std::map<std::string, unsigned long> values;
    std::ifstream input(NSS_CONSTANTS_FILE);
    std::string name;
    unsigned long value;
    while (input >> name >> value)
        values[name] = value;
    return values;
}

const vantor_constant *all_tables[] = {
    vantor_constant_types,  vantor_constant_classes, vantor_constant_trusts,     vantor_constant_certs,
    vantor_constant_keys,   vantor_constant_asserts, vantor_constant_categories, vantor_constant_mechanisms,
    vantor_constant_states, vantor_constant_users,   vantor_constant_returns,
};

TEST(ConstantsAgainstNss, EveryNameNssDefinesHasNssValue) {
    std::map<std::string, unsigned long> nss = read_nss_values();
    // Guards the generated program: the standard names and NSS's vendor names must all be there.
    for (const char *name :
         {"CKA_CLASS", "CKA_LABEL", "CKM_AES_CBC", "CKR_FUNCTION_REJECTED", "CKU_SO", "CKA_NSS_URL",
          "CKA_TRUST_STEP_UP_APPROVED", "CKT_NSS_VALID_DELEGATOR", "CKO_NSS_DELSLOT", "CKK_NSS_PKCS8"})
        EXPECT_EQ(nss.count(name), 1u) << name;

    size_t checked = 0;
    for (const vantor_constant *table : all_tables) {
        for (const vantor_constant *row = table; row->name != nullptr; row++) {
            auto found = nss.find(row->name);
            if (found == nss.end())
                continue;
            checked++;
            EXPECT_EQ(row->value, found->second) << row->name;
        }
    }
    EXPECT_EQ(checked, nss.size());
    // Of the 483 identifiers only the eleven trust-assertion ones (CKA_X_*, CKO_X_*, CKT_X_*) are
    // unknown to current NSS; older releases lack a few of the newest NSS attributes.
    EXPECT_GE(checked, 460u);
}

} // namespace

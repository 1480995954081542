// SPDX-License-Identifier: MIT
// Names of return codes for test output.
#include "ckr.h"

#include "vantor-mock/constants.h"

#include <cstdio>

std::string ckr_name(CK_RV rv) {
    const char *name = vantor_constant_name(vantor_constant_returns, rv);
    if (name != nullptr)
        return name;
    char text[32];
    snprintf(text, sizeof text, "0x%lx", rv);
    return text;
}

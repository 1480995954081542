// Names of return codes for test output.
#include "ckr.h"

#include <cstdio>

std::string ckr_name(CK_RV rv) {
    char text[32];
    snprintf(text, sizeof text, "0x%lx", rv);
    return text;
}

// SPDX-License-Identifier: MIT
// Fuzzes the fault plan parser: any text either parses or is refused with a reason, nothing leaks,
// and a plan that parses prints back to a text that parses to the same rules and prints the same.
#include "faults.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vantor_mock;

namespace {

bool same_rules(const FaultPlan *a, const FaultPlan *b) {
    size_t n = fault_plan_size(a);
    if (n != fault_plan_size(b))
        return false;
    const FaultRule *x = fault_plan_rules(a);
    const FaultRule *y = fault_plan_rules(b);
    for (size_t i = 0; i < n; i++) {
        if (x[i].entry != y[i].entry || x[i].range != y[i].range || x[i].number != y[i].number ||
            x[i].action != y[i].action || x[i].value != y[i].value)
            return false;
    }
    return true;
}

// The lookup agrees with a scan of the rules in plan order.
bool match_agrees(const FaultPlan *plan, unsigned entry, CK_ULONG number) {
    const FaultRule *rules = fault_plan_rules(plan);
    const FaultRule *expected = nullptr;
    for (size_t i = 0; i < fault_plan_size(plan) && expected == nullptr; i++) {
        const FaultRule &r = rules[i];
        if (r.entry == entry && (r.range == FaultRange::every || r.number == number ||
                                 (r.range == FaultRange::from && r.number <= number)))
            expected = &r;
    }
    return fault_plan_match(plan, entry, number) == expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    FaultPlan *plan = nullptr;
    char message[FAULT_MESSAGE_SIZE];
    CK_RV rv = fault_plan_parse(text.c_str(), &plan, message);
    if (rv != CKR_OK) {
        if (rv != CKR_ARGUMENTS_BAD || plan != nullptr || message[0] == '\0' ||
            strlen(message) >= sizeof message)
            abort();
        return 0;
    }
    char *printed = fault_plan_format(plan);
    if (printed == nullptr)
        abort();
    FaultPlan *again = nullptr;
    if (fault_plan_parse(printed, &again, message) != CKR_OK || !same_rules(plan, again))
        abort();
    char *reprinted = fault_plan_format(again);
    if (reprinted == nullptr || strcmp(printed, reprinted) != 0)
        abort();
    for (size_t i = 0; i < fault_plan_size(plan) && i < 8; i++) {
        const FaultRule &r = fault_plan_rules(plan)[i];
        for (CK_ULONG number : {CK_ULONG{1}, r.number - 1, r.number, r.number + 1, ~CK_ULONG{0}}) {
            if (number != 0 && !match_agrees(plan, r.entry, number))
                abort();
        }
    }
    free(printed);
    free(reprinted);
    fault_plan_free(plan);
    fault_plan_free(again);
    return 0;
}

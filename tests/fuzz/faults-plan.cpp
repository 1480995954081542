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
            x[i].action != y[i].action || x[i].value != y[i].value || x[i].every_entry != y[i].every_entry ||
            x[i].entries[0] != y[i].entries[0] || x[i].entries[1] != y[i].entries[1] ||
            x[i].selectors != y[i].selectors || x[i].step_count != y[i].step_count)
            return false;
        for (unsigned k = 0; k < FAULT_SELECTOR_COUNT; k++) {
            if ((x[i].selectors >> k & 1) != 0 && x[i].selected[k] != y[i].selected[k])
                return false;
        }
        for (size_t k = 0; k < x[i].step_count; k++) {
            if (x[i].steps[k].action != y[i].steps[k].action || x[i].steps[k].value != y[i].steps[k].value)
                return false;
        }
    }
    return true;
}

bool plain(const FaultRule &r) {
    return !r.every_entry && r.selectors == 0 && (r.entries[0] & (r.entries[0] - 1)) == 0 &&
           (r.entries[1] & (r.entries[1] - 1)) == 0 && (r.entries[0] == 0 || r.entries[1] == 0);
}

// The lookup of the rules of one function without selectors agrees with a scan in plan order.
bool match_agrees(const FaultPlan *plan, unsigned entry, CK_ULONG number) {
    const FaultRule *rules = fault_plan_rules(plan);
    const FaultRule *expected = nullptr;
    for (size_t i = 0; i < fault_plan_size(plan) && expected == nullptr; i++) {
        const FaultRule &r = rules[i];
        if (plain(r) && r.entry == entry &&
            (r.range == FaultRange::every || r.number == number ||
             (r.range == FaultRange::from && r.number <= number)))
            expected = &r;
    }
    return fault_plan_match(plan, entry, number) == expected;
}

// A call meeting every selector of rule, for the decision to look at.
FaultCall call_meeting(const FaultRule &r, unsigned entry) {
    FaultCall call{};
    call.entry = entry;
    call.known = ~0u;
    auto value = [&](unsigned bit) { return r.selected[__builtin_ctz(bit)]; };
    call.session = value(SELECT_SESSION);
    call.handle = value(SELECT_HANDLE);
    call.slot = value(SELECT_SLOT);
    call.objects[0] = value(SELECT_OBJECT);
    call.object_count = 1;
    call.mechanisms[0] = value(SELECT_MECHANISM);
    call.mechanism_count = 1;
    call.thread = value(SELECT_THREAD);
    call.elapsed = static_cast<int64_t>(value(SELECT_AFTER)) * 1000000;
    call.idle = static_cast<int64_t>(value(SELECT_IDLE)) * 1000000;
    return call;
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
    // Every call the decision looks at meets the rule it picks and no earlier rule takes it instead.
    for (size_t i = 0; i < fault_plan_size(plan) && i < 8; i++) {
        const FaultRule &r = fault_plan_rules(plan)[i];
        for (unsigned entry = 0; entry < entry_count; entry++) {
            if ((r.entries[entry / 64] >> (entry % 64) & 1) == 0)
                continue;
            const FaultRule *chosen = fault_plan_decide(plan, call_meeting(r, entry), 1);
            if (chosen != nullptr && (chosen->entries[entry / 64] >> (entry % 64) & 1) == 0)
                abort();
            break;
        }
    }
    free(printed);
    free(reprinted);
    fault_plan_free(plan);
    fault_plan_free(again);
    return 0;
}

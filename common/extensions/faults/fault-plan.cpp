// SPDX-License-Identifier: MIT
// The fault plan's text: the parser that reads a plan into rules with a lookup index per entry point,
// the first-match lookup and the printer of the canonical form.
#include "fault-plan.h"
#include "text-cursor.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/mock.h"

#include <algorithm>
#include <limits.h>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

constexpr unsigned ENTRY_COUNT = entry_count;
constexpr unsigned ENTRY_GET_FUNCTION_LIST = static_cast<unsigned>(Entry::GetFunctionList);

constexpr size_t NO_RULE = SIZE_MAX;

// The largest call number, as the messages spell it.
#define FAULT_NUMBER_MAX_TEXT "18446744073709551615"
static_assert(ULONG_MAX == 18446744073709551615UL);

} // namespace

// One rule number of an entry in the lookup index: sorted by call number, then by plan position.
struct FaultKey {
    CK_ULONG number;
    size_t index;
};

// A group of keys of one entry inside FaultPlan::keys.
struct FaultSpan {
    size_t start;
    size_t count;
};

struct FaultPlan {
    size_t count;
    FaultRule *rules;
    // Per entry: the first `every` rule, the `only` rules, and the `from` rules whose index field
    // holds the smallest plan position among this key and every key before it.
    size_t first_every[ENTRY_COUNT];
    FaultSpan only[ENTRY_COUNT];
    FaultSpan from[ENTRY_COUNT];
    FaultKey *keys;
};

namespace {

struct MallocFree {
    void operator()(void *block) const { free(block); }
};
struct PlanFree {
    void operator()(FaultPlan *plan) const { fault_plan_free(plan); }
};

// A cursor over one rule: the text between two semicolons.
using Cursor = TextCursor;

// Writes up to 32 bytes of text as a quoted token, printable ASCII as it is and others as \xNN.
void quote(char *out, size_t size, const char *text, size_t length) {
    size_t w = 0;
    auto put = [&](char c) {
        if (w + 1 < size)
            out[w++] = c;
    };
    put('"');
    size_t shown = length < 32 ? length : 32;
    for (size_t i = 0; i < shown; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            put(static_cast<char>(c));
        } else {
            constexpr char hex[] = "0123456789abcdef";
            put('\\');
            put('x');
            put(hex[c >> 4]);
            put(hex[c & 15]);
        }
    }
    if (shown < length) {
        put('.');
        put('.');
        put('.');
    }
    put('"');
    out[w] = '\0';
}

// The text from the cursor up to the next blank, as the token a message quotes.
size_t token_length(const Cursor &cursor) {
    size_t n = 0;
    while (cursor.at + n < cursor.end && !is_blank(cursor.at[n]))
        n++;
    return n;
}

bool all_digits(const char *text, size_t length) {
    return length > 0 && std::all_of(text, text + length, is_digit);
}

// The value of a CKR_ name in the module's return-code table.
bool lookup_code(const char *text, size_t length, CK_ULONG *value) {
    for (const vantor_constant *row = vantor_constant_returns; row->name != nullptr; row++) {
        if (same_word(text, length, row->name)) {
            *value = row->value;
            return true;
        }
    }
    return false;
}

// Parses one non-empty rule into rule; the error text (without the rule number) goes to message.
constexpr size_t REASON_SIZE = FAULT_MESSAGE_SIZE - 32;

bool parse_rule(Cursor &in, FaultRule &rule, char (&message)[REASON_SIZE]) {
    // Room for 32 bytes quoted as \xNN each, the quotes and "...".
    char token[136];
    auto fail = [&](const char *format, const char *arg = "") {
        snprintf(message, sizeof message, format, arg);
        return false;
    };
    auto quote_here = [&]() { quote(token, sizeof token, in.at, token_length(in)); };

    size_t n = in.word();
    if (n == 0)
        return fail("expected a function name such as C_Login");
    quote(token, sizeof token, in.at, n);
    unsigned entry = ENTRY_COUNT;
    for (unsigned i = 0; i < ENTRY_COUNT; i++) {
        if (same_word(in.at, n, entry_names[i]))
            entry = i;
    }
    if (entry == ENTRY_COUNT)
        return fail("unknown function %s", token);
    if (entry == ENTRY_GET_FUNCTION_LIST)
        return fail("function %s cannot take a fault", token);
    in.at += n;
    rule.entry = entry;
    rule.range = FaultRange::every;
    rule.number = 0;

    in.skip_blanks();
    if (in.take('@')) {
        in.skip_blanks();
        n = in.word();
        if (!all_digits(in.at, n))
            return fail("expected a call number from 1 after \"@\"");
        quote(token, sizeof token, in.at, n);
        if (!parse_number(in.at, n, false, ULONG_MAX, &rule.number) || rule.number == 0)
            return fail("call number %s out of range: expected 1 to " FAULT_NUMBER_MAX_TEXT, token);
        in.at += n;
        rule.range = FaultRange::only;
        in.skip_blanks();
        if (in.take('+')) {
            rule.range = FaultRange::from;
            in.skip_blanks();
        }
        if (!in.take('=')) {
            quote_here();
            return in.done() ? fail("expected \"=\" after the call number")
                             : fail("expected \"+\" or \"=\" after the call number, found %s", token);
        }
    } else if (!in.take('=')) {
        quote_here();
        return in.done() ? fail("expected \"=\" after the function")
                         : fail("expected \"@\" or \"=\" after the function, found %s", token);
    }

    in.skip_blanks();
    n = in.word();
    if (n == 0)
        return fail(
            "expected an action: a return code, \"after:\" and a code, or \"delay:\" and milliseconds");
    // The token's two actions take an optional slot, 52 when none is given.
    bool remove = same_word(in.at, n, "remove");
    if (remove || same_word(in.at, n, "insert")) {
        in.at += n;
        rule.action = remove ? FaultAction::remove : FaultAction::insert;
        rule.value = MOCK_SLOT_ONE_ID;
        in.skip_blanks();
        // Only digits after the colon name a slot; other text stays unexpected, as it always was.
        TextCursor slot = in;
        if (slot.take(':')) {
            slot.skip_blanks();
            n = slot.word();
            if (n > 0 && all_digits(slot.at, n)) {
                quote(token, sizeof token, slot.at, n);
                if (!parse_number(slot.at, n, false, ULONG_MAX, &rule.value))
                    return fail("slot %s out of range: expected 0 to " FAULT_NUMBER_MAX_TEXT, token);
                in.at = slot.at + n;
                in.skip_blanks();
            }
        }
        if (!in.done()) {
            quote_here();
            return fail("unexpected text %s after the action", token);
        }
        return true;
    }
    bool after = same_word(in.at, n, "after");
    bool delay = same_word(in.at, n, "delay");
    if (after || delay) {
        in.at += n;
        in.skip_blanks();
        if (!in.take(':'))
            return fail(after ? "expected \":\" after \"after\"" : "expected \":\" after \"delay\"");
        in.skip_blanks();
        n = in.word();
    }
    quote(token, sizeof token, in.at, n);
    if (delay) {
        if (!all_digits(in.at, n))
            return fail("expected a delay in milliseconds from 0 to 60000");
        if (!parse_number(in.at, n, false, FAULT_DELAY_LIMIT, &rule.value))
            return fail("delay %s out of range: expected 0 to 60000 milliseconds", token);
        rule.action = FaultAction::delay;
    } else {
        if (n == 0)
            return fail("expected a return code after \"after:\"");
        if (is_digit(*in.at)) {
            if (!parse_number(in.at, n, true, ULONG_MAX, &rule.value))
                return fail("return code %s is not a number up to " FAULT_NUMBER_MAX_TEXT, token);
        } else if (!lookup_code(in.at, n, &rule.value)) {
            return fail("unknown return code %s", token);
        }
        rule.action = after ? FaultAction::after : FaultAction::fail;
    }
    in.at += n;

    in.skip_blanks();
    if (!in.done()) {
        quote_here();
        return fail("unexpected text %s after the action", token);
    }
    return true;
}

bool key_less(const FaultKey &a, const FaultKey &b) {
    return a.number < b.number || (a.number == b.number && a.index < b.index);
}

// Fills the per-entry index of a plan whose rules are in place.
bool build_index(FaultPlan &plan) {
    for (unsigned e = 0; e < ENTRY_COUNT; e++) {
        plan.first_every[e] = NO_RULE;
        plan.only[e] = {0, 0};
        plan.from[e] = {0, 0};
    }
    for (size_t i = 0; i < plan.count; i++) {
        const FaultRule &rule = plan.rules[i];
        if (rule.range == FaultRange::every && plan.first_every[rule.entry] == NO_RULE)
            plan.first_every[rule.entry] = i;
        else if (rule.range == FaultRange::only)
            plan.only[rule.entry].count++;
        else if (rule.range == FaultRange::from)
            plan.from[rule.entry].count++;
    }
    size_t start = 0;
    for (unsigned e = 0; e < ENTRY_COUNT; e++) {
        plan.only[e].start = start;
        start += plan.only[e].count;
        plan.from[e].start = start;
        start += plan.from[e].count;
        plan.only[e].count = 0;
        plan.from[e].count = 0;
    }
    plan.keys = static_cast<FaultKey *>(calloc(start > 0 ? start : 1, sizeof(FaultKey)));
    if (plan.keys == nullptr)
        return false;
    for (size_t i = 0; i < plan.count; i++) {
        const FaultRule &rule = plan.rules[i];
        FaultSpan *span = rule.range == FaultRange::only   ? &plan.only[rule.entry]
                          : rule.range == FaultRange::from ? &plan.from[rule.entry]
                                                           : nullptr;
        if (span != nullptr)
            plan.keys[span->start + span->count++] = {rule.number, i};
    }
    for (unsigned e = 0; e < ENTRY_COUNT; e++) {
        FaultKey *only = plan.keys + plan.only[e].start;
        std::sort(only, only + plan.only[e].count, key_less);
        FaultKey *from = plan.keys + plan.from[e].start;
        std::sort(from, from + plan.from[e].count, key_less);
        for (size_t k = 1; k < plan.from[e].count; k++)
            from[k].index = std::min(from[k].index, from[k - 1].index);
    }
    return true;
}

} // namespace

CK_RV fault_plan_parse(const char *text, FaultPlan **plan, char (&message)[FAULT_MESSAGE_SIZE]) {
    *plan = nullptr;
    message[0] = '\0';
    if (text == nullptr)
        return CKR_OK;
    size_t length = strnlen(text, FAULT_PLAN_LIMIT + 1);
    if (length > FAULT_PLAN_LIMIT) {
        snprintf(message, sizeof message, "plan longer than %zu bytes", FAULT_PLAN_LIMIT);
        return CKR_ARGUMENTS_BAD;
    }
    const char *end = text + length;

    // Every rule ends at a semicolon or the end, so this bounds the number of rules.
    size_t pieces = 1 + static_cast<size_t>(std::count(text, end, ';'));
    std::unique_ptr<FaultRule, MallocFree> rules(static_cast<FaultRule *>(calloc(pieces, sizeof(FaultRule))));
    if (rules == nullptr)
        return CKR_HOST_MEMORY;

    size_t count = 0;
    const char *at = text;
    for (size_t number = 1;; number++) {
        const char *stop = static_cast<const char *>(memchr(at, ';', static_cast<size_t>(end - at)));
        Cursor in{at, stop != nullptr ? stop : end};
        in.skip_blanks();
        if (!in.done()) {
            char reason[REASON_SIZE];
            if (!parse_rule(in, rules.get()[count], reason)) {
                snprintf(message, sizeof message, "%s in rule %zu", reason, number);
                return CKR_ARGUMENTS_BAD;
            }
            rules.get()[count].number_in_plan = number;
            count++;
        }
        if (stop == nullptr)
            break;
        at = stop + 1;
    }
    if (count == 0)
        return CKR_OK;

    std::unique_ptr<FaultPlan, PlanFree> result(static_cast<FaultPlan *>(calloc(1, sizeof(FaultPlan))));
    if (result == nullptr)
        return CKR_HOST_MEMORY;
    result->count = count;
    result->rules = rules.release();
    if (!build_index(*result))
        return CKR_HOST_MEMORY;
    *plan = result.release();
    return CKR_OK;
}

void fault_plan_free(FaultPlan *plan) {
    if (plan == nullptr)
        return;
    free(plan->rules);
    free(plan->keys);
    free(plan);
}

size_t fault_plan_size(const FaultPlan *plan) {
    return plan != nullptr ? plan->count : 0;
}

const FaultRule *fault_plan_rules(const FaultPlan *plan) {
    return plan != nullptr ? plan->rules : nullptr;
}

const FaultRule *fault_plan_match(const FaultPlan *plan, unsigned entry, CK_ULONG number) {
    if (plan == nullptr || entry >= ENTRY_COUNT)
        return nullptr;
    size_t best = plan->first_every[entry];

    const FaultKey *only = plan->keys + plan->only[entry].start;
    const FaultKey *only_end = only + plan->only[entry].count;
    const FaultKey *hit = std::lower_bound(only, only_end, FaultKey{number, 0}, key_less);
    if (hit != only_end && hit->number == number)
        best = std::min(best, hit->index);

    // The from rules up to this number: the last of them carries the smallest position of them all.
    const FaultKey *from = plan->keys + plan->from[entry].start;
    const FaultKey *from_end = from + plan->from[entry].count;
    const FaultKey *past = std::upper_bound(from, from_end, FaultKey{number, NO_RULE}, key_less);
    if (past != from)
        best = std::min(best, (past - 1)->index);

    return best != NO_RULE ? &plan->rules[best] : nullptr;
}

bool fault_plan_plugs(const FaultPlan *plan) {
    const FaultRule *rules = fault_plan_rules(plan);
    return std::any_of(rules, rules + fault_plan_size(plan), [](const FaultRule &rule) {
        return rule.action == FaultAction::remove || rule.action == FaultAction::insert;
    });
}

char *fault_plan_format(const FaultPlan *plan) {
    // The longest rule: a function name, "@" and 20 digits, "+=", "after:" and a code name or number.
    constexpr size_t RULE_ROOM = 256;
    size_t count = fault_plan_size(plan);
    char *text = static_cast<char *>(malloc(count * RULE_ROOM + 1));
    if (text == nullptr)
        return nullptr;
    size_t w = 0;
    text[0] = '\0';
    for (size_t i = 0; i < count; i++) {
        const FaultRule &rule = plan->rules[i];
        char range[32] = "";
        if (rule.range != FaultRange::every)
            snprintf(range, sizeof range, "@%lu%s", rule.number, rule.range == FaultRange::from ? "+" : "");
        char action[128];
        if (rule.action == FaultAction::remove || rule.action == FaultAction::insert) {
            const char *verb = rule.action == FaultAction::remove ? "remove" : "insert";
            if (rule.value == MOCK_SLOT_ONE_ID)
                snprintf(action, sizeof action, "%s", verb);
            else
                snprintf(action, sizeof action, "%s:%lu", verb, rule.value);
        } else if (rule.action == FaultAction::delay) {
            snprintf(action, sizeof action, "delay:%lu", rule.value);
        } else {
            const char *name = vantor_constant_name(vantor_constant_returns, rule.value);
            const char *prefix = rule.action == FaultAction::after ? "after:" : "";
            if (name != nullptr)
                snprintf(action, sizeof action, "%s%s", prefix, name);
            else
                snprintf(action, sizeof action, "%s0x%lX", prefix, rule.value);
        }
        int n = snprintf(text + w, RULE_ROOM + 1, "%s%s%s=%s", i > 0 ? ";" : "", entry_names[rule.entry],
                         range, action);
        w += static_cast<size_t>(n);
    }
    return text;
}

} // namespace vantor_mock

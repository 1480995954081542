// SPDX-License-Identifier: MIT
// A fault plan's rules, which make chosen calls of chosen entry points fail, answer late or lose their
// answer: the parser and printer of plan texts and the first-match lookup. Only files of the mock
// and its tests include this header.
#ifndef VANTOR_MOCK_FAULT_PLAN_H
#define VANTOR_MOCK_FAULT_PLAN_H

#include "entries.h"
#include "vantor-mock/pkcs11.h"

#include <stddef.h>

namespace vantor_mock {

// What a rule does to the calls it matches.
enum class FaultAction : unsigned char {
    none,   // no rule matched: the call runs as usual
    fail,   // answer the code without doing anything
    after,  // run as usual, then answer the code instead of the call's own result
    delay,  // wait the milliseconds without the module lock, then run as usual
    remove, // pull the token out of its slot (value, 52 by default), then run the call
    insert, // put the token back into its slot (value), then run the call
};

// Which calls of its entry point a rule matches.
enum class FaultRange : unsigned char {
    every, // every call
    only,  // the call numbered `number`
    from,  // the call numbered `number` and every later one
};

struct FaultRule {
    unsigned entry; // the Entry, as its position in the function list
    FaultRange range;
    CK_ULONG number;
    FaultAction action;
    CK_ULONG value;        // the return code, the milliseconds of a delay, or the slot of remove/insert
    size_t number_in_plan; // the rule's number as the plan's messages count them, from 1
};

// A parsed plan: its rules in plan order and an index per entry point for the first-match lookup.
struct FaultPlan;

// The longest plan text accepted, in bytes.
constexpr size_t FAULT_PLAN_LIMIT = 64 * 1024;
// The longest delay accepted, in milliseconds.
constexpr CK_ULONG FAULT_DELAY_LIMIT = 60000;
// Room for a parser's error text.
constexpr size_t FAULT_MESSAGE_SIZE = 256;

// Parses text (null counts as empty). CKR_OK with *plan a new plan, or null when the text holds no
// rule; CKR_ARGUMENTS_BAD with the reason in message ("unknown function "C_Frobnicate" in rule 2");
// CKR_HOST_MEMORY when memory ran out. Allocates through the malloc family only.
CK_RV fault_plan_parse(const char *text, FaultPlan **plan, char (&message)[FAULT_MESSAGE_SIZE]);
void fault_plan_free(FaultPlan *plan);
size_t fault_plan_size(const FaultPlan *plan);
const FaultRule *fault_plan_rules(const FaultPlan *plan);
// The first rule in plan order that matches call number of entry, or null. Logarithmic in the rules
// of that entry.
const FaultRule *fault_plan_match(const FaultPlan *plan, unsigned entry, CK_ULONG number);
// True when the plan holds a remove or insert rule: installing it switches hot-plug mode on.
bool fault_plan_plugs(const FaultPlan *plan);
// The plan printed back in its canonical form (codes by name where the constant tables know them),
// as a malloc'd text; null when memory ran out. The empty plan prints as "".
char *fault_plan_format(const FaultPlan *plan);

} // namespace vantor_mock

#endif

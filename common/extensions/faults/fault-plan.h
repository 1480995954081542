// SPDX-License-Identifier: MIT
// A fault plan's rules, which make chosen calls of chosen entry points fail, answer late or lose their
// answer: the parser and printer of plan texts and the first-match lookup. Only files of the mock
// and its tests include this header.
#ifndef VANTOR_MOCK_FAULT_PLAN_H
#define VANTOR_MOCK_FAULT_PLAN_H

#include "entries.h"
#include "vantor-mock/pkcs11.h"

#include <stddef.h>
#include <stdint.h>

namespace vantor_mock {

// What a rule does to the calls it matches.
enum class FaultAction : unsigned char {
    none,          // no rule matched: the call runs as usual
    fail,          // answer the code without doing anything
    after,         // run as usual, then answer the code instead of the call's own result
    delay,         // wait the milliseconds without the module lock, then run as usual
    remove,        // pull the token out of its slot (the step's value, 52 by default), then run the call
    insert,        // put the token back into its slot (the step's value), then run the call
    close_session, // close the call's session, then run the call
    finalize,      // forget every session and login as C_Finalize does, then run the call
    no_list,       // C_GetFunctionList only: answer CKR_OK and hand out no table
    no_interface,  // C_GetInterface only: answer CKR_OK and hand out no interface
    only_2_40,     // C_GetInterface and C_GetInterfaceList: run as a 2.40-only module would, without 3.0
};

// Which calls of its entry point a rule matches.
enum class FaultRange : unsigned char {
    every, // every call
    only,  // the call numbered `number`
    from,  // the call numbered `number` and every later one
};

// One action of a rule's chain, done in order: delays and changes of the token or the module first,
// then at most one answer (fail, after, no_list or no_interface) last.
struct FaultStep {
    FaultAction action;
    CK_ULONG value; // the return code, the milliseconds of a delay, or the slot of remove and insert
};

// The longest chain of actions a rule may hold.
constexpr size_t FAULT_STEP_LIMIT = 8;

// What a rule's selectors ask of a call, one bit each; a rule matches only calls that meet them all.
enum FaultSelect : unsigned {
    SELECT_SESSION = 1u << 0,   // the nth session opened since C_Initialize
    SELECT_HANDLE = 1u << 1,    // the session handle
    SELECT_SLOT = 1u << 2,      // the slot named, or the slot of the session
    SELECT_OBJECT = 1u << 3,    // an object or key named, or the key of the running operation
    SELECT_MECHANISM = 1u << 4, // the mechanism named, or the one of the running operation
    SELECT_THREAD = 1u << 5,    // the nth thread that called the module
    SELECT_AFTER = 1u << 6,     // made at least this long after C_Initialize
    SELECT_IDLE = 1u << 7,      // on a session that saw no call for this long
    SELECT_UNTIL = 1u << 8,     // made less than this long after C_Initialize
};
constexpr unsigned FAULT_SELECTOR_COUNT = 9;
// The selectors whose facts need the call's session looked up under the module lock.
constexpr unsigned SELECT_NEEDS_SESSION =
    SELECT_SESSION | SELECT_SLOT | SELECT_OBJECT | SELECT_MECHANISM | SELECT_IDLE;
constexpr unsigned SELECT_NEEDS_CLOCK = SELECT_AFTER | SELECT_IDLE | SELECT_UNTIL;

struct FaultRule {
    unsigned entry; // the Entry, as its position in the function list; of a list, its first in that order
    FaultRange range;
    CK_ULONG number;
    FaultAction action;    // the chain summed up: its answer, else its last change, else its delay
    CK_ULONG value;        // the summary's code, milliseconds or slot
    size_t number_in_plan; // the rule's number as the plan's messages count them, from 1
    // The entries the rule matches, one bit each by position ("*": all but C_GetFunctionList).
    uint64_t entries[2];
    bool every_entry; // written as "*"
    bool listed;      // written as a list of functions with "|"
    unsigned selectors;
    // The selectors' values, by FaultSelect bit position; times in milliseconds.
    CK_ULONG selected[FAULT_SELECTOR_COUNT];
    unsigned char step_count;
    FaultStep steps[FAULT_STEP_LIMIT];
};

// A parsed plan: its rules in plan order, an index per entry point for the first-match lookup of the
// rules of one function without selectors, and the other rules' own call numbers.
struct FaultPlan;

// What the boundary knows of one call for the selectors; `known` holds a FaultSelect bit for each
// fact found (SELECT_OBJECT and SELECT_MECHANISM for one value or more).
struct FaultCall {
    unsigned entry;
    unsigned known;
    CK_ULONG session; // the ordinal of the call's session
    CK_SESSION_HANDLE handle;
    CK_SLOT_ID slot;
    CK_ULONG objects[2];
    unsigned object_count;
    CK_MECHANISM_TYPE mechanisms[2];
    unsigned mechanism_count;
    CK_ULONG thread;
    int64_t elapsed; // nanoseconds since the latest C_Initialize
    int64_t idle;    // nanoseconds since the session's last call
};

// The longest plan text accepted, in bytes.
constexpr size_t FAULT_PLAN_LIMIT = 64 * 1024;
// The longest delay accepted, in milliseconds.
constexpr CK_ULONG FAULT_DELAY_LIMIT = 60000;
// The longest time of an after=, idle= or until= selector, in milliseconds (a week).
constexpr CK_ULONG FAULT_TIME_LIMIT = 604800000;
// Room for a parser's error text.
constexpr size_t FAULT_MESSAGE_SIZE = 2048;

// Parses text (null counts as empty). CKR_OK with *plan a new plan, or null when the text holds no
// rule; CKR_ARGUMENTS_BAD with the reason in message ("unknown function "C_Frobnicate" in rule 2");
// CKR_HOST_MEMORY when memory ran out. Allocates through the malloc family only.
CK_RV fault_plan_parse(const char *text, FaultPlan **plan, char (&message)[FAULT_MESSAGE_SIZE]);
void fault_plan_free(FaultPlan *plan);
size_t fault_plan_size(const FaultPlan *plan);
const FaultRule *fault_plan_rules(const FaultPlan *plan);
// The first rule of one function without selectors, in plan order, that matches call number of
// entry, or null. Logarithmic in those rules of that entry.
const FaultRule *fault_plan_match(const FaultPlan *plan, unsigned entry, CK_ULONG number);
// The first rule in plan order that matches call, whose number for the rules of one function without
// selectors is number; every other rule the call meets counts it, as its own call numbers go.
const FaultRule *fault_plan_decide(FaultPlan *plan, const FaultCall &call, CK_ULONG number);
// Every rule's own numbering back to 0.
void fault_plan_restart(FaultPlan *plan);
// The selectors that some rule of the plan holds, and whether some rule closes the call's session.
unsigned fault_plan_selectors(const FaultPlan *plan);
// True when the plan holds a rule C_GetInterface=only-2.40 of every call without selectors: the module
// then hides the 3.0 interface from C_GetInterfaceList too, so that both lookups see a 2.40 module.
bool fault_plan_hides_3_0(const FaultPlan *plan);
// True when the plan holds a remove or insert rule: installing it switches hot-plug mode on.
bool fault_plan_plugs(const FaultPlan *plan);
// The plan printed back in its canonical form (codes and mechanisms by name where the constant tables
// know them), as a malloc'd text; null when memory ran out. The empty plan prints as "".
char *fault_plan_format(const FaultPlan *plan);

} // namespace vantor_mock

#endif

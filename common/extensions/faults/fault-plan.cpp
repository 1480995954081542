// SPDX-License-Identifier: MIT
// The fault plan's text: the parser that reads a plan into rules with a lookup index per entry point,
// the first-match lookup and the printer of the canonical form.
#include "fault-plan.h"
#include "report.h"
#include "text-cursor.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/mock.h"

#include <algorithm>
#include <limits.h>
#include <stdarg.h>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

// The per-entry arrays below have this many slots, so an entry number must stay below it before it
// indexes them. The value itself is no entry, and parse_rule uses it to mean that a name was not
// found.
constexpr unsigned ENTRY_COUNT = all_entry_count;
constexpr unsigned ENTRY_GET_FUNCTION_LIST = static_cast<unsigned>(Entry::GetFunctionList);
constexpr unsigned ENTRY_GET_INTERFACE_LIST = static_cast<unsigned>(Entry::GetInterfaceList);
constexpr unsigned ENTRY_GET_INTERFACE = static_cast<unsigned>(Entry::GetInterface);

// No rule can hold this position, and it is larger than every real one, so std::min against it
// simply keeps the other operand.
constexpr size_t NO_RULE = SIZE_MAX;

// The largest call number, as the messages spell it.
#define FAULT_NUMBER_MAX_TEXT "18446744073709551615"
// The messages spell the limit as text while the parser checks against ULONG_MAX. The build stops
// where unsigned long has another width, because the text would then name a wrong limit.
static_assert(ULONG_MAX == 18446744073709551615UL);

} // namespace

// One rule number of an entry in the lookup index: sorted by call number, then by plan position.
struct FaultKey {
    CK_ULONG number;
    // The rule's position in FaultPlan::rules, where smaller means earlier and therefore stronger.
    // In a from group build_index later replaces it with a running minimum, so there it may name
    // another key's rule.
    size_t index;
};

// A group of keys of one entry inside FaultPlan::keys.
struct FaultSpan {
    // An offset into the shared array, which is keys for the only and from groups and others for
    // the other groups.
    size_t start;
    size_t count;
};

// A plan owns its five blocks, itself included, all taken with calloc. It has no constructor or
// destructor, so a zeroed plan is a valid empty start and fault_plan_free releases a half-built
// one.
struct FaultPlan {
    size_t count;
    FaultRule *rules;
    // Per entry: the first `every` rule, the `only` rules, and the `from` rules whose index field
    // holds the smallest plan position among this key and every key before it; of the rules of one
    // function without selectors only.
    size_t first_every[ENTRY_COUNT];
    FaultSpan only[ENTRY_COUNT];
    FaultSpan from[ENTRY_COUNT];
    // One block for all entries: an entry's only group comes first, its from group directly after
    // it, then the next entry's groups.
    FaultKey *keys;
    // Per entry: the other rules that may match its calls, by plan position in `others`.
    FaultSpan other[ENTRY_COUNT];
    // Positions in rules. A rule that covers several functions appears once in the group of each
    // of them.
    size_t *others;
    // The other rules' own call numbers, by plan position; the installed plan's lock guards them.
    CK_ULONG *counts;
    // The union of the selector bits of all rules, so a caller can learn which facts about a call
    // the plan asks for.
    unsigned selectors;
};

namespace {

// The rules come from calloc, so they must go back through free. The default deleter of unique_ptr
// would call delete on them.
struct MallocFree {
    void operator()(void *block) const { free(block); }
};
// Releases the plan together with its arrays, which also covers a build_index that failed after
// some of its allocations.
struct PlanFree {
    void operator()(FaultPlan *plan) const { fault_plan_free(plan); }
};

// A cursor over one rule: the text between two semicolons.
using Cursor = TextCursor;

// Writes text as every message shows outside input (report.h).
void quote(char *out, size_t size, const char *text, size_t length) {
    // The copy is cut to size and always terminated, so a long token shortens the message and
    // cannot overrun the buffer.
    snprintf(out, size, "%s", quoted(text, length).text);
}

// The text from the cursor up to the next blank, as the token a message quotes.
size_t token_length(const Cursor &cursor) {
    size_t n = 0;
    while (cursor.at + n < cursor.end && !is_blank(cursor.at[n]))
        n++;
    return n;
}

bool all_digits(const char *text, size_t length) {
    // The length test matters because all_of is true for an empty range, and an empty token would
    // otherwise pass as a number.
    return length > 0 && std::all_of(text, text + length, is_digit);
}

// The value of a CKR_ name in the module's return-code table.
bool lookup_code(const char *text, size_t length, CK_ULONG *value) {
    // The table has no count; a row with a null name ends it.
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

#define FAULT_ACTIONS_TEXT                                                                                   \
    "a return code, after:, delay:, remove, insert, close-session, finalize, no-list, no-interface or "      \
    "only-2.40"
#define FAULT_SELECTORS_TEXT "session, handle, slot, key, object, mechanism, thread, after, idle or until"

// The selectors by name, in the order the canonical form prints them; key and object are one.
struct SelectorName {
    const char *name;
    unsigned bit;
};
// print_rule walks this array in order, so moving a row changes the canonical text. Since object
// and key share a bit, "[object=1,key=2]" is refused as a selector given twice.
constexpr SelectorName SELECTOR_NAMES[] = {
    {"session", SELECT_SESSION}, {"handle", SELECT_HANDLE}, {"slot", SELECT_SLOT},
    {"object", SELECT_OBJECT},   {"key", SELECT_OBJECT},    {"mechanism", SELECT_MECHANISM},
    {"thread", SELECT_THREAD},   {"after", SELECT_AFTER},   {"idle", SELECT_IDLE},
    {"until", SELECT_UNTIL},
};

unsigned bit_index(unsigned bit) {
    // Turns a selector's bit into its slot in FaultRule::selected: bit 8 gives slot 3. Exactly one
    // bit must be set, as the builtin is undefined for zero.
    return static_cast<unsigned>(__builtin_ctz(bit));
}

void add_entry(FaultRule &rule, unsigned entry) {
    // The functions of a rule are a bit set over 64-bit words: entry 70 is bit 6 of word 1. The
    // constant is widened first, since shifting a plain int by 32 or more is undefined.
    rule.entries[entry / 64] |= uint64_t{1} << (entry % 64);
}

bool has_entry(const FaultRule &rule, unsigned entry) {
    return (rule.entries[entry / 64] >> (entry % 64)) & 1;
}

// The token's own mechanisms, which the standard's table does not name.
struct MockMechanism {
    const char *name;
    CK_MECHANISM_TYPE value;
};
constexpr MockMechanism MOCK_MECHANISMS[] = {{"CKM_MOCK_CAPITALIZE", CKM_MOCK_CAPITALIZE},
                                             {"CKM_MOCK_PREFIX", CKM_MOCK_PREFIX}};

// The value of a CKM_ name in the mechanism table or of the token's own.
bool lookup_mechanism(const char *text, size_t length, CK_ULONG *value) {
    for (const vantor_constant *row = vantor_constant_mechanisms; row->name != nullptr; row++) {
        if (same_word(text, length, row->name)) {
            *value = row->value;
            return true;
        }
    }
    for (const MockMechanism &mock : MOCK_MECHANISMS) {
        if (same_word(text, length, mock.name)) {
            *value = mock.value;
            return true;
        }
    }
    return false;
}

const char *mechanism_name(CK_ULONG value) {
    // The token's own names are tried first. When neither source knows the value, print_rule sees
    // null and writes the number in hexadecimal.
    for (const MockMechanism &mock : MOCK_MECHANISMS) {
        if (mock.value == value)
            return mock.name;
    }
    return vantor_constant_name(vantor_constant_mechanisms, value);
}

// An action's word: word characters, dashes and dots ("close-session", "only-2.40").
size_t action_word(const Cursor &in) {
    size_t n = 0;
    while (in.at + n < in.end && (is_word(in.at[n]) || in.at[n] == '-' || in.at[n] == '.'))
        n++;
    return n;
}

// These actions settle what the call returns, so parse_rule accepts nothing after one of them in a
// chain.
bool is_answer(FaultAction action) {
    return action == FaultAction::fail || action == FaultAction::after || action == FaultAction::no_list ||
           action == FaultAction::no_interface;
}

// These actions alter the module's state. They are refused for C_GetFunctionList, and sum_up
// prefers them to a delay.
bool changes_module(FaultAction action) {
    return action == FaultAction::remove || action == FaultAction::insert ||
           action == FaultAction::close_session || action == FaultAction::finalize;
}

// The chain summed up for the journal and the callers that look at one action.
void sum_up(FaultRule &rule) {
    // Reduces the steps to one action and value. "delay:100,remove" sums up to remove,
    // "remove,delay:100" stays remove, and "remove,CKR_OK" becomes fail with CKR_OK.
    rule.action = FaultAction::none;
    rule.value = 0;
    for (size_t i = 0; i < rule.step_count; i++) {
        const FaultStep &step = rule.steps[i];
        // An answer replaces whatever stood before it, and a bare delay gives way to any later
        // step.
        bool weightier =
            is_answer(step.action) || rule.action == FaultAction::none || rule.action == FaultAction::delay;
        // Of several module changes the last one is kept, so "remove,insert" sums up to insert.
        if (weightier || changes_module(step.action)) {
            rule.action = step.action;
            rule.value = step.value;
        }
    }
    // A table or an interface withheld is an answer in place of the call's own.
    if (rule.action == FaultAction::no_list || rule.action == FaultAction::no_interface) {
        // Only the summary is rewritten. The steps keep no_list or no_interface, and that is what
        // print_rule reads.
        rule.action = FaultAction::fail;
        rule.value = CKR_OK;
    }
}

// Reads one rule from left to right: functions, optional selectors in brackets, an optional call
// number, "=" and the chain of actions. The cursor must stand on a character that is not blank. On
// false, message holds the reason and rule is left partly filled, so the caller must drop it.
bool parse_rule(Cursor &in, FaultRule &rule, char (&message)[REASON_SIZE]) {
    char token[sizeof(ShownInput::text)];
    // Formats the reason and returns false in one expression. The format may hold at most one %s;
    // a format without one ignores arg.
    auto fail = [&](const char *format, const char *arg = "") {
        snprintf(message, sizeof message, format, arg);
        return false;
    };
    // Quotes up to the next blank, for messages about text the grammar did not expect at the
    // cursor.
    auto quote_here = [&]() { quote(token, sizeof token, in.at, token_length(in)); };

    // The functions: one name, a list joined by "|", or "*".
    memset(&rule, 0, sizeof rule);
    rule.range = FaultRange::every;
    bool get_function_list = false;
    if (in.take('*')) {
        rule.every_entry = true;
        for (unsigned i = 0; i < ENTRY_COUNT; i++) {
            // "*" leaves out the three calls that hand out function lists and interfaces. A fault
            // on those has to name the function.
            if (i != ENTRY_GET_FUNCTION_LIST && i != ENTRY_GET_INTERFACE_LIST && i != ENTRY_GET_INTERFACE)
                add_entry(rule, i);
        }
        rule.entry = 0;
        in.skip_blanks();
        // "*|C_Login" is caught here, and "C_Login|*" inside the loop of names below.
        if (in.take('|'))
            return fail("\"*\" cannot be listed with other functions");
    } else {
        for (size_t listed = 0;; listed++) {
            if (listed > 0 && in.at < in.end && *in.at == '*')
                return fail("\"*\" cannot be listed with other functions");
            size_t n = in.word();
            if (n == 0)
                return listed == 0 ? fail("expected a function name such as C_Login")
                                   : fail("expected a function name after \"|\"");
            quote(token, sizeof token, in.at, n);
            unsigned entry = ENTRY_COUNT;
            for (unsigned i = 0; i < ENTRY_COUNT; i++) {
                if (same_word(in.at, n, all_entry_names[i]))
                    entry = i;
            }
            if (entry == ENTRY_COUNT)
                return fail("unknown function %s", token);
            // The bit set doubles as the record of names already seen, so "C_Login|C_Login" is an
            // error.
            if (has_entry(rule, entry))
                return fail("function %s listed twice", token);
            in.at += n;
            add_entry(rule, entry);
            get_function_list |= entry == ENTRY_GET_FUNCTION_LIST;
            in.skip_blanks();
            if (!in.take('|'))
                break;
            // Set on seeing the bar. A listed rule goes to the others group, where it has one call
            // count shared by its functions.
            rule.listed = true;
            in.skip_blanks();
        }
        // Checked once the list is complete, so it makes no difference whether the name came first
        // or last.
        if (get_function_list && rule.listed)
            return fail("function \"C_GetFunctionList\" cannot be listed with others");
        // A list is known by its first function in table order, as it prints.
        for (unsigned e = ENTRY_COUNT; e-- > 0;) {
            // The loop runs downwards, so the last assignment, and with it the result, is the
            // lowest entry in the set.
            if (has_entry(rule, e))
                rule.entry = e;
        }
    }

    // The selectors.
    if (in.take('[')) {
        if (get_function_list)
            return fail("function \"C_GetFunctionList\" takes no selectors");
        for (;;) {
            in.skip_blanks();
            size_t n = in.word();
            quote_here();
            if (n == 0)
                return fail("expected a selector: " FAULT_SELECTORS_TEXT);
            quote(token, sizeof token, in.at, n);
            const SelectorName *selector = nullptr;
            for (const SelectorName &s : SELECTOR_NAMES) {
                if (same_word(in.at, n, s.name))
                    selector = &s;
            }
            if (selector == nullptr) {
                snprintf(message, sizeof message, "unknown selector %s: expected " FAULT_SELECTORS_TEXT,
                         token);
                return false;
            }
            // Tested by bit, not by name, because two names can stand for the same selector.
            if ((rule.selectors & selector->bit) != 0)
                return fail("selector %s given twice", token);
            in.at += n;
            in.skip_blanks();
            char name[16];
            snprintf(name, sizeof name, "%s", selector->name);
            if (!in.take('=')) {
                snprintf(message, sizeof message, "expected \"=\" after selector \"%s\"", name);
                return false;
            }
            in.skip_blanks();
            n = in.word();
            quote(token, sizeof token, in.at, n);
            // A reference into the rule: parse_number stores straight into the slot that
            // selected() reads later.
            CK_ULONG &value = rule.selected[bit_index(selector->bit)];
            unsigned bit = selector->bit;
            if (bit == SELECT_AFTER || bit == SELECT_IDLE || bit == SELECT_UNTIL) {
                size_t digits = 0;
                while (digits < n && is_digit(in.at[digits]))
                    digits++;
                // The unit is required and must end the token. For "500ms" digits is 3 and n is 5,
                // which passes; "500" and "500msx" fail on the length. The length test also comes
                // before the two character reads, which keeps them inside the token.
                if (digits == 0 || n != digits + 2 || in.at[digits] != 'm' || in.at[digits + 1] != 's') {
                    snprintf(message, sizeof message, "expected milliseconds such as 500ms after \"%s=\"",
                             name);
                    return false;
                }
                if (!parse_number(in.at, digits, false, FAULT_TIME_LIMIT, &value))
                    return fail("time %s out of range: expected 0ms to 604800000ms", token);
            } else if (bit == SELECT_MECHANISM) {
                if (n == 0)
                    return fail("expected a mechanism such as CKM_SHA256_RSA_PKCS after \"mechanism=\"");
                // The first character decides how the value is read: a digit means a number,
                // anything else must be a known mechanism name.
                if (is_digit(*in.at)) {
                    if (!parse_number(in.at, n, true, ULONG_MAX, &value))
                        return fail("mechanism %s is not a number up to " FAULT_NUMBER_MAX_TEXT, token);
                } else if (!lookup_mechanism(in.at, n, &value)) {
                    return fail("unknown mechanism %s", token);
                }
            } else {
                // Sessions and threads are numbered from 1, so zero is refused for them. Handles,
                // slots and objects accept it.
                bool ordinal = bit == SELECT_SESSION || bit == SELECT_THREAD;
                if (n == 0 || !is_digit(*in.at)) {
                    snprintf(message, sizeof message,
                             ordinal ? "expected a number from 1 after \"%s=\""
                                     : "expected a number after \"%s=\"",
                             name);
                    return false;
                }
                if (!parse_number(in.at, n, !ordinal, ULONG_MAX, &value) || (ordinal && value == 0)) {
                    snprintf(message, sizeof message,
                             ordinal ? "%s %s out of range: expected 1 to " FAULT_NUMBER_MAX_TEXT
                                     : "%s %s is not a number up to " FAULT_NUMBER_MAX_TEXT,
                             name, token);
                    return false;
                }
            }
            in.at += n;
            // The bit is set only once the value has been parsed, so a set bit always goes with a
            // filled slot.
            rule.selectors |= bit;
            in.skip_blanks();
            if (in.take(']'))
                break;
            if (!in.take(',')) {
                quote_here();
                if (in.done())
                    return fail("expected \"]\" to close the selectors");
                snprintf(message, sizeof message, "expected \",\" or \"]\" after selector \"%s\", found %s",
                         name, token);
                return false;
            }
        }
        // The rule was zeroed, so a missing after counts as 0. That makes "until=0ms" an error
        // even on its own.
        CK_ULONG after = rule.selected[bit_index(SELECT_AFTER)];
        CK_ULONG until = rule.selected[bit_index(SELECT_UNTIL)];
        // The window includes after and excludes until, so equal bounds such as
        // after=500ms,until=500ms could not match at any time.
        if ((rule.selectors & SELECT_UNTIL) != 0 && until <= after) {
            snprintf(message, sizeof message, "until=%lums must be later than after=%lums", until, after);
            return false;
        }
        in.skip_blanks();
        // Caught here so that the message can speak of the selectors; the call number's own check
        // below would not see what came before.
        if (in.at < in.end && *in.at != '@' && *in.at != '=') {
            quote_here();
            return fail("expected \"@\" or \"=\" after the selectors, found %s", token);
        }
    }

    // The call number.
    in.skip_blanks();
    if (in.take('@')) {
        in.skip_blanks();
        size_t n = in.word();
        // Only plain digits pass, so a sign or a name after "@" gets this message and not the one
        // about the range.
        if (!all_digits(in.at, n))
            return fail("expected a call number from 1 after \"@\"");
        quote(token, sizeof token, in.at, n);
        if (!parse_number(in.at, n, false, ULONG_MAX, &rule.number) || rule.number == 0)
            return fail("call number %s out of range: expected 1 to " FAULT_NUMBER_MAX_TEXT, token);
        in.at += n;
        // "@3" means the third call only. A "+" widens it just below, so "@3+" means the third
        // call and every later one.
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
        if (in.done())
            return fail("expected \"=\" after the function");
        return fail(rule.selectors != 0 ? "expected \"@\" or \"=\" after the selectors, found %s"
                                        : "expected \"[\", \"@\" or \"=\" after the function, found %s",
                    token);
    }

    // The actions, joined by commas.
    for (;;) {
        in.skip_blanks();
        size_t n = action_word(in);
        if (n == 0) {
            if (rule.step_count == 0)
                return fail("expected an action: " FAULT_ACTIONS_TEXT);
            return fail("expected an action after \",\": " FAULT_ACTIONS_TEXT);
        }
        // Checked before the reference below is taken, as a further step would lie beyond the end
        // of rule.steps.
        if (rule.step_count == FAULT_STEP_LIMIT)
            return fail("more than 8 actions");
        quote(token, sizeof token, in.at, n);
        // The step is filled in place but counts only when step_count is raised at the end of the
        // loop body.
        FaultStep &step = rule.steps[rule.step_count];
        step.value = 0;
        struct Plain {
            const char *name;
            FaultAction action;
        };
        constexpr Plain PLAIN[] = {{"remove", FaultAction::remove},
                                   {"insert", FaultAction::insert},
                                   {"close-session", FaultAction::close_session},
                                   {"finalize", FaultAction::finalize},
                                   {"no-list", FaultAction::no_list},
                                   {"no-interface", FaultAction::no_interface},
                                   {"only-2.40", FaultAction::only_2_40}};
        const Plain *plain = nullptr;
        for (const Plain &p : PLAIN) {
            if (same_word(in.at, n, p.name))
                plain = &p;
        }
        bool after = same_word(in.at, n, "after");
        bool delay = same_word(in.at, n, "delay");
        if (plain != nullptr) {
            step.action = plain->action;
            if (step.action == FaultAction::no_list && !get_function_list)
                return fail("action \"no-list\" is only for C_GetFunctionList");
            // The negotiation's own answers: only the calls that hand out interfaces have them.
            bool get_interface = !rule.every_entry && !rule.listed && has_entry(rule, ENTRY_GET_INTERFACE);
            if (step.action == FaultAction::no_interface && !get_interface)
                return fail("action \"no-interface\" is only for C_GetInterface");
            // Allowed only when the rule names exactly one function and that function is one of
            // the two that return interfaces.
            if (step.action == FaultAction::only_2_40 &&
                (rule.every_entry || rule.listed ||
                 (!has_entry(rule, ENTRY_GET_INTERFACE) && !has_entry(rule, ENTRY_GET_INTERFACE_LIST))))
                return fail("action \"only-2.40\" is only for C_GetInterface or C_GetInterfaceList");
            if (changes_module(step.action) && get_function_list)
                return fail("action %s cannot apply to C_GetFunctionList", token);
            in.at += n;
            // The token's two actions take an optional slot, 52 when none is given; only digits after
            // the colon name a slot, other text stays unexpected.
            if (step.action == FaultAction::remove || step.action == FaultAction::insert) {
                step.value = MOCK_SLOT_ONE_ID;
                // Works on a copy so that the real cursor moves only when a slot number follows.
                // "remove:53" consumes the number, while "remove:abc" leaves the cursor at the
                // colon and ends in the message about unexpected text.
                TextCursor slot = in;
                slot.skip_blanks();
                if (slot.take(':')) {
                    slot.skip_blanks();
                    n = slot.word();
                    if (n > 0 && all_digits(slot.at, n)) {
                        quote(token, sizeof token, slot.at, n);
                        if (!parse_number(slot.at, n, false, ULONG_MAX, &step.value))
                            return fail("slot %s out of range: expected 0 to " FAULT_NUMBER_MAX_TEXT, token);
                        in.at = slot.at + n;
                    }
                }
            }
        } else if (after || delay) {
            in.at += n;
            in.skip_blanks();
            if (!in.take(':'))
                return fail(after ? "expected \":\" after \"after\"" : "expected \":\" after \"delay\"");
            in.skip_blanks();
            n = in.word();
            quote(token, sizeof token, in.at, n);
            if (delay) {
                // The form is checked before the range: "delay:abc" is told what to write,
                // "delay:70000" is told that it is too large.
                if (!all_digits(in.at, n))
                    return fail("expected a delay in milliseconds from 0 to 60000");
                if (!parse_number(in.at, n, false, FAULT_DELAY_LIMIT, &step.value))
                    return fail("delay %s out of range: expected 0 to 60000 milliseconds", token);
                step.action = FaultAction::delay;
            } else {
                if (n == 0)
                    return fail("expected a return code after \"after:\"");
                if (is_digit(*in.at)) {
                    if (!parse_number(in.at, n, true, ULONG_MAX, &step.value))
                        return fail("return code %s is not a number up to " FAULT_NUMBER_MAX_TEXT, token);
                } else if (!lookup_code(in.at, n, &step.value)) {
                    return fail("unknown return code %s", token);
                }
                step.action = FaultAction::after;
            }
            in.at += n;
        } else {
            n = in.word();
            quote(token, sizeof token, in.at, n);
            if (n > 0 && is_digit(*in.at)) {
                if (!parse_number(in.at, n, true, ULONG_MAX, &step.value))
                    return fail("return code %s is not a number up to " FAULT_NUMBER_MAX_TEXT, token);
            } else if (n > 3 && memcmp(in.at, "CKR", 3) == 0) {
                if (!lookup_code(in.at, n, &step.value))
                    return fail("unknown return code %s", token);
            } else {
                quote(token, sizeof token, in.at, action_word(in));
                snprintf(message, sizeof message, "unknown action %s: expected " FAULT_ACTIONS_TEXT, token);
                return false;
            }
            step.action = FaultAction::fail;
            in.at += n;
        }
        rule.step_count++;

        in.skip_blanks();
        // A rule ends only after a complete action. With a trailing comma the loop goes round
        // again and reports the missing action.
        if (in.done())
            break;
        // Tested before the comma is taken as a separator, so "CKR_OK,remove" is told that the
        // answer must come last.
        if (*in.at == ',' && is_answer(step.action)) {
            in.at++;
            in.skip_blanks();
            quote_here();
            return fail("the answer must be the last action, found %s after it", token);
        }
        if (!in.take(',')) {
            quote_here();
            return fail("unexpected text %s after the action", token);
        }
    }
    sum_up(rule);
    return true;
}

bool key_less(const FaultKey &a, const FaultKey &b) {
    // The position breaks ties, which puts the earliest rule first among keys with the same call
    // number. fault_plan_match depends on that.
    return a.number < b.number || (a.number == b.number && a.index < b.index);
}

// A rule of one function without selectors, which the per-entry index serves.
bool indexed(const FaultRule &rule) {
    // Such a rule needs no count of its own, because the number of the call to its function
    // decides it. Everything else is numbered per rule in fault_plan_decide.
    return !rule.every_entry && !rule.listed && rule.selectors == 0;
}

// Fills the per-entry index of a plan whose rules are in place.
bool build_index(FaultPlan &plan) {
    // Works in two passes: count the members of each group, lay the groups out in shared arrays,
    // then fill and sort them. The plan must be zeroed and hold at least one rule. False means out
    // of memory, and the caller then frees what was allocated.
    size_t others = 0;
    for (unsigned e = 0; e < ENTRY_COUNT; e++) {
        plan.first_every[e] = NO_RULE;
        plan.only[e] = {0, 0};
        plan.from[e] = {0, 0};
        plan.other[e] = {0, 0};
    }
    for (size_t i = 0; i < plan.count; i++) {
        // For rules of range every only the first of a function is remembered. A later one could
        // not win against it, so it gets no place in the index.
        const FaultRule &rule = plan.rules[i];
        plan.selectors |= rule.selectors;
        if (!indexed(rule)) {
            for (unsigned e = 0; e < ENTRY_COUNT; e++) {
                if (has_entry(rule, e)) {
                    plan.other[e].count++;
                    others++;
                }
            }
        } else if (rule.range == FaultRange::every && plan.first_every[rule.entry] == NO_RULE)
            plan.first_every[rule.entry] = i;
        else if (rule.range == FaultRange::only)
            plan.only[rule.entry].count++;
        else if (rule.range == FaultRange::from)
            plan.from[rule.entry].count++;
    }
    size_t start = 0, other_start = 0;
    for (unsigned e = 0; e < ENTRY_COUNT; e++) {
        // Places the groups end to end. If entry 0 has two only rules and one from rule, and entry
        // 1 has one only rule, the starts are 0 and 2 for entry 0 and 3 and 4 for entry 1.
        plan.only[e].start = start;
        start += plan.only[e].count;
        plan.from[e].start = start;
        start += plan.from[e].count;
        // The counts have served for the layout and restart at zero, since the second pass uses
        // them as the next free place in each group.
        plan.only[e].count = 0;
        plan.from[e].count = 0;
        plan.other[e].start = other_start;
        other_start += plan.other[e].count;
        plan.other[e].count = 0;
    }
    // At least one element is requested because calloc may return null for a size of zero, which
    // would look like a failed allocation.
    plan.keys = static_cast<FaultKey *>(calloc(start > 0 ? start : 1, sizeof(FaultKey)));
    plan.others = static_cast<size_t *>(calloc(others > 0 ? others : 1, sizeof(size_t)));
    plan.counts = static_cast<CK_ULONG *>(calloc(plan.count, sizeof(CK_ULONG)));
    if (plan.keys == nullptr || plan.others == nullptr || plan.counts == nullptr)
        return false;
    for (size_t i = 0; i < plan.count; i++) {
        const FaultRule &rule = plan.rules[i];
        if (!indexed(rule)) {
            for (unsigned e = 0; e < ENTRY_COUNT; e++) {
                // Rules are visited in plan order, so each group of others comes out sorted by
                // position without a sort.
                if (has_entry(rule, e))
                    plan.others[plan.other[e].start + plan.other[e].count++] = i;
            }
            continue;
        }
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
        // After this step a key holds the strongest rule among itself and the keys before it. With
        // rule 0 at "@2+" and rule 1 at "@5+" the keys (2,0) and (5,1) become (2,0) and (5,0), so
        // call 7 finds rule 0 in one look.
        for (size_t k = 1; k < plan.from[e].count; k++)
            from[k].index = std::min(from[k].index, from[k - 1].index);
    }
    return true;
}

bool in_range(const FaultRule &rule, CK_ULONG number) {
    // For a rule outside the index, number is that rule's own count of matching calls, not the
    // function's call number.
    return rule.range == FaultRange::every || rule.number == number ||
           (rule.range == FaultRange::from && rule.number <= number);
}

bool any_of_values(const CK_ULONG *values, unsigned count, CK_ULONG wanted) {
    return std::find(values, values + count, wanted) != values + count;
}

constexpr int64_t NANOSECONDS_PER_MILLISECOND = 1000000;

// True when call meets every selector of rule.
bool selected(const FaultRule &rule, const FaultCall &call) {
    // Selectors combine as "and": the first one that does not hold rejects the call, and a rule
    // without selectors accepts it.
    unsigned wanted = rule.selectors;
    // A rule that asks for a fact the call does not supply cannot match. After and until are
    // exempt because elapsed is read without a known bit; idle is not exempt.
    if ((wanted & ~call.known & ~(SELECT_AFTER | SELECT_UNTIL)) != 0)
        return false;
    auto value = [&](unsigned bit) { return rule.selected[bit_index(bit)]; };
    // Plans give milliseconds and calls carry nanoseconds. The parser's limit on times keeps the
    // product inside 64 bits: 604800000 ms is about 6.05e14 ns.
    auto time = [&](unsigned bit) { return static_cast<int64_t>(value(bit)) * NANOSECONDS_PER_MILLISECOND; };
    if ((wanted & SELECT_SESSION) != 0 && call.session != value(SELECT_SESSION))
        return false;
    if ((wanted & SELECT_HANDLE) != 0 && call.handle != value(SELECT_HANDLE))
        return false;
    if ((wanted & SELECT_SLOT) != 0 && call.slot != value(SELECT_SLOT))
        return false;
    if ((wanted & SELECT_OBJECT) != 0 &&
        !any_of_values(call.objects, call.object_count, value(SELECT_OBJECT)))
        return false;
    if ((wanted & SELECT_MECHANISM) != 0 &&
        !any_of_values(call.mechanisms, call.mechanism_count, value(SELECT_MECHANISM)))
        return false;
    if ((wanted & SELECT_THREAD) != 0 && call.thread != value(SELECT_THREAD))
        return false;
    // A call exactly at after matches and one exactly at until does not, so two rules that share a
    // boundary never both hold.
    if ((wanted & SELECT_AFTER) != 0 && call.elapsed < time(SELECT_AFTER))
        return false;
    if ((wanted & SELECT_UNTIL) != 0 && call.elapsed >= time(SELECT_UNTIL))
        return false;
    if ((wanted & SELECT_IDLE) != 0 && call.idle < time(SELECT_IDLE))
        return false;
    return true;
}

} // namespace

// Turns plan text into a new plan that the caller frees with fault_plan_free. Null or blank text
// gives CKR_OK with a null plan, which the other functions accept as empty. On failure *plan stays
// null; message is filled for bad text but stays empty when memory runs out.
CK_RV fault_plan_parse(const char *text, FaultPlan **plan, char (&message)[FAULT_MESSAGE_SIZE]) {
    *plan = nullptr;
    message[0] = '\0';
    if (text == nullptr)
        return CKR_OK;
    // Looks one byte past the limit and no further, which is enough to tell a plan of exactly the
    // limit from one that is too long.
    size_t length = strnlen(text, FAULT_PLAN_LIMIT + 1);
    if (length > FAULT_PLAN_LIMIT) {
        snprintf(message, sizeof message, "plan longer than %zu bytes", FAULT_PLAN_LIMIT);
        return CKR_ARGUMENTS_BAD;
    }
    const char *end = text + length;

    // Every rule is a run between semicolons with more than blanks in it.
    size_t pieces = 0;
    // True while the current piece holds nothing but blanks. " ;C_Login=CKR_OK;;" therefore counts
    // one piece, and stray semicolons do no harm.
    bool blank = true;
    for (const char *c = text; c < end; c++) {
        if (*c == ';') {
            pieces += !blank;
            blank = true;
        } else {
            blank = blank && is_blank(*c);
        }
    }
    // The last piece has no semicolon after it, so it is counted here.
    pieces += !blank;
    if (pieces == 0)
        return CKR_OK;
    std::unique_ptr<FaultRule, MallocFree> rules(static_cast<FaultRule *>(calloc(pieces, sizeof(FaultRule))));
    if (rules == nullptr)
        return CKR_HOST_MEMORY;

    size_t count = 0;
    const char *at = text;
    // Counts every piece, the empty ones too, so that a message matches what a reader counts in
    // the text. In ";C_Login=CKR_OK" the rule has number 2 although its index is 0.
    for (size_t number = 1;; number++) {
        // After a trailing semicolon at equals end, the length is zero and memchr returns null,
        // which ends the loop.
        const char *stop = static_cast<const char *>(memchr(at, ';', static_cast<size_t>(end - at)));
        Cursor in{at, stop != nullptr ? stop : end};
        in.skip_blanks();
        if (!in.done()) {
            // Shorter than message, which leaves room for the " in rule N" that is appended.
            char reason[REASON_SIZE];
            if (!parse_rule(in, rules.get()[count], reason)) {
                snprintf(message, sizeof message, "%s in rule %zu", reason, number);
                return CKR_ARGUMENTS_BAD;
            }
            // Set after parsing because parse_rule zeroes the whole rule first.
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
    // Ownership moves to the plan before the index is built, so from here on a failure frees the
    // rules through PlanFree and only once.
    result->rules = rules.release();
    if (!build_index(*result))
        return CKR_HOST_MEMORY;
    *plan = result.release();
    return CKR_OK;
}

// Accepts null and a plan whose index is incomplete, since the members not yet allocated are null
// and free ignores them.
void fault_plan_free(FaultPlan *plan) {
    if (plan == nullptr)
        return;
    free(plan->rules);
    free(plan->keys);
    free(plan->others);
    free(plan->counts);
    free(plan);
}

size_t fault_plan_size(const FaultPlan *plan) {
    return plan != nullptr ? plan->count : 0;
}

const FaultRule *fault_plan_rules(const FaultPlan *plan) {
    // The array belongs to the plan and lasts as long as it does; fault_plan_size gives its
    // length.
    return plan != nullptr ? plan->rules : nullptr;
}

// Looks up the earliest indexed rule for the given call of a function, with two binary searches
// and no change to the plan. Lists, "*" and rules with selectors are not considered;
// fault_plan_decide adds those. The result points into the plan.
const FaultRule *fault_plan_match(const FaultPlan *plan, unsigned entry, CK_ULONG number) {
    if (plan == nullptr || entry >= ENTRY_COUNT)
        return nullptr;
    size_t best = plan->first_every[entry];

    const FaultKey *only = plan->keys + plan->only[entry].start;
    const FaultKey *only_end = only + plan->only[entry].count;
    // Position 0 sorts before every other key with this number, so the search lands on the
    // earliest of several rules for the same call.
    const FaultKey *hit = std::lower_bound(only, only_end, FaultKey{number, 0}, key_less);
    if (hit != only_end && hit->number == number)
        best = std::min(best, hit->index);

    // The from rules up to this number: the last of them carries the smallest position of them all.
    const FaultKey *from = plan->keys + plan->from[entry].start;
    const FaultKey *from_end = from + plan->from[entry].count;
    // NO_RULE sorts after every real key with this number, so past is the first key with a larger
    // one. With keys at 2 and 5, call 3 stops at 5 and the key before it, 2, applies.
    const FaultKey *past = std::upper_bound(from, from_end, FaultKey{number, NO_RULE}, key_less);
    if (past != from)
        best = std::min(best, (past - 1)->index);

    return best != NO_RULE ? &plan->rules[best] : nullptr;
}

// Picks the earliest rule in the plan that applies to this call. It is not a plain lookup: it
// advances the counts of the other rules, so it must run exactly once per call, with the lock that
// guards the counts held.
const FaultRule *fault_plan_decide(FaultPlan *plan, const FaultCall &call, CK_ULONG number) {
    if (plan == nullptr || call.entry >= ENTRY_COUNT)
        return nullptr;
    const FaultRule *best = fault_plan_match(plan, call.entry, number);
    // Every other rule the call meets numbers it, even when an earlier rule decides.
    const size_t *other = plan->others + plan->other[call.entry].start;
    for (size_t k = 0; k < plan->other[call.entry].count; k++) {
        size_t i = other[k];
        const FaultRule &rule = plan->rules[i];
        // A call that misses the selectors does not count. "C_Login[session=1]@2=CKR_OK" fires on
        // the second login of session 1, however many other sessions log in between.
        if (!selected(rule, call))
            continue;
        // Stops at the maximum. Wrapping to zero would make rules for early calls fire a second
        // time.
        if (plan->counts[i] < ULONG_MAX)
            plan->counts[i]++;
        // Both operands are positions in the same array, so the smaller one is the earlier rule.
        // There is no early exit, because the remaining rules still have to count this call.
        if ((best == nullptr || i < static_cast<size_t>(best - plan->rules)) &&
            in_range(rule, plan->counts[i]))
            best = &rule;
    }
    return best;
}

void fault_plan_restart(FaultPlan *plan) {
    // Only the counts kept in the plan start again. The call numbers of indexed rules are passed
    // in by the caller and are not touched here.
    if (plan != nullptr)
        std::fill(plan->counts, plan->counts + plan->count, CK_ULONG{0});
}

unsigned fault_plan_selectors(const FaultPlan *plan) {
    return plan != nullptr ? plan->selectors : 0;
}

bool fault_plan_hides_3_0(const FaultPlan *plan) {
    // A null plan gives a null pointer and a size of zero, so the search runs over an empty range
    // and returns false.
    const FaultRule *rules = fault_plan_rules(plan);
    return std::any_of(rules, rules + fault_plan_size(plan), [](const FaultRule &rule) {
        // Only a rule that names C_GetInterface alone, for every call and without selectors,
        // qualifies. With a call number or a selector some calls could still see the newer
        // interface.
        return rule.entry == ENTRY_GET_INTERFACE && !rule.listed && rule.range == FaultRange::every &&
               rule.selectors == 0 &&
               std::any_of(rule.steps, rule.steps + rule.step_count,
                           [](const FaultStep &step) { return step.action == FaultAction::only_2_40; });
    });
}

bool fault_plan_plugs(const FaultPlan *plan) {
    const FaultRule *rules = fault_plan_rules(plan);
    return std::any_of(rules, rules + fault_plan_size(plan), [](const FaultRule &rule) {
        return std::any_of(rule.steps, rule.steps + rule.step_count, [](const FaultStep &step) {
            // Looks at the steps and not at the summed-up action, because an answer later in the
            // chain hides the remove or insert there: "remove,CKR_OK" sums up to fail. Selectors
            // and call numbers play no part.
            return step.action == FaultAction::remove || step.action == FaultAction::insert;
        });
    });
}

namespace {

// Appends to a text of known room; measures only while out is null.
struct Printer {
    char *out;
    size_t room; // the block's size, the terminating zero's byte included
    // Characters produced so far without the terminating zero; also the offset at which the next
    // add writes.
    size_t length;

    void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        char *at = out != nullptr ? out + length : nullptr;
        // With a null target and size zero vsnprintf writes nothing and still returns the length
        // it needs, so one code path serves both measuring and writing.
        int n = vsnprintf(at, out != nullptr ? room - length : 0, format, args);
        va_end(args);
        length += static_cast<size_t>(n);
    }
    void code(const char *prefix, CK_ULONG value) {
        const char *name = vantor_constant_name(vantor_constant_returns, value);
        if (name != nullptr)
            add("%s%s", prefix, name);
        else
            add("%s0x%lX", prefix, value);
    }
};

// Writes one rule in canonical form: functions in table order, selectors in the order of
// SELECTOR_NAMES, no blanks. It must give the same text for the same rule each time, as
// fault_plan_format runs it once to measure and once to write.
void print_rule(Printer &p, const FaultRule &rule) {
    if (rule.every_entry) {
        p.add("*");
    } else {
        const char *bar = "";
        for (unsigned e = 0; e < ENTRY_COUNT; e++) {
            if (has_entry(rule, e)) {
                p.add("%s%s", bar, all_entry_names[e]);
                bar = "|";
            }
        }
    }
    if (rule.selectors != 0) {
        // Starts as the opening bracket and turns into a comma after the first selector, so no
        // separate test for the first one is needed.
        const char *comma = "[";
        for (const SelectorName &s : SELECTOR_NAMES) {
            // "key" shares its bit with "object" and would print the same value twice; the
            // canonical form keeps "object".
            if ((rule.selectors & s.bit) == 0 || strcmp(s.name, "key") == 0)
                continue;
            CK_ULONG value = rule.selected[bit_index(s.bit)];
            if (s.bit == SELECT_AFTER || s.bit == SELECT_IDLE || s.bit == SELECT_UNTIL) {
                p.add("%s%s=%lums", comma, s.name, value);
            } else if (s.bit == SELECT_MECHANISM) {
                const char *name = mechanism_name(value);
                if (name != nullptr)
                    p.add("%s%s=%s", comma, s.name, name);
                else
                    p.add("%s%s=0x%lX", comma, s.name, value);
            } else {
                p.add("%s%s=%lu", comma, s.name, value);
            }
            comma = ",";
        }
        p.add("]");
    }
    if (rule.range != FaultRange::every)
        p.add("@%lu%s", rule.number, rule.range == FaultRange::from ? "+" : "");
    p.add("=");
    for (size_t i = 0; i < rule.step_count; i++) {
        const FaultStep &step = rule.steps[i];
        if (i > 0)
            p.add(",");
        // Reads the steps in their original order, so "delay:10,CKR_OK" prints both parts although
        // the summary holds only the last.
        switch (step.action) {
        case FaultAction::fail:
            p.code("", step.value);
            break;
        case FaultAction::after:
            p.code("after:", step.value);
            break;
        case FaultAction::delay:
            p.add("delay:%lu", step.value);
            break;
        case FaultAction::remove:
        case FaultAction::insert:
            // Slot 52's needs no slot; another's is printed after the action.
            p.add(step.action == FaultAction::remove ? "remove" : "insert");
            if (step.value != MOCK_SLOT_ONE_ID)
                p.add(":%lu", step.value);
            break;
        case FaultAction::close_session:
            p.add("close-session");
            break;
        case FaultAction::finalize:
            p.add("finalize");
            break;
        case FaultAction::no_list:
            p.add("no-list");
            break;
        case FaultAction::no_interface:
            p.add("no-interface");
            break;
        case FaultAction::only_2_40:
            p.add("only-2.40");
            break;
        case FaultAction::none:
            break;
        }
    }
}

} // namespace

// Returns the plan as text in a malloc block that the caller frees, or null when memory runs out.
// A null plan gives an empty string, not null.
char *fault_plan_format(const FaultPlan *plan) {
    // Measured first, then written into a block of that size.
    Printer measure{nullptr, 0, 0};
    size_t count = fault_plan_size(plan);
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            measure.add(";");
        print_rule(measure, plan->rules[i]);
    }
    // The measured length leaves out the terminating zero, hence the extra byte. The writing pass
    // gets the same total as its room.
    char *text = static_cast<char *>(malloc(measure.length + 1));
    if (text == nullptr)
        return nullptr;
    // Without rules the printer is never called, so the empty string has to be terminated here.
    text[0] = '\0';
    Printer write{text, measure.length + 1, 0};
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            write.add(";");
        print_rule(write, plan->rules[i]);
    }
    return text;
}

} // namespace vantor_mock

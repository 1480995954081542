// SPDX-License-Identifier: MIT
// The control socket's command parser: a line's command name, checked against the table of
// commands, and its argument.
#include "control-command.h"
#include "report.h"

#include <stdio.h>
#include <string.h>

namespace vantor_mock {

namespace {

struct VerbRow {
    const char *name;
    ControlVerb verb;
    // Whether the command may take an argument; none needs one.
    bool takes_argument;
    // Whether its argument is a slot number.
    bool takes_slot = false;
};

constexpr VerbRow VERBS[] = {
    {"faults", ControlVerb::faults, true},       {"remove", ControlVerb::remove, true, true},
    {"insert", ControlVerb::insert, true, true}, {"reset", ControlVerb::reset, false},
    {"objects", ControlVerb::objects, true},     {"journal", ControlVerb::journal, true},
    {"status", ControlVerb::status, false},      {"tokens", ControlVerb::tokens, false},
    {"ping", ControlVerb::ping, false},
};
constexpr size_t VERB_COUNT = sizeof VERBS / sizeof VERBS[0];

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// "faults, remove, insert, reset, objects, journal, status, tokens or ping", from the table.
void list_verbs(char *out, size_t size) {
    size_t w = 0;
    out[0] = '\0';
    for (size_t i = 0; i < VERB_COUNT && w < size; i++) {
        const char *separator = i == 0 ? "" : i + 1 == VERB_COUNT ? " or " : ", ";
        int n = snprintf(out + w, size - w, "%s%s", separator, VERBS[i].name);
        if (n < 0)
            break;
        w += static_cast<size_t>(n);
    }
}

} // namespace

const char *control_verb_name(ControlVerb verb) {
    for (const VerbRow &row : VERBS) {
        if (row.verb == verb)
            return row.name;
    }
    return "";
}

size_t control_escape(char *out, size_t size, const char *text, size_t length) {
    if (size == 0)
        return 0;
    constexpr char hex[] = "0123456789abcdef";
    size_t w = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool plain = c >= 0x20 && c < 0x7f && c != '\\';
        size_t need = plain ? 1 : 4;
        if (w + need >= size)
            break;
        if (plain) {
            out[w++] = static_cast<char>(c);
        } else {
            out[w++] = '\\';
            out[w++] = 'x';
            out[w++] = hex[c >> 4];
            out[w++] = hex[c & 15];
        }
    }
    out[w] = '\0';
    return w;
}

bool control_command_parse(const char *line, size_t length, ControlCommand *command,
                           char (&message)[CONTROL_MESSAGE_SIZE]) {
    message[0] = '\0';
    if (length > CONTROL_LINE_LIMIT) {
        snprintf(message, sizeof message, "line longer than %zu bytes", CONTROL_LINE_LIMIT);
        return false;
    }
    // The text reaches C functions as a string, so a zero byte would cut it short unseen.
    if (memchr(line, '\0', length) != nullptr) {
        snprintf(message, sizeof message, "a zero byte in the line");
        return false;
    }
    if (length > 0 && line[length - 1] == '\r')
        length--;

    const char *at = line;
    const char *end = line + length;
    while (at < end && is_blank(*at))
        at++;
    const char *name = at;
    while (at < end && !is_blank(*at))
        at++;
    size_t name_length = static_cast<size_t>(at - name);
    while (at < end && is_blank(*at))
        at++;
    bool has_argument = at < end;

    // The list of commands is written only for the two messages that show it.
    char verbs[128];
    if (name_length == 0) {
        list_verbs(verbs, sizeof verbs);
        snprintf(message, sizeof message, "expected a command: %s", verbs);
        return false;
    }
    const VerbRow *row = nullptr;
    for (const VerbRow &candidate : VERBS) {
        if (strlen(candidate.name) == name_length && memcmp(candidate.name, name, name_length) == 0)
            row = &candidate;
    }
    if (row == nullptr) {
        list_verbs(verbs, sizeof verbs);
        snprintf(message, sizeof message, "unknown command %s: expected %s", quoted(name, name_length).text,
                 verbs);
        return false;
    }
    if (has_argument && !row->takes_argument) {
        snprintf(message, sizeof message, "command \"%s\" takes no argument", row->name);
        return false;
    }
    if (has_argument && row->takes_slot) {
        const char *digit = at;
        while (digit < end && *digit >= '0' && *digit <= '9')
            digit++;
        const char *rest = digit;
        while (rest < end && is_blank(*rest))
            rest++;
        // At most 19 digits, so that the number fits a CK_SLOT_ID.
        if (digit == at || rest != end || digit - at > 19) {
            snprintf(message, sizeof message, "command \"%s\" takes a slot number or nothing, found %s",
                     row->name, quoted(at, static_cast<size_t>(end - at)).text);
            return false;
        }
        end = digit;
    }
    command->verb = row->verb;
    command->argument = has_argument ? at : nullptr;
    command->length = has_argument ? static_cast<size_t>(end - at) : 0;
    return true;
}

} // namespace vantor_mock

// SPDX-License-Identifier: MIT
// The control socket's command language: one line names a command and, for some, an argument. The
// parser reads outside input, so it stands alone (and has a fuzz target of its own).
#ifndef VANTOR_MOCK_CONTROL_COMMAND_H
#define VANTOR_MOCK_CONTROL_COMMAND_H

#include <stddef.h>

namespace vantor_mock {

enum class ControlVerb : unsigned char {
    faults,  // install a fault plan; without an argument clear it
    remove,  // mock_module_remove_token, or mock_module_remove_slot with a slot number
    insert,  // mock_module_insert_token, or mock_module_insert_slot with a slot number
    reset,   // mock_module_reset
    objects, // load a token file; without an argument take its objects away
    journal, // start the call journal; without an argument stop it
    status,  // one line on the module's state
    ping,    // answers ok
    tokens,  // one entry per slot: its id, its token's presence and label
};

struct ControlCommand {
    ControlVerb verb;
    // The rest of the line after the blanks that follow the command's name, or null without one;
    // it points into the parsed line.
    const char *argument;
    size_t length;
};

// The longest line accepted, in bytes, without its line break.
constexpr size_t CONTROL_LINE_LIMIT = 64 * 1024;
// Room for the parser's error text.
constexpr size_t CONTROL_MESSAGE_SIZE = 1280;

// Parses one line without its line break (a final carriage return is ignored). True with the
// command; false with the reason in message ("unknown command "frob": expected faults, remove, insert,
// reset, objects, journal, status, tokens or ping").
bool control_command_parse(const char *line, size_t length, ControlCommand *command,
                           char (&message)[CONTROL_MESSAGE_SIZE]);

// The command's name as a line spells it ("objects").
const char *control_verb_name(ControlVerb verb);

// Writes text into out as one printable line: bytes outside printable ASCII, and backslashes,
// become \xNN. Stops before size is exceeded (a partly written escape is left out) and returns the
// bytes written, a terminating zero not counted.
size_t control_escape(char *out, size_t size, const char *text, size_t length);

} // namespace vantor_mock

#endif

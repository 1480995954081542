// SPDX-License-Identifier: MIT
// Fuzzes the control socket's command parser: any line either parses or is refused with a reason;
// an argument lies inside the line, the command written back in its plain form parses the same, and
// the escaped form of the line is printable and bounded.
#include "control-command.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vantor_mock;

namespace {

const char *verb_name(ControlVerb verb) {
    switch (verb) {
    case ControlVerb::faults:
        return "faults";
    case ControlVerb::remove:
        return "remove";
    case ControlVerb::insert:
        return "insert";
    case ControlVerb::reset:
        return "reset";
    case ControlVerb::objects:
        return "objects";
    case ControlVerb::journal:
        return "journal";
    case ControlVerb::status:
        return "status";
    case ControlVerb::ping:
        return "ping";
    case ControlVerb::tokens:
        return "tokens";
    }
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *line = reinterpret_cast<const char *>(data);
    ControlCommand command{};
    char message[CONTROL_MESSAGE_SIZE];
    bool parsed = control_command_parse(line, size, &command, message);

    char escaped[4 * 64 + 1];
    size_t written = control_escape(escaped, sizeof escaped, line, size < 64 ? size : 64);
    if (written >= sizeof escaped || strlen(escaped) != written)
        abort();
    for (size_t i = 0; i < written; i++) {
        if (escaped[i] < 0x20 || escaped[i] > 0x7e)
            abort();
    }

    if (!parsed) {
        if (message[0] == '\0' || strlen(message) >= sizeof message || strchr(message, '\n') != nullptr)
            abort();
        return 0;
    }
    if (command.argument != nullptr &&
        (command.argument < line || command.argument + command.length > line + size || command.length == 0))
        abort();
    // A slot's argument is its number alone.
    if ((command.verb == ControlVerb::remove || command.verb == ControlVerb::insert) &&
        command.argument != nullptr) {
        for (size_t i = 0; i < command.length; i++) {
            if (command.argument[i] < '0' || command.argument[i] > '9')
                abort();
        }
    }
    // The final carriage return keeps one the argument may end in.
    std::string plain = verb_name(command.verb);
    if (command.argument != nullptr)
        plain += " " + std::string(command.argument, command.length);
    plain += "\r";
    ControlCommand again{};
    if (!control_command_parse(plain.data(), plain.size(), &again, message) || again.verb != command.verb ||
        (again.argument == nullptr) != (command.argument == nullptr) || again.length != command.length ||
        (command.argument != nullptr && memcmp(again.argument, command.argument, command.length) != 0))
        abort();
    return 0;
}

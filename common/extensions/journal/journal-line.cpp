// SPDX-License-Identifier: MIT
// The journal's lines: each call and event as one JSON object (and that object in the text form), its
// arguments keyed by the parameter names of the entry list and rendered by their kind and their place beside
// the others, so one set of rules covers all 68 entries. Secrets (PINs, wrapped keys, values the attribute
// formatter withholds) appear only by their length.
#include "attrs-format-internal.h"
#include "internal.h"
#include "journal.h"
#include "vantor-mock/constants.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

JournalText::~JournalText() {
    if (data_ != inline_)
        free(data_);
}

bool JournalText::reserve(size_t more) {
    if (failed_)
        return false;
    if (capacity_ - size_ >= more)
        return true;
    size_t wanted = capacity_ * 2;
    while (wanted - size_ < more)
        wanted *= 2;
    char *grown = static_cast<char *>(data_ == inline_ ? malloc(wanted) : realloc(data_, wanted));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    if (data_ == inline_)
        memcpy(grown, inline_, size_);
    data_ = grown;
    capacity_ = wanted;
    return true;
}

void JournalText::add(const char *text, size_t length) {
    if (!reserve(length))
        return;
    memcpy(data_ + size_, text, length);
    size_ += length;
}

void JournalText::add(const char *text) {
    add(text, strlen(text));
}

void JournalText::add_unsigned(CK_ULONG value) {
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    add(digits + at, sizeof digits - at);
}

void JournalText::add_string(const char *text) {
    add_char('"');
    for (const char *at = text; *at != '\0'; at++) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\') {
            char escaped[2] = {'\\', static_cast<char>(c)};
            add(escaped, 2);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            add(escaped, 6);
        } else {
            add_char(static_cast<char>(c));
        }
    }
    add_char('"');
}

void JournalText::add_hex(const unsigned char *bytes, size_t length) {
    constexpr char digits[] = "0123456789abcdef";
    if (!reserve(2 * length + 2))
        return;
    data_[size_++] = '"';
    for (size_t i = 0; i < length; i++) {
        data_[size_++] = digits[bytes[i] >> 4];
        data_[size_++] = digits[bytes[i] & 15];
    }
    data_[size_++] = '"';
}

namespace {

// Entries of a template, and of a handle or mechanism list, shown at most.
constexpr CK_ULONG LIST_LIMIT = 1024;
// A token label has no length argument: the standard's field is this long.
constexpr CK_ULONG LABEL_SIZE = 32;
constexpr size_t MAX_PARAMETERS = JOURNAL_MAX_PARAMETERS;

// The parameter names of every entry, as the entry list writes them: "session, user_type, pin, pin_len".
#define VANTOR_MOCK_JOURNAL_TEXT(...)                 #__VA_ARGS__
#define VANTOR_MOCK_JOURNAL_NAMES(name, params, args) VANTOR_MOCK_JOURNAL_TEXT args,
constexpr const char *entry_parameters[all_entry_count] = {
    VANTOR_MOCK_ALL_ENTRIES(VANTOR_MOCK_JOURNAL_NAMES)};
#undef VANTOR_MOCK_JOURNAL_NAMES
#undef VANTOR_MOCK_JOURNAL_TEXT

// Every entry's parameters fit the journal's room for them: a list cut short would leave its last
// buffer without the length that bounds it.
constexpr bool parameters_fit() {
    for (const char *text : entry_parameters) {
        size_t n = 1;
        for (; *text != '\0'; text++)
            n += *text == ',';
        if (n > MAX_PARAMETERS)
            return false;
    }
    return true;
}
static_assert(parameters_fit(), "an entry has more parameters than JOURNAL_MAX_PARAMETERS");

// The vendor mechanisms of the mock, which the standard's table does not name.
constexpr vantor_constant mock_mechanisms[] = {
    {CKM_MOCK_CAPITALIZE, "CKM_MOCK_CAPITALIZE", {}}, {CKM_MOCK_PREFIX, "CKM_MOCK_PREFIX", {}},
    {CKM_MOCK_GENERATE, "CKM_MOCK_GENERATE", {}},     {CKM_MOCK_WRAP, "CKM_MOCK_WRAP", {}},
    {CKM_MOCK_DERIVE, "CKM_MOCK_DERIVE", {}},         {CKM_MOCK_COUNT, "CKM_MOCK_COUNT", {}},
};

// What a parameter is in its call, from its kind, its name and the parameters beside it.
enum class Role : unsigned char {
    value,        // an input shown as it is
    data,         // input bytes; their length follows
    secret,       // input bytes shown by their length alone
    label,        // the 32 bytes of a token label
    filled,       // bytes the call writes, shown by their length alone
    filled_len,   // the length of a filled buffer: its room going in, what was written coming out
    list,         // numbers the call writes into an array
    list_count,   // the room of a list going in, the count written coming out
    result,       // a number or record the call writes
    template_in,  // a template the call reads
    template_out, // a template the call fills
};

struct Parameter {
    char key[32]; // the name as a JSON key, without the underscore that template_ carries
    Role role;
};

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool key_is(const Parameter &parameter, const char *name) {
    return strcmp(parameter.key, name) == 0;
}

// Names and roles of the count parameters of entry; the count is the number of names found.
size_t describe(Entry entry, const JournalArg *args, size_t count, Parameter (&out)[MAX_PARAMETERS]) {
    size_t n = 0;
    for (const char *at = entry_parameters[static_cast<unsigned>(entry)];
         *at != '\0' && n < MAX_PARAMETERS;) {
        if (!is_name_char(*at)) {
            at++;
            continue;
        }
        size_t length = 0;
        while (is_name_char(at[length]))
            length++;
        size_t kept = length;
        if (kept > 0 && at[kept - 1] == '_')
            kept--;
        if (kept >= sizeof out[n].key)
            kept = sizeof out[n].key - 1;
        memcpy(out[n].key, at, kept);
        out[n].key[kept] = '\0';
        out[n].role = Role::value;
        n++;
        at += length;
    }
    if (count < n)
        n = count;

    auto kind = [&](size_t i) { return i < n ? args[i].kind : JournalKind::pointer; };
    for (size_t i = 0; i < n; i++) {
        Parameter &p = out[i];
        if (p.role != Role::value)
            continue;
        switch (args[i].kind) {
        case JournalKind::bytes:
            if (key_is(p, "interface_name")) {
                // A name the call reads as a zero-terminated text: shown as text.
                break;
            } else if (kind(i + 1) == JournalKind::numbers) {
                p.role = Role::filled;
                out[i + 1].role = Role::filled_len;
            } else if (i + 1 < n && kind(i + 1) == JournalKind::number) {
                bool secret = key_is(p, "pin") || key_is(p, "old_pin") || key_is(p, "new_pin") ||
                              key_is(p, "wrapped_key");
                p.role = secret ? Role::secret : entry == Entry::GenerateRandom ? Role::filled : Role::data;
            } else {
                p.role = Role::label;
            }
            break;
        case JournalKind::numbers:
            if (kind(i + 1) == JournalKind::numbers && key_is(out[i + 1], "count")) {
                p.role = Role::list;
                out[i + 1].role = Role::list_count;
            } else if (kind(i + 1) == JournalKind::number && kind(i + 2) == JournalKind::numbers &&
                       key_is(out[i + 2], "count")) {
                // An array with its room in the next argument and the count written in the one after.
                p.role = Role::list;
                out[i + 2].role = Role::result;
            } else {
                p.role = Role::result;
            }
            break;
        case JournalKind::attributes:
            p.role = entry == Entry::GetAttributeValue ? Role::template_out : Role::template_in;
            break;
        case JournalKind::interfaces:
            p.role = Role::list;
            if (kind(i + 1) == JournalKind::numbers)
                out[i + 1].role = Role::list_count;
            break;
        case JournalKind::interface:
            p.role = Role::result;
            break;
        case JournalKind::library_info:
        case JournalKind::slot_info:
        case JournalKind::token_info:
        case JournalKind::mechanism_info:
        case JournalKind::session_info:
            p.role = Role::result;
            break;
        default:
            break;
        }
    }
    return n;
}

// Writes the separator and the key of one member of an object.
void add_key(JournalText &line, bool &first, const char *key) {
    if (!first)
        line.add_char(',');
    first = false;
    line.add_string(key);
    line.add_char(':');
}

// One member of an object whose value is a number.
void add_number(JournalText &line, bool &first, const char *key, CK_ULONG value) {
    add_key(line, first, key);
    line.add_unsigned(value);
}

void add_named(JournalText &line, const vantor_constant *table, CK_ULONG value) {
    char room[24];
    line.add_string(constant_text(table, value, room));
}

void add_mechanism_type(JournalText &line, CK_MECHANISM_TYPE type) {
    for (const vantor_constant &row : mock_mechanisms) {
        if (row.value == type) {
            line.add_string(row.name);
            return;
        }
    }
    add_named(line, vantor_constant_mechanisms, type);
}

// A length, with the standard's "unavailable" marker (CK_ULONG)-1 written as -1.
void add_length(JournalText &line, CK_ULONG length) {
    if (length == CK_UNAVAILABLE_INFORMATION)
        line.add("-1");
    else
        line.add_unsigned(length);
}

// Bytes in hexadecimal; each caller has written their key only once it found them set and no longer
// than the line's bytes_limit().
void add_short_bytes(JournalText &line, const void *bytes, CK_ULONG length) {
    line.add_hex(static_cast<const unsigned char *>(bytes), length);
}

CK_ULONG read_ulong(const void *pointer) {
    CK_ULONG value;
    memcpy(&value, pointer, sizeof value);
    return value;
}

// One template entry: its type, its length and, when the formatter would show it, its value, read only
// within room (the entry's room going in, for a template the call filled).
void add_attribute(JournalText &line, const CK_ATTRIBUTE &attr, CK_OBJECT_CLASS klass, bool with_value,
                   CK_ULONG room) {
    bool first = true;
    add_key(line, first, "type");
    add_named(line, vantor_constant_types, attr.type);
    if (attr.pValue == nullptr) {
        if (with_value) {
            add_key(line, first, "len");
            add_length(line, attr.ulValueLen);
        }
        add_key(line, first, "value");
        line.add("null");
        line.add_char('}');
        return;
    }
    add_key(line, first, "len");
    add_length(line, attr.ulValueLen);
    if (with_value && attr.ulValueLen != CK_UNAVAILABLE_INFORMATION && attr.ulValueLen <= room) {
        if (const vantor_constant *table = attribute_constant_table(&attr)) {
            add_key(line, first, "value");
            add_named(line, table, read_ulong(attr.pValue));
        } else if (attribute_is_printable(attr.type, klass) && attr.ulValueLen <= line.bytes_limit()) {
            add_key(line, first, "value");
            add_short_bytes(line, attr.pValue, attr.ulValueLen);
        }
    }
    line.add_char('}');
}

// A template; rooms, when given, holds each shown entry's room going in, and the values of a template
// the call filled are read within it (without rooms, not at all).
void add_template(JournalText &line, const CK_ATTRIBUTE *attrs, CK_ULONG count, bool with_values,
                  const JournalRooms *rooms = nullptr) {
    if (attrs == nullptr) {
        line.add("null");
        return;
    }
    // The class decides whether CKA_VALUE is shown, as in the attribute formatter. Without values it is
    // not needed, and going into C_GetAttributeValue the value is a buffer the call only writes.
    CK_OBJECT_CLASS klass = static_cast<CK_OBJECT_CLASS>(-1);
    auto room = [&](CK_ULONG i) {
        if (rooms == nullptr)
            return static_cast<CK_ULONG>(-1);
        return rooms->lens != nullptr && i < rooms->lens_count ? rooms->lens[i] : 0;
    };
    for (CK_ULONG i = 0; with_values && i < count; i++) {
        if (attrs[i].type == CKA_CLASS && attrs[i].pValue != nullptr &&
            attrs[i].ulValueLen == sizeof(CK_ULONG) && room(i) >= sizeof(CK_ULONG)) {
            klass = read_ulong(attrs[i].pValue);
            break;
        }
    }
    line.add_char('[');
    CK_ULONG shown = count < LIST_LIMIT ? count : LIST_LIMIT;
    for (CK_ULONG i = 0; i < shown; i++) {
        line.add(i == 0 ? "{" : ",{");
        add_attribute(line, attrs[i], klass, with_values, room(i));
    }
    line.add_char(']');
}

void add_mechanism(JournalText &line, const CK_MECHANISM *mechanism) {
    if (mechanism == nullptr) {
        line.add("null");
        return;
    }
    bool first = true;
    line.add_char('{');
    add_key(line, first, "type");
    add_mechanism_type(line, mechanism->mechanism);
    add_number(line, first, "parameter_len", mechanism->ulParameterLen);
    if (mechanism->pParameter == nullptr) {
        add_key(line, first, "parameter");
        line.add("null");
    } else if (mechanism->ulParameterLen <= line.bytes_limit()) {
        add_key(line, first, "parameter");
        add_short_bytes(line, mechanism->pParameter, mechanism->ulParameterLen);
    }
    line.add_char('}');
}

void add_init_args(JournalText &line, const void *pointer) {
    if (pointer == nullptr) {
        line.add("null");
        return;
    }
    CK_C_INITIALIZE_ARGS args;
    memcpy(&args, pointer, sizeof args);
    bool first = true;
    line.add_char('{');
    add_number(line, first, "flags", args.flags);
    add_key(line, first, "callbacks");
    bool callbacks = args.CreateMutex != nullptr || args.DestroyMutex != nullptr ||
                     args.LockMutex != nullptr || args.UnlockMutex != nullptr;
    line.add(callbacks ? "true" : "false");
    line.add_char('}');
}

// Keeps the room of each entry of a template the call fills, as many as the journal shows; without the
// memory for them, no value of the template is read coming out.
void note_template_rooms(JournalRooms &rooms, const CK_ATTRIBUTE *attrs, CK_ULONG count) {
    CK_ULONG shown = count < LIST_LIMIT ? count : LIST_LIMIT;
    if (shown == 0 || rooms.lens != nullptr)
        return;
    rooms.lens = static_cast<CK_ULONG *>(malloc(shown * sizeof(CK_ULONG)));
    if (rooms.lens == nullptr)
        return;
    rooms.lens_count = shown;
    for (CK_ULONG i = 0; i < shown; i++)
        rooms.lens[i] = attrs[i].pValue != nullptr ? attrs[i].ulValueLen : 0;
}

// A version as its text, "3.0".
void add_version(JournalText &line, const CK_VERSION &version) {
    char text[16];
    snprintf(text, sizeof text, "%u.%u", version.major, version.minor);
    line.add_string(text);
}

// An interface by its name, version and flags; null for none.
void add_interface(JournalText &line, const CK_INTERFACE *interface) {
    if (interface == nullptr) {
        line.add("null");
        return;
    }
    bool first = true;
    line.add_char('{');
    add_key(line, first, "name");
    if (interface->pInterfaceName == nullptr) {
        line.add("null");
    } else {
        char name[65];
        size_t n = strnlen(reinterpret_cast<const char *>(interface->pInterfaceName), sizeof name - 1);
        memcpy(name, interface->pInterfaceName, n);
        name[n] = '\0';
        line.add_string(name);
    }
    add_key(line, first, "version");
    if (interface->pFunctionList == nullptr)
        line.add("null");
    else
        add_version(line, static_cast<const CK_FUNCTION_LIST *>(interface->pFunctionList)->version);
    add_number(line, first, "flags", interface->flags);
    line.add_char('}');
}

// An input shown as it is.
void add_value(JournalText &line, const Parameter &p, const JournalArg &arg) {
    switch (arg.kind) {
    case JournalKind::number:
        if (key_is(p, "user_type"))
            add_named(line, vantor_constant_users, arg.number);
        else if (key_is(p, "type"))
            add_mechanism_type(line, arg.number);
        else
            line.add_unsigned(arg.number);
        break;
    case JournalKind::boolean:
        line.add(arg.number != 0 ? "true" : "false");
        break;
    case JournalKind::mechanism:
        add_mechanism(line, static_cast<const CK_MECHANISM *>(arg.pointer));
        break;
    case JournalKind::version:
        if (arg.pointer == nullptr)
            line.add("null");
        else
            add_version(line, *static_cast<const CK_VERSION *>(arg.pointer));
        break;
    case JournalKind::bytes:
        if (arg.pointer == nullptr) {
            line.add("null");
        } else {
            // At most the first 64 bytes of a name, up to its terminator.
            char name[65];
            size_t n = strnlen(static_cast<const char *>(arg.pointer), sizeof name - 1);
            memcpy(name, arg.pointer, n);
            name[n] = '\0';
            line.add_string(name);
        }
        break;
    default:
        // A pointer the module only passes on or checks: whether it was set.
        if (key_is(p, "init_args"))
            add_init_args(line, arg.pointer);
        else
            line.add(arg.pointer != nullptr ? "true" : "null");
        break;
    }
}

// The inputs; notes in rooms what the call declared for the outputs it may write.
void add_arguments(JournalText &line, const Parameter *params, const JournalArg *args, size_t n,
                   JournalRooms &rooms) {
    bool first = true;
    line.add_char('{');
    for (size_t i = 0; i < n; i++) {
        const Parameter &p = params[i];
        const JournalArg &arg = args[i];
        // What a pointer argument is worth when it is null: the consumer passed nothing.
        bool null =
            arg.kind != JournalKind::number && arg.kind != JournalKind::boolean && arg.pointer == nullptr;
        if (null && p.role != Role::value) {
            add_key(line, first, p.key);
            line.add("null");
            continue;
        }
        switch (p.role) {
        case Role::value:
            add_key(line, first, p.key);
            add_value(line, p, arg);
            break;
        case Role::data:
            if (args[i + 1].number <= line.bytes_limit()) {
                add_key(line, first, p.key);
                add_short_bytes(line, arg.pointer, args[i + 1].number);
            }
            break;
        case Role::label:
            // Read as the module reads it: a zero-terminated text, or the 32 bytes of the standard's
            // blank-padded field.
            if (LABEL_SIZE <= line.bytes_limit()) {
                add_key(line, first, p.key);
                add_short_bytes(line, arg.pointer,
                                strnlen(static_cast<const char *>(arg.pointer), LABEL_SIZE));
            }
            break;
        case Role::filled_len:
        case Role::list_count:
            // The room going in, which matters only when there is a buffer to fill.
            rooms.value[i] = read_ulong(arg.pointer);
            if (args[i - 1].pointer != nullptr) {
                add_key(line, first, p.key);
                line.add_unsigned(rooms.value[i]);
            }
            break;
        case Role::template_out:
            note_template_rooms(rooms, static_cast<const CK_ATTRIBUTE *>(arg.pointer),
                                i + 1 < n ? args[i + 1].number : 0);
            [[fallthrough]];
        case Role::template_in:
            add_key(line, first, p.key);
            add_template(line, static_cast<const CK_ATTRIBUTE *>(arg.pointer),
                         i + 1 < n ? args[i + 1].number : 0, p.role == Role::template_in);
            break;
        default:
            // Secrets and what the call writes: nothing of them goes in.
            break;
        }
    }
    line.add_char('}');
}

void add_list(JournalText &line, const Parameter &p, const CK_ULONG *values, CK_ULONG count) {
    line.add_char('[');
    CK_ULONG shown = count < LIST_LIMIT ? count : LIST_LIMIT;
    for (CK_ULONG i = 0; i < shown; i++) {
        if (i > 0)
            line.add_char(',');
        if (key_is(p, "mechanism_list"))
            add_mechanism_type(line, values[i]);
        else
            line.add_unsigned(values[i]);
    }
    line.add_char(']');
}

// A record the call filled, by the fields a consumer acts on.
void add_record(JournalText &line, const JournalArg &arg) {
    bool first = true;
    line.add_char('{');
    switch (arg.kind) {
    case JournalKind::library_info:
        add_number(line, first, "flags", static_cast<const CK_INFO *>(arg.pointer)->flags);
        break;
    case JournalKind::slot_info:
        add_number(line, first, "flags", static_cast<const CK_SLOT_INFO *>(arg.pointer)->flags);
        break;
    case JournalKind::token_info:
        add_number(line, first, "flags", static_cast<const CK_TOKEN_INFO *>(arg.pointer)->flags);
        break;
    case JournalKind::mechanism_info: {
        auto *info = static_cast<const CK_MECHANISM_INFO *>(arg.pointer);
        add_number(line, first, "min_key_size", info->ulMinKeySize);
        add_number(line, first, "max_key_size", info->ulMaxKeySize);
        add_number(line, first, "flags", info->flags);
        break;
    }
    case JournalKind::session_info: {
        auto *info = static_cast<const CK_SESSION_INFO *>(arg.pointer);
        add_number(line, first, "slot_id", info->slotID);
        add_key(line, first, "state");
        add_named(line, vantor_constant_states, info->state);
        add_number(line, first, "flags", info->flags);
        add_number(line, first, "device_error", info->ulDeviceError);
        break;
    }
    default:
        break;
    }
    line.add_char('}');
}

// What the call wrote back: everything on CKR_OK, the lengths and the filled template on
// CKR_BUFFER_TOO_SMALL.
void add_outputs(JournalText &line, const Parameter *params, const JournalArg *args, size_t n, bool complete,
                 const JournalRooms &rooms) {
    bool first = true;
    line.add_char('{');
    for (size_t i = 0; i < n; i++) {
        const Parameter &p = params[i];
        const JournalArg &arg = args[i];
        if (arg.pointer == nullptr)
            continue;
        switch (p.role) {
        case Role::filled_len:
        case Role::list_count:
            add_key(line, first, p.key);
            line.add_unsigned(read_ulong(arg.pointer));
            break;
        case Role::template_out:
            add_key(line, first, p.key);
            add_template(line, static_cast<const CK_ATTRIBUTE *>(arg.pointer),
                         i + 1 < n ? args[i + 1].number : 0, true, &rooms);
            break;
        case Role::list: {
            // The count follows the list, or comes after the list's room.
            size_t at = args[i + 1].kind == JournalKind::numbers ? i + 1 : i + 2;
            if (!complete || args[at].pointer == nullptr)
                break;
            CK_ULONG count = read_ulong(args[at].pointer);
            // The room the caller declared, in its own argument or in the count going in, bounds what
            // is read of it.
            CK_ULONG room = at == i + 2 ? args[i + 1].number : rooms.value[at];
            if (count > room)
                count = room;
            add_key(line, first, p.key);
            if (arg.kind == JournalKind::interfaces) {
                line.add_char('[');
                for (CK_ULONG k = 0; k < count && k < LIST_LIMIT; k++) {
                    if (k > 0)
                        line.add_char(',');
                    add_interface(line, static_cast<const CK_INTERFACE *>(arg.pointer) + k);
                }
                line.add_char(']');
            } else {
                add_list(line, p, static_cast<const CK_ULONG *>(arg.pointer), count);
            }
            break;
        }
        case Role::result:
            if (!complete)
                break;
            add_key(line, first, p.key);
            if (arg.kind == JournalKind::numbers)
                line.add_unsigned(read_ulong(arg.pointer));
            else if (arg.kind == JournalKind::interface)
                add_interface(line, *static_cast<CK_INTERFACE *const *>(arg.pointer));
            else
                add_record(line, arg);
            break;
        default:
            break;
        }
    }
    line.add_char('}');
}

void add_head(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread) {
    line.add("{\"seq\":");
    line.add_unsigned(seq);
    line.add(",\"pid\":");
    line.add_unsigned(static_cast<CK_ULONG>(pid));
    line.add(",\"thread\":");
    line.add_unsigned(thread);
    line.add(",\"fn\":");
    line.add_string(entry_name(entry));
}

void add_answer(JournalText &line, CK_RV rv, const CK_RV *own, const FaultDecision &decision) {
    line.add(",\"rv\":");
    add_named(line, vantor_constant_returns, rv);
    if (decision.action == FaultAction::after && own != nullptr) {
        line.add(",\"call_rv\":");
        add_named(line, vantor_constant_returns, *own);
    }
    // A rule that answered, replaced the answer or changed the token under the call; a delay leaves the
    // answer to the call.
    bool decided = decision.action != FaultAction::none && decision.action != FaultAction::delay;
    if (decided && decision.rule != 0) {
        line.add(",\"fault\":");
        line.add_unsigned(decision.rule);
    }
}

} // namespace

void journal_begin_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread,
                        const JournalArg *args, size_t count, JournalRooms &rooms) {
    Parameter params[MAX_PARAMETERS];
    size_t n = describe(entry, args, count, params);
    add_head(line, entry, seq, pid, thread);
    line.add(",\"args\":");
    add_arguments(line, params, args, n, rooms);
}

void journal_end_line(JournalText &line, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                      const CK_RV *own, const FaultDecision &decision, const JournalRooms &rooms) {
    add_answer(line, rv, own, decision);
    if (line.bytes_limit() < JournalText::BYTES_LIMIT)
        line.add(",\"shortened\":true");
    // What the call wrote back follows from its own answer, whatever a rule answered in its place; a
    // call a rule answered did not run and wrote nothing.
    bool ran = decision.action != FaultAction::fail && own != nullptr;
    if (ran && (*own == CKR_OK || *own == CKR_BUFFER_TOO_SMALL)) {
        Parameter params[MAX_PARAMETERS];
        size_t n = describe(entry, args, count, params);
        line.add(",\"out\":");
        add_outputs(line, params, args, n, *own == CKR_OK, rooms);
    }
    line.add("}\n");
}

void journal_short_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread, CK_RV rv,
                        const CK_RV *own, const FaultDecision &decision, const char *why) {
    add_head(line, entry, seq, pid, thread);
    add_answer(line, rv, own, decision);
    line.add(",\"");
    line.add(why);
    line.add("\":true}\n");
}

void journal_event_line(JournalText &line, const char *event, CK_ULONG seq, long pid, unsigned thread,
                        const JournalEventMembers &members) {
    line.add("{\"seq\":");
    line.add_unsigned(seq);
    line.add(",\"pid\":");
    line.add_unsigned(static_cast<CK_ULONG>(pid));
    line.add(",\"thread\":");
    line.add_unsigned(thread);
    line.add(",\"event\":");
    line.add_string(event);
    if (members.text_key != nullptr && members.text != nullptr) {
        line.add_char(',');
        line.add_string(members.text_key);
        line.add_char(':');
        line.add_string(members.text);
    }
    for (size_t i = 0; i < 2; i++) {
        if (members.number_key[i] == nullptr)
            continue;
        line.add_char(',');
        line.add_string(members.number_key[i]);
        line.add_char(':');
        line.add_unsigned(members.number[i]);
    }
    line.add("}\n");
}

// The human-readable form reads back the line's own JSON, which the journal wrote itself: valid, without
// blanks, its strings escaped.
namespace {

// The end of the JSON value that starts at at.
const char *value_end(const char *at, const char *end) {
    if (at >= end)
        return end;
    if (*at == '"') {
        for (at++; at < end && *at != '"'; at++) {
            if (*at == '\\')
                at++;
        }
        return at < end ? at + 1 : end;
    }
    if (*at == '{' || *at == '[') {
        int depth = 0;
        for (; at < end; at++) {
            if (*at == '"') {
                at = value_end(at, end) - 1;
            } else if (*at == '{' || *at == '[') {
                depth++;
            } else if (*at == '}' || *at == ']') {
                if (--depth == 0)
                    return at + 1;
            }
        }
        return end;
    }
    while (at < end && *at != ',' && *at != '}' && *at != ']')
        at++;
    return at;
}

bool plain_text(const char *at, const char *end) {
    if (at == end)
        return false;
    for (; at < end; at++) {
        char c = *at;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.' || c == '/' || c == ':' || c == '+';
        if (!plain)
            return false;
    }
    return true;
}

void render_value(JournalText &out, const char *at, const char *end);

// The members of the object at [at, end) as key=value, separated by ", ".
void render_members(JournalText &out, const char *at, const char *end) {
    bool first = true;
    at++; // the brace
    while (at < end && *at != '}') {
        if (*at == ',')
            at++;
        const char *key_end = value_end(at, end);
        if (!first)
            out.add(", ");
        first = false;
        out.add(at + 1, static_cast<size_t>(key_end - at - 2 > 0 ? key_end - at - 2 : 0));
        out.add_char('=');
        at = key_end + 1; // the colon
        const char *next = value_end(at, end);
        render_value(out, at, next);
        at = next;
    }
}

void render_value(JournalText &out, const char *at, const char *end) {
    if (at >= end)
        return;
    if (*at == '"') {
        if (plain_text(at + 1, end - 1))
            out.add(at + 1, static_cast<size_t>(end - at - 2));
        else
            out.add(at, static_cast<size_t>(end - at));
    } else if (*at == '{') {
        out.add_char('{');
        render_members(out, at, end);
        out.add_char('}');
    } else if (*at == '[') {
        out.add_char('[');
        at++;
        bool first = true;
        while (at < end && *at != ']') {
            if (*at == ',')
                at++;
            const char *next = value_end(at, end);
            if (!first)
                out.add(", ");
            first = false;
            render_value(out, at, next);
            at = next;
        }
        out.add_char(']');
    } else {
        out.add(at, static_cast<size_t>(end - at));
    }
}

bool key_equals(const char *key, const char *key_end, const char *name) {
    size_t length = strlen(name);
    return static_cast<size_t>(key_end - key) == length + 2 && memcmp(key + 1, name, length) == 0;
}

} // namespace

void JournalText::clear() {
    size_ = 0;
    failed_ = false;
}

void journal_text_form(JournalText &out, const char *line, size_t length) {
    const char *end = line + length;
    while (end > line && end[-1] == '\n')
        end--;
    // Where the members the head shows are: seq, pid, thread, then fn or event.
    const char *values[4][2] = {};
    const char *names[] = {"seq", "pid", "thread"};
    for (const char *at = line + 1; at < end && *at != '}';) {
        if (*at == ',')
            at++;
        const char *key_end = value_end(at, end);
        const char *value = key_end + 1;
        const char *next = value_end(value, end);
        for (int i = 0; i < 3; i++) {
            if (key_equals(at, key_end, names[i])) {
                values[i][0] = value;
                values[i][1] = next;
            }
        }
        at = next;
    }
    for (int i = 0; i < 3; i++) {
        if (values[i][0] != nullptr)
            out.add(values[i][0], static_cast<size_t>(values[i][1] - values[i][0]));
        out.add_char(i == 0 ? ' ' : i == 1 ? ':' : ' ');
    }
    // The rest in the line's order: the function and its arguments, the answer, what it wrote back.
    for (const char *at = line + 1; at < end && *at != '}';) {
        if (*at == ',')
            at++;
        const char *key_end = value_end(at, end);
        const char *value = key_end + 1;
        const char *next = value_end(value, end);
        if (key_equals(at, key_end, "seq") || key_equals(at, key_end, "pid") ||
            key_equals(at, key_end, "thread")) {
            // in the head already
        } else if (key_equals(at, key_end, "fn")) {
            render_value(out, value, next);
            if (next >= end || *next != ',' || !key_equals(next + 1, value_end(next + 1, end), "args"))
                out.add("()");
        } else if (key_equals(at, key_end, "args")) {
            out.add_char('(');
            render_members(out, value, next);
            out.add_char(')');
        } else if (key_equals(at, key_end, "event")) {
            out.add("event ");
            render_value(out, value, next);
        } else if (key_equals(at, key_end, "rv")) {
            out.add("  ");
            render_value(out, value, next);
        } else if (key_equals(at, key_end, "out")) {
            if (next - value > 2) {
                out.add("  -> ");
                render_members(out, value, next);
            }
        } else if (*value == 't' &&
                   (key_equals(at, key_end, "incomplete") || key_equals(at, key_end, "shortened"))) {
            out.add("  (");
            out.add(at + 1, static_cast<size_t>(key_end - at - 2));
            out.add_char(')');
        } else {
            out.add_char(' ');
            out.add(at + 1, static_cast<size_t>(key_end - at - 2));
            out.add_char('=');
            render_value(out, value, next);
        }
        at = next;
    }
    out.add_char('\n');
}

} // namespace vantor_mock

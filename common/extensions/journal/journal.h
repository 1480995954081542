// SPDX-License-Identifier: MIT
// The call journal: one JSON line per consumer call (and per event a test caused), appended to the
// file that VANTOR_MOCK_JOURNAL or mock_module_set_journal names, as JSON or in a text form. The boundary
// hands each call's arguments to journal_begin and journal_end while the journal is on; only files of the
// mock and its tests include this header.
#ifndef VANTOR_MOCK_JOURNAL_H
#define VANTOR_MOCK_JOURNAL_H

#include "entries.h"
#include "faults.h"
#include "vantor-mock/pkcs11.h"

#include <atomic>
#include <stddef.h>

namespace vantor_mock {

// What an argument is, as far as its C type tells; the journal learns the rest from its name and
// from its neighbours in the entry's parameter list.
enum class JournalKind : unsigned char {
    number,         // a handle, id, count, length, flags or constant
    boolean,        // a CK_BBOOL
    bytes,          // a byte string, or a buffer the call fills
    numbers,        // a CK_ULONG the call fills, or an array of them
    attributes,     // a template
    mechanism,      // a CK_MECHANISM
    library_info,   // the record C_GetInfo fills
    slot_info,      // the record C_GetSlotInfo fills
    token_info,     // the record C_GetTokenInfo fills
    mechanism_info, // the record C_GetMechanismInfo fills
    session_info,   // the record C_GetSessionInfo fills
    version,        // a CK_VERSION the call reads
    interfaces,     // an array of CK_INTERFACE the call fills
    interface,      // the CK_INTERFACE pointer the call writes
    pointer,        // anything the journal shows only as set or null
};

// One argument of a call: its kind and its value.
struct JournalArg {
    JournalKind kind;
    CK_ULONG number;
    const void *pointer;
};

inline JournalArg journal_arg(CK_ULONG value) {
    return {JournalKind::number, value, nullptr};
}
inline JournalArg journal_arg(CK_BBOOL value) {
    return {JournalKind::boolean, value, nullptr};
}
inline JournalArg journal_arg(CK_BYTE_PTR bytes) {
    return {JournalKind::bytes, 0, bytes};
}
inline JournalArg journal_arg(CK_ULONG_PTR numbers) {
    return {JournalKind::numbers, 0, numbers};
}
inline JournalArg journal_arg(CK_ATTRIBUTE_PTR attributes) {
    return {JournalKind::attributes, 0, attributes};
}
inline JournalArg journal_arg(CK_MECHANISM_PTR mechanism) {
    return {JournalKind::mechanism, 0, mechanism};
}
inline JournalArg journal_arg(CK_INFO_PTR info) {
    return {JournalKind::library_info, 0, info};
}
inline JournalArg journal_arg(CK_SLOT_INFO_PTR info) {
    return {JournalKind::slot_info, 0, info};
}
inline JournalArg journal_arg(CK_TOKEN_INFO_PTR info) {
    return {JournalKind::token_info, 0, info};
}
inline JournalArg journal_arg(CK_MECHANISM_INFO_PTR info) {
    return {JournalKind::mechanism_info, 0, info};
}
inline JournalArg journal_arg(CK_SESSION_INFO_PTR info) {
    return {JournalKind::session_info, 0, info};
}
inline JournalArg journal_arg(CK_VERSION_PTR version) {
    return {JournalKind::version, 0, version};
}
inline JournalArg journal_arg(CK_INTERFACE_PTR interfaces) {
    return {JournalKind::interfaces, 0, interfaces};
}
inline JournalArg journal_arg(CK_INTERFACE_PTR_PTR interface) {
    return {JournalKind::interface, 0, interface};
}
inline JournalArg journal_arg(CK_VOID_PTR pointer) {
    return {JournalKind::pointer, 0, pointer};
}
inline JournalArg journal_arg(CK_FUNCTION_LIST_PTR_PTR list) {
    return {JournalKind::pointer, 0, list};
}
inline JournalArg journal_arg(CK_NOTIFY notify) {
    return {JournalKind::pointer, 0, reinterpret_cast<const void *>(notify)};
}

// True while a journal file is open; the fault plan's slow path is armed while it is.
extern std::atomic<bool> journal_on;

class JournalText;

// No entry has more parameters (C_EncryptMessage and C_DecryptMessage have nine; journal-line.cpp
// checks every entry).
constexpr size_t JOURNAL_MAX_PARAMETERS = 9;

// What a call declared going in for what it may write back: the room of each length or count it may
// overwrite, and each entry's room in a template it fills (lens, malloc'd, null when there is none).
// The journal never reads more of an output than this.
struct JournalRooms {
    CK_ULONG value[JOURNAL_MAX_PARAMETERS];
    CK_ULONG *lens;
    CK_ULONG lens_count;
};

// A call on its way through the journal: its numbers, given as it enters, its line so far (null
// when memory ran out), the same with every byte string by its length when the line is long (else
// null), and the rooms it declared.
struct JournalCall {
    CK_ULONG seq;
    long pid;
    unsigned thread;
    JournalText *line;
    JournalText *shortened;
    JournalRooms rooms;
};

// Numbers a call as it enters and begins its line with its arguments.
JournalCall journal_begin(Entry entry, const JournalArg *args, size_t count);
// Ends the call's line with its answer and what it wrote back, and writes the line.
void journal_end(const JournalCall &call, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                 const FaultDecision &decision);

// The answer a call gave itself before an after: rule replaced it, noted by the boundary on the
// calling thread for the journal's line of that call.
void journal_note_own_answer(CK_RV rv);

// The path of the journal in force as a malloc'd copy in *path, null when there is none (the control
// socket's status). False when memory ran out.
bool journal_current_path(char **path);

// The journal's fork handlers, which the module lock's handlers call after the plan's: a fork waits
// until no thread is changing the journal's file, so the child never inherits it half replaced.
void journal_before_fork();
void journal_after_fork_in_parent();

// A call's line as text, in a room of its own that grows on the heap; failed() once memory ran out.
class JournalText {
  public:
    JournalText() = default;
    JournalText(const JournalText &) = delete;
    JournalText &operator=(const JournalText &) = delete;
    ~JournalText();

    void add(const char *text, size_t length);
    void add(const char *text);
    void add_char(char c) {
        if (size_ < capacity_)
            data_[size_++] = c;
        else
            add(&c, 1);
    }
    void add_unsigned(CK_ULONG value);
    // A JSON string: the text with quotes, backslashes and control bytes escaped.
    void add_string(const char *text);
    // The bytes as a JSON string of lower-case hexadecimal digits.
    void add_hex(const unsigned char *bytes, size_t length);

    // Empties the text for another line.
    void clear();

    // Byte strings up to this length are shown in hexadecimal, longer ones by their length alone; a
    // shortened line shows every byte string by its length.
    static constexpr CK_ULONG BYTES_LIMIT = 64;
    CK_ULONG bytes_limit() const { return bytes_limit_; }
    void shorten_bytes() { bytes_limit_ = 0; }

    const char *data() const { return data_; }
    size_t size() const { return size_; }
    bool failed() const { return failed_; }

  private:
    bool reserve(size_t more);

    char inline_[1024];
    char *data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = sizeof inline_;
    CK_ULONG bytes_limit_ = BYTES_LIMIT;
    bool failed_ = false;
};

// The line of one call: journal_begin_line writes what is known as the call enters (its number, the
// process and thread, the function and its arguments), journal_end_line the answer, what the call
// wrote back and the fault rule that decided it, and the newline.
// journal_begin_line also notes the rooms the call declared; journal_end_line reads the outputs by
// the call's own answer (own, null when it is not known) and never beyond those rooms.
void journal_begin_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread,
                        const JournalArg *args, size_t count, JournalRooms &rooms);
void journal_end_line(JournalText &line, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                      const CK_RV *own, const FaultDecision &decision, const JournalRooms &rooms);
// The short line written instead when memory ran out while building the full one (incomplete), or
// when the full one is too long to reach a pipe whole (shortened).
void journal_short_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread, CK_RV rv,
                        const CK_RV *own, const FaultDecision &decision, const char *why);

// The members of an event line beside its name: a text and up to two numbers, each left out when its
// key is null.
struct JournalEventMembers {
    const char *text_key;
    const char *text;
    const char *number_key[2];
    CK_ULONG number[2];
};
void journal_event_line(JournalText &line, const char *event, CK_ULONG seq, long pid, unsigned thread,
                        const JournalEventMembers &members);

// The human-readable form of a finished JSON line: one line per call, as
// "8 4242:1 C_Login(session=101, user_type=CKU_USER, pin_len=4)  CKR_PIN_LOCKED fault=1".
void journal_text_form(JournalText &out, const char *line, size_t length);

// Appends one finished line to the journal with one write (or, in a pipe, shortened when it is
// longer than PIPE_BUF); a write that fails stops the journal.
void journal_write(const char *text, size_t length, const char *shortened, size_t shortened_length);

// A line for what a test did to the module rather than a call: an object with "event" in place of
// "fn", numbered in the same sequence as the calls. Nothing happens while the journal is off.
void journal_event(const char *event, const JournalEventMembers &members);
// The journal's hooks, each called outside the module lock: a control-socket command line as it is
// run; the token of a slot pulled out or put back by mock_module_remove_token, mock_module_insert_token,
// mock_module_remove_slot or mock_module_insert_slot (from the control socket or a linked program), the
// slot named in the line when it is not 52.
void journal_control_command(const char *line);
void journal_token_change(bool inserted, CK_SLOT_ID slot);

// Closes the journal's file and gives back its thread-specific key when the module is unloaded or the
// process ends: a module loaded again and again would otherwise use up the process's keys.
void journal_unload();

} // namespace vantor_mock

#endif

// The call journal: one JSON line per consumer call, appended to the file that VANTOR_MOCK_JOURNAL or
// mock_module_set_journal names. The boundary hands each call's arguments to journal_begin and
// journal_end while the journal is on; only files of the mock and its tests include this header.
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

// A call on its way through the journal: its numbers, given as it enters, and its line so far (null
// when memory ran out).
struct JournalCall {
    CK_ULONG seq;
    long pid;
    unsigned thread;
    JournalText *line;
};

// Numbers a call as it enters and begins its line with its arguments.
JournalCall journal_begin(Entry entry, const JournalArg *args, size_t count);
// Ends the call's line with its answer and what it wrote back, and writes the line.
void journal_end(const JournalCall &call, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                 const FaultDecision &decision);

// The journal's part of reading the environment: opens VANTOR_MOCK_JOURNAL when it is set. False
// (after its line on standard error) when the file cannot be opened.
bool journal_read_environment();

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

    const char *data() const { return data_; }
    size_t size() const { return size_; }
    bool failed() const { return failed_; }

  private:
    bool reserve(size_t more);

    char inline_[1024];
    char *data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = sizeof inline_;
    bool failed_ = false;
};

// The line of one call: journal_begin_line writes what is known as the call enters (its number, the
// process and thread, the function and its arguments), journal_end_line the answer, what the call
// wrote back and the fault rule that decided it, and the newline.
void journal_begin_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread,
                        const JournalArg *args, size_t count);
void journal_end_line(JournalText &line, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                      const FaultDecision &decision);
// The short line written instead when memory ran out while building the full one.
void journal_short_line(JournalText &line, Entry entry, CK_ULONG seq, long pid, unsigned thread, CK_RV rv,
                        const FaultDecision &decision);

// Appends one finished line to the journal with one write; a write that fails stops the journal.
void journal_write(const char *text, size_t length);

// Closes the journal's file and gives back its thread-specific key when the module is unloaded or the
// process ends: a module loaded again and again would otherwise use up the process's keys.
void journal_unload();

} // namespace vantor_mock

#endif

// SPDX-License-Identifier: MIT
// The journal's file and numbering: VANTOR_MOCK_JOURNAL, mock_module_set_journal, the call and thread
// numbers, the event lines, and the writing of each line whole (shortened for a pipe, waiting a bounded
// time for a reader).
#include "journal.h"
#include "debug-internal.h"
#include "internal.h"
#include "report.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vantor_mock {

std::atomic<bool> journal_on{false};

namespace {

// Guards the file; never held around a call, and taken after the fault plan's lock when both are.
class CAPABILITY("mutex") JournalMutex {
  public:
    void lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
    void unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }
    void renew() { pthread_mutex_init(&mutex_, nullptr); }

  private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

JournalMutex journal_mutex;

// What the journal is written to, as far as how its writes may wait: a regular file; a FIFO, pipe or
// device the journal opened itself without waiting, whose writes answer EAGAIN rather than wait; or a
// descriptor it shares with the program (a terminal, a socket, a pipe it could not open afresh),
// written only once it has room.
enum class TargetKind : unsigned char { file, own, shared };

// A journal opened and not yet installed, or the one an install replaced.
struct Target {
    int fd = -1;
    TargetKind kind = TargetKind::file;
    bool pipe = false; // lines longer than PIPE_BUF are shortened
    bool text = false; // the human-readable form instead of JSON Lines
    char *path = nullptr;
};

Target journal GUARDED_BY(journal_mutex);
// Threads waiting to switch the journal: a write waiting for room in a full pipe gives up its line for
// them.
std::atomic<unsigned> switches_waiting{0};

// How long a line waits for room in a pipe whose reader stopped reading before the journal stops.
constexpr int READER_WAIT_MS = 5000;
// How often a waiting line looks whether a switch is waiting.
constexpr int WAIT_SLICE_MS = 20;

// The numbers of this process: calls since the journal first opened, threads in order of their first
// journaled call. A forked child starts both again, under its own pid.
std::atomic<CK_ULONG> last_seq{0};
std::atomic<unsigned> last_thread{0};
std::atomic<unsigned> generation{0};
std::atomic<long> journal_pid{0};
// Each thread's number, with the generation it was given in, kept as thread-specific data rather
// than in a thread_local: a module that is loaded with dlopen then needs no dynamic TLS block. A
// second key holds the own answer of the thread's call under an after: rule, plus one (0: none).
pthread_once_t thread_key_once = PTHREAD_ONCE_INIT;
pthread_key_t thread_key;
pthread_key_t own_answer_key;
bool thread_key_made = false;
bool own_answer_key_made = false;

class SCOPED_CAPABILITY JournalLock {
  public:
    JournalLock() ACQUIRE(journal_mutex) { journal_mutex.lock(); }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;
    ~JournalLock() RELEASE() { journal_mutex.unlock(); }
};

void make_thread_key() {
    thread_key_made = pthread_key_create(&thread_key, nullptr) == 0;
    own_answer_key_made = pthread_key_create(&own_answer_key, nullptr) == 0;
}

// The calling thread's number, given at its first journaled call in this process; 0 when the system
// has no thread-specific key left for the journal.
unsigned this_thread() {
    pthread_once(&thread_key_once, make_thread_key);
    if (!thread_key_made)
        return 0;
    // The generation in the upper half of the value, the number in the lower.
    constexpr unsigned half = sizeof(uintptr_t) * 4;
    constexpr uintptr_t low = (uintptr_t{1} << half) - 1;
    uintptr_t now = generation.load(std::memory_order_relaxed) & low;
    auto mine = reinterpret_cast<uintptr_t>(pthread_getspecific(thread_key));
    if (mine != 0 && (mine >> half) == now)
        return static_cast<unsigned>(mine & low);
    unsigned number = last_thread.fetch_add(1, std::memory_order_relaxed) + 1;
    pthread_setspecific(thread_key, reinterpret_cast<void *>((now << half) | (number & low)));
    return number;
}

// Takes the own answer noted on this thread; false when none was.
bool take_own_answer(CK_RV *rv) {
    pthread_once(&thread_key_once, make_thread_key);
    if (!own_answer_key_made)
        return false;
    auto noted = reinterpret_cast<uintptr_t>(pthread_getspecific(own_answer_key));
    if (noted == 0)
        return false;
    pthread_setspecific(own_answer_key, nullptr);
    *rv = static_cast<CK_RV>(noted - 1);
    return true;
}

// The journal's own reasons, in place of an error number's text.
constexpr int NO_READER = -1;    // a FIFO (or pipe) that nobody reads from
constexpr int READER_STUCK = -2; // a pipe whose reader read nothing for READER_WAIT_MS

// One line for a journal that cannot be opened or written. The journal opens without following
// links, so ELOOP means the path is one.
void refused(const char *source, const char *what, const char *path, int error) {
    char reason[128];
    const char *text = error == ELOOP       ? "a symbolic link is not followed"
                       : error == NO_READER ? "the FIFO has no reader, and the journal does not wait for one"
                       : error == READER_STUCK ? "the reader has read nothing for 5 seconds"
                                               : error_text(error, reason);
    report_input(source, nullptr, "cannot %s %s: %s%s", what, quoted(path).text, text,
                 strcmp(what, "write") == 0 ? "; the journal stops" : "");
}

// The descriptor that a path names by the system's names for the standard streams and descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N), or -1. They are taken by name, never by following the links
// behind them, so no link elsewhere can stand in for them.
int standard_descriptor(const char *path) {
    if (strcmp(path, "/dev/stdout") == 0)
        return STDOUT_FILENO;
    if (strcmp(path, "/dev/stderr") == 0)
        return STDERR_FILENO;
    constexpr char fd_folder[] = "/dev/fd/";
    if (strncmp(path, fd_folder, sizeof fd_folder - 1) != 0)
        return -1;
    const char *digits = path + sizeof fd_folder - 1;
    if (*digits < '0' || *digits > '9')
        return -1;
    long number = 0;
    for (const char *at = digits; *at != '\0'; at++) {
        if (*at < '0' || *at > '9' || number > INT_MAX / 10)
            return -1;
        number = number * 10 + (*at - '0');
    }
    return number <= INT_MAX ? static_cast<int>(number) : -1;
}

// Opens one of the program's descriptors as the journal: a pipe afresh through /proc, so that the
// journal's writes may give up without waiting and the program's descriptor keeps its flags;
// anything else as a copy of the descriptor. -1 with errno set, or NO_READER in *error.
int open_descriptor(int descriptor, TargetKind *kind, bool *pipe, int *error) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        *error = errno;
        return -1;
    }
    *pipe = S_ISFIFO(status.st_mode);
    if (*pipe) {
        char own[32];
        snprintf(own, sizeof own, "/proc/self/fd/%d", descriptor);
        int fd = open(own, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            *kind = TargetKind::own;
            return fd;
        }
        if (errno == ENXIO) {
            *error = NO_READER;
            return -1;
        }
    }
    int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        *error = errno;
    *kind = S_ISREG(status.st_mode) ? TargetKind::file : TargetKind::shared;
    return fd;
}

// Opens the journal a value names: "text:" first asks for the human-readable form; the standard
// streams and descriptors by their /dev names; any other path for appending, created 0600 when
// missing. A path is never followed through a symbolic link as its last part, so a link planted under
// the expected name cannot redirect the journal, and a FIFO is opened without waiting for a reader.
// The value is copied first, so running out of memory leaves no file behind. Runs outside every lock:
// opening may take its time. CKR_OK, or the code after the report, which names source (the
// variable or the function).
CK_RV open_journal(const char *source, const char *value, Target *target) {
    target->path = strdup(value);
    if (target->path == nullptr) {
        report_input(source, nullptr, "out of memory");
        return CKR_HOST_MEMORY;
    }
    constexpr char text_prefix[] = "text:";
    const char *path = value;
    if (strncmp(value, text_prefix, sizeof text_prefix - 1) == 0) {
        target->text = true;
        path += sizeof text_prefix - 1;
    }
    int error = 0;
    int descriptor = standard_descriptor(path);
    if (descriptor >= 0) {
        target->fd = open_descriptor(descriptor, &target->kind, &target->pipe, &error);
    } else {
        target->fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        error = errno;
        struct stat status = {};
        bool known =
            target->fd >= 0 ? fstat(target->fd, &status) == 0 : error == ENXIO && stat(path, &status) == 0;
        target->pipe = known && S_ISFIFO(status.st_mode);
        if (target->fd < 0 && target->pipe)
            error = NO_READER;
        // The journal's own description: a write that would wait answers EAGAIN instead.
        target->kind = known && S_ISREG(status.st_mode) ? TargetKind::file : TargetKind::own;
    }
    if (target->fd < 0) {
        refused(source, "open", path, error);
        free(target->path);
        target->path = nullptr;
        return CKR_ARGUMENTS_BAD;
    }
    return CKR_OK;
}

// Installs target as the journal (or none, as after a failed write) and hands back the one it
// replaces, for the caller to close; the caller holds the journal's lock.
Target install_target(const Target &target) REQUIRES(journal_mutex) {
    Target old = journal;
    journal = target;
    if (target.fd >= 0)
        journal_pid.store(getpid(), std::memory_order_relaxed);
    journal_on.store(target.fd >= 0, std::memory_order_relaxed);
    return old;
}

void close_target(Target &target) {
    if (target.fd >= 0)
        close(target.fd);
    free(target.path);
    target = Target{};
}

// Installs target and hands back the journal it replaces, for the caller to close outside the module
// lock; a write waiting for room in a full pipe gives way.
Target install(const Target &target) {
    switches_waiting.fetch_add(1, std::memory_order_relaxed);
    Target old;
    {
        JournalLock lock;
        old = install_target(target);
    }
    switches_waiting.fetch_sub(1, std::memory_order_relaxed);
    return old;
}

// A forked child has only the forking thread, whose parent held the lock through the fork; it
// numbers its calls and threads from 1 again.
void renew_in_child() {
    journal_mutex.renew();
    last_seq.store(0, std::memory_order_relaxed);
    last_thread.store(0, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_relaxed);
    journal_pid.store(getpid(), std::memory_order_relaxed);
}

__attribute__((constructor)) void journal_fork_handler() {
    pthread_atfork(nullptr, nullptr, renew_in_child);
}

// Waits until the journal's descriptor has room, at most until deadline (CLOCK_MONOTONIC, in ms);
// 1 when it has, 0 when the time ran out, -1 when a switch of the journal is waiting and the line may
// give way (nothing of it is written yet).
int wait_for_room(int fd, long long deadline, bool give_way) {
    for (;;) {
        if (give_way && switches_waiting.load(std::memory_order_relaxed) != 0)
            return -1;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        if (left <= 0)
            return 0;
        struct pollfd room = {fd, POLLOUT, 0};
        int ready = poll(&room, 1, static_cast<int>(left < WAIT_SLICE_MS ? left : WAIT_SLICE_MS));
        if (ready > 0)
            return 1;
    }
}

// Writes the whole line: a write that a signal cuts short goes on with the rest, and one that finds a
// pipe full waits for its reader (see wait_for_room). To a pipe whose reader went away the write
// fails with EPIPE and raises SIGPIPE, which would end the consumer: the signal is held back on this
// thread for the write and taken again, unless one was pending already. True when the line was
// written or given up for a switch; false with *error set when the journal must stop.
bool write_line(const Target &target, const char *text, size_t length, int *error) {
    sigset_t pipe_only, before, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    bool held = target.kind != TargetKind::file && pthread_sigmask(SIG_BLOCK, &pipe_only, &before) == 0;
    bool was_pending = held && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + READER_WAIT_MS;
    size_t done = 0;
    bool ok = true;
    // A descriptor shared with the program may block: it is written only once it has room.
    bool wait_first = target.kind == TargetKind::shared;
    while (done < length) {
        if (wait_first) {
            int room = wait_for_room(target.fd, deadline, done == 0);
            if (room < 0)
                break;
            if (room == 0) {
                *error = READER_STUCK;
                ok = false;
                break;
            }
        }
        ssize_t written = write(target.fd, text + done, length - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            int room = wait_for_room(target.fd, deadline, done == 0);
            if (room < 0)
                break;
            if (room == 0) {
                *error = READER_STUCK;
                ok = false;
                break;
            }
            continue;
        }
        // Nothing written without an error means the device is full.
        *error = written < 0 ? errno : ENOSPC;
        ok = false;
        break;
    }
    if (!held)
        return ok;
    if (!ok && *error == EPIPE && !was_pending) {
        const struct timespec nothing = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &nothing) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

// A line begun at the call's entry has its size past this when a pipe may need it shortened.
constexpr size_t SHORTENED_FROM = 512;

// A line's text on the heap, for the call's time in the module; null when memory ran out.
JournalText *new_text() {
    void *room = malloc(sizeof(JournalText));
    return room != nullptr ? new (room) JournalText : nullptr;
}

void free_text(JournalText *text) {
    if (text == nullptr)
        return;
    text->~JournalText();
    free(text);
}

CK_SLOT_ID read_slot(const void *pointer) {
    CK_SLOT_ID slot;
    memcpy(&slot, pointer, sizeof slot);
    return slot;
}

} // namespace

// Fork handlers hold the lock from one handler to the next (escape: see thread-annotations.h).
void journal_before_fork() NO_THREAD_SAFETY_ANALYSIS {
    journal_mutex.lock();
}

void journal_after_fork_in_parent() NO_THREAD_SAFETY_ANALYSIS {
    journal_mutex.unlock();
}

void journal_unload() {
    Target old = install(Target{});
    close_target(old);
    if (thread_key_made) {
        thread_key_made = false;
        pthread_key_delete(thread_key);
    }
    if (own_answer_key_made) {
        own_answer_key_made = false;
        pthread_key_delete(own_answer_key);
    }
}

bool journal_current_path(char **path) {
    JournalLock lock;
    *path = journal.path != nullptr ? strdup(journal.path) : nullptr;
    return journal.path == nullptr || *path != nullptr;
}

CK_RV journal_read_environment(const char *path) {
    if (path == nullptr || path[0] == '\0')
        return CKR_OK;
    Target target;
    CK_RV rv = open_journal("VANTOR_MOCK_JOURNAL", path, &target);
    if (rv != CKR_OK)
        return rv;
    Target old = install(target);
    close_target(old);
    return CKR_OK;
}

void journal_note_own_answer(CK_RV rv) {
    pthread_once(&thread_key_once, make_thread_key);
    if (own_answer_key_made)
        pthread_setspecific(own_answer_key, reinterpret_cast<void *>(static_cast<uintptr_t>(rv) + 1));
}

void journal_write(const char *text, size_t length, const char *shortened, size_t shortened_length) {
    {
        JournalLock lock;
        if (journal.fd < 0)
            return;
        if (journal.pipe && length > PIPE_BUF && shortened != nullptr) {
            text = shortened;
            length = shortened_length;
        }
        JournalText human;
        if (journal.text) {
            journal_text_form(human, text, length);
            if (journal.pipe && human.size() > PIPE_BUF && shortened != nullptr && text != shortened) {
                human.clear();
                journal_text_form(human, shortened, shortened_length);
            }
            if (human.failed())
                return;
            text = human.data();
            length = human.size();
        }
        int error = 0;
        if (write_line(journal, text, length, &error))
            return;
        refused("VANTOR_MOCK_JOURNAL", "write", journal.path, error);
        Target old = install_target(Target{});
        close_target(old);
    }
    fault_rearm();
}

JournalCall journal_begin(Entry entry, const JournalArg *args, size_t count) {
    JournalCall call = {};
    call.seq = last_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    call.pid = journal_pid.load(std::memory_order_relaxed);
    call.thread = this_thread();
    call.line = new_text();
    if (call.line == nullptr)
        return call;
    journal_begin_line(*call.line, entry, call.seq, call.pid, call.thread, args, count, call.rooms);
    // A long line may outgrow what a pipe takes whole: the same line with every byte string by its
    // length is begun too, while the arguments are as they came in.
    if (!call.line->failed() && call.line->size() > SHORTENED_FROM) {
        call.shortened = new_text();
        if (call.shortened != nullptr) {
            call.shortened->shorten_bytes();
            journal_begin_line(*call.shortened, entry, call.seq, call.pid, call.thread, args, count,
                               call.rooms);
        }
    }
    return call;
}

void journal_end(const JournalCall &call, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                 const FaultDecision &decision) {
    // Under an after: rule the call ran and its own answer says what it wrote; otherwise the answer is
    // its own (or, for a call a rule answered, stands for a call that did not run).
    CK_RV own_answer = rv;
    bool known = decision.action != FaultAction::after || take_own_answer(&own_answer);
    const CK_RV *own = known ? &own_answer : nullptr;
    bool written = false;
    if (call.line != nullptr) {
        journal_end_line(*call.line, entry, args, count, rv, own, decision, call.rooms);
        written = !call.line->failed();
        if (written) {
            // What a pipe takes instead of a line too long for it: the line with its byte strings by
            // their length when that fits, else the short line.
            const JournalText *instead = nullptr;
            JournalText short_line;
            if (call.line->size() > PIPE_BUF) {
                if (call.shortened != nullptr) {
                    journal_end_line(*call.shortened, entry, args, count, rv, own, decision, call.rooms);
                    if (!call.shortened->failed() && call.shortened->size() <= PIPE_BUF)
                        instead = call.shortened;
                }
                if (instead == nullptr) {
                    journal_short_line(short_line, entry, call.seq, call.pid, call.thread, rv, own, decision,
                                       "shortened");
                    instead = &short_line;
                }
            }
            journal_write(call.line->data(), call.line->size(),
                          instead != nullptr ? instead->data() : nullptr,
                          instead != nullptr ? instead->size() : 0);
        }
    }
    free_text(call.line);
    free_text(call.shortened);
    free(call.rooms.lens);
    if (!written) {
        JournalText short_line;
        journal_short_line(short_line, entry, call.seq, call.pid, call.thread, rv, own, decision,
                           "incomplete");
        journal_write(short_line.data(), short_line.size(), nullptr, 0);
    }
    // What happened to the token with the call, on lines after its own: each removal or insertion of
    // the rule's chain (with its slot when that is not 52), a slot event handed over.
    for (size_t i = 0; i < decision.step_count; i++) {
        const FaultStep &step = decision.steps[i];
        if (step.action != FaultAction::remove && step.action != FaultAction::insert)
            continue;
        const bool other_slot = step.value != MOCK_SLOT_ONE_ID;
        journal_event(step.action == FaultAction::insert ? "insert" : "remove",
                      {"by", "plan", {"call_seq", other_slot ? "slot_id" : nullptr}, {call.seq, step.value}});
    }
    bool event_taken = entry == Entry::WaitForSlotEvent && decision.action != FaultAction::fail &&
                       own != nullptr && *own == CKR_OK && count >= 2 && args[1].pointer != nullptr;
    if (event_taken)
        journal_event("slot_event",
                      {nullptr, nullptr, {"slot_id", "call_seq"}, {read_slot(args[1].pointer), call.seq}});
}

void journal_event(const char *event, const JournalEventMembers &members) {
    if (!journal_on.load(std::memory_order_relaxed))
        return;
    CK_ULONG seq = last_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    JournalText line;
    journal_event_line(line, event, seq, journal_pid.load(std::memory_order_relaxed), this_thread(), members);
    JournalText shortened;
    if (line.failed() || line.size() > PIPE_BUF) {
        JournalEventMembers none = {nullptr, nullptr, {nullptr, nullptr}, {0, 0}};
        journal_event_line(shortened, event, seq, journal_pid.load(std::memory_order_relaxed), this_thread(),
                           none);
    }
    if (line.failed())
        journal_write(shortened.data(), shortened.size(), nullptr, 0);
    else
        journal_write(line.data(), line.size(), shortened.size() > 0 ? shortened.data() : nullptr,
                      shortened.size());
}

void journal_control_command(const char *line) {
    journal_event("control", {"command", line, {nullptr, nullptr}, {0, 0}});
}

void journal_token_change(bool inserted, CK_SLOT_ID slot) {
    // A command of the control socket runs on the thread whose reports the socket captures.
    pthread_t capturing = precond_capture_thread.load(std::memory_order_relaxed);
    bool socket = capturing != 0 && pthread_equal(capturing, pthread_self());
    journal_event(inserted ? "insert" : "remove", {"by",
                                                   socket ? "socket" : "function",
                                                   {slot != MOCK_SLOT_ONE_ID ? "slot_id" : nullptr, nullptr},
                                                   {slot, 0}});
}

namespace {

// Puts the opened journal (or none) in place and hands back the one it replaces, to be closed
// without the lock.
CK_RV locked_mock_module_set_journal(const Target &target, Target *old) REQUIRES(module_mutex) {
    *old = install(target);
    fault_rearm();
    return CKR_OK;
}

} // namespace

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_journal(const char *path) {
    // The environment is read first so that it never replaces a journal set here; both open their
    // files before the module lock is taken, as opening may take its time.
    fault_read_environment();
    Target target;
    if (path != nullptr) {
        CK_RV rv = open_journal("mock_module_set_journal", path, &target);
        if (rv != CKR_OK)
            return rv;
    }
    Target old;
    CK_RV rv = enter_unnumbered(
        [&]() REQUIRES(module_mutex) { return locked_mock_module_set_journal(target, &old); });
    close_target(old);
    return rv;
}

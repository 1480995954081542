// The journal's file and numbering: VANTOR_MOCK_JOURNAL, mock_module_set_journal, the call and thread
// numbers, and the one write per line.
#include "journal.h"
#include "internal.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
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
int journal_fd GUARDED_BY(journal_mutex) = -1;
// True when the journal is a FIFO, whose reader may go away.
bool journal_is_fifo GUARDED_BY(journal_mutex) = false;
// The path as given, for the line that reports a failed write.
char *journal_path GUARDED_BY(journal_mutex) = nullptr;

// The numbers of this process: calls since the journal first opened, threads in order of their first
// journaled call. A forked child starts both again, under its own pid.
std::atomic<CK_ULONG> last_seq{0};
std::atomic<unsigned> last_thread{0};
std::atomic<unsigned> generation{0};
std::atomic<long> journal_pid{0};
// Each thread's number, with the generation it was given in, kept as thread-specific data rather
// than in a thread_local: a module that is loaded with dlopen then needs no dynamic TLS block.
pthread_once_t thread_key_once = PTHREAD_ONCE_INIT;
pthread_key_t thread_key;
bool thread_key_made = false;

class SCOPED_CAPABILITY JournalLock {
  public:
    JournalLock() ACQUIRE(journal_mutex) { journal_mutex.lock(); }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;
    ~JournalLock() RELEASE() { journal_mutex.unlock(); }
};

void make_thread_key() {
    thread_key_made = pthread_key_create(&thread_key, nullptr) == 0;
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

// The path as the diagnostics quote it: printable ASCII as it is, other bytes, quotes and
// backslashes as \xNN, so the report stays one line.
void quote_path(char *out, size_t size, const char *path) {
    size_t w = 0;
    for (const char *at = path; *at != '\0' && w + 5 < size; at++) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out[w++] = static_cast<char>(c);
        else
            w += static_cast<size_t>(snprintf(out + w, size - w, "\\x%02x", static_cast<unsigned>(c)));
    }
    out[w] = '\0';
}

void report(const char *what, const char *path, int error) {
    char quoted[1024];
    quote_path(quoted, sizeof quoted, path);
    char reason[256];
    const char *text =
        error == ELOOP ? "a symbolic link is not followed" : strerror_r(error, reason, sizeof reason);
    vantor_debug_precond("vantor: VANTOR_MOCK_JOURNAL: cannot %s \"%s\": %s%s\n", what, quoted, text,
                         strcmp(what, "write") == 0 ? "; the journal stops" : "");
}

// Opens path for appending, created 0600 when missing; the journal never follows a symbolic link, so a
// link planted under the expected name cannot redirect it. The path is copied first, so running out of
// memory leaves no file behind. CKR_OK, or the code after the report.
CK_RV open_journal(const char *path, int *fd, char **copy) {
    *copy = strdup(path);
    if (*copy == nullptr) {
        vantor_debug_precond("vantor: VANTOR_MOCK_JOURNAL: out of memory\n");
        return CKR_HOST_MEMORY;
    }
    *fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (*fd < 0) {
        report("open", path, errno);
        free(*copy);
        *copy = nullptr;
        return CKR_ARGUMENTS_BAD;
    }
    return CKR_OK;
}

// Installs fd and path as the journal (or none, as after a failed write) and closes the one they
// replace; the caller holds the journal's lock.
void install_locked(int fd, char *path) REQUIRES(journal_mutex) {
    if (journal_fd >= 0)
        close(journal_fd);
    free(journal_path);
    struct stat status;
    journal_fd = fd;
    journal_is_fifo = fd >= 0 && fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
    journal_path = path;
    if (fd >= 0)
        journal_pid.store(getpid(), std::memory_order_relaxed);
    journal_on.store(fd >= 0, std::memory_order_relaxed);
}

void install(int fd, char *path) {
    JournalLock lock;
    install_locked(fd, path);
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

// One write of the line. To a FIFO whose reader went away the write fails with EPIPE and raises
// SIGPIPE, which would end the consumer: the signal is held back on this thread for the write and
// taken again, unless one was pending already.
ssize_t write_line(int fd, bool fifo, const char *text, size_t length) {
    sigset_t pipe_only, before, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    bool held = fifo && pthread_sigmask(SIG_BLOCK, &pipe_only, &before) == 0;
    bool was_pending = held && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    ssize_t written;
    do {
        written = write(fd, text, length);
    } while (written < 0 && errno == EINTR);
    if (!held)
        return written;
    int error = errno;
    if (written < 0 && error == EPIPE && !was_pending) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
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
    install(-1, nullptr);
    if (thread_key_made) {
        thread_key_made = false;
        pthread_key_delete(thread_key);
    }
}

bool journal_current_path(char **path) {
    JournalLock lock;
    *path = journal_path != nullptr ? strdup(journal_path) : nullptr;
    return journal_path == nullptr || *path != nullptr;
}

bool journal_read_environment() {
    const char *path = secure_getenv("VANTOR_MOCK_JOURNAL");
    if (path == nullptr || path[0] == '\0')
        return true;
    int fd = -1;
    char *copy = nullptr;
    if (open_journal(path, &fd, &copy) != CKR_OK)
        return false;
    install(fd, copy);
    return true;
}

void journal_write(const char *text, size_t length) {
    {
        JournalLock lock;
        if (journal_fd < 0)
            return;
        ssize_t written = write_line(journal_fd, journal_is_fifo, text, length);
        if (written == static_cast<ssize_t>(length))
            return;
        // A short write means the device filled up in the middle of the line.
        report("write", journal_path, written < 0 ? errno : ENOSPC);
        install_locked(-1, nullptr);
    }
    fault_rearm();
}

JournalCall journal_begin(Entry entry, const JournalArg *args, size_t count) {
    JournalCall call;
    call.seq = last_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    call.pid = journal_pid.load(std::memory_order_relaxed);
    call.thread = this_thread();
    void *room = malloc(sizeof(JournalText));
    call.line = room != nullptr ? new (room) JournalText : nullptr;
    if (call.line != nullptr)
        journal_begin_line(*call.line, entry, call.seq, call.pid, call.thread, args, count);
    return call;
}

void journal_end(const JournalCall &call, Entry entry, const JournalArg *args, size_t count, CK_RV rv,
                 const FaultDecision &decision) {
    bool written = false;
    if (call.line != nullptr) {
        journal_end_line(*call.line, entry, args, count, rv, decision);
        written = !call.line->failed();
        if (written)
            journal_write(call.line->data(), call.line->size());
        call.line->~JournalText();
        free(call.line);
    }
    if (written)
        return;
    JournalText short_line;
    journal_short_line(short_line, entry, call.seq, call.pid, call.thread, rv, decision);
    journal_write(short_line.data(), short_line.size());
}

CK_RV locked_mock_module_set_journal(const char *path) REQUIRES(module_mutex) {
    // The environment is read first so that it never replaces a journal set here.
    fault_read_environment();
    int fd = -1;
    char *copy = nullptr;
    if (path != nullptr) {
        CK_RV rv = open_journal(path, &fd, &copy);
        if (rv != CKR_OK)
            return rv;
    }
    install(fd, copy);
    fault_rearm();
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_journal(const char *path) {
    return enter_unnumbered([&]() REQUIRES(module_mutex) { return locked_mock_module_set_journal(path); });
}

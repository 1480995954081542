// SPDX-License-Identifier: MIT
// The control socket: VANTOR_MOCK_CONTROL, the socket made at C_Initialize and removed at C_Finalize
// or exit, the thread that serves one client at a time, and the commands it runs at the boundary.
#include "control-socket.h"
#include "control-command.h"
#include "debug-internal.h"
#include "faults.h"
#include "internal.h"
#include "journal.h"
#include "report.h"
#include "tokens.h"
#include "vantor-mock/constants.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantor_mock {

struct ControlServer {
    int listener;
    // The connection being served, or -1: a forked child closes its copy too, so that the client
    // still sees the end of the connection when the parent closes it.
    std::atomic<int> client;
    // A byte written to wake[1] ends the thread.
    int wake[2];
    // The directory that holds the socket, so that a later chdir of the consumer does not matter.
    int directory;
    char *name;
    // The socket file this server made: only that one is removed.
    dev_t device;
    ino_t inode;
    pthread_t thread;
    // One line with its line break, and the bytes read past it.
    char line[CONTROL_LINE_LIMIT + 1];
};

namespace {

// The longest path a socket address holds, its terminating zero not counted.
constexpr size_t SOCKET_PATH_LIMIT = sizeof(sockaddr_un{}.sun_path) - 1;

// The path from the environment; written once when the environment is read, before any C_Initialize.
std::atomic<char *> control_path{nullptr};

ControlServer *running GUARDED_BY(module_mutex) = nullptr;
// Whether running is set, for the slot waits, which look without the lock.
std::atomic<bool> serving{false};
// A forked child serves nothing: the socket belongs to the parent.
bool forked_child GUARDED_BY(module_mutex) = false;

const char *file_kind(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "a file that is not a socket";
}

void close_if_open(int fd) {
    if (fd >= 0)
        close(fd);
}

// Closes everything a server holds and frees it; its socket file stays.
void release(ControlServer *server) {
    close_if_open(server->listener);
    close_if_open(server->client.load(std::memory_order_relaxed));
    close_if_open(server->wake[0]);
    close_if_open(server->wake[1]);
    close_if_open(server->directory);
    free(server->name);
    server->~ControlServer();
    free(server);
}

enum class Probe { absent, stale, live, broken };

// What lies at a socket path: a live server accepts (or queues) a connection, a stale socket refuses it.
Probe probe(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Probe::broken;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path));
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    int error = errno;
    close(fd);
    if (rc == 0 || error == EAGAIN || error == EINPROGRESS)
        return Probe::live;
    if (error == ECONNREFUSED)
        return Probe::stale;
    if (error == ENOENT)
        return Probe::absent;
    errno = error;
    return Probe::broken;
}

// Makes a private directory, mode 0700, under a fresh random name in the folder; its name in name.
// The folder's descriptor names it, so a later rename of the folder's path does not matter.
bool make_private_directory(int folder, char (&name)[sizeof ".vantor-mock-XXXXXXXXXXXX"]) {
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[12];
        if (getentropy(random, sizeof random) != 0)
            return false;
        memcpy(name, ".vantor-mock-", sizeof ".vantor-mock-" - 1);
        for (size_t i = 0; i < sizeof random; i++)
            name[sizeof ".vantor-mock-" - 1 + i] = letters[random[i] % (sizeof letters - 1)];
        name[sizeof name - 1] = '\0';
        if (mkdirat(folder, name, 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The private directory by the descriptor that was opened on it: true when it is the directory this
// process just made (a directory of its own user that no one else may enter), not one put in its
// place by name.
bool is_own_private_directory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Binds a listening socket inside a new private directory beside the path, so that it has mode 0600
// before anyone can reach it, then links it in at the path, which must not exist by then (no file
// is replaced and no symbolic link followed). Everything after the directory is made goes through
// its descriptor, never its name, so another user who renames or replaces the name in the folder
// reaches nothing of the module's. The private directory is gone afterwards.
bool bind_beside(ControlServer &server) {
    char private_name[sizeof ".vantor-mock-XXXXXXXXXXXX"];
    if (!make_private_directory(server.directory, private_name))
        return false;
    int private_fd = openat(server.directory, private_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool own = private_fd >= 0 && is_own_private_directory(private_fd);
    if (private_fd >= 0 && !own)
        errno = EEXIST;
    // Bound through the directory's descriptor, which the kernel resolves to the directory itself.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/s", private_fd);
    bool bound = false;
    struct stat made;
    if (own && bind(server.listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // Only this process can write in the directory, so the socket there is the one just bound.
        bound = fstatat(private_fd, "s", &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(made.st_mode) &&
                fchmodat(private_fd, "s", 0600, 0) == 0 && listen(server.listener, 16) == 0 &&
                linkat(private_fd, "s", server.directory, server.name, 0) == 0;
        int error = errno;
        unlinkat(private_fd, "s", 0);
        errno = error;
    }
    // What now lies at the path must be that socket.
    struct stat linked;
    if (bound && (fstatat(server.directory, server.name, &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
                  linked.st_dev != made.st_dev || linked.st_ino != made.st_ino)) {
        bound = false;
        errno = EEXIST;
    }
    int error = errno;
    // The directory goes by name only while the name still leads to it (or, when it could not be
    // opened, to an empty directory).
    struct stat by_fd, by_name;
    if (private_fd < 0 || (fstat(private_fd, &by_fd) == 0 &&
                           fstatat(server.directory, private_name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
                           by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino))
        unlinkat(server.directory, private_name, AT_REMOVEDIR);
    close_if_open(private_fd);
    errno = error;
    return bound;
}

void *serve(void *server);

// Makes the socket at path and starts the thread that serves it; null after one diagnostic line.
ControlServer *start_server(const char *path) {
    char buffer[128];
    struct stat existing;
    bool stale = false;
    if (lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            report_input("VANTOR_MOCK_CONTROL", bare(path).text, "expected a socket or no file, found %s",
                         file_kind(existing.st_mode));
            return nullptr;
        }
        switch (probe(path)) {
        case Probe::live:
            report_input("VANTOR_MOCK_CONTROL", bare(path).text,
                         "expected a socket no running process serves, found one served");
            return nullptr;
        case Probe::broken:
            report_input("VANTOR_MOCK_CONTROL", bare(path).text, "cannot create the socket: %s",
                         error_text(errno, buffer));
            return nullptr;
        case Probe::stale:
            stale = true;
            break;
        case Probe::absent:
            break;
        }
    } else if (errno != ENOENT) {
        report_input("VANTOR_MOCK_CONTROL", bare(path).text, "cannot create the socket: %s",
                     error_text(errno, buffer));
        return nullptr;
    }

    void *memory = calloc(1, sizeof(ControlServer));
    auto *server = memory != nullptr ? new (memory) ControlServer{} : nullptr;
    if (server == nullptr) {
        report_input("VANTOR_MOCK_CONTROL", bare(path).text, "cannot create the socket: %s",
                     error_text(ENOMEM, buffer));
        return nullptr;
    }
    server->listener = server->wake[0] = server->wake[1] = server->directory = -1;
    server->client.store(-1, std::memory_order_relaxed);

    const char *slash = strrchr(path, '/');
    const char *base = slash != nullptr ? slash + 1 : path;
    char *directory_path = slash == nullptr ? strdup(".")
                           : slash == path  ? strdup("/")
                                            : strndup(path, static_cast<size_t>(slash - path));
    server->name = strdup(base);
    bool ready = directory_path != nullptr && server->name != nullptr;
    if (!ready)
        errno = ENOMEM;
    if (ready) {
        server->directory = open(directory_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        server->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ready = server->directory >= 0 && server->listener >= 0 && pipe2(server->wake, O_CLOEXEC) == 0;
    }
    // The stale socket goes only once the new one is ready, and only if it is still the one probed.
    struct stat now;
    if (ready && stale && fstatat(server->directory, server->name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == existing.st_dev && now.st_ino == existing.st_ino)
        unlinkat(server->directory, server->name, 0);
    free(directory_path);
    ready = ready && bind_beside(*server);
    ready = ready && fstatat(server->directory, server->name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!ready) {
        report_input("VANTOR_MOCK_CONTROL", bare(path).text, "cannot create the socket: %s",
                     error_text(errno, buffer));
        release(server);
        return nullptr;
    }
    server->device = now.st_dev;
    server->inode = now.st_ino;

    // The thread takes no signal of the consumer's.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int rc = pthread_create(&server->thread, nullptr, serve, server);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) {
        report_input("VANTOR_MOCK_CONTROL", bare(path).text, "cannot start the thread that serves it: %s",
                     error_text(rc, buffer));
        unlinkat(server->directory, server->name, 0);
        release(server);
        return nullptr;
    }
    return server;
}

// What poll saw: the server is asked to end, or the descriptor is ready.
enum class Wait { stop, ready, failed };

Wait wait_for(const ControlServer &server, int fd, short events) {
    for (;;) {
        pollfd fds[2] = {{server.wake[0], POLLIN, 0}, {fd, events, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Wait::failed;
        }
        if (fds[0].revents != 0)
            return Wait::stop;
        if (fds[1].revents != 0)
            return Wait::ready;
    }
}

// Sends the whole answer; a client that is gone or stops reading only ends its own connection.
Wait send_all(const ControlServer &server, int client, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = send(client, text, length, MSG_NOSIGNAL);
        if (n > 0) {
            text += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            Wait wait = wait_for(server, client, POLLOUT);
            if (wait != Wait::ready)
                return wait;
            continue;
        }
        return Wait::failed;
    }
    return Wait::ready;
}

// An answer line being built: "ok", "ok TEXT" or "error TEXT", then a line break. A short answer
// fits the room inside, so a command that took effect is answered "ok" even when memory ran out.
class Answer {
  public:
    Answer() = default;
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    ~Answer() {
        if (text_ != room_)
            free(text_);
    }

    // Appends bytes as they are; false when memory ran out (the answer then reports it).
    bool add(const char *bytes, size_t length) {
        if (failed_)
            return false;
        if (length_ + length + 2 > size_) {
            size_t size = (length_ + length + 2) * 2;
            char *grown = static_cast<char *>(text_ == room_ ? malloc(size) : realloc(text_, size));
            if (grown == nullptr) {
                failed_ = true;
                return false;
            }
            if (text_ == room_)
                memcpy(grown, room_, length_);
            text_ = grown;
            size_ = size;
        }
        memcpy(text_ + length_, bytes, length);
        length_ += length;
        text_[length_] = '\0';
        return true;
    }
    bool add(const char *text) { return add(text, strlen(text)); }
    // Marks the answer as lost to exhausted memory.
    void fail() { failed_ = true; }
    // Appends text escaped into one printable line.
    bool add_escaped(const char *text, size_t length) {
        for (size_t at = 0; at < length; at += 64) {
            char piece[64 * 4 + 1];
            size_t n = length - at < 64 ? length - at : 64;
            if (!add(piece, control_escape(piece, sizeof piece, text + at, n)))
                return false;
        }
        return true;
    }

    // The finished line; a failed answer becomes the out-of-memory error.
    const char *line(size_t *length) {
        static const char out_of_memory[] = "error CKR_HOST_MEMORY\n";
        if (failed_ || length_ == 0) {
            *length = sizeof out_of_memory - 1;
            return out_of_memory;
        }
        text_[length_] = '\n';
        *length = length_ + 1;
        return text_;
    }

  private:
    char room_[128];
    char *text_ = room_;
    size_t length_ = 0;
    size_t size_ = sizeof room_;
    bool failed_ = false;
};

// The length of a line's leading "mock_module_NAME: ", the function a command ran; 0 without one.
size_t function_prefix(const char *text, size_t length) {
    constexpr size_t prefix = sizeof "mock_module_" - 1;
    if (length < prefix || memcmp(text, "mock_module_", prefix) != 0)
        return 0;
    size_t at = prefix;
    while (at < length && ((text[at] >= 'a' && text[at] <= 'z') || text[at] == '_'))
        at++;
    return at + 1 < length && text[at] == ':' && text[at + 1] == ' ' ? at + 2 : 0;
}

// The error answer of a command's function: the lines it reported without their "vantor: " prefix,
// each named after the command rather than the function it ran, or else the name of the code it
// returned.
void answer_failure(Answer &answer, CK_RV rv, const PrecondCapture &capture, const char *command) {
    answer.add("error ");
    const char *text = capture.text;
    size_t length = capture.length;
    if (length == 0) {
        char room[24];
        answer.add(constant_text(vantor_constant_returns, rv, room));
        return;
    }
    while (length > 0) {
        const char *end = static_cast<const char *>(memchr(text, '\n', length));
        size_t line = end != nullptr ? static_cast<size_t>(end - text) : length;
        size_t skip = line >= 8 && memcmp(text, "vantor: ", 8) == 0 ? 8 : 0;
        if (size_t function = function_prefix(text + skip, line - skip)) {
            answer.add(command);
            answer.add(": ");
            skip += function;
        }
        answer.add_escaped(text + skip, line - skip);
        size_t used = end != nullptr ? line + 1 : line;
        text += used;
        length -= used;
        if (length > 0)
            answer.add("; ");
    }
}

void answer_status(Answer &answer) {
    char *plan = nullptr;
    char *objects = nullptr;
    bool objects_known = false;
    char head[160];
    // With tokens of one's own, the slots.
    char *slots = nullptr;
    bool own = false;
    enter_unnumbered([&]() REQUIRES(module_mutex) {
        snprintf(head, sizeof head, "ok initialized=%s token=%s sessions=%u logged-in=%s faults=",
                 pkcs11_initialized ? "yes" : "no", token_inserted ? "present" : "absent",
                 the_sessions != nullptr ? vantor_dict_size(the_sessions) : 0, logged_in ? "yes" : "no");
        plan = fault_installed_plan_format();
        objects_known = objects_current_path(&objects);
        own = n_tokens > 0;
        if (own)
            slots = describe_slots(true);
    });
    char *journal = nullptr;
    if (plan == nullptr || !objects_known || !journal_current_path(&journal) || (own && slots == nullptr))
        answer.fail();
    answer.add(head);
    answer.add(plan != nullptr ? plan : "");
    // With tokens of one's own, every slot with its token's presence and label.
    if (slots != nullptr) {
        answer.add(" slots=");
        answer.add(slots);
    }
    free(slots);
    // The token file's blanks are escaped, so that the journal's path alone may hold them.
    answer.add(" objects=");
    for (const char *at = objects; at != nullptr && *at != '\0'; at++) {
        size_t run = strcspn(at, " ");
        answer.add_escaped(at, run);
        at += run;
        if (*at == '\0')
            break;
        answer.add("\\x20");
    }
    // The journal's path comes last: it may hold blanks.
    answer.add(" journal=");
    if (journal != nullptr)
        answer.add_escaped(journal, strlen(journal));
    free(plan);
    free(objects);
    free(journal);
}

// One entry per slot, in C_GetSlotList's order: its id, whether its token is present (or the slot
// empty), and the token's label as the token info gives it without its padding.
void answer_tokens(Answer &answer) {
    char *text = nullptr;
    enter_unnumbered([&]() REQUIRES(module_mutex) { text = describe_slots(false); });
    if (text == nullptr) {
        answer.fail();
        return;
    }
    // The labels come escaped already.
    answer.add("ok ");
    answer.add(text);
    free(text);
}

// Runs one command line (its line break replaced by a zero byte) and builds its answer. Reports of the
// command's function go to the answer instead of standard error.
void run_line(char *line, size_t length, Answer &answer) {
    ControlCommand command;
    char message[CONTROL_MESSAGE_SIZE];
    if (!control_command_parse(line, length, &command, message)) {
        answer.add("error ");
        answer.add(message);
        return;
    }
    if (command.argument != nullptr)
        line[static_cast<size_t>(command.argument - line) + command.length] = '\0';
    journal_control_command(line);

    PrecondCapture capture{};
    precond_capture = &capture;
    precond_capture_thread.store(pthread_self(), std::memory_order_relaxed);
    CK_RV rv = CKR_OK;
    switch (command.verb) {
    case ControlVerb::faults:
        rv = mock_module_set_faults(command.argument);
        break;
    case ControlVerb::remove:
        rv = command.argument != nullptr ? mock_module_remove_slot(strtoul(command.argument, nullptr, 10))
                                         : mock_module_remove_token();
        break;
    case ControlVerb::insert:
        rv = command.argument != nullptr ? mock_module_insert_slot(strtoul(command.argument, nullptr, 10))
                                         : mock_module_insert_token();
        break;
    case ControlVerb::reset:
        mock_module_reset();
        break;
    case ControlVerb::objects:
        rv = mock_module_load_objects(command.argument);
        break;
    case ControlVerb::journal:
        rv = mock_module_set_journal(command.argument);
        break;
    case ControlVerb::status:
        answer_status(answer);
        break;
    case ControlVerb::ping:
        break;
    case ControlVerb::tokens:
        answer_tokens(answer);
        break;
    }
    precond_capture_thread.store(0, std::memory_order_relaxed);
    precond_capture = nullptr;
    if (rv != CKR_OK)
        answer_failure(answer, rv, capture, control_verb_name(command.verb));
    else if (command.verb != ControlVerb::status && command.verb != ControlVerb::tokens)
        answer.add("ok");
}

// Serves one client until it leaves or the server is asked to end (true). A line that is too long
// is answered once and skipped; a line cut off by the client's leaving is never run.
bool serve_client(ControlServer &server, int client) {
    size_t used = 0;
    bool skipping = false;
    for (;;) {
        Wait wait = wait_for(server, client, POLLIN);
        if (wait != Wait::ready)
            return wait == Wait::stop;
        ssize_t n = read(client, server.line + used, sizeof server.line - used);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        size_t scan = used;
        used += static_cast<size_t>(n);
        size_t start = 0;
        while (char *end = static_cast<char *>(memchr(server.line + scan, '\n', used - scan))) {
            size_t stop = static_cast<size_t>(end - server.line);
            if (skipping) {
                skipping = false;
            } else {
                *end = '\0';
                Answer answer;
                run_line(server.line + start, stop - start, answer);
                size_t length = 0;
                const char *text = answer.line(&length);
                wait = send_all(server, client, text, length);
                if (wait != Wait::ready)
                    return wait == Wait::stop;
            }
            start = scan = stop + 1;
        }
        memmove(server.line, server.line + start, used - start);
        used -= start;
        if (used == sizeof server.line) {
            used = 0;
            if (!skipping) {
                char text[64];
                int length =
                    snprintf(text, sizeof text, "error line longer than %zu bytes\n", CONTROL_LINE_LIMIT);
                wait = send_all(server, client, text, static_cast<size_t>(length));
                if (wait != Wait::ready)
                    return wait == Wait::stop;
            }
            skipping = true;
        }
    }
}

void *serve(void *argument) {
    ControlServer &server = *static_cast<ControlServer *>(argument);
    // Named so that a debugger or ps shows whose thread it is.
    pthread_setname_np(pthread_self(), "vantor-control");
    for (;;) {
        Wait wait = wait_for(server, server.listener, POLLIN);
        if (wait == Wait::stop)
            return nullptr;
        if (wait == Wait::failed) {
            poll(nullptr, 0, 100);
            continue;
        }
        int client = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            // Out of descriptors, say: try again a little later rather than spin.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                poll(nullptr, 0, 100);
            continue;
        }
        server.client.store(client, std::memory_order_relaxed);
        bool stop = serve_client(server, client);
        server.client.store(-1, std::memory_order_relaxed);
        close(client);
        if (stop)
            return nullptr;
    }
}

// A forked child has only the forking thread: the server's thread and its socket stay the parent's,
// so the child closes its copies and never removes the socket.
void forget_in_child() NO_THREAD_SAFETY_ANALYSIS {
    forked_child = true;
    serving.store(false, std::memory_order_relaxed);
    if (running != nullptr) {
        release(running);
        running = nullptr;
    }
}

__attribute__((constructor)) void control_fork_handler() {
    pthread_atfork(nullptr, nullptr, forget_in_child);
}

// Removes the socket file this server made, and no other file found at its path.
void remove_socket(const ControlServer *server) {
    struct stat now;
    if (fstatat(server->directory, server->name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == server->device && now.st_ino == server->inode)
        unlinkat(server->directory, server->name, 0);
}

// A server left running by an exit from inside a walk, kept reachable for leak checkers.
ControlServer *abandoned_at_exit = nullptr;

} // namespace

// At exit (or when the module is unloaded) the thread ends and the socket goes, as at C_Finalize.
void control_unload() {
    ControlServer *server = enter_unnumbered([]() REQUIRES(module_mutex) {
        // control_start reads the path under the lock.
        free(control_path.exchange(nullptr, std::memory_order_acq_rel));
        return control_detach();
    });
    if (server != nullptr && inside_walk()) {
        remove_socket(server);
        abandoned_at_exit = server;
        return;
    }
    control_finish(server);
}

CK_RV control_read_environment(const char *value) {
    if (value == nullptr || value[0] == '\0')
        return CKR_OK;
    if (strlen(value) > SOCKET_PATH_LIMIT) {
        report_input("VANTOR_MOCK_CONTROL", bare(value).text,
                     "expected a path of at most %zu bytes, the room of a socket address", SOCKET_PATH_LIMIT);
        return CKR_ARGUMENTS_BAD;
    }
    char *copy = strdup(value);
    if (copy == nullptr) {
        report_input("VANTOR_MOCK_CONTROL", nullptr, "out of memory reading the path");
        return CKR_HOST_MEMORY;
    }
    free(control_path.exchange(copy, std::memory_order_acq_rel));
    return CKR_OK;
}

CK_RV control_start(const CK_C_INITIALIZE_ARGS *args) {
    const char *path = control_path.load(std::memory_order_acquire);
    if (path == nullptr || forked_child)
        return CKR_OK;
    if (args != nullptr && (args->flags & CKF_LIBRARY_CANT_CREATE_OS_THREADS) != 0) {
        report_input("VANTOR_MOCK_CONTROL", "C_Initialize",
                     "expected a caller that lets the module start a thread, found "
                     "CKF_LIBRARY_CANT_CREATE_OS_THREADS");
        return CKR_NEED_TO_CREATE_THREADS;
    }
    if (running != nullptr)
        return CKR_OK;
    running = start_server(path);
    serving.store(running != nullptr, std::memory_order_relaxed);
    return running != nullptr ? CKR_OK : CKR_GENERAL_ERROR;
}

ControlServer *control_detach() {
    ControlServer *server = running;
    running = nullptr;
    serving.store(false, std::memory_order_relaxed);
    return server;
}

bool control_served() {
    return serving.load(std::memory_order_relaxed);
}

void control_finish(ControlServer *server) {
    if (server == nullptr)
        return;
    char byte = 0;
    while (write(server->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    pthread_join(server->thread, nullptr);
    remove_socket(server);
    release(server);
}

} // namespace vantor_mock

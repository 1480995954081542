// SPDX-License-Identifier: MIT
// The control socket as a consumer of the loaded module meets it: VANTOR_MOCK_CONTROL unset changes
// nothing; set, C_Initialize makes the socket (mode 0600) and C_Finalize or exit removes it; each
// command's answer and effect, bad commands and lines, clients in turn, another process, stale and
// foreign files at the path, CKF_LIBRARY_CANT_CREATE_OS_THREADS and fork.
#include "control-client.h"
#include "fixture.h"
#include "variant.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <latch>
#include <thread>
#include <vector>

#ifndef VANTOR_CONTROL_PEER
#error "the build names the control-peer helper"
#endif

// POSIX leaves this declaration to the program. Peer passes environ to posix_spawn, so a child
// process starts with the VANTOR_MOCK_CONTROL that a test set with setenv just before.
extern char **environ;

namespace {

// lstat looks at the path itself, so a symbolic link to nothing counts as existing. Whatever makes
// lstat fail, a missing parent directory included, gives false.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A symbolic link to a socket gives false, as lstat does not follow it. mode is written only when
// the answer is true; the mask drops the file type and keeps the permission bits, so 0140600
// becomes 0600.
bool is_socket(const std::string &path, mode_t *mode = nullptr) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    if (mode != nullptr)
        *mode = st.st_mode & 07777;
    return true;
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> entries(const std::string &directory) {
    // A directory that cannot be opened gives an empty list, the same as an empty directory. The
    // names come in the order of readdir, so a caller that compares the whole list should expect
    // one name at most or sort it first.
    std::vector<std::string> names;
    if (DIR *dir = opendir(directory.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The threads of this process.
size_t thread_count() {
    // Linux keeps one directory per live thread under /proc/self/task, so a process with only its
    // main thread gives 1.
    return entries("/proc/self/task").size();
}

// Lets the serving thread get back to waiting for a client after its last answer. glibc's allocator
// is safe across fork, a sanitizer's may not be while another thread is inside it.
void let_server_settle() {
    // An answer that has arrived proves that the serving thread wrote it, not that the thread is
    // waiting again. Tests call this after an answer and right before they fork.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Another process running control-peer on the module, with its standard input and output as pipes.
class Peer {
  public:
    // All six pipe ends are close-on-exec, so the child keeps only the copies made for it below.
    // Were the write end of its own input to leak into it, closing input_ here would never give it
    // an end of file. If a pipe cannot be made, pid_ stays -1 and line() returns an empty string.
    explicit Peer(const char *mode) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These run in the child before the program starts. A descriptor made by dup2 does not
        // carry the close-on-exec flag, so 0, 1 and 2 survive while the originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // posix_spawn wants pointers to non-const char but does not write through them, hence the
        // casts. The peer gets the module's path as its first argument and the mode as its second.
        char *argv[] = {const_cast<char *>(VANTOR_CONTROL_PEER), const_cast<char *>(VANTOR_MODULE_PATH),
                        const_cast<char *>(mode), nullptr};
        // posix_spawn returns an error number and leaves pid_ unspecified when it fails. Setting
        // it back to -1 keeps wait() and the destructor from acting on a process that is not ours.
        if (posix_spawn(&pid_, VANTOR_CONTROL_PEER, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        // The child's ends are closed here once it has its copies. With out[1] or err[1] still
        // open in this process, line() and errors() would wait forever after the peer has ended,
        // as the end of file comes only when the last writer is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
    }
    // A copy would close the same descriptors and kill the same process a second time.
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() {
        // A test that stops early at a failed ASSERT must leave no peer behind. The check matters:
        // kill with -1 signals every process the user may signal. After finish() or kill_now(),
        // wait() has already set pid_ to -1 and this part is skipped.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        for (int fd : {input_, output_, errors_})
            if (fd >= 0)
                ::close(fd);
    }

    // One line of its standard output, without the line break.
    std::string line() {
        // Reads one byte at a time so that nothing after the line break is taken from the pipe. It
        // blocks until a line is complete; if the peer ends first, what came so far is returned,
        // so a peer that died without output gives an empty string and fails the comparison.
        std::string text;
        char c;
        while (read(output_, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }
    // Closes its standard input and waits for it; its exit status.
    int finish() {
        ::close(input_);
        // Marks the descriptor as gone. The destructor would otherwise close the number again, and
        // by then it may belong to something else.
        input_ = -1;
        // This is the raw status of waitpid, not the exit code: 0 means a normal exit with code 0,
        // while an exit with code 1 would show as 256. Without a child to wait for it is -1, so
        // comparing with 0 catches that too.
        return wait();
    }
    // SIGKILL cannot be caught, so no exit handler of the peer runs and its socket file stays on
    // disk. The wait afterwards makes sure that the process is gone, its descriptors closed,
    // before the test goes on.
    void kill_now() {
        kill(pid_, SIGKILL);
        wait();
    }
    // Everything it wrote on standard error (after it ended).
    std::string errors() {
        // Reads to the end of file, which comes only when the peer's side of the pipe is closed.
        // Called on a peer that is still running, it would block.
        std::string text;
        char chunk[512];
        ssize_t n;
        while ((n = read(errors_, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }

  private:
    int wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        // Once the child is reaped, the system may give its number to another process. Forgetting
        // it here makes a second wait() return -1 and keeps the destructor from sending a signal.
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1;
};

// The descriptors this process holds open.
size_t descriptor_count() {
    // The count includes the descriptor that opendir itself holds while it reads the directory. As
    // this is the same in each call, only the comparison of two counts says something.
    return entries("/proc/self/fd").size();
}

TEST(ControlUnset, OpensNothingAndStartsNoThread) {
    unsetenv("VANTOR_MOCK_CONTROL");
    // The threads are counted before the module is loaded, so one started by loading it would show
    // as well as one started by C_Initialize.
    size_t threads = thread_count();
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(nullptr, m);
    StderrCapture capture;
    // Taken after the module is loaded and the capture is set up, so whatever those two hold open
    // is in both counts and only C_Initialize can make a difference.
    size_t descriptors = descriptor_count();
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
    ASSERT_CKR(CKR_OK, m->C_Initialize(&args)) << "the flag asks nothing of a module that starts no thread";
    EXPECT_EQ(threads, thread_count());
    EXPECT_EQ(descriptors, descriptor_count());
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    EXPECT_EQ("", capture.text());
}

// The module loaded with VANTOR_MOCK_CONTROL naming a socket in a scratch directory.
class ControlTest : public testing::Test {
  protected:
    // The variable has to be set before module_functions(), as the module reads it at the first
    // call of the process. A test that changes it later reaches only a Peer, which starts afresh
    // with the new value.
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        path = scratch / "control.sock";
        setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
        module = module_functions();
        ASSERT_NE(nullptr, module);
    }
    // Also runs when SetUp or the test body stopped at a failed ASSERT, so the pointer may still
    // be null. The result of C_Finalize is ignored because a test may have finalized already.
    // Tests whose module never started here set module to null to skip the call.
    void TearDown() override {
        if (module != nullptr)
            module->C_Finalize(nullptr);
    }

    ScratchDirectory scratch;
    std::string path;
    CK_FUNCTION_LIST *module = nullptr;
};

TEST_F(ControlTest, TheSocketLivesFromInitializeToFinalize) {
    // The counts of threads and descriptors taken before C_Initialize are what the state after
    // C_Finalize is compared with further down.
    size_t threads = thread_count();
    EXPECT_FALSE(exists(path)) << "no socket before C_Initialize";
    size_t descriptors = descriptor_count();
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    mode_t mode = 0;
    ASSERT_TRUE(is_socket(path, &mode));
    EXPECT_EQ(0600u, mode);
    EXPECT_EQ(std::vector<std::string>{"control.sock"}, entries(scratch.path()))
        << "nothing else is left beside it";
    // Serving the socket takes exactly one thread more, however many clients connect later.
    EXPECT_EQ(threads + 1, thread_count());
    EXPECT_EQ("ok", control_ask(path, "ping"));

    // A client still connected is let go.
    {
        // The client and the capture live in a block of their own, so both are gone before the
        // descriptors are counted again and only something left by the module could raise that
        // count.
        ControlClient idle(path);
        ASSERT_TRUE(idle.connected());
        StderrCapture capture;
        ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
        EXPECT_FALSE(exists(path));
        // Compared right after the call returns, so C_Finalize has to wait until the serving
        // thread has ended; telling it to stop would not be enough.
        EXPECT_EQ(threads, thread_count());
        EXPECT_EQ("(eof)", idle.answer());
        EXPECT_EQ("", capture.text());
    }
    EXPECT_EQ(descriptors, descriptor_count()) << "the module closed everything it opened";

    // The next initialisation serves the socket again.
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ("ok", control_ask(path, "ping"));
}

TEST_F(ControlTest, StatusFaultsAndResetAnswerAndAct) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"));

    // Only the first session logs in, but in PKCS #11 the login holds for the token and so for all
    // sessions of the application. The status therefore has one logged-in field beside a count of
    // two sessions.
    CK_SESSION_HANDLE one = open_session(module), two = open_session(module);
    ASSERT_CKR(CKR_OK, login(module, one));
    EXPECT_EQ("ok initialized=yes token=present sessions=2 logged-in=yes faults= objects= journal=",
              client.ask("status"));

    // The plan is the one mock_module_set_faults would install: numbered from 1, printed back.
    EXPECT_EQ("ok", client.ask("faults C_GetInfo@2=CKR_DEVICE_ERROR; C_Sign=after:0x30"));
    // The plan comes back in a normal form: the blank after the semicolon is gone, and the code
    // given as 0x30 is printed by its name, CKR_DEVICE_ERROR.
    EXPECT_EQ("ok initialized=yes token=present sessions=2 logged-in=yes "
              "faults=C_GetInfo@2=CKR_DEVICE_ERROR;C_Sign=after:CKR_DEVICE_ERROR objects= journal=",
              client.ask("status"));
    // The rule C_GetInfo@2 hits the second call only, so the three calls give CKR_OK,
    // CKR_DEVICE_ERROR and CKR_OK. Asking for the status in between does not count as a call.
    CK_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));
    EXPECT_CKR(CKR_DEVICE_ERROR, module->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));

    // A refused plan leaves the previous one; its line goes to the client, not to standard error.
    {
        StderrCapture capture;
        EXPECT_EQ("error faults: unknown function \"C_Frobnicate\" in rule 1",
                  client.ask("faults C_Frobnicate=CKR_OK"));
        EXPECT_EQ("", capture.text());
    }
    EXPECT_EQ("ok", client.ask("faults C_GetInfo=CKR_CANCEL"));
    EXPECT_CKR(CKR_CANCEL, module->C_GetInfo(&info));
    // The command without a plan clears the one in force, so the next C_GetInfo answers normally.
    EXPECT_EQ("ok", client.ask("faults"));
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));

    // reset is mock_module_reset: the module is no longer initialised, the plan stays and counts anew.
    EXPECT_EQ("ok", client.ask("faults C_GetInfo@1=CKR_CANCEL"));
    // Uses up the rule for call 1. If the reset below did not start the count anew, the later
    // C_GetInfo would be call 2 and return something other than CKR_CANCEL.
    EXPECT_CKR(CKR_CANCEL, module->C_GetInfo(&info));
    EXPECT_EQ("ok", client.ask("reset"));
    EXPECT_EQ("ok initialized=no token=present sessions=0 logged-in=no faults=C_GetInfo@1=CKR_CANCEL "
              "objects= journal=",
              client.ask("status"));
    // C_CloseSession is the probe here because a C_GetInfo would use up the rule that the next
    // line checks. That line also shows that a planned fault is answered even while the module is
    // not initialised.
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_CloseSession(two));
    EXPECT_CKR(CKR_CANCEL, module->C_GetInfo(&info)) << "numbered from 1 again";
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr)) << "the same process initialises again";
    // The handle was valid before the reset. Initialising again must not bring the old session
    // back.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_CloseSession(two));
    EXPECT_EQ("ok", client.ask("ping")) << "the socket outlives the reset";
}

TEST_F(ControlTest, RemoveAndInsertPullTheTokenOutAndPutItBack) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    CK_SESSION_HANDLE session = open_session(module);
    ASSERT_CKR(CKR_OK, login(module, session));
    EXPECT_EQ("ok initialized=yes token=present sessions=1 logged-in=yes faults= objects= journal=",
              client.ask("status"));

    EXPECT_EQ("ok", client.ask("remove"));
    EXPECT_EQ("ok initialized=yes token=absent sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"));
    CK_TOKEN_INFO token;
    EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_GetTokenInfo(TOKEN_SLOT, &token));
    CK_SESSION_INFO info;
    // Pulling the token closed its sessions, so the old handle is answered as invalid rather than
    // with CKR_TOKEN_NOT_PRESENT.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, module->C_GetSessionInfo(session, &info));
    CK_SLOT_ID slot = 0;
    // The removal left one slot event pending, and this call takes it. Only then can the
    // CKR_NO_EVENT below prove that a second remove adds none.
    EXPECT_CKR(CKR_OK, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(TOKEN_SLOT, slot);
    EXPECT_EQ("ok", client.ask("remove")) << "already out: nothing changes";
    EXPECT_CKR(CKR_NO_EVENT, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr)) << "and no event";

    EXPECT_EQ("ok", client.ask("insert"));
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"));
    EXPECT_CKR(CKR_OK, module->C_GetTokenInfo(TOKEN_SLOT, &token));
    EXPECT_CKR(CKR_OK, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(TOKEN_SLOT, slot);
}

TEST_F(ControlTest, ABlockingWaitWakesWhenAnotherProcessSendsRemove) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SLOT_ID slot = 0;
    CK_SLOT_ID polled = 0;
    // Polling first shows that no event is left over, which the blocking wait would otherwise
    // return at once. It has its own variable so that slot is still 0 when the waiter starts.
    EXPECT_CKR(CKR_NO_EVENT, module->C_WaitForSlotEvent(CKF_DONT_BLOCK, &polled, nullptr))
        << "a served socket makes the slot events real: none yet";
    // The latch tells only that the waiter is about to call. If the remove command lands before
    // the wait begins, its event stays pending and the wait returns it at once. Both orders pass,
    // as removing is set before the command runs.
    std::latch calling(1);
    std::atomic<bool> removing{false};
    // after_remove and rv are plain variables: the waiter writes them and this thread reads them
    // only after join(). removing is atomic because one thread may write it while the other reads.
    bool after_remove = false;
    CK_RV rv = CKR_GENERAL_ERROR;
    std::thread waiter([&] {
        calling.count_down();
        rv = module->C_WaitForSlotEvent(0, &slot, nullptr);
        after_remove = removing.load();
    });
    calling.wait();
    removing = true;
    // The command runs through a shell, hence the quotes around the path. system returns 0 only
    // when the client ran and exited with 0, which means the module answered ok.
    std::string command = std::string(VANTOR_MOCK_CTL) + " '" + path + "' remove";
    EXPECT_EQ(0, system(command.c_str()));
    waiter.join();
    EXPECT_TRUE(after_remove) << "the wait blocks until an event";
    EXPECT_CKR(CKR_OK, rv);
    EXPECT_EQ(TOKEN_SLOT, slot);
}

// The labels of the objects a search for every object finds.
std::vector<std::string> labels(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE session) {
    std::vector<std::string> found;
    // At most 32 handles are fetched, so the sizes the callers compare are right only while the
    // token shows no more objects than that.
    CK_OBJECT_HANDLE handles[32];
    CK_ULONG count = 0;
    if (m->C_FindObjectsInit(session, nullptr, 0) != CKR_OK ||
        m->C_FindObjects(session, handles, 32, &count) != CKR_OK)
        return {"(search failed)"};
    m->C_FindObjectsFinal(session);
    for (CK_ULONG i = 0; i < count; i++) {
        // ulValueLen goes in as the room, 63 bytes, and comes back as the length of the label,
        // which then bounds the string; no ending zero byte is needed. An object whose label is
        // missing or longer than 63 bytes is left out of the result.
        char label[64] = "";
        CK_ATTRIBUTE attr = {CKA_LABEL, label, sizeof label - 1};
        if (m->C_GetAttributeValue(session, handles[i], &attr, 1) == CKR_OK)
            found.emplace_back(label, attr.ulValueLen);
    }
    return found;
}

TEST_F(ControlTest, ObjectsLoadsATokenFileAndTakesItAwayAgain) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    CK_SESSION_HANDLE session = open_session(module);
    ASSERT_CKR(CKR_OK, login(module, session));
    // The module shows objects of its own before a file is loaded. Counting them first lets the
    // test check the difference, 3 for this file, rather than a total that changes with the
    // catalogue. The login comes before, as private objects are visible only after it.
    size_t catalogue = labels(module, session).size();
    std::string file = std::string(VANTOR_SOURCE_DIR) + "/tests/integration/objects/objects.txt";
    EXPECT_EQ("ok", client.ask("objects " + file));
    std::vector<std::string> loaded = labels(module, session);
    EXPECT_EQ(catalogue + 3, loaded.size());
    EXPECT_NE(loaded.end(), std::find(loaded.begin(), loaded.end(), "server cert"));
    EXPECT_EQ("ok initialized=yes token=present sessions=1 logged-in=yes faults= objects=" + file +
                  " journal=",
              client.ask("status"));

    // A file the module refuses is refused whole, its line in the answer; the objects before it stay.
    std::string typo = std::string(VANTOR_SOURCE_DIR) + "/tests/integration/objects/typo.txt";
    StderrCapture capture;
    EXPECT_EQ("error objects: " + typo + ":4: unknown attribute \"CKA_LABLE\"",
              client.ask("objects " + typo));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(catalogue + 3, labels(module, session).size());
    EXPECT_NE(std::string::npos, client.ask("status").find(" objects=" + file + " journal="))
        << "the file loaded before stays named";

    // The command without a file takes the loaded objects away again and leaves those of the
    // module itself.
    EXPECT_EQ("ok", client.ask("objects"));
    EXPECT_EQ(catalogue, labels(module, session).size());
    EXPECT_EQ("ok initialized=yes token=present sessions=1 logged-in=yes faults= objects= journal=",
              client.ask("status"));
}

// Does not use the ControlTest fixture: its SetUp already calls module_functions(), and
// VANTOR_MOCK_OBJECTS has to be set before that.
TEST(ControlStatus, NamesTheTokenFileFromTheEnvironmentItsBlanksEscaped) {
    ScratchDirectory scratch;
    std::string file = scratch / "token file.txt";
    FILE *out = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, out);
    fputs("object\nCKA_CLASS = CKO_DATA\nCKA_LABEL = \"from the environment\"\n", out);
    fclose(out);
    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    setenv("VANTOR_MOCK_OBJECTS", file.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The status is one line of fields divided by blanks, so the blank in the name is printed as
    // \x20 to keep the objects field in one piece.
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects=" + scratch.path() +
                  "/token\\x20file.txt journal=",
              control_ask(path, "status"));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

// The client sends a relative file of objects or journal joined to its own working folder: the
// module, working elsewhere, opens the client's file.
TEST_F(ControlTest, TheClientSendsARelativeFileAsAnAbsolutePath) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    std::string folder = scratch / "client";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    FILE *out = fopen((folder + "/objects.txt").c_str(), "w");
    ASSERT_NE(nullptr, out);
    fputs("object\nCKA_CLASS = CKO_DATA\n", out);
    fclose(out);
    // Runs the client from the folder and returns its exit code, a blank and its output with
    // standard error mixed in. A command that succeeds in silence gives "0 ". The cd happens in
    // the shell that popen starts, so this process, and the module in it, stay where they are.
    auto run = [&](const std::string &command) {
        std::string line =
            "cd '" + folder + "' && " + VANTOR_MOCK_CTL + " '" + path + "' " + command + " 2>&1";
        FILE *pipe = popen(line.c_str(), "r");
        std::string text;
        char chunk[512];
        size_t n;
        while (pipe != nullptr && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            text.append(chunk, n);
        int status = pipe != nullptr ? pclose(pipe) : -1;
        // A shell that was killed, or a failed popen or pclose, shows as -1, which none of the
        // expected texts begins with.
        return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " " + text;
    };
    EXPECT_EQ("0 ", run("objects objects.txt"));
    EXPECT_EQ("0 ", run("journal calls.jsonl"));
    EXPECT_EQ("0 initialized=yes token=present sessions=0 logged-in=no faults= objects=" + folder +
                  "/objects.txt journal=" + folder + "/calls.jsonl\n",
              run("status"));
    struct stat st;
    EXPECT_EQ(0, stat((folder + "/calls.jsonl").c_str(), &st)) << "the journal is the client's file";
    EXPECT_EQ("1 objects: " + folder + "/missing.txt: cannot open the file: No such file or directory\n",
              run("objects missing.txt"));
    EXPECT_EQ("0 ", run("journal"));
}

TEST_F(ControlTest, JournalStartsAndStopsTheCallJournal) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    std::string journal = scratch / "calls with blanks.jsonl";
    EXPECT_EQ("ok", client.ask("journal " + journal));
    // The blanks in this name are printed as they are, unlike those in the objects field: journal
    // is the last field and runs to the end of the line.
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=" + journal,
              client.ask("status"));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));
    EXPECT_EQ("ok", client.ask("journal"));
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"));

    // One line for the one call made while the journal was on, between the event lines of the
    // commands sent meanwhile.
    FILE *file = fopen(journal.c_str(), "r");
    ASSERT_NE(nullptr, file);
    std::vector<std::string> lines;
    // fgets would hand out a line longer than this buffer in pieces, and the count of lines below
    // would then be too high.
    char line[4096];
    while (fgets(line, sizeof line, file) != nullptr)
        lines.emplace_back(line);
    fclose(file);
    // The command that starts the journal leaves no line in it, while the one that stops it does.
    // The status, the first C_GetInfo and the stopping command make three; the second C_GetInfo
    // comes after the end.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("\"event\":\"control\",\"command\":\"status\""));
    EXPECT_NE(std::string::npos, lines[1].find("\"C_GetInfo\""));
    EXPECT_NE(std::string::npos, lines[2].find("\"event\":\"control\",\"command\":\"journal\""));

    // A journal that cannot be opened: its line in the answer, and no journal.
    std::string nowhere = scratch / "missing/calls.jsonl";
    StderrCapture capture;
    std::string answer = client.ask("journal " + nowhere);
    // rfind with position 0 looks for the text at the very start only. The whole answer is not
    // compared, just its beginning and the path it must name.
    EXPECT_EQ(0u, answer.rfind("error journal: ", 0)) << answer;
    EXPECT_NE(std::string::npos, answer.find(nowhere)) << answer;
    EXPECT_EQ("", capture.text());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.ask("status"));
}

// A line and the answer it gets.
struct BadLine {
    const char *name;
    // A std::string rather than a character pointer, since one of the lines holds a zero byte.
    std::string line;
    std::string answer;
};
using vantor_test::PrintTo;

// The commands an answer lists when the line names none of them.
const std::string COMMANDS = "faults, remove, insert, reset, objects, journal, status, tokens or ping";

class ControlBadLine : public ControlTest, public testing::WithParamInterface<BadLine> {};

TEST_P(ControlBadLine, IsAnsweredAndChangesNothing) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    ASSERT_TRUE(client.connected());
    // With a plan in force, a bad line that changed it would show in the status below. An empty
    // plan would look the same after being cleared by mistake.
    ASSERT_EQ("ok", client.ask("faults C_GetInfo=CKR_CANCEL"));
    StderrCapture capture;
    EXPECT_EQ(GetParam().answer, client.ask(GetParam().line));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults=C_GetInfo=CKR_CANCEL objects= "
              "journal=",
              client.ask("status"))
        << "the connection goes on and the module is as it was";
}

// Lines with unprintable bytes give their length, as the string would otherwise end at a zero
// byte. The part before the zero byte is a valid plan, so a module that cut the line there would
// replace CKR_CANCEL, and the status check would notice. An unknown name is quoted with such bytes
// escaped and at most 256 bytes of it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlBadLine,
    testing::Values(
        BadLine{"Empty", "", "error expected a command: " + COMMANDS},
        BadLine{"Blank", " \t ", "error expected a command: " + COMMANDS},
        BadLine{"Unknown", "frobnicate now", "error unknown command \"frobnicate\": expected " + COMMANDS},
        BadLine{"WrongCase", "PING", "error unknown command \"PING\": expected " + COMMANDS},
        BadLine{"Garbage", std::string("\x01\xff\x7f", 3),
                "error unknown command \"\\x01\\xff\\x7f\": expected " + COMMANDS},
        BadLine{"LongName", std::string(300, 'z'),
                "error unknown command \"" + std::string(256, 'z') + "...\": expected " + COMMANDS},
        BadLine{"ZeroByte", std::string("faults C_GetInfo=CKR_OK\0;", 25), "error a zero byte in the line"},
        BadLine{"ArgumentToPing", "ping pong", "error command \"ping\" takes no argument"},
        BadLine{"ArgumentToStatus", "status now", "error command \"status\" takes no argument"},
        BadLine{"ArgumentToReset", "reset all", "error command \"reset\" takes no argument"},
        BadLine{"BadPlan", "faults C_Login=",
                "error faults: expected an action: a return code, after:, delay:, remove, "
                "insert, close-session, finalize, no-list, no-interface or only-2.40 in rule 1"}),
    CaseName());

TEST_F(ControlTest, LinesEndInLineFeedOrCarriageReturnAndLineFeed) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    // Three lines go out in one send, so the module has to split what it receives and keep the
    // rest for the next command. The answers come back in the order of the lines, and blanks
    // around a command are ignored.
    ASSERT_TRUE(client.send("ping\r\n  ping  \nstatus\n"));
    EXPECT_EQ("ok", client.answer());
    EXPECT_EQ("ok", client.answer());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              client.answer());
}

TEST_F(ControlTest, ALineOver64KiBIsRefusedOnceAndTheConnectionGoesOn) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    // The longest line is taken whole: 65536 bytes of a plan of blank rules.
    std::string longest = "faults C_GetInfo=CKR_CANCEL" + std::string(65536 - 27, ';');
    // The command and its rule take 27 bytes and the semicolons the other 65509. The line break is
    // not part of the 65536.
    ASSERT_EQ(65536u, longest.size());
    EXPECT_EQ("ok", client.ask(longest));
    CK_INFO info;
    EXPECT_CKR(CKR_CANCEL, module->C_GetInfo(&info));

    // One byte more, even spread over many sends: one error, and nothing of it runs.
    std::string too_long = "faults" + std::string(65537 - 6, ' ');
    // 6 bytes of the command and 65531 blanks make 65537. Had the module cut the line at its
    // limit, it would be left with a bare faults, which clears the plan; the last check of the
    // test looks for just that.
    ASSERT_TRUE(client.send(too_long.substr(0, 40000)));
    // The rest brings the line to 165537 bytes before its line break. The module has to throw away
    // everything up to that break and then still find the ping behind it.
    ASSERT_TRUE(client.send(too_long.substr(40000) + std::string(100000, 'x') + "\nping\n"));
    EXPECT_EQ("error line longer than 65536 bytes", client.answer());
    EXPECT_EQ("ok", client.answer());
    EXPECT_CKR(CKR_CANCEL, module->C_GetInfo(&info)) << "the long line did not clear the plan";
}

TEST_F(ControlTest, AClientLeavingMidLineRunsNothing) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    {
        ControlClient client(path);
        // The command is complete but for its line break. Without the break it must not run, even
        // though the connection ends right after it.
        ASSERT_TRUE(client.send("faults C_GetInfo=CKR_CANCEL"));
    }
    {
        ControlClient client(path);
        // Longer than a line may be and never ended, so this client leaves while its line is being
        // refused. The next client must start with a fresh line and not have its first command
        // thrown away.
        ASSERT_TRUE(client.send(std::string(70000, 'y')));
    }
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              control_ask(path, "status"));
    CK_INFO info;
    EXPECT_CKR(CKR_OK, module->C_GetInfo(&info));
}

TEST_F(ControlTest, ClientsAreServedOneAfterTheOther) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient first(path), second(path);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected()) << "a second client waits in the queue";
    EXPECT_EQ("ok", first.ask("ping"));
    ASSERT_TRUE(second.send("ping\n"));
    // The second client could connect and send because the system queues both the connection and
    // its bytes until the module accepts. Its ping is answered only after first.close().
    EXPECT_EQ("(timeout)", second.answer(300)) << "served once the first has left";
    EXPECT_EQ("ok", first.ask("ping"));
    first.close();
    EXPECT_EQ("ok", second.answer());
    EXPECT_EQ("ok", second.ask("ping"));
}

TEST_F(ControlTest, AnotherProcessIsRefusedWhileThisOneServes) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The peer inherits VANTOR_MOCK_CONTROL and so tries the same path. It exits with 0 although
    // its C_Initialize failed, so the failure is read from the line it prints.
    Peer peer("init");
    EXPECT_EQ("C_Initialize: 0x5", peer.line()) << "CKR_GENERAL_ERROR";
    EXPECT_EQ(0, peer.finish());
    EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: " + path +
                  ": expected a socket no running process serves, found one served\n",
              peer.errors());
    EXPECT_EQ("ok", control_ask(path, "ping")) << "the first still serves";
}

TEST_F(ControlTest, AStaleSocketIsReplaced) {
    {
        Peer peer("hold");
        // The line comes after the peer's C_Initialize and carries its result, so the socket is
        // there before the test talks to it.
        ASSERT_EQ("ready 0x0", peer.line());
        ASSERT_EQ("ok", control_ask(path, "ping"));
        peer.kill_now();
    }
    ASSERT_TRUE(is_socket(path)) << "a killed process leaves its socket";
    StderrCapture capture;
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              control_ask(path, "status"));
}

TEST_F(ControlTest, AProcessThatExitsWithoutFinalizeRemovesItsSocket) {
    Peer peer("hold");
    ASSERT_EQ("ready 0x0", peer.line());
    ASSERT_TRUE(is_socket(path));
    // Closing the peer's input makes it end. The status 0 shows a normal exit, which is what gives
    // the module the chance to remove its socket, unlike the SIGKILL of the stale socket test.
    EXPECT_EQ(0, peer.finish());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ("", peer.errors());
}

TEST_F(ControlTest, UnloadingTheModuleRemovesItsSocket) {
    // Under the sanitizers the module takes UBSan's runtime along when it is unloaded, and that
    // runtime's own records then count as leaked; this process's leaks are not what it checks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    Peer peer("unload");
    EXPECT_EQ("C_Initialize: 0x0, socket before dlclose: yes, after: no", peer.line());
    EXPECT_EQ(0, peer.finish());
    EXPECT_EQ("", peer.errors());
    EXPECT_FALSE(exists(path));
}

TEST_F(ControlTest, ASecondModuleInTheSameProcessIsRefused) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The variant is a separate library with its own state, yet it shares the process and the
    // environment. Telling a served socket from a stale one therefore cannot rest on the process
    // id.
    CK_FUNCTION_LIST *variant = load_variant("vantor-mock-no-slots.so");
    ASSERT_NE(nullptr, variant);
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, variant->C_Initialize(nullptr));
    EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: " + path +
                  ": expected a socket no running process serves, found one served\n",
              capture.text());
    EXPECT_EQ("ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=",
              control_ask(path, "status"))
        << "the first module still serves";
}

// What lies at the path and the end of the line the module writes for it.
struct Occupied {
    const char *name;
    // Puts the obstacle at path, using the scratch directory for anything else it needs. It
    // returns false when it could not, which ends the test before the module is tried.
    std::function<bool(const std::string &path, const std::string &scratch)> make;
    std::string line;
};

class ControlPathOccupied : public ControlTest, public testing::WithParamInterface<Occupied> {};

TEST_P(ControlPathOccupied, IsRefusedAndLeftAlone) {
    ASSERT_TRUE(GetParam().make(path, scratch.path()));
    // The inode and the mode are compared before and after, so a file that was deleted and made
    // again, or had its permissions changed, would be noticed. lstat describes a symbolic link
    // itself, not its target.
    struct stat before;
    ASSERT_EQ(0, lstat(path.c_str(), &before));
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, module->C_Initialize(nullptr));
    EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: " + path + ": " + GetParam().line + "\n", capture.text());
    struct stat after;
    ASSERT_EQ(0, lstat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    CK_SESSION_HANDLE session;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED,
               module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session))
        << "the module did not start";
    // The module never started, so TearDown has nothing to finalize.
    module = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ControlPathOccupied,
    testing::Values(Occupied{"RegularFile",
                             [](const std::string &path, const std::string &) {
                                 FILE *file = fopen(path.c_str(), "w");
                                 return file != nullptr && fputs("keep me\n", file) >= 0 && fclose(file) == 0;
                             },
                             "expected a socket or no file, found a regular file"},
                    Occupied{"Directory",
                             [](const std::string &path, const std::string &) {
                                 return mkdir(path.c_str(), 0700) == 0;
                             },
                             "expected a socket or no file, found a directory"},
                    Occupied{"SymbolicLinkToNothing",
                             [](const std::string &path, const std::string &scratch) {
                                 // The target does not exist. The link is refused all the same, so
                                 // the module looks at the path itself and does not create a
                                 // socket through the link.
                                 return symlink((scratch + "/elsewhere").c_str(), path.c_str()) == 0;
                             },
                             "expected a socket or no file, found a symbolic link"},
                    Occupied{"SymbolicLinkToAStaleSocket",
                             [](const std::string &path, const std::string &scratch) {
                                 // A socket nobody serves, the kind the module would replace at the path
                                 // itself.
                                 std::string target = scratch + "/stale";
                                 int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                                 // The braces zero the whole address, so the path copied in below
                                 // is followed by a zero byte as long as it is shorter than
                                 // sun_path.
                                 sockaddr_un address{};
                                 address.sun_family = AF_UNIX;
                                 memcpy(address.sun_path, target.data(), target.size());
                                 bool made =
                                     bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
                                 // Closing a bound socket does not remove its file. What stays is
                                 // a socket that no process serves.
                                 close(fd);
                                 return made && symlink(target.c_str(), path.c_str()) == 0;
                             },
                             "expected a socket or no file, found a symbolic link"}),
    CaseName());

TEST_F(ControlTest, ANewDirectoryIsNotMade) {
    path = scratch / "missing/control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    // The variable is read at the first call of the process, which was made already: a fresh child reads it.
    Peer peer("init");
    EXPECT_EQ("C_Initialize: 0x5", peer.line());
    EXPECT_EQ(0, peer.finish());
    EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: " + path +
                  ": cannot create the socket: No such file or directory\n",
              peer.errors());
    module = nullptr;
}

TEST_F(ControlTest, ALongDirectoryWithAShortNameStillFits) {
    // 107 bytes in all, the most a socket address holds, with a name too short for the private
    // directory the socket is made in to fit beside it.
    std::string directory = scratch.path() + "/";
    // The directory is padded to 105 bytes and "/s" adds the last two. With a scratch path of 20
    // bytes, directory starts at 21 with its slash, 84 letters are added, and path comes to 107.
    // The scratch path itself must stay short enough for the subtraction not to go below zero.
    directory += std::string(107 - directory.size() - 2, 'd');
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700));
    path = directory + "/s";
    ASSERT_EQ(107u, path.size());
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    Peer peer("hold");
    ASSERT_EQ("ready 0x0", peer.line()) << peer.errors();
    mode_t mode = 0;
    EXPECT_TRUE(is_socket(path, &mode));
    EXPECT_EQ(0600u, mode);
    EXPECT_EQ("ok", control_ask(path, "ping"));
    // The private directory in which the socket was made must be gone too, or it would show up
    // here as a second name.
    EXPECT_EQ(std::vector<std::string>{"s"}, entries(directory));
    module = nullptr;
}

TEST_F(ControlTest, ARelativePathStaysTheSameFileAfterAChangeOfDirectory) {
    // With a null buffer glibc allocates the result, so it is freed after the way back. The peer
    // is started in between and takes the scratch directory as its working directory, against
    // which it resolves the relative name.
    char *was = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(scratch.path().c_str()));
    setenv("VANTOR_MOCK_CONTROL", "relative.sock", 1);
    Peer peer("hold");
    ASSERT_EQ("ready 0x0", peer.line());
    EXPECT_TRUE(is_socket(scratch / "relative.sock"));
    EXPECT_EQ(0, chdir(was));
    free(was);
    EXPECT_EQ(0, peer.finish());
    EXPECT_FALSE(exists(scratch / "relative.sock"));
    module = nullptr;
}

TEST_F(ControlTest, ACallerThatForbidsThreadsIsAskedToLetTheModuleCreateThem) {
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
    size_t threads = thread_count();
    StderrCapture capture;
    EXPECT_CKR(CKR_NEED_TO_CREATE_THREADS, module->C_Initialize(&args));
    EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: C_Initialize: expected a caller that lets the module start a "
              "thread, found CKF_LIBRARY_CANT_CREATE_OS_THREADS\n",
              capture.text());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(threads, thread_count());
    // The same process tries again with the one flag dropped. The refused call must leave the
    // module in a state from which it can still be initialised.
    args.flags = CKF_OS_LOCKING_OK;
    EXPECT_CKR(CKR_OK, module->C_Initialize(&args));
    EXPECT_EQ("ok", control_ask(path, "ping"));
}

TEST_F(ControlTest, AForkedChildServesNothingAndLeavesTheParentsSocket) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    // The child's function works on copies of the pointer and the path, so it needs no access to
    // the fixture. Each of its return codes names the check that failed, and 0 means that all of
    // them held.
    CK_FUNCTION_LIST *table = module;
    std::string socket_path = path;
    size_t parent_threads = thread_count();
    ASSERT_EQ("ok", control_ask(path, "ping")) << "the serving thread is up";
    let_server_settle();
    int code = in_child([table, socket_path, parent_threads] {
        // fork copies only the calling thread, so the child must count one. The second condition
        // makes sure that the parent had a serving thread at all; without it the first would prove
        // nothing.
        if (thread_count() != 1 || parent_threads < 2)
            return 1; // the serving thread stays in the parent
        CK_FUNCTION_LIST *list = nullptr;
        if (module_get_function_list()(&list) != CKR_OK || table->C_Initialize(nullptr) != CKR_OK)
            return 2;
        if (thread_count() != 1)
            return 3; // the child starts none of its own
        if (control_ask(socket_path, "status") !=
            "ok initialized=yes token=present sessions=0 logged-in=no faults= objects= journal=")
            return 4; // the parent answers, about the parent
        if (table->C_Finalize(nullptr) != CKR_OK || !is_socket(socket_path))
            return 5;
        // exit, not _exit: the child's exit handlers run too, and must leave the socket alone.
        exit(0);
    });
    EXPECT_EQ(0, code);
    EXPECT_TRUE(is_socket(path)) << "the child's exit left the parent's socket";
    EXPECT_EQ("ok", control_ask(path, "ping"));
}

TEST_F(ControlTest, AChildForkedBeforeAnyInitializeServesNothingEither) {
    CK_FUNCTION_LIST *table = module;
    std::string socket_path = path;
    int code = in_child([table, socket_path] {
        CK_FUNCTION_LIST *list = nullptr;
        // C_Initialize succeeds in the child although it gets no socket: not serving is no error
        // there. The module was loaded by SetUp in the parent, before the fork.
        if (module_get_function_list()(&list) != CKR_OK || table->C_Initialize(nullptr) != CKR_OK)
            return 1;
        if (thread_count() != 1 || exists(socket_path))
            return 2; // a daemon that forks after loading the module gets no socket
        return table->C_Finalize(nullptr) == CKR_OK ? 0 : 3;
    });
    EXPECT_EQ(0, code);
    EXPECT_FALSE(exists(path));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr)) << "the parent still serves it";
    EXPECT_EQ("ok", control_ask(path, "ping"));
}

TEST_F(ControlTest, AClientSeesTheEndAtFinalizeThoughAForkedChildLivesOn) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    ControlClient client(path);
    ASSERT_EQ("ok", client.ask("ping")) << "the connection is being served";
    let_server_settle();
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // Text still in the buffers at the fork would exist in both processes.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        // Holds whatever it inherited until it is killed.
        close(ready[0]);
        ssize_t written = write(ready[1], "x", 1);
        (void)written;
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // With the parent's write end closed, a child that dies before it writes makes the read below
    // return 0 instead of blocking for good.
    close(ready[1]);
    char byte;
    // Waits until the child is past the fork and running, so that C_Finalize really happens while
    // a second process is alive.
    EXPECT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    // A connection ends for the client only when the last copy of the other end is closed or it is
    // shut down. A copy still held by the sleeping child could keep the client waiting until its
    // timeout.
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_EQ("(eof)", client.answer(2000)) << "the child closed its copy of the connection";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(exists(path));
}

TEST(ControlEnvironment, APathTooLongForASocketFailsEveryInitialize) {
    std::string path = "/tmp/" + std::string(103, 'p');
    // 5 bytes of directory and 103 of name make 108, one more than fits: on Linux sun_path has 108
    // bytes and the ending zero takes one.
    ASSERT_EQ(108u, path.size());
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *m = nullptr;
    {
        // The capture begins before the module is loaded, as that is where the variable may first
        // be read. m is declared outside this block because the second attempt below needs it,
        // with a capture of its own that sees only what that attempt writes.
        StderrCapture capture;
        m = module_functions();
        ASSERT_NE(nullptr, m);
        EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
        EXPECT_EQ("vantor: VANTOR_MOCK_CONTROL: " + path +
                      ": expected a path of at most 107 bytes, the room of a socket address\n",
                  capture.text());
    }
    StderrCapture capture;
    EXPECT_CKR(CKR_GENERAL_ERROR, m->C_Initialize(nullptr));
    EXPECT_EQ("", capture.text()) << "reported once";
    EXPECT_FALSE(exists(path));
}

// Written without the fixture, whose SetUp would put a path into the variable. The threads are
// counted before the module is loaded, so none may be added by loading it either.
TEST(ControlEnvironment, AnEmptyValueIsUnset) {
    setenv("VANTOR_MOCK_CONTROL", "", 1);
    size_t threads = thread_count();
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(nullptr, m);
    StderrCapture capture;
    EXPECT_CKR(CKR_OK, m->C_Initialize(nullptr));
    EXPECT_EQ(threads, thread_count());
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    EXPECT_EQ("", capture.text());
}

TEST_F(ControlTest, TheClientPrintsTheAnswerAndExitsByIt) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    struct Run {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Each argument is put in single quotes, so it may hold blanks and semicolons but no single
    // quote. The output is read to its end before pclose, so the client cannot block on a full
    // pipe.
    auto run = [](std::vector<std::string> args) {
        std::string command = VANTOR_MOCK_CTL;
        for (const std::string &arg : args)
            command += " '" + arg + "'";
        command += " 2>&1";
        // The status stays -1 when the client could not be started, a value that no exit code has.
        Run result{args, -1, ""};
        FILE *pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return result;
        char chunk[512];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            result.out.append(chunk, n);
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };
    Run ping = run({path, "ping"});
    EXPECT_EQ(0, ping.status);
    // A bare ok is told by the exit code alone. When more text follows, as for status, it is
    // printed without the leading ok.
    EXPECT_EQ("", ping.out);
    Run plan = run({path, "faults", "C_Login=CKR_PIN_LOCKED"});
    EXPECT_EQ(0, plan.status);
    Run status = run({path, "status"});
    EXPECT_EQ(0, status.status);
    EXPECT_EQ("initialized=yes token=present sessions=0 logged-in=no faults=C_Login=CKR_PIN_LOCKED objects= "
              "journal=\n",
              status.out);
    Run bad = run({path, "frob"});
    // The exit code tells who refused: 1 when the module answered with an error, whose text is
    // printed without the word error, and 2 when the client got no answer, for lack of a server or
    // of a command.
    EXPECT_EQ(1, bad.status);
    EXPECT_EQ("unknown command \"frob\": expected " + COMMANDS + "\n", bad.out);
    Run nobody = run({scratch / "nobody.sock", "ping"});
    EXPECT_EQ(2, nobody.status);
    EXPECT_EQ("vantor-mock-ctl: cannot connect to " + scratch / "nobody.sock" +
                  ": No such file or directory\n",
              nobody.out);
    Run usage = run({path});
    EXPECT_EQ(2, usage.status);
    EXPECT_EQ(
        "usage: vantor-mock-ctl SOCKET COMMAND [ARG]\ncommands: faults [PLAN], remove [SLOT], insert [SLOT], "
        "reset, objects [FILE], journal [FILE], status, tokens, ping\n",
        usage.out);
}

} // namespace

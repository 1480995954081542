// SPDX-License-Identifier: MIT
// The throw-away SoftHSM2 token of the comparison runs.
#include "softhsm-token.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds a private SoftHSM2 setup under /tmp, has the command-line tool initialise a token there,
// and deletes the tree on destruction. directory_ ties the two ends together: create sets it as
// soon as the directory exists, so the destructor also clears up after a later step fails. The
// tool finds the configuration through the environment passed to it here.
extern char **environ;

namespace bench {

namespace {

// remove handles both files and empty directories; a nonzero result stops the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// Runs the command with its output discarded; true when it exits with status 0.
bool run_quietly(char *const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    // Death by a signal counts as failure too, as WIFEXITED is then false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

SoftHsmToken::~SoftHsmToken() {
    // FTW_DEPTH visits contents before their directory, which must be empty to be removed, and
    // FTW_PHYS keeps the walk from following symbolic links.
    if (!directory_.empty())
        nftw(directory_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool SoftHsmToken::create(std::string &error) {
    char pattern[] = "/tmp/vantor-bench-softhsm-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    directory_ = pattern;
    std::string tokens = directory_ + "/tokens";
    std::string conf = directory_ + "/softhsm2.conf";
    if (mkdir(tokens.c_str(), 0700) != 0) {
        error = std::string("mkdir: ") + strerror(errno);
        return false;
    }
    FILE *file = fopen(conf.c_str(), "w");
    if (file == nullptr) {
        error = std::string("cannot write ") + conf;
        return false;
    }
    fprintf(file, "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n",
            tokens.c_str());
    fclose(file);
    // This must precede the spawn, which hands over the current environment, and the setting
    // outlasts create in this process.
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);

    // Writable arrays, since argv takes char pointers and string literals are const.
    char tool[] = "softhsm2-util", init[] = "--init-token", free_slot[] = "--free", label_flag[] = "--label",
         label[] = "bench", pin_flag[] = "--pin", so_pin_flag[] = "--so-pin", pin[] = "1234",
         so_pin[] = "1234";
    char *const argv[] = {tool,     init, free_slot,   label_flag, label,
                          pin_flag, pin,  so_pin_flag, so_pin,     nullptr};
    if (!run_quietly(argv)) {
        error = "softhsm2-util --init-token failed";
        return false;
    }
    return true;
}

} // namespace bench

// SPDX-License-Identifier: MIT
// The control socket's private folder swapped by name at the moment the socket is bound, through the
// loaded module: the program defines bind itself (exported, so the module's call reaches it), binds,
// then moves the private folder away and puts a symbolic link to a folder of "another user" in its
// place, whose "s" leads to a file. The module must neither change that file's mode nor link anything
// but its own socket at the control path.
#include "control-client.h"
#include "fixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// Where the swap leads; set by the test before C_Initialize.
std::string planted;
std::atomic<int> swaps{0};

// The private folder a socket address names: the folder of its last component, through
// /proc/self/fd when it names the folder by descriptor.
std::string private_folder(const char *address) {
    std::string path = address;
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.rfind("/proc/self/fd/", 0) == 0) {
        char target[4096];
        ssize_t n = readlink(folder.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return "";
        folder.assign(target, static_cast<size_t>(n));
    }
    return folder;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int bind(int fd, const struct sockaddr *address,
                                                           socklen_t length) {
    using Bind = int (*)(int, const struct sockaddr *, socklen_t);
    static Bind real = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
    int rc = real(fd, address, length);
    const auto *unix_address = reinterpret_cast<const sockaddr_un *>(address);
    if (rc == 0 && address->sa_family == AF_UNIX && !planted.empty() && swaps.load() == 0) {
        std::string folder = private_folder(unix_address->sun_path);
        if (folder.find("/.vantor-mock-") != std::string::npos &&
            rename(folder.c_str(), (folder + ".moved").c_str()) == 0 &&
            symlink(planted.c_str(), folder.c_str()) == 0)
            swaps++;
    }
    return rc;
}

namespace {

TEST(ControlFolderRace, ASwappedPrivateFolderReachesNothing) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::string target = scratch / "target";
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    std::string elsewhere = scratch / "elsewhere";
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    ASSERT_EQ(0, symlink(target.c_str(), (elsewhere + "/s").c_str()));
    planted = elsewhere;

    std::string path = scratch / "control.sock";
    setenv("VANTOR_MOCK_CONTROL", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    CK_RV rv = module->C_Initialize(nullptr);
    EXPECT_EQ(1, swaps.load()) << "the private folder was swapped at its bind";

    struct stat st;
    ASSERT_EQ(0, lstat(target.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777) << "the file behind the planted link keeps its mode";
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the control path holds the module's socket, not the planted link";
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_CKR(CKR_OK, rv);
    EXPECT_EQ("ok", control_ask(path, "ping"));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
    EXPECT_NE(0, lstat(path.c_str(), &st)) << "the socket goes at C_Finalize";
}

} // namespace

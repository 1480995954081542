// SPDX-License-Identifier: MIT
// A client of the control socket for the tests: connect, send bytes, read one answer line with a
// time limit; and the scratch directory its tests make socket paths in.
#ifndef VANTOR_TEST_CONTROL_CLIENT_H
#define VANTOR_TEST_CONTROL_CLIENT_H

#include "scratch-directory.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

class ControlClient {
  public:
    ControlClient() = default;
    explicit ControlClient(const std::string &path) { connect(path); }
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;
    ~ControlClient() { close(); }

    bool connect(const std::string &path) {
        close();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        memcpy(address.sun_path, path.data(), path.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        close();
        return false;
    }
    bool connected() const { return fd_ >= 0; }

    bool send(const std::string &bytes) {
        size_t sent = 0;
        while (fd_ >= 0 && sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }

    // The next answer line without its line break; "(eof)" when the module closed the connection,
    // "(timeout)" when nothing came in time.
    std::string answer(int milliseconds = 10000) {
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd fds = {fd_, POLLIN, 0};
            if (fd_ < 0 || poll(&fds, 1, milliseconds) <= 0)
                return "(timeout)";
            char chunk[4096];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return "(eof)";
            pending_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends one command line and returns its answer.
    std::string ask(const std::string &line) {
        if (!send(line + "\n"))
            return "(send failed)";
        return answer();
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        pending_.clear();
    }

  private:
    int fd_ = -1;
    std::string pending_;
};

// One command on a connection of its own.
inline std::string control_ask(const std::string &path, const std::string &line) {
    ControlClient client;
    if (!client.connect(path))
        return "(cannot connect)";
    return client.ask(line);
}

#endif

// SPDX-License-Identifier: MIT
// Captures what the code under test writes to standard error (file descriptor 2).
#ifndef VANTOR_TEST_CAPTURE_H
#define VANTOR_TEST_CAPTURE_H

#include <cstdio>
#include <string>
#include <unistd.h>

class StderrCapture {
  public:
    StderrCapture() {
        fflush(stderr);
        saved_ = dup(2);
        file_ = tmpfile();
        if (file_ != nullptr)
            dup2(fileno(file_), 2);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    ~StderrCapture() {
        restore();
        if (file_ != nullptr)
            fclose(file_);
    }

    // Stops capturing and returns everything written since the capture began.
    std::string text() {
        restore();
        std::string out;
        if (file_ == nullptr)
            return out;
        rewind(file_);
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0)
            out.append(chunk, n);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    FILE *file_ = nullptr;
};

#endif

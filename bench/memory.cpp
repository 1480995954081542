// SPDX-License-Identifier: MIT
// The memory measurement: a forked child, so neither the parent's heap nor a previous run's
// allocations blur the figure.
#include "memory.h"

#include "backend.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// A forked child opens the backend, fills it with objects and sends its figures back through a
// pipe as one raw ChildReport. The error text sits in a fixed array, not a std::string, because a
// pointer into the child's heap would mean nothing to the parent. measure_here is the child's
// half, measure_objects the parent's, which reaps the child and copies the report into a
// MemoryFigure.
struct ChildReport {
    int ok;
    char error[200];
    double heap_per_object;
    double peak_rss_per_object;
};

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t status_bytes(const char *field) {
    FILE *file = fopen("/proc/self/status", "r");
    if (file == nullptr)
        return 0;
    char line[256];
    size_t kib = 0;
    size_t field_length = strlen(field);
    while (fgets(line, sizeof line, file) != nullptr) {
        // Requiring the colon right after the name rejects longer fields that merely start with
        // it. The kernel gives kB, so a value of 2048 returns 2097152; a field that isn't found
        // returns 0.
        if (strncmp(line, field, field_length) == 0 && line[field_length] == ':') {
            sscanf(line + field_length + 1, "%zu", &kib);
            break;
        }
    }
    fclose(file);
    return kib * 1024;
}

// Bytes malloc has handed out, chunk overhead included: from the heap and as mapped blocks.
size_t heap_in_use() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

ChildReport measure_here(bool mock, const std::string &path, const std::string &pin, size_t count) {
    ChildReport report{};
    Backend backend;
    std::string error;
    bool opened = mock ? open_vantor(backend, path, pin, error) : open_softhsm(backend, path, pin, error);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (opened && open_session(backend, &session) != CKR_OK) {
        opened = false;
        error = "C_OpenSession failed";
    }
    if (!opened) {
        snprintf(report.error, sizeof report.error, "%s", error.c_str());
        return report;
    }
    // Both baselines follow the opening of the session, so the cost of loading the module isn't
    // charged to the objects.
    size_t heap_before = heap_in_use();
    size_t rss_before = status_bytes("VmRSS");
    CK_RV rv = populate(backend, session, count);
    size_t heap_after = heap_in_use();
    // The high-water mark also catches memory that populate used for a while and gave back.
    size_t peak_after = status_bytes("VmHWM");
    if (rv != CKR_OK) {
        snprintf(report.error, sizeof report.error, "C_CreateObject failed with 0x%lx",
                 static_cast<unsigned long>(rv));
        return report;
    }
    report.ok = 1;
    // Dividing as double keeps fractions: 1500 bytes over 1000 objects gives 1.5.
    report.heap_per_object = double(heap_after - heap_before) / double(count);
    report.peak_rss_per_object = double(peak_after - rss_before) / double(count);
    return report;
}

} // namespace

MemoryFigure measure_objects(bool mock, const std::string &path, const std::string &pin, size_t count) {
    MemoryFigure figure;
    figure.objects = count;
    int fds[2];
    if (pipe(fds) != 0) {
        figure.error = "pipe failed";
        return figure;
    }
    // Buffered output still pending at the fork would be copied into the child and could appear
    // twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        figure.error = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return figure;
    }
    if (child == 0) {
        close(fds[0]);
        ChildReport report = measure_here(mock, path, pin, count);
        ssize_t written = write(fds[1], &report, sizeof report);
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    // While the parent held its own write end, read would never see end of file if the child died
    // early.
    close(fds[1]);
    ChildReport report{};
    ssize_t got = read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof report)) {
        figure.error = "the measuring process ended without a report";
        return figure;
    }
    figure.ok = report.ok != 0;
    figure.error = report.error;
    figure.heap_per_object = report.heap_per_object;
    figure.peak_rss_per_object = report.peak_rss_per_object;
    return figure;
}

} // namespace bench

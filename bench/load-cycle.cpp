// SPDX-License-Identifier: MIT
// The load cycle, in a forked child so that the parent's own handle on a module does not keep it
// loaded between cycles.
#include "load-cycle.h"

#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

struct ChildReport {
    int ok;
    char error[200];
    size_t cycles;
    double seconds;
};

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One cycle; false with a message in report on the first failing step.
bool cycle(const char *path, ChildReport &report) {
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        snprintf(report.error, sizeof report.error, "dlopen: %s", dlerror());
        return false;
    }
    auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST *f = nullptr;
    const char *failed = nullptr;
    CK_RV rv = CKR_OK;
    if (get_list == nullptr) {
        failed = "no C_GetFunctionList";
    } else if ((rv = get_list(&f)) != CKR_OK) {
        failed = "C_GetFunctionList";
    } else if ((rv = f->C_Initialize(nullptr)) != CKR_OK) {
        failed = "C_Initialize";
    } else {
        CK_SLOT_ID slots[16];
        CK_ULONG count = 16;
        rv = f->C_GetSlotList(CK_TRUE, slots, &count);
        CK_RV finalized = f->C_Finalize(nullptr);
        if (rv != CKR_OK || count == 0) {
            failed = "C_GetSlotList";
        } else if (finalized != CKR_OK) {
            rv = finalized;
            failed = "C_Finalize";
        }
    }
    if (dlclose(library) != 0 && failed == nullptr)
        failed = "dlclose";
    if (failed != nullptr) {
        snprintf(report.error, sizeof report.error, "%s failed (CK_RV 0x%lx)", failed,
                 static_cast<unsigned long>(rv));
        return false;
    }
    return true;
}

ChildReport measure_here(const char *path, bool timed) {
    ChildReport report{};
    for (int i = 0; i < 5; ++i) {
        if (!cycle(path, report))
            return report;
    }
    report.ok = 1;
    if (!timed)
        return report;
    // Batches of some 50 ms each; the best batch counts, as the best repetition does elsewhere.
    double start = cpu_seconds();
    size_t probe = 0;
    while (cpu_seconds() - start < 0.01) {
        if (!cycle(path, report))
            return report.ok = 0, report;
        ++probe;
    }
    size_t per_batch = std::max<size_t>(probe * 5, 5);
    double best = 0;
    for (int batch = 0; batch < 7; ++batch) {
        double began = cpu_seconds();
        for (size_t i = 0; i < per_batch; ++i) {
            if (!cycle(path, report))
                return report.ok = 0, report;
        }
        double each = (cpu_seconds() - began) / double(per_batch);
        best = batch == 0 ? each : std::min(best, each);
    }
    report.cycles = per_batch;
    report.seconds = best;
    return report;
}

} // namespace

LoadFigure measure_load_cycle(const std::string &path, bool timed) {
    LoadFigure figure;
    int fds[2];
    if (pipe(fds) != 0) {
        figure.error = "pipe failed";
        return figure;
    }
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
        ChildReport report = measure_here(path.c_str(), timed);
        ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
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
    figure.cycles = report.cycles;
    figure.seconds = report.seconds;
    return figure;
}

} // namespace bench

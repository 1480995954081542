// SPDX-License-Identifier: MIT
// The cost of a fresh token per test: a module loaded, initialised, asked for its slots, finalised
// and unloaded again, timed in a fresh child process in which nothing else holds the module.
#ifndef VANTOR_BENCH_LOAD_CYCLE_H
#define VANTOR_BENCH_LOAD_CYCLE_H

#include <cstddef>
#include <string>

namespace bench {

struct LoadFigure {
    bool ok = false;
    std::string error;
    size_t cycles = 0;  // cycles timed in the best batch
    double seconds = 0; // CPU seconds per cycle in the best batch
};

// Forks a child that runs the cycle (dlopen, C_GetFunctionList, C_Initialize, C_GetSlotList,
// C_Finalize, dlclose) on the module at path, checking every answer; with timed unset it runs the
// cycle a few times and only checks it.
LoadFigure measure_load_cycle(const std::string &path, bool timed);

} // namespace bench

#endif

// SPDX-License-Identifier: MIT
// Memory taken by many small session objects, measured in a fresh child process.
#ifndef VANTOR_BENCH_MEMORY_H
#define VANTOR_BENCH_MEMORY_H

#include <cstddef>
#include <string>

namespace bench {

struct MemoryFigure {
    bool ok = false;
    std::string error;
    size_t objects = 0;
    // Growth of the bytes malloc hands out (chunk overhead included), per object.
    double heap_per_object = 0;
    // Growth of the peak resident set over the resident set before the objects, per object.
    double peak_rss_per_object = 0;
};

// Forks a child that loads the module at path (vantor when mock is set, else SoftHSM2), opens a
// session, creates count objects of two short attributes and reports the growth.
MemoryFigure measure_objects(bool mock, const std::string &path, const std::string &pin, size_t count);

} // namespace bench

#endif

// SPDX-License-Identifier: MIT
// The benchmark suite: the mock module and SoftHSM2 driven through their function tables in one run,
// a plain memcpy as the physical reference, the calls again from 1 to 16 threads, the memory of many
// small objects, the load cycle of a fresh token against a module that does nothing, and a summary of
// every ratio against its target (also written as JSON with --json).
// With --smoke it only checks that every call gives the expected output.
#include "backend.h"
#include "load-cycle.h"
#include "memory.h"
#include "softhsm-token.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The counter of a paired benchmark: memcpy time over call time, both measured in the same loop.
constexpr const char *MEMCPY_RATIO = "vs_memcpy";

using bench::Backend;
using bench::BulkBuffers;

// The defaults of a run, which parse_options overwrites from the command line. The three paths are
// set at build time, and "none" as the SoftHSM2 path turns the comparison off.
struct Options {
    std::string module = VANTOR_MODULE_PATH;
    std::string softhsm = VANTOR_SOFTHSM_PATH;
    std::string null_module = VANTOR_NULL_MODULE_PATH;
    std::string pin = MOCK_INITIAL_PIN;
    bool smoke = false;
    size_t memory_objects = 1000000;
    // SoftHSM2 takes some 3 KB and tens of microseconds per object, so its large figures stop here.
    size_t softhsm_memory_objects = 100000;
    size_t softhsm_find_max = 100000;
    // The find target needs both FIND_SMALL and FIND_LARGE among these sizes. A list without one
    // of them leaves the ratio uncomputed and the target counted as missed.
    std::vector<size_t> find_sizes = {100, 10000, 100000, 1000000};
    // Scaling divides the rate at the last entry by the rate at the first, so the order of the
    // list matters.
    std::vector<int> thread_counts = {1, 2, 4, 8, 16};
    // An empty path means that no JSON file is written.
    std::string json;
};

// The search sizes that the ratio targets compare.
constexpr size_t FIND_SMALL = 10000;
constexpr size_t FIND_LARGE = 1000000;

// The targets that are not a row of a table below.
constexpr double FIND_TARGET = 1.3;   // at most, per object, FIND_LARGE objects against FIND_SMALL
constexpr double MEMORY_TARGET = 128; // at most, bytes per small session object
constexpr double LOAD_TARGET = 1.5;   // at most, the mock's load cycle against the null module's

// The best (smallest) CPU seconds per iteration of each benchmark over its repetitions. CPU time,
// not wall time: on a shared machine it leaves out the time other processes held the core.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    explicit CollectingReporter(OutputOptions options) : ConsoleReporter(options) {}

    // Google Benchmark hands over finished runs here. The figures the summary needs are picked out
    // first, and then the base class prints the runs as usual.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Aggregates such as the mean would otherwise count as further repetitions, and a run
            // with no iterations would divide by zero.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            if (run.run_name.function_name.find(THREADED) != std::string::npos) {
                // Calls of all threads over the wall time they ran side by side; the best repetition.
                double rate = static_cast<double>(run.iterations) / run.real_accumulated_time;
                // Keyed by the bare function name, because the full benchmark name also carries
                // suffixes for real time and the thread count. A missing entry starts at 0, so the
                // first repetition wins the max below.
                double &held = rates[run.run_name.function_name][static_cast<int>(run.threads)];
                held = std::max(held, rate);
                continue;
            }
            // Worked out from the raw totals, so the display unit a benchmark chose has no
            // influence: 0.5 s over 1,000,000 iterations is 5e-7 s.
            double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone, and added tells the first repetition from
            // later ones, which can only lower the value.
            auto [it, added] = best.emplace(run.benchmark_name(), seconds);
            if (!added)
                it->second = std::min(it->second, seconds);
            // The counter is set by register_paired alone, so other benchmarks leave no entry in
            // paired.
            auto ratio = run.counters.find(MEMCPY_RATIO);
            if (ratio != run.counters.end())
                paired[run.benchmark_name()].push_back(ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median over the repetitions of a paired benchmark's ratio to memcpy.
    double paired_ratio(const std::string &name) const {
        auto found = paired.find(name);
        // Zero stands for "not measured"; the summary then leaves the column blank and counts the
        // target as missed.
        if (found == paired.end() || found->second.empty())
            return 0;
        // Sorting needs a copy, since the method is const and the stored order stays as it was.
        std::vector<double> ratios = found->second;
        std::sort(ratios.begin(), ratios.end());
        // An even number of repetitions takes the upper of the two middle values: with four, index
        // 2.
        return ratios[ratios.size() / 2];
    }
    // The keys are full benchmark names such as "vantor/C_GetInfo", which summarise builds again
    // to look them up.
    std::map<std::string, double> best;
    std::map<std::string, std::vector<double>> paired;
    // Aggregate calls per second of the threaded benchmarks, by name and thread count.
    std::map<std::string, std::map<int, double>> rates;

    // Marks a benchmark as threaded. register_threaded puts it into the name, ReportRuns sorts by
    // it and summarise looks rates up with it, so it must not occur in the name of another kind of
    // benchmark.
    static constexpr const char *THREADED = "/threads/";
};

// The session of each backend that holds the objects of the current search size, built on first
// use. Only one size lives at a time: closing its session takes its objects with it, which matters
// for SoftHSM2, where every session sees the session objects of all the others.
struct Populations {
    // An invalid session handle means that nothing is held for the backend.
    struct Population {
        size_t count = 0;
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    };
    // Keyed by address, so a Backend must stay in place as long as its population is in use.
    std::map<Backend *, Population> current;

    // Hands back the held session when the size matches; otherwise replaces it. The caller must
    // not close the session, because the next search of the same size uses it again.
    CK_RV get(Backend &backend, size_t count, CK_SESSION_HANDLE *session) {
        Population &held = current[&backend];
        if (held.session != CK_INVALID_HANDLE && held.count == count) {
            *session = held.session;
            return CKR_OK;
        }
        if (held.session != CK_INVALID_HANDLE)
            backend.f->C_CloseSession(held.session);
        // Forgets the closed handle before opening anew, so that a failed open does not leave it
        // behind for the next caller.
        held = Population{};
        CK_RV rv = bench::open_session(backend, session);
        if (rv != CKR_OK)
            return rv;
        held = Population{count, *session};
        return bench::populate(backend, *session, count);
    }
};

std::string rv_message(const char *what, CK_RV rv) {
    char text[96];
    snprintf(text, sizeof text, "%s: CK_RV 0x%lx", what, static_cast<unsigned long>(rv));
    return text;
}

// Registers a benchmark of a call that needs no buffers; the call is checked once before timing.
template <typename Call> void register_call(Backend &backend, const char *op, Call call) {
    std::string name = backend.name + "/" + op;
    // The lambda runs later, inside RunSpecifiedBenchmarks, so the backend it refers to must still
    // exist then. Google Benchmark may enter it several times while it settles on an iteration
    // count, and the check is repeated on each entry, outside the timed loop.
    benchmark::RegisterBenchmark(name.c_str(), [&backend, call, op](benchmark::State &state) {
        CK_RV rv = call(backend, true);
        if (rv != CKR_OK) {
            state.SkipWithError(rv_message(op, rv).c_str());
            return;
        }
        // DoNotOptimize uses the return code so that the compiler cannot drop the call; the code
        // itself is not examined inside the loop.
        for (auto _ : state)
            benchmark::DoNotOptimize(call(backend, false));
    });
}

using BulkCall = CK_RV (*)(Backend &, BulkBuffers &, bool);

// Registers a call on the shared 1 MiB buffers. The benchmarks run one after another, which is
// what allows them to use the same output buffer.
void register_bulk(Backend &backend, BulkBuffers &buffers, const char *op, BulkCall call) {
    std::string name = backend.name + "/" + op;
    benchmark::RegisterBenchmark(name.c_str(), [&backend, &buffers, call, op](benchmark::State &state) {
        // The checked call also touches the input, and the output where the call fills it, before
        // timing starts, so first-use page faults stay out of the measurement.
        CK_RV rv = call(backend, buffers, true);
        if (rv != CKR_OK) {
            state.SkipWithError(rv_message(op, rv).c_str());
            return;
        }
        // ClobberMemory makes the compiler treat the written buffer as read, so the stores of one
        // iteration cannot be skipped in favour of the next.
        for (auto _ : state) {
            benchmark::DoNotOptimize(call(backend, buffers, false));
            benchmark::ClobberMemory();
        }
        // Gives the throughput column on the console; the summary computes its own bandwidth from
        // the seconds.
        state.SetBytesProcessed(state.iterations() * bench::BULK_SIZE);
    })->Unit(benchmark::kMicrosecond);
}

// The call and a memcpy of the same size in turn, each timed on its own, so that whatever else the
// machine is doing weighs on both alike; the ratio of their times is the call's share of the
// memcpy bandwidth.
void register_paired(Backend &backend, BulkBuffers &buffers, const char *op, BulkCall call) {
    // The "+memcpy" ending has to match the name summarise passes to paired_ratio.
    std::string name = backend.name + "/" + op + "+memcpy";
    benchmark::RegisterBenchmark(name.c_str(), [&backend, &buffers, call, op](benchmark::State &state) {
        CK_RV rv = call(backend, buffers, true);
        if (rv != CKR_OK) {
            state.SkipWithError(rv_message(op, rv).c_str());
            return;
        }
        using clock = std::chrono::steady_clock;
        clock::duration in_call{}, in_memcpy{};
        // A destination of its own, so the copy does not overwrite the call's output. The vector
        // is zeroed on creation, which brings its pages in before the first timed copy.
        std::vector<CK_BYTE> copy(bench::BULK_SIZE);
        for (auto _ : state) {
            auto start = clock::now();
            benchmark::DoNotOptimize(call(backend, buffers, false));
            benchmark::ClobberMemory();
            // One clock reading ends the call and starts the copy, so no time falls between the
            // two.
            auto between = clock::now();
            memcpy(copy.data(), buffers.input.data(), bench::BULK_SIZE);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            auto end = clock::now();
            // Summing over the iterations first and dividing once at the end keeps one very short
            // or long iteration from dominating the ratio.
            in_call += between - start;
            in_memcpy += end - between;
        }
        // Both handle the same number of bytes, so the inverse ratio of the times is the ratio of
        // the bandwidths: 20 us for the copy and 25 us for the call give 0.8.
        state.counters[MEMCPY_RATIO] =
            std::chrono::duration<double>(in_memcpy).count() / std::chrono::duration<double>(in_call).count();
    })->Unit(benchmark::kMicrosecond);
}

// A call that each thread runs in a session of its own.
struct ThreadedOp {
    const char *name;
    bool needs_object; // the thread's session holds a label object that the call reads
    CK_RV (*call)(Backend &, CK_SESSION_HANDLE, CK_OBJECT_HANDLE, bool);
    double target; // minimum of the rate on 16 threads over the rate on one
};

CK_RV threaded_attribute(Backend &b, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool check) {
    return bench::get_attribute(b, session, object, check);
}
CK_RV threaded_create_destroy(Backend &b, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE, bool) {
    return bench::create_destroy_object(b, session);
}
// The thread's own session stays open while the call opens and closes a second one beside it.
CK_RV threaded_open_close(Backend &b, CK_SESSION_HANDLE, CK_OBJECT_HANDLE, bool) {
    return bench::open_close_session(b);
}
// Nine reads of the session's object, then a create + destroy in the same session: one call of the
// benchmark is the ten of them.
CK_RV threaded_mixed(Backend &b, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool check) {
    for (int i = 0; i < 9; ++i) {
        // With check set, the label is compared on each of the nine reads, and the first failure
        // ends the call.
        CK_RV rv = bench::get_attribute(b, session, object, check);
        if (rv != CKR_OK)
            return rv;
    }
    return bench::create_destroy_object(b, session);
}

// The rows are registered for timing, run by smoke and looked up again by summarise, with the name
// as the key. The last number is the scaling target, which is applied to the mock only.
const ThreadedOp THREADED_OPS[] = {
    {"C_GetAttributeValue", true, threaded_attribute, 8.0},
    {"C_CreateObject+C_DestroyObject", false, threaded_create_destroy, 4.0},
    {"C_OpenSession+C_CloseSession", false, threaded_open_close, 2.0},
    {"9xC_GetAttributeValue+C_CreateObject+C_DestroyObject", true, threaded_mixed, 6.0},
};

// The call from 1, 2, 4, ... threads at once, each in its own session opened before the timing starts
// and closed after it; the aggregate rate over wall time is what counts.
void register_threaded(Backend &backend, const ThreadedOp &op, const std::vector<int> &thread_counts) {
    std::string name = backend.name + CollectingReporter::THREADED + op.name;
    // op is copied into the lambda. Google Benchmark runs the lambda in every thread of a run, so
    // each gets its own session variable and object.
    auto *registered = benchmark::RegisterBenchmark(name.c_str(), [&backend, op](benchmark::State &state) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        CK_RV rv = bench::open_session(backend, &session);
        if (rv != CKR_OK) {
            state.SkipWithError(rv_message("C_OpenSession", rv).c_str());
            return;
        }
        // A failed creation yields an invalid handle, and the checked call right after reports it
        // as an error.
        CK_OBJECT_HANDLE object = op.needs_object ? bench::create_label_object(backend, session) : 0;
        rv = op.call(backend, session, object, true);
        if (rv != CKR_OK) {
            // The session is closed on this path too, because no later code knows its handle.
            backend.f->C_CloseSession(session);
            state.SkipWithError(rv_message(op.name, rv).c_str());
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(op.call(backend, session, object, false));
        backend.f->C_CloseSession(session);
    });
    // Wall time has to decide the run length and the rate. CPU time adds up over the threads and
    // would hide how far they ran side by side.
    registered->UseRealTime();
    // Adds one run of the same benchmark for each thread count.
    for (int threads : thread_counts)
        registered->Threads(threads);
}

// Registers a search for either all objects or one label in a session holding count objects. The
// name must stay in step with the ones summarise looks up.
void register_find(Backend &backend, Populations &populations, size_t count, bool by_label) {
    std::string name =
        backend.name + "/C_FindObjects/" + (by_label ? "label/" : "all/") + std::to_string(count);
    benchmark::RegisterBenchmark(name.c_str(), [&backend, &populations, count,
                                                by_label](benchmark::State &state) {
        CK_SESSION_HANDLE session;
        // The first search of a size fills the session here, before timing; later entries with the
        // same size get the held session at once.
        CK_RV rv = populations.get(backend, count, &session);
        if (rv != CKR_OK) {
            state.SkipWithError(rv_message("populate", rv).c_str());
            return;
        }
        // Takes a label from the middle of the population: for 100 objects it is "object-0000050".
        std::string label = bench::object_label(count / 2);
        const std::string *wanted = by_label ? &label : nullptr;
        size_t found = 0;
        rv = bench::find_objects(backend, session, wanted, &found);
        // More than count is accepted, because a session can also see objects that populate did
        // not create.
        if (rv != CKR_OK || found < (by_label ? 1 : count)) {
            state.SkipWithError(rv_message("search", rv).c_str());
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(bench::find_objects(backend, session, wanted, &found));
        // Counts the objects searched through rather than those found, so a label search that
        // finds one object is also rated over the whole population.
        state.SetItemsProcessed(state.iterations() * count);
    })->Unit(benchmark::kMicrosecond);
}

// The reference for the unpaired ratios. It moves BULK_SIZE bytes between the buffers the bulk
// calls use, and summarise looks it up by this exact name.
void register_memcpy(BulkBuffers &buffers) {
    benchmark::RegisterBenchmark("memcpy/1MiB", [&buffers](benchmark::State &state) {
        for (auto _ : state) {
            memcpy(buffers.output.data(), buffers.input.data(), bench::BULK_SIZE);
            benchmark::DoNotOptimize(buffers.output.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(state.iterations() * bench::BULK_SIZE);
    })->Unit(benchmark::kMicrosecond);
}

// The adapters give the calls one signature for the table. Those without an output to compare drop
// the check and leave the return code as the only evidence.
CK_RV call_get_info(Backend &b, bool) {
    return bench::get_info(b);
}
CK_RV call_slot_list(Backend &b, bool) {
    return bench::get_slot_list(b);
}
CK_RV call_token_info(Backend &b, bool) {
    return bench::get_token_info(b);
}
CK_RV call_open_close(Backend &b, bool) {
    return bench::open_close_session(b);
}
CK_RV call_create_destroy(Backend &b, bool) {
    return bench::create_destroy_object(b, b.session);
}
// Reads the object created during setup. If that creation failed, the invalid handle makes this
// call report it.
CK_RV call_attribute(Backend &b, bool check) {
    return bench::get_attribute(b, b.session, b.label_object, check);
}

struct CallOp {
    const char *name;
    CK_RV (*call)(Backend &, bool);
    double target; // minimum speed-up over SoftHSM2, 0 when none is set
};

// A target here is a speed-up over SoftHSM2, so it is judged only when that module takes part.
const CallOp CALL_OPS[] = {
    {"C_GetInfo", call_get_info, 0},
    {"C_GetSlotList", call_slot_list, 0},
    {"C_GetTokenInfo", call_token_info, 0},
    {"C_OpenSession+C_CloseSession", call_open_close, 20},
    {"C_CreateObject+C_DestroyObject", call_create_destroy, 250},
    {"C_GetAttributeValue", call_attribute, 600},
};

// A target above 0 also decides whether main registers the paired benchmark that the target is
// judged on.
struct BulkOp {
    const char *name;
    BulkCall call;
    double target; // minimum fraction of the memcpy bandwidth, 0 when none is set
};

// The rows without a target are calls for which the mock counts the input bytes without reading
// them, which makes a share of memcpy bandwidth meaningless.
const BulkOp BULK_OPS[] = {
    {"C_Encrypt/1MiB", bench::encrypt, 0.8},
    {"C_Decrypt/1MiB", bench::decrypt, 0.8},
    {"C_Digest/1MiB", bench::digest, 0},
    {"C_Sign/1MiB", bench::sign, 0},
    {"C_GenerateRandom/1MiB", bench::generate_random, 0.8},
};

// A comma-separated list of numbers.
template <typename Number> std::vector<Number> parse_list(const std::string &list) {
    std::vector<Number> numbers;
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        // For the last number comma is npos, so the length becomes huge and substr cuts it at the
        // end of the text.
        numbers.push_back(static_cast<Number>(std::stoul(list.substr(at, comma - at))));
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    return numbers;
}

// Parses and removes the suite's own flags, leaving Google Benchmark's.
bool parse_options(int &argc, char **argv, Options &options) {
    // Position 0 keeps the program name. Kept arguments are moved forward in place, and since kept
    // never passes i, no unread argument is overwritten.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Cuts off the flag's own length: "--threads=1,2" leaves "1,2". It relies on the branch
        // having matched the same prefix before.
        auto value = [&arg](const char *flag) { return arg.substr(strlen(flag)); };
        if (arg == "--smoke") {
            options.smoke = true;
        } else if (arg.rfind("--module=", 0) == 0) {
            options.module = value("--module=");
        } else if (arg.rfind("--null-module=", 0) == 0) {
            options.null_module = value("--null-module=");
        } else if (arg.rfind("--softhsm=", 0) == 0) {
            options.softhsm = value("--softhsm=");
        } else if (arg.rfind("--memory-objects=", 0) == 0) {
            // std::stoul throws when the value does not start with a number.
            options.memory_objects = std::stoul(value("--memory-objects="));
        } else if (arg.rfind("--softhsm-memory-objects=", 0) == 0) {
            options.softhsm_memory_objects = std::stoul(value("--softhsm-memory-objects="));
        } else if (arg.rfind("--softhsm-find-max=", 0) == 0) {
            options.softhsm_find_max = std::stoul(value("--softhsm-find-max="));
        } else if (arg.rfind("--find-sizes=", 0) == 0) {
            options.find_sizes = parse_list<size_t>(value("--find-sizes="));
        } else if (arg.rfind("--threads=", 0) == 0) {
            options.thread_counts = parse_list<int>(value("--threads="));
        } else if (arg.rfind("--json=", 0) == 0) {
            options.json = value("--json=");
        } else if (arg == "--help") {
            printf("vantor-bench [--smoke] [--module=PATH] [--null-module=PATH] [--softhsm=PATH|none]\n"
                   "             [--memory-objects=N]\n"
                   "             [--softhsm-memory-objects=N] [--find-sizes=N,N,...] [--softhsm-find-max=N]\n"
                   "             [--threads=N,N,...] [--json=PATH] [Google Benchmark flags]\n");
            // false means "stop without an error": main then exits with 0 before Google Benchmark
            // sees the arguments.
            return false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

// Runs every call once with its output checked; the count of failures.
int smoke(Backend &backend, Populations &populations, BulkBuffers &buffers) {
    int failures = 0;
    auto report = [&](const std::string &what, CK_RV rv) {
        printf("%-10s %-32s %s\n", backend.name.c_str(), what.c_str(), rv == CKR_OK ? "ok" : "FAILED");
        if (rv != CKR_OK) {
            printf("           %s\n", rv_message(what.c_str(), rv).c_str());
            ++failures;
        }
    };
    for (const CallOp &op : CALL_OPS)
        report(op.name, op.call(backend, true));
    for (const BulkOp &op : BULK_OPS)
        report(op.name, op.call(backend, buffers, true));
    const size_t count = 100;
    CK_SESSION_HANDLE session;
    CK_RV rv = populations.get(backend, count, &session);
    report("populate 100", rv);
    // The searches need the filled session, so the rest is left out when it could not be built.
    if (rv != CKR_OK)
        return failures;
    // The mock's search session sees its own objects and the five preloaded token objects; SoftHSM2
    // shows every session's objects to every session.
    bool mock = backend.name == "vantor";
    size_t found = 0;
    rv = bench::find_objects(backend, session, nullptr, &found);
    // For the mock the count must be exactly 105. For SoftHSM2 objects of other sessions, such as
    // the label object from setup, may come on top, so 100 is the lower bound.
    bool right = mock ? found == count + 5 : found >= count;
    // A search that succeeds with the wrong count is turned into an error, while a failed one
    // keeps its own code.
    report("C_FindObjects/all/100", rv == CKR_OK && !right ? CKR_GENERAL_ERROR : rv);
    std::string label = bench::object_label(count / 2);
    rv = bench::find_objects(backend, session, &label, &found);
    // object_label gives each index its own text, so exactly one object may match.
    report("C_FindObjects/label/100", rv == CKR_OK && found != 1 ? CKR_GENERAL_ERROR : rv);
    // The threaded calls, checked on every call from four threads at once.
    for (const ThreadedOp &op : THREADED_OPS) {
        // The vector has its full size before the threads start, so their references stay valid.
        // Each thread writes its own element, and reading waits for the join.
        std::vector<CK_RV> results(4, CKR_OK);
        std::vector<std::thread> threads;
        for (CK_RV &result : results) {
            threads.emplace_back([&backend, &op, &result] {
                CK_SESSION_HANDLE own = CK_INVALID_HANDLE;
                result = bench::open_session(backend, &own);
                if (result != CKR_OK)
                    return;
                CK_OBJECT_HANDLE object = op.needs_object ? bench::create_label_object(backend, own) : 0;
                // The first failed call ends the loop and keeps its code in result.
                for (int i = 0; i < 1000 && result == CKR_OK; ++i)
                    result = op.call(backend, own, object, true);
                // The session is closed after a failure as well, but the code of the close counts
                // only if nothing failed before it.
                CK_RV closed = backend.f->C_CloseSession(own);
                if (result == CKR_OK)
                    result = closed;
            });
        }
        CK_RV rv_all = CKR_OK;
        // Every thread is joined even after a failure, because destroying a joinable std::thread
        // ends the program. With several failures, the last one is reported.
        for (size_t i = 0; i < threads.size(); ++i) {
            threads[i].join();
            if (results[i] != CKR_OK)
                rv_all = results[i];
        }
        report(std::string("4 threads: ") + op.name, rv_all);
    }
    return failures;
}

const char *verdict(bool met) {
    return met ? "met" : "MISSED";
}

struct Tally {
    int met = 0;
    int total = 0;
    // Adds to the totals as it returns the text, so it must be called once per target. The JSON
    // output uses verdict instead, which counts nothing.
    const char *count(bool ok) {
        ++total;
        met += ok ? 1 : 0;
        return verdict(ok);
    }
};

// The pattern must take exactly one double. Results longer than 31 characters are cut.
std::string format(const char *pattern, double value) {
    char text[32];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

// Picks the unit by size: 2.5e-7 s reads "250.0 ns" and 4.2e-5 s reads "42.00 us".
std::string time_text(double seconds) {
    char text[32];
    if (seconds < 1e-6)
        snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    return text;
}

// The figures of the summary as one JSON document, for the chart and for comparing runs.
class JsonOut {
  public:
    // The key is null for the root and for array elements, which have no name in JSON. The comma
    // belongs to the enclosing level, so it is written before first_ is reset for the new one.
    void open(const char *key, char bracket) {
        separate();
        if (key != nullptr)
            text_ += quoted(key) + ":";
        text_ += bracket;
        first_ = true;
    }
    void close(char bracket) {
        text_ += bracket;
        // The enclosing level now holds at least the element just closed, so whatever follows
        // needs a comma. That is why one flag is enough and no stack of levels is kept.
        first_ = false;
    }
    void number(const char *key, double value) {
        separate();
        char digits[40];
        snprintf(digits, sizeof digits, "%.6g", value);
        // JSON has no notation for infinity or NaN, so such values are written as null.
        text_ += quoted(key) + ":" + (std::isfinite(value) ? digits : "null");
    }
    void string(const char *key, const std::string &value) {
        separate();
        text_ += quoted(key) + ":" + quoted(value);
    }
    bool write(const std::string &path) const {
        FILE *file = fopen(path.c_str(), "w");
        if (file == nullptr)
            return false;
        bool ok = fputs(text_.c_str(), file) >= 0 && fputc('\n', file) != EOF;
        // fclose comes first in the expression so that it runs even after a failed write. It also
        // flushes the buffer, which is where a full disk may first show.
        return fclose(file) == 0 && ok;
    }

  private:
    void separate() {
        if (!first_)
            text_ += ",";
        first_ = false;
    }
    // Escapes nothing, so keys and values must be free of quotes, backslashes and control
    // characters. The callers pass fixed names and numbers.
    static std::string quoted(const std::string &value) { return "\"" + value + "\""; }
    std::string text_;
    bool first_ = true;
};

// The load cycles of the modules, by module name ("vantor", "null", "softhsm2").
using LoadFigures = std::map<std::string, bench::LoadFigure>;

// Prints the tables and builds the JSON document side by side, and the tally collects the verdicts
// of the sections. Each open on the JSON writer needs its matching close on every path, including
// the early continues.
void summarise(const CollectingReporter &reporter, bool with_softhsm, const Options &options,
               const bench::MemoryFigure &mock_memory, const bench::MemoryFigure &softhsm_memory,
               const LoadFigures &loads) {
    const std::map<std::string, double> &best = reporter.best;
    // Zero means that there is no figure, for instance because a filter left the benchmark out or
    // it was skipped with an error.
    auto lookup = [&best](const std::string &name) {
        auto found = best.find(name);
        return found == best.end() ? 0.0 : found->second;
    };
    Tally tally;
    JsonOut json;
    json.open(nullptr, '{');
    printf("\n== Summary (one run; ratios are what the targets speak of)\n");

    json.open("calls", '[');
    if (with_softhsm) {
        printf("\nvantor against SoftHSM2 (time per call; ratio = SoftHSM2 time / vantor time)\n");
        printf("  %-34s %12s %12s %10s  %s\n", "operation", "vantor", "softhsm2", "ratio", "target");
    } else {
        printf("\nSoftHSM2 comparison skipped (see the message above); its targets are not judged.\n");
        printf("  %-34s %12s\n", "operation", "vantor");
    }
    // Bulk calls and searches appear here for comparison only; their targets are judged in later
    // sections, so they carry 0.
    std::vector<std::pair<std::string, double>> rows;
    for (const CallOp &op : CALL_OPS)
        rows.emplace_back(op.name, op.target);
    for (const BulkOp &op : BULK_OPS)
        rows.emplace_back(op.name, 0.0);
    for (size_t count : options.find_sizes) {
        rows.emplace_back("C_FindObjects/all/" + std::to_string(count), 0.0);
        rows.emplace_back("C_FindObjects/label/" + std::to_string(count), 0.0);
    }
    for (const auto &[op, target] : rows) {
        double mine = lookup("vantor/" + op);
        double theirs = with_softhsm ? lookup("softhsm2/" + op) : 0;
        json.open(nullptr, '{');
        json.string("name", op);
        json.number("vantor_seconds", mine);
        json.number("softhsm2_seconds", theirs);
        json.number("target", target);
        // Without SoftHSM2 these targets are neither met nor missed and stay out of the total.
        if (!with_softhsm) {
            printf("  %-34s %12s\n", op.c_str(), mine == 0 ? "-" : time_text(mine).c_str());
            json.close('}');
            continue;
        }
        // With SoftHSM2 taking part, a target whose figure is missing on either side counts as
        // missed instead of dropping out of the total.
        if (mine == 0 || theirs == 0) {
            printf("  %-34s %12s %12s %10s\n", op.c_str(), mine == 0 ? "-" : time_text(mine).c_str(),
                   theirs == 0 ? "-" : time_text(theirs).c_str(), "-");
            if (target > 0)
                tally.count(false);
            json.close('}');
            continue;
        }
        // Above 1 the mock is faster: 24 us against 40 ns is a ratio of 600.
        double ratio = theirs / mine;
        json.number("ratio", ratio);
        std::string goal;
        if (target > 0) {
            bool met = ratio >= target;
            goal = ">= " + std::to_string(static_cast<int>(target)) + "x: " + tally.count(met);
            json.string("verdict", verdict(met));
        }
        json.close('}');
        printf("  %-34s %12s %12s %9.1fx  %s\n", op.c_str(), time_text(mine).c_str(),
               time_text(theirs).c_str(), ratio, goal.c_str());
    }
    json.close(']');

    // The CPU seconds of the separate memcpy benchmark, used for the unpaired column, which is
    // shown but not judged.
    double reference = lookup("memcpy/1MiB");
    printf("\nvantor bulk calls against memcpy of 1 MiB in the same run (ratio = call bandwidth / memcpy\n"
           "bandwidth; paired = the same, with the call and a memcpy timed in turn in one loop)\n");
    printf("  %-34s %12s %10s %10s  %s\n", "operation", "GB/s", "ratio", "paired", "target");
    if (reference > 0)
        printf("  %-34s %12.2f %10s\n", "memcpy/1MiB", bench::BULK_SIZE / reference / 1e9, "1.00");
    json.number("memcpy_seconds", reference);
    json.open("bulk", '[');
    for (const BulkOp &op : BULK_OPS) {
        std::string name = std::string("vantor/") + op.name;
        double mine = lookup(name);
        double paired = reporter.paired_ratio(name + "+memcpy");
        std::string ratio = mine > 0 && reference > 0 ? format("%.2f", reference / mine) : "-";
        std::string paired_text = paired > 0 ? format("%.2f", paired) : "";
        std::string goal;
        json.open(nullptr, '{');
        json.string("name", op.name);
        json.number("seconds", mine);
        json.number("paired", paired);
        json.number("target", op.target);
        if (op.target > 0) {
            // The verdict rests on the paired median. If that benchmark did not run, the value is
            // 0 and the target is missed.
            bool met = paired >= op.target;
            goal = ">= " + format("%.1f", op.target) + " (paired): " + tally.count(met);
            json.string("verdict", verdict(met));
        }
        json.close('}');
        printf("  %-34s %12s %10s %10s  %s\n", op.name,
               mine > 0 ? format("%.2f", bench::BULK_SIZE / mine / 1e9).c_str() : "-", ratio.c_str(),
               paired_text.c_str(), goal.c_str());
    }
    json.close(']');
    printf("  (the count digest and the prefix signature count the bytes without reading them)\n");

    printf("\nThreads, each in its own session: calls per second of all threads together over wall time\n"
           "(scaling = the rate on %d threads / the rate on one)\n",
           options.thread_counts.empty() ? 0 : options.thread_counts.back());
    printf("  %-52s %-9s", "operation", "module");
    for (int threads : options.thread_counts)
        printf(" %9d", threads);
    printf(" %8s  %s\n", "scaling", "target");
    json.open("threads", '[');
    for (const ThreadedOp &op : THREADED_OPS) {
        for (const char *module : {"vantor", "softhsm2"}) {
            if (!with_softhsm && std::string(module) == "softhsm2")
                continue;
            // The end iterator is allowed here: the loop below tests for it and shows a rate of 0.
            auto found = reporter.rates.find(std::string(module) + CollectingReporter::THREADED + op.name);
            bool judged = std::string(module) == "vantor";
            printf("  %-52s %-9s", op.name, module);
            json.open(nullptr, '{');
            json.string("name", op.name);
            json.string("module", module);
            json.open("rates", '{');
            double one = 0, most = 0;
            for (int threads : options.thread_counts) {
                double rate = 0;
                if (found != reporter.rates.end() && found->second.count(threads) != 0)
                    rate = found->second.at(threads);
                // The base of the scaling is the first thread count in the list, which is 1 by
                // default.
                if (threads == options.thread_counts.front())
                    one = rate;
                // Overwritten on every pass, so after the loop it holds the rate of the last count
                // in the list, not the highest rate.
                most = rate;
                json.number(std::to_string(threads).c_str(), rate);
                printf(" %8.2fM", rate / 1e6);
            }
            json.close('}');
            // 10M calls per second on one thread and 90M on 16 give 9.0, which meets a target of
            // 8.0. Without a base rate the scaling is 0 and the target is missed.
            double scaling = one > 0 ? most / one : 0;
            json.number("scaling", scaling);
            std::string goal;
            if (judged) {
                bool met = scaling >= op.target;
                goal = ">= " + format("%.1f", op.target) + ": " + tally.count(met);
                json.number("target", op.target);
                json.string("verdict", verdict(met));
            }
            json.close('}');
            printf(" %7.2fx  %s\n", scaling, goal.c_str());
        }
    }
    json.close(']');

    printf("\nvantor searches: time per object in the searched session\n");
    printf("  %-16s", "search");
    for (size_t count : options.find_sizes)
        printf(" %12zu", count);
    printf(" %14s  %s\n", (std::to_string(FIND_LARGE) + "/" + std::to_string(FIND_SMALL)).c_str(), "target");
    json.open("find", '[');
    for (const char *kind : {"all", "label"}) {
        // The label search gets its ratio printed too, but only the search for all objects has a
        // target.
        bool judged = std::string(kind) == "all";
        printf("  %-16s", kind);
        json.open(nullptr, '{');
        json.string("kind", kind);
        json.open("per_object_seconds", '{');
        for (size_t count : options.find_sizes) {
            double seconds =
                lookup("vantor/C_FindObjects/" + std::string(kind) + "/" + std::to_string(count));
            // Time per object makes the sizes comparable: 5 ms over 1,000,000 objects is 5 ns
            // each. A missing figure is written as 0.
            json.number(std::to_string(count).c_str(), seconds / double(count));
            printf(" %12s", seconds == 0 ? "-" : time_text(seconds / double(count)).c_str());
        }
        json.close('}');
        double small = lookup("vantor/C_FindObjects/" + std::string(kind) + "/" + std::to_string(FIND_SMALL));
        double large = lookup("vantor/C_FindObjects/" + std::string(kind) + "/" + std::to_string(FIND_LARGE));
        if (small > 0 && large > 0) {
            // Shows how the cost per object grows with the population. 12 ms for 1,000,000 objects
            // is 12 ns each and 100 us for 10,000 is 10 ns each, so the ratio is 1.2.
            double ratio = (large / double(FIND_LARGE)) / (small / double(FIND_SMALL));
            json.number("ratio", ratio);
            std::string goal;
            if (judged) {
                bool met = ratio <= FIND_TARGET;
                goal = format("<= %.1fx: ", FIND_TARGET) + std::string(tally.count(met));
                json.number("target", FIND_TARGET);
                json.string("verdict", verdict(met));
            }
            printf(" %13.2fx  %s\n", ratio, goal.c_str());
        } else {
            // Without both sizes there is no ratio, and the target counts as missed.
            if (judged)
                tally.count(false);
            printf(" %14s\n", "-");
        }
        json.close('}');
    }
    json.close(']');

    printf("\nMemory of session objects of two short attributes (fresh process, bytes per object)\n");
    printf("  %-10s %10s %14s %14s  %s\n", "module", "objects", "heap", "peak RSS", "target");
    json.open("memory", '[');
    auto memory_row = [&tally, &json](const char *name, const bench::MemoryFigure &figure, bool judged) {
        json.open(nullptr, '{');
        json.string("module", name);
        json.number("objects", double(figure.objects));
        // A failed measurement prints its own message, or "not measured" when it has none, and a
        // judged row still counts against the total.
        if (!figure.ok) {
            printf("  %-10s %10zu %s\n", name, figure.objects,
                   figure.error.empty() ? "not measured" : figure.error.c_str());
            if (judged)
                tally.count(false);
            json.close('}');
            return;
        }
        json.number("heap_per_object", figure.heap_per_object);
        json.number("peak_rss_per_object", figure.peak_rss_per_object);
        std::string goal;
        if (judged) {
            // The larger of the two figures has to stay within the limit, so 90 bytes of heap with
            // 140 bytes of peak RSS misses the target of 128.
            bool ok = std::max(figure.heap_per_object, figure.peak_rss_per_object) <= MEMORY_TARGET;
            goal = format("<= %.0f B: ", MEMORY_TARGET) + std::string(tally.count(ok));
            json.number("target", MEMORY_TARGET);
            json.string("verdict", verdict(ok));
        }
        json.close('}');
        printf("  %-10s %10zu %14.1f %14.1f  %s\n", name, figure.objects, figure.heap_per_object,
               figure.peak_rss_per_object, goal.c_str());
    };
    memory_row("vantor", mock_memory, true);
    if (with_softhsm)
        memory_row("softhsm2", softhsm_memory, false);
    json.close(']');
    if (with_softhsm && mock_memory.ok && softhsm_memory.ok)
        printf("  SoftHSM2 / vantor heap per object: %.1fx\n",
               softhsm_memory.heap_per_object / mock_memory.heap_per_object);

    printf("\nA fresh token per test: dlopen, C_GetFunctionList, C_Initialize, C_GetSlotList, C_Finalize,\n"
           "dlclose in a fresh process (CPU time per cycle, best batch; ratio = module / null module)\n");
    printf("  %-10s %12s %10s  %s\n", "module", "per cycle", "ratio", "target");
    json.open("load", '[');
    auto load_seconds = [&loads](const char *module) {
        auto found = loads.find(module);
        return found != loads.end() && found->second.ok ? found->second.seconds : 0.0;
    };
    // The cycle of the null module is the cost of loading any module at all, and the other cycles
    // are divided by it.
    double floor = load_seconds("null");
    for (const char *module : {"vantor", "null", "softhsm2"}) {
        // SoftHSM2 has no entry when its load cycle was not measured, so its row is left out
        // rather than shown as failed.
        auto found = loads.find(module);
        if (found == loads.end())
            continue;
        const bench::LoadFigure &figure = found->second;
        bool judged = std::string(module) == "vantor";
        json.open(nullptr, '{');
        json.string("module", module);
        if (!figure.ok) {
            printf("  %-10s %s\n", module, figure.error.empty() ? "not measured" : figure.error.c_str());
            if (judged)
                tally.count(false);
            json.close('}');
            continue;
        }
        json.number("seconds", figure.seconds);
        std::string ratio = "-", goal;
        if (floor > 0) {
            ratio = format("%.2fx", figure.seconds / floor);
            json.number("ratio", figure.seconds / floor);
        }
        if (judged) {
            // Testing floor first avoids a division by zero and turns a missing null figure into a
            // missed target. 3 ms against 2 ms is 1.5, just within the limit.
            bool met = floor > 0 && figure.seconds / floor <= LOAD_TARGET;
            goal = format("<= %.1fx: ", LOAD_TARGET) + std::string(tally.count(met));
            json.number("target", LOAD_TARGET);
            json.string("verdict", verdict(met));
        }
        json.close('}');
        printf("  %-10s %12s %10s  %s\n", module, time_text(figure.seconds).c_str(), ratio.c_str(),
               goal.c_str());
    }
    json.close(']');

    printf("\nTargets met: %d of %d\n", tally.met, tally.total);
    json.open("targets", '{');
    json.number("met", tally.met);
    json.number("total", tally.total);
    json.close('}');
    // Written as a string, unlike the other figures, so a reader of the JSON has to convert it.
    json.string("cpus", std::to_string(std::thread::hardware_concurrency()));
    json.close('}');
    // The root object is closed above, so the text is complete here. A failed write is reported on
    // stderr and leaves the exit code unchanged.
    if (!options.json.empty()) {
        if (json.write(options.json))
            printf("Figures written to %s\n", options.json.c_str());
        else
            fprintf(stderr, "vantor-bench: cannot write %s\n", options.json.c_str());
    }
}

} // namespace

// Runs in a fixed order: options, the choice of modules, the measurements in child processes,
// loading both modules here, then either the smoke checks or the benchmarks with their summary.
// Exit code 2 means an unknown argument and 1 a mock that could not be prepared or a failed smoke
// check.
int main(int argc, char **argv) {
    Options options;
    if (!parse_options(argc, argv, options))
        return 0;
    // Takes the flags it knows out of argv, so whatever is left after both parsers is an unknown
    // argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    // SoftHSM2 joins when its library and tool are present; otherwise the comparison is skipped.
    bool with_softhsm = false;
    // Declared before the backends and therefore destroyed after them, so SoftHSM2 is finalised
    // and unloaded before its token object goes.
    std::unique_ptr<bench::SoftHsmToken> token;
    if (options.softhsm == "none") {
        printf("SoftHSM2 comparison skipped: disabled with --softhsm=none\n");
    } else if (access(options.softhsm.c_str(), R_OK) != 0) {
        printf("SoftHSM2 comparison skipped: %s not found (Debian package softhsm2)\n",
               options.softhsm.c_str());
    } else {
        token = std::make_unique<bench::SoftHsmToken>();
        std::string error;
        if (token->create(error))
            with_softhsm = true;
        else
            printf("SoftHSM2 comparison skipped: %s\n", error.c_str());
    }

    // Memory and load cycles first, in children forked before this process has loaded either module.
    bench::MemoryFigure mock_memory, softhsm_memory;
    LoadFigures loads;
    loads["vantor"] = bench::measure_load_cycle(options.module, !options.smoke);
    loads["null"] = bench::measure_load_cycle(options.null_module, !options.smoke);
    if (with_softhsm)
        loads["softhsm2"] = bench::measure_load_cycle(options.softhsm, !options.smoke);
    if (options.smoke) {
        for (const auto &[module, figure] : loads)
            printf("%-10s %-32s %s%s%s\n", module.c_str(), "load cycle", figure.ok ? "ok" : "FAILED",
                   figure.ok ? "" : ": ", figure.error.c_str());
    }
    if (!options.smoke) {
        // The first argument says whether the module is the mock. SoftHSM2 is measured with its
        // own PIN and a smaller number of objects.
        mock_memory = bench::measure_objects(true, options.module, options.pin, options.memory_objects);
        if (with_softhsm)
            softhsm_memory = bench::measure_objects(false, options.softhsm, bench::SoftHsmToken::PIN,
                                                    options.softhsm_memory_objects);
    }

    std::string error;
    Backend mock;
    if (!bench::open_vantor(mock, options.module, options.pin, error)) {
        fprintf(stderr, "vantor-bench: cannot prepare %s: %s\n", options.module.c_str(), error.c_str());
        return 1;
    }
    Backend softhsm;
    // A failure here drops SoftHSM2 from the benchmarks only. Its load figure has already been
    // taken and still appears in the load table or in the smoke result.
    if (with_softhsm && !bench::open_softhsm(softhsm, options.softhsm, bench::SoftHsmToken::PIN, error)) {
        printf("SoftHSM2 comparison skipped: cannot prepare %s: %s\n", options.softhsm.c_str(),
               error.c_str());
        with_softhsm = false;
    }

    // The buffers and populations must outlive RunSpecifiedBenchmarks, since the registered
    // lambdas hold references to them.
    BulkBuffers buffers;
    Populations populations;
    std::vector<Backend *> backends = {&mock};
    if (with_softhsm)
        backends.push_back(&softhsm);

    if (options.smoke) {
        int failures = 0;
        // The load cycles were printed earlier; here their failures are added to those of the
        // calls, so either kind makes the exit code 1.
        for (const auto &entry : loads)
            failures += entry.second.ok ? 0 : 1;
        for (Backend *backend : backends)
            failures += smoke(*backend, populations, buffers);
        return failures == 0 ? 0 : 1;
    }

    // Benchmarks run in the order of registration, so the order below is also the order of
    // measurement.
    register_memcpy(buffers);
    for (Backend *backend : backends) {
        for (const CallOp &op : CALL_OPS)
            register_call(*backend, op.name, op.call);
        for (const BulkOp &op : BULK_OPS)
            register_bulk(*backend, buffers, op.name, op.call);
        // The bandwidth targets apply to the mock alone, so only its targeted calls are paired
        // with a memcpy.
        if (backend == &mock) {
            for (const BulkOp &op : BULK_OPS) {
                if (op.target > 0)
                    register_paired(*backend, buffers, op.name, op.call);
            }
        }
        // Before the searches: their populations stay open after them, and SoftHSM2 closes a session
        // in time that grows with every session object it holds.
        for (const ThreadedOp &op : THREADED_OPS)
            register_threaded(*backend, op, options.thread_counts);
        // The size is the outer loop so that both searches of one size follow each other and share
        // a population. With the loops swapped, the sizes would be built a second time for the
        // label searches.
        for (size_t count : options.find_sizes) {
            if (backend == &softhsm && count > options.softhsm_find_max)
                continue;
            register_find(*backend, populations, count, false);
            register_find(*backend, populations, count, true);
        }
    }

    // Colour codes are used only when the output is a terminal, so a redirected table stays plain
    // text.
    CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The verdicts do not reach the exit code: a run with missed targets still returns 0.
    summarise(reporter, with_softhsm, options, mock_memory, softhsm_memory, loads);
    benchmark::Shutdown();
    return 0;
}

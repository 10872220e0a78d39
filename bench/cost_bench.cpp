// One cost evaluation over N beads: the straightforward kernel against the
// packed kernels on each vector unit, for amplitude and phase drive vectors.
#include <benchmark/benchmark.h>

#include <string>

#include "anneal/anneal_amplitudes.hpp"
#include "bench_models.hpp"
#include "core/packed_model.hpp"
#include "core/simd_path.hpp"
#include "refine/reduced_objective.hpp"

using namespace drivefit;
using drivefit::bench::model_fixture;

namespace {

const cost_sites& sites() { return amplitude_anneal_default_sites.candidate_cost; }

// The path is chosen on the first call and kept. Being static, it outlives the call, so callers
// may hold its address.
const simd_path& best_path()
{
    static const simd_path path = best_simd_path();
    return path;
}

// Each bead costs two quadratic forms, one per axis. The inverted rate turns time per iteration
// into time per form: with 100 beads and 2 microseconds per evaluation, 200 forms give 10 ns each.
void per_form(benchmark::State& state, int beads)
{
    state.counters["per_form"] = benchmark::Counter(
        2.0 * beads, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// packed: null for the straightforward kernel.
void cost_benchmark(benchmark::State& state, const std::vector<drive_vector>& drives,
                    const simd_path* path)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    bench::fill_random(m, 7);
    // Packing happens before the timed loop, so the figures hold evaluation alone.
    const packed_model packed(m.model(), path ? *path : simd_path::scalar);
    const force_model model = path ? packed.model() : m.model();
    // One scope spans all iterations, unlike in the annealer benchmarks, which open one per run.
    standalone::call_scope call;
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index from 63 back to 0, so the vector must hold at least 64 drives.
        const drive_vector& u = drives[i++ & 63];
        benchmark::DoNotOptimize(path ? force_cost(call.context(), u, model, y_force_offset, sites())
                                      : force_cost_reference(call.context(), u, model,
                                                             y_force_offset, sites()));
    }
    per_form(state, n);
}

// The lambdas copy the drives, because the benchmarks run long after this function has returned
// and the caller's temporary vector is gone.
void register_costs(const char* kind, const std::vector<drive_vector>& drives)
{
    // Must stay static: the lambdas below keep references to these elements until the benchmarks
    // run.
    static const simd_path paths[] = {simd_path::scalar, simd_path::sse2, simd_path::avx};
    const std::string base = std::string("cost/") + kind + "/";
    benchmark::RegisterBenchmark((base + "reference").c_str(), [drives](benchmark::State& s) {
        cost_benchmark(s, drives, nullptr);
    })->RangeMultiplier(10)->Range(1, 1000);
    for (const simd_path& p : paths) {
        // A path the processor lacks is not registered, so the list of benchmarks depends on the
        // machine.
        if (!simd_path_available(p)) continue;
        // The ratio table replaces everything from "fast" to the next slash, so each vector unit
        // is compared with the same reference.
        benchmark::RegisterBenchmark((base + "fast_" + simd_path_name(p)).c_str(),
                                     [drives, &p](benchmark::State& s) {
                                         cost_benchmark(s, drives, &p);
                                     })
            ->RangeMultiplier(10)
            ->Range(1, 1000);
    }
}

// level_search_polish's objective over N stored beads (7 x 7 forms).
void reduced_benchmark(benchmark::State& state, bool fast)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    bench::fill_random(m, 9);
    standalone::call_scope call;
    const force_model fm = m.model();
    reduced_model saved;
    // The model is stored once, outside the loop; only the objective is timed.
    saved.store(call.context(), fm.px, fm.fx, fm.py, fm.fy);
    difference_vector x{3, -2, 5, 0, -7, 1, 4};
    for (auto _ : state) {
        // The first entry alternates between -3 and 3, so no two evaluations in a row see the same
        // input.
        x[0] = -x[0];
        benchmark::DoNotOptimize(fast ? obj_diff2_persistent(call.context(), saved, x)
                                      : obj_diff2_persistent_reference(call.context(), saved, x));
    }
    per_form(state, n);
}

// The amplitude cost on the fast path chosen at run time, just below and
// just above 2^16 beads (256 MB of packed blocks): the time per form must
// not jump where the packed copy grows past that size.
void large_model_benchmark(benchmark::State& state)
{
    cost_benchmark(state, bench::amplitude_drives(), &best_path());
}

// The initialiser runs before main, so everything is registered by the time the benchmarks are
// started.
const bool registered = [] {
    // Two 16 by 16 forms of 8-byte doubles take 4096 bytes a bead, so 65536 beads fill 2^28 bytes
    // and the second argument goes one bead beyond.
    benchmark::RegisterBenchmark("cost/large_model", large_model_benchmark)
        ->Arg(65536)
        ->Arg(65537)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cost/reduced/reference", [](benchmark::State& s) {
        reduced_benchmark(s, false);
    })->RangeMultiplier(10)->Range(1, 1000);
    benchmark::RegisterBenchmark("cost/reduced/fast", [](benchmark::State& s) {
        reduced_benchmark(s, true);
    })->RangeMultiplier(10)->Range(1, 1000);
    register_costs("amplitude", bench::amplitude_drives());
    register_costs("phase", bench::phase_drives());
    return true;
}();

}  // namespace

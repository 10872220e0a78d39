// One cost evaluation over N beads: the straightforward kernel against the
// packed kernels on each vector unit, for amplitude and phase drive vectors.
#include <benchmark/benchmark.h>

#include <string>

#include "anneal/anneal_amplitudes.hpp"
#include "bench_models.hpp"
#include "core/packed_model.hpp"
#include "core/simd_path.hpp"

using namespace drivefit;
using drivefit::bench::model_fixture;

namespace {

const cost_sites& sites() { return amplitude_anneal_default_sites.candidate_cost; }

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
    const packed_model packed(m.model(), path ? *path : simd_path::scalar);
    const force_model model = path ? packed.model() : m.model();
    standalone::call_scope call;
    std::size_t i = 0;
    for (auto _ : state) {
        const drive_vector& u = drives[i++ & 63];
        benchmark::DoNotOptimize(path ? force_cost(call.context(), u, model, y_force_offset, sites())
                                      : force_cost_reference(call.context(), u, model,
                                                             y_force_offset, sites()));
    }
    per_form(state, n);
}

void register_costs(const char* kind, const std::vector<drive_vector>& drives)
{
    static const simd_path paths[] = {simd_path::scalar, simd_path::sse2, simd_path::avx};
    const std::string base = std::string("cost/") + kind + "/";
    benchmark::RegisterBenchmark((base + "reference").c_str(), [drives](benchmark::State& s) {
        cost_benchmark(s, drives, nullptr);
    })->RangeMultiplier(10)->Range(1, 1000);
    for (const simd_path& p : paths) {
        if (!simd_path_available(p)) continue;
        benchmark::RegisterBenchmark((base + "fast_" + simd_path_name(p)).c_str(),
                                     [drives, &p](benchmark::State& s) {
                                         cost_benchmark(s, drives, &p);
                                     })
            ->RangeMultiplier(10)
            ->Range(1, 1000);
    }
}

const bool registered = [] {
    register_costs("amplitude", bench::amplitude_drives());
    register_costs("phase", bench::phase_drives());
    return true;
}();

}  // namespace

// Whole annealer runs over N beads, every iteration from the same stream
// state: the straightforward kernel against the packed one (best path).
#include <benchmark/benchmark.h>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_phases.hpp"
#include "bench_models.hpp"
#include "core/packed_model.hpp"

using namespace drivefit;
using drivefit::bench::model_fixture;

namespace {

// Both amplitude benchmarks begin their search from these levels, so neither kernel gets an easier
// start.
const double start_levels[8] = {10, 12, 8, 10, 15, 5, 10, 10};

// The flag is fixed at registration. Both variants share model seed, stream state and starting
// levels, so their times can be compared at equal N.
void amplitude_run(benchmark::State& state, bool fast)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    bench::fill_random(m, 11);
    standalone::seed_stream(5489);
    // Taken once after seeding and put back at the top of every iteration. Without it, each run
    // would draw other random numbers, follow another search path and do a different amount of
    // work.
    const mt19937_state stream = standalone::get_stream_state();
    // Passing force_cost_reference here is what puts the annealer on the straightforward kernel;
    // the fast entry point takes no variant.
    const amplitude_anneal_variant reference{draw_order::permutation_first, uniform_source{},
                                             force_cost_reference, y_force_offset,
                                             &amplitude_anneal_default_sites};
    double amplitudes[8];
    double cost = 0.0;
    for (auto _ : state) {
        // The state goes back before the call scope opens, so the call starts from the snapshot.
        // This step is timed, but in both variants alike.
        standalone::set_stream_state(stream);
        standalone::call_scope call;
        const force_model fm = m.model();
        if (fast)
            anneal_amplitudes(call.context(), start_levels, fm.px, fm.fx, fm.py, fm.fy,
                              amplitudes, &cost);
        else
            run_amplitude_anneal(call.context(), reference, start_levels, fm, amplitudes, &cost);
        benchmark::DoNotOptimize(cost);
    }
}

// level_search as bench/time_plugins.m calls it, with the stream going on
// from run to run as it does there: the annealer's share of that call.
void lcg_model_run(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    bench::fill_lcg(m);
    const double start[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    // Seeded once and not restored inside the loop, so the iterations are different searches and
    // the reported time is an average over them.
    standalone::seed_stream(5489);
    double amplitudes[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::call_scope call;
        const force_model fm = m.model();
        anneal_amplitudes(call.context(), start, fm.px, fm.fx, fm.py, fm.fy, amplitudes, &cost);
        benchmark::DoNotOptimize(cost);
    }
}

const double start_phases[8] = {0, 3, 7, 12, 15, 4, 9, 1};

// Works as amplitude_run does, with a fixed amplitude of 10.0 for both variants and the phase
// schedule passed explicitly to the reference one.
void phase_run(benchmark::State& state, bool fast)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    bench::fill_random(m, 13);
    standalone::seed_stream(5489);
    const mt19937_state stream = standalone::get_stream_state();
    double phases[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::set_stream_state(stream);
        standalone::call_scope call;
        const force_model fm = m.model();
        if (fast)
            anneal_phases(call.context(), 10.0, start_phases, fm.px, fm.fx, fm.py, fm.fy, phases,
                          &cost);
        else
            run_phase_anneal(call.context(), phase_level_schedule, 10.0, start_phases, fm, phases,
                             &cost);
        benchmark::DoNotOptimize(cost);
    }
}

}  // namespace

BENCHMARK_CAPTURE(amplitude_run, reference, false)
    ->Name("anneal/amplitudes/reference")
    ->RangeMultiplier(10)
    ->Range(1, 1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(amplitude_run, fast, true)
    ->Name("anneal/amplitudes/fast")
    ->RangeMultiplier(10)
    ->Range(1, 1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(phase_run, reference, false)
    ->Name("anneal/phases/reference")
    ->RangeMultiplier(10)
    ->Range(1, 1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(phase_run, fast, true)
    ->Name("anneal/phases/fast")
    ->RangeMultiplier(10)
    ->Range(1, 1000)
    ->Unit(benchmark::kMicrosecond);
// Has no "fast" in its name, so it gets no line in the ratio table.
BENCHMARK(lcg_model_run)
    ->Name("anneal/lcg_model")
    ->Arg(10)
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

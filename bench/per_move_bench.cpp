// The fixed cost of a move: whole annealer runs on a model that runs the full
// schedule (every force almost zero and the y-offset cancelled, so that no
// move is a real improvement and every level runs to its end), reported per
// move at N = 0, 10, 100 and 1000 beads, against the same runs on the
// straightforward cost.
#include <benchmark/benchmark.h>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_schedule.hpp"
#include "bench_models.hpp"

using namespace drivefit;
using drivefit::bench::model_fixture;

namespace {

// Moves of the full schedules (every move takes the acceptance test).
constexpr double amplitude_moves = 5147;
constexpr double phase_moves = 1470;

void fill_near_zero(model_fixture& m, double y_target)
{
    double x = 12345.0;
    for (auto* stack : {&m.px, &m.py})
        for (double& v : stack->values) {
            x = std::fmod(x * 16807.0, 2147483647.0);
            v = (x / 2147483647.0 - 0.5) * 1e-24;
        }
    for (double& v : m.fx.values) v = 0.0;
    for (double& v : m.fy.values) v = y_target;
}

// Time per move, from the time per run.
benchmark::Counter per_move(double moves)
{
    return benchmark::Counter(
        moves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fast runs draw as the searches of the C++ interface do (the stream
// taken over for the call); the reference runs draw one by one.
standalone::stream_use draw_use(bool fast)
{
    return fast ? standalone::stream_use::whole_call : standalone::stream_use::every_draw;
}

// Fast: the plug-in's own entry (packed model, fast kernels). Reference: the
// same annealer on the straightforward cost, in the same run.
void amplitude_moves_run(benchmark::State& state, bool fast)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    fill_near_zero(m, -y_force_offset);
    const double start[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    const amplitude_anneal_variant reference{draw_order::permutation_first, uniform_source{},
                                             force_cost_reference, y_force_offset,
                                             &amplitude_anneal_default_sites};
    mt19937_state stream(5489u);
    double amplitudes[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::call_scope call(stream, draw_use(fast));
        const force_model fm = m.model();
        if (fast)
            anneal_amplitudes(call.context(), start, fm.px, fm.fx, fm.py, fm.fy, amplitudes,
                              &cost);
        else
            run_amplitude_anneal(call.context(), reference, start, fm, amplitudes, &cost);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["per_move"] = per_move(amplitude_moves);
}

void phase_moves_run(benchmark::State& state, bool fast)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    fill_near_zero(m, -y_force_offset);
    const double start[8] = {0, 3, 7, 12, 15, 4, 9, 1};
    mt19937_state stream(5489u);
    double phases[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::call_scope call(stream, draw_use(fast));
        const force_model fm = m.model();
        if (fast)
            anneal_phases(call.context(), 10.0, start, fm.px, fm.fx, fm.py, fm.fy, phases, &cost);
        else
            run_phase_anneal(call.context(), phase_level_schedule, 10.0, start, fm, phases, &cost);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["per_move"] = per_move(phase_moves);
}

}  // namespace

BENCHMARK_CAPTURE(amplitude_moves_run, reference, false)
    ->Name("per_move/amplitudes/reference")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(amplitude_moves_run, fast, true)
    ->Name("per_move/amplitudes/fast")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(phase_moves_run, reference, false)
    ->Name("per_move/phases/reference")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(phase_moves_run, fast, true)
    ->Name("per_move/phases/fast")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

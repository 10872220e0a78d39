// The fixed cost of a move: whole annealer runs on a model that runs the full
// schedule (every force almost zero and the y-offset cancelled, so that no
// move is a real improvement and every level runs to its end), reported per
// move at N = 0, 10, 100 and 1000 beads.
#include <benchmark/benchmark.h>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_phases.hpp"
#include "anneal/phase_schedule.hpp"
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

void amplitude_moves_run(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    fill_near_zero(m, -y_force_offset);
    const double start[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    standalone::seed_stream(5489);
    double amplitudes[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::call_scope call;
        const force_model fm = m.model();
        anneal_amplitudes(call.context(), start, fm.px, fm.fx, fm.py, fm.fy, amplitudes, &cost);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["per_move"] = benchmark::Counter(
        amplitude_moves, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void phase_moves_run(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    fill_near_zero(m, -y_force_offset);
    const double start[8] = {0, 3, 7, 12, 15, 4, 9, 1};
    standalone::seed_stream(5489);
    double phases[8];
    double cost = 0.0;
    for (auto _ : state) {
        standalone::call_scope call;
        const force_model fm = m.model();
        anneal_phases(call.context(), 10.0, start, fm.px, fm.fx, fm.py, fm.fy, phases, &cost);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["per_move"] = benchmark::Counter(
        phase_moves, benchmark::Counter::kIsIterationInvariantRate |
                                benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(amplitude_moves_run)->Name("per_move/amplitudes")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(phase_moves_run)->Name("per_move/phases")->Arg(0)->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

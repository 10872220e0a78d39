// The refinement's objective against the annealers' cost over the same
// beads, and one whole constrained search.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include "bench_models.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/reduced_objective.hpp"

using namespace drivefit;
using drivefit::bench::model_fixture;

namespace {

// 64 difference vectors of the amplitudes' scale.
std::vector<difference_vector> differences()
{
    std::mt19937 gen(44);
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    std::vector<difference_vector> out(64);
    for (auto& x : out)
        for (double& v : x) v = d(gen);
    return out;
}

void store_random_model(reduced_model& saved, int beads)
{
    model_fixture m(beads);
    bench::fill_random(m, 7);
    standalone::call_scope call;
    const force_model model = m.model();
    saved.store(call.context(), model.px, model.fx, model.py, model.fy);
}

void reduced_objective(benchmark::State& state)
{
    reduced_model saved;
    store_random_model(saved, static_cast<int>(state.range(0)));
    const std::vector<difference_vector> xs = differences();
    standalone::call_scope call;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(obj_diff2_persistent(call.context(), saved, xs[i++ & 63]));
}

// The row test of A x <= b on every evaluation: in the caller's layout as
// the straightforward loop, and on the padded rows by the vector kernel.
void row_test(benchmark::State& state, bool fast)
{
    std::mt19937 gen(45);
    std::uniform_real_distribution<double> a(-1.0, 1.0);
    std::vector<double> A(57 * 7), b(57, 100.0);  // every row satisfied: all rows are summed
    for (double& v : A) v = a(gen);
    const constraint_rows rows = constraint_rows_of(A.data(), b.data());
    const std::vector<difference_vector> xs = differences();
    std::size_t i = 0;
    for (auto _ : state) {
        const difference_vector& x = xs[i++ & 63];
        benchmark::DoNotOptimize(fast ? violates_rows(x, rows) : violates_rows(x, A.data(), b.data()));
    }
}

// The annealers' cost of the same beads, for the ratio.
void full_cost(benchmark::State& state)
{
    model_fixture m(static_cast<int>(state.range(0)));
    bench::fill_random(m, 7);
    const std::vector<drive_vector> drives = bench::amplitude_drives();
    const force_model model = m.model();
    standalone::call_scope call;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(force_cost_reference(call.context(), drives[i++ & 63], model,
                                                      y_force_offset,
                                                      amplitude_anneal_default_sites.candidate_cost));
}

// One refinement from a fixed start, A = 0 and b = 0 (every point feasible).
void constrained_search(benchmark::State& state)
{
    reduced_model saved;
    store_random_model(saved, static_cast<int>(state.range(0)));
    const std::vector<double> A(57 * 7, 0.0), b(57, 0.0);
    constexpr std::int8_t lower[7] = {0, -20, -20, -20, -20, -20, -20};
    standalone::call_scope call;
    difference_vector r{};
    for (auto _ : state) {
        fminsearchcon(call.context(), saved, {2, 1, -1, 3, 0, -2, 1}, lower, A.data(), b.data(), r);
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(reduced_objective)->RangeMultiplier(10)->Range(1, 1000);
BENCHMARK_CAPTURE(row_test, reference, false);
BENCHMARK_CAPTURE(row_test, fast, true);
BENCHMARK(full_cost)->RangeMultiplier(10)->Range(1, 1000);
BENCHMARK(constrained_search)->Arg(10)->Arg(100);

}  // namespace

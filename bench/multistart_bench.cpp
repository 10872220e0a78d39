// One cost evaluation of level_search_multi (the y-force through the BLAS
// dgemm, the y-stack's shape checked per bead) against one of force_cost in
// its loop form and one of level_search (force_cost on the packed model), at
// N beads.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include "core/blas_force_cost.hpp"
#include "core/packed_model.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::model_fixture;

namespace {

// 64 amplitude drive vectors, so that no two evaluations in a row repeat.
std::vector<drive_vector> drives()
{
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> level(-10, 10);
    std::vector<drive_vector> u(64);
    for (auto& d : u) {
        d.fill(0.0);
        for (int e = 0; e < 8; ++e) d[e] = level(gen);
    }
    return u;
}

void cost_of(benchmark::State& state, cost_routine cost, bool packed = false)
{
    const int n = static_cast<int>(state.range(0));
    model_fixture m(n);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> entry(-0.5e-13, 0.5e-13);
    m.fill([&] { return entry(gen); });
    const packed_model packing(m.model());
    const force_model model = packed ? packing.model() : m.model();
    const std::vector<drive_vector> u = drives();
    const cost_sites& sites = amplitude_anneal_default_sites.candidate_cost;
    standalone::call_scope call;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cost(call.context(), u[i++ & 63], model, y_force_offset, sites));
}

void loop_form(benchmark::State& state) { cost_of(state, force_cost); }
void blas_form(benchmark::State& state) { cost_of(state, blas_force_cost); }
void level_search_form(benchmark::State& state) { cost_of(state, force_cost, true); }

}  // namespace

BENCHMARK(loop_form)->Arg(10)->Arg(100);
BENCHMARK(blas_form)->Arg(10)->Arg(100);
BENCHMARK(level_search_form)->Arg(10)->Arg(100);

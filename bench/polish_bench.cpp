// level_search_polish on the standalone host: one whole call with one and
// with four threads, and its two parts, the four parallel anneals and the
// refinement (reduced model, constrained simplex search), measured apart.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "bench_models.hpp"
#include "core/packed_model.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/thread_streams.hpp"

namespace {

using namespace drivefit;
using drivefit::bench::fill_random;
using drivefit::testing::model_fixture;

// Models of two kinds: entries of the examples' scale, whose costs dwarf the
// starting temperature, so that every anneal stops after a level or two; and
// the same entries a million times smaller, whose anneals run all the levels
// (the model of a search that is close to its targets).
struct polish_case {
    polish_case(int threads, int beads, bool long_anneals = false) : model(beads)
    {
        fill_random(model, 2026);
        if (long_anneals)
            for (auto* a : {&model.px, &model.fx, &model.py, &model.fy})
                for (double& v : a->values) v *= 1e-6;
        omp_set_num_threads(threads);
        state.model.create(call.context());
    }
    model_fixture model;
    standalone::call_scope call;
    polish_state state;
    std::vector<double> A = std::vector<double>(57 * 7, 0.0);
    std::vector<double> b = std::vector<double>(57, 0.0);
};

void BM_PolishCall(benchmark::State& state)
{
    polish_case c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                  state.range(2) != 0);
    double out[8];
    for (auto _ : state) {
        anneal_amplitudes_multistart_refinement(c.call.context(), c.state, &c.model.px.header,
                                                &c.model.fx.header, &c.model.py.header,
                                                &c.model.fy.header, c.A.data(), c.b.data(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PolishCall)
    ->ArgNames({"threads", "beads", "long"})
    ->ArgsProduct({{1, 4}, {10, 100}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PolishStarts(benchmark::State& state)
{
    polish_case c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                  state.range(2) != 0);
    const packed_model packed(c.model.model());  // as the whole call packs it
    polish_starts starts;
    for (auto _ : state) {
        run_polish_starts(c.call.context(), packed.model(), c.state.streams, starts);
        benchmark::DoNotOptimize(starts);
    }
}
BENCHMARK(BM_PolishStarts)
    ->ArgNames({"threads", "beads", "long"})
    ->ArgsProduct({{1, 4}, {10, 100}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The refinement from the differences of a typical start.
void BM_PolishRefinement(benchmark::State& state)
{
    polish_case c(1, static_cast<int>(state.range(0)), state.range(1) != 0);
    const double start[8] = {-3, 4, 1, -7, 2, 9, -1, 5};
    const difference_vector d = start_differences(start);
    difference_vector r;
    for (auto _ : state) {
        c.state.model.store(c.call.context(), &c.model.px.header, &c.model.fx.header,
                            &c.model.py.header, &c.model.fy.header);
        fminsearchcon(c.call.context(), c.state.model, d, polish_constants.lower_bounds.data(), c.A.data(),
                      c.b.data(), r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PolishRefinement)
    ->ArgNames({"beads", "long"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

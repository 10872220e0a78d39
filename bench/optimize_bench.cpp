// drive_optimize on models of the example's physics: hit rate and time per
// solve for each kind, at N = 5, 10, 30 and 100 beads, on targets of a known
// drive and on the same targets with 30 % noise (no known optimum: the best
// cost any run reached stands in for it).
//
//   build/bench/drivefit_optimize_bench [runs] [threads] [starts]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "field_model.hpp"
#include "known_settings.hpp"
#include "host/standalone_host.hpp"
#include "optimize/drive_optimize.hpp"

using namespace drivefit;
using namespace drivefit::optimize;

namespace {

struct outcome {
    double cost, seconds;
};

// Each call advances gen, which also supplies the beads and the noise, so the order of these draws
// fixes every later model of a case. s receives the setting behind the returned drive.
drive_vector known_drive(optimize_kind kind, std::mt19937& gen, setting8& s)
{
    s = bench::known_setting(kind, gen);
    return drive_of(kind, s, 10.0);
}

}  // namespace

// Prints one table line per kind, bead count and target type: 4 x 4 x 2 = 32 lines, or 8 when KIND
// names one kind.
int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    const int starts = argc > 3 ? std::atoi(argv[3]) : settings.default_starts;
    const optimize_kind kinds[] = {optimize_kind::levels, optimize_kind::amplitudes,
                                   optimize_kind::phases, optimize_kind::angles};
    std::printf("%-10s %4s %-11s %6s %10s %10s %8s\n", "kind", "N", "targets", "hits", "median ms",
                "max ms", "evals");
    const char* only = std::getenv("KIND");  // one kind alone, e.g. KIND=phases
    for (optimize_kind kind : kinds)
        for (int n : {5, 10, 30, 100})
            for (bool noisy : {false, true}) {
                if (only && std::string(only) != kind_name(kind)) continue;
                std::vector<outcome> outs;
                std::vector<double> bests;
                std::vector<std::int64_t> evals;
                // The seed depends only on the case, so choosing one kind through KIND, or other
                // threads or starts, leaves its models unchanged. Ten noisy beads give 10001 plus
                // 17 times the kind's value.
                std::mt19937 gen(1000u * static_cast<unsigned>(n) + (noisy ? 1u : 0u) + 17u * static_cast<unsigned>(kind));
                int hits = 0;
                for (int r = 0; r < runs; ++r) {
                    testing::model_fixture m(n);
                    bench::fill_field_model(m, bench::random_beads(n, gen));
                    setting8 truth;
                    bench::set_targets(m, known_drive(kind, gen, truth));
                    // The noise scales each stored target by a factor of mean 1 and deviation 0.3,
                    // so a target of zero stays zero.
                    if (noisy) {
                        std::normal_distribution<double> z(0.0, 0.3);
                        for (auto* t : {&m.fx, &m.fy})
                            for (auto& v : t->values) v *= 1.0 + z(gen);
                    }
                    standalone::seed_stream(static_cast<std::uint32_t>(r + 1));
                    standalone::call_scope scope;
                    // The cost of the zero drive gives the scale for a hit on known targets, which
                    // makes the test independent of the size of the forces.
                    const double idle = force_cost(scope.context(), drive_vector{}, m.model(), y_force_offset, {});
                    optimize_options opts;
                    opts.threads = threads;
                    opts.starts = starts;
                    // The clock covers the solve alone, without model set-up, the idle cost or the
                    // wide reference search below.
                    const auto t0 = std::chrono::steady_clock::now();
                    const optimize_result res = drive_optimize(scope.context(), m.model(), kind, opts);
                    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    outs.push_back({res.cost, secs});
                    evals.push_back(res.evaluations);
                    if (!noisy) {
                        hits += res.cost <= 1e-6 * idle;
                        if (std::getenv("DEBUG_MISS") && res.cost > 1e-6 * idle)
                            std::printf("  miss: %s N=%d ratio %.3g starts %d why %s\n", kind_name(kind), n,
                                        res.cost / idle, res.starts_run, stop_name(res.why));
                    } else {
                        // The best of many more starts stands in for the optimum.
                        standalone::seed_stream(static_cast<std::uint32_t>(r + 100000));
                        optimize_options wide = opts;
                        wide.starts = 512;
                        // With zero tolerance a merely good start does not end the reference
                        // search early, as the default tolerance could.
                        wide.tolerance = 0.0;
                        const double ref = drive_optimize(scope.context(), m.model(), kind, wide).cost;
                        // The reference can lose to the timed solve, so the lower of the two
                        // counts as best. With ref 2.0, a cost of 1.9 is a hit, while 2.1 exceeds
                        // 2.000002 and is a miss.
                        const double best = std::min(ref, res.cost);
                        hits += res.cost <= best * (1.0 + 1e-6);
                        if (std::getenv("DEBUG_MISS") && res.cost > best * (1.0 + 1e-6))
                            std::printf("  miss: %s N=%d excess %.3g starts %d\n", kind_name(kind), n,
                                        res.cost / best - 1.0, res.starts_run);
                    }
                }
                std::vector<double> times;
                for (auto& o : outs) times.push_back(o.seconds * 1e3);
                std::sort(times.begin(), times.end());
                // Times and evaluations are sorted separately, so the two medians may come from
                // different runs. For 20 runs, index 10 picks the upper of the two middle values.
                std::sort(evals.begin(), evals.end());
                std::printf("%-10s %4d %-11s %5.1f%% %10.3f %10.3f %8lld\n", kind_name(kind), n,
                            noisy ? "noisy" : "known", 100.0 * hits / runs, times[times.size() / 2],
                            times.back(), static_cast<long long>(evals[evals.size() / 2]));
                // Flushing shows each finished case at once, even through a pipe, while slower
                // cases still run.
                std::fflush(stdout);
            }
    return 0;
}

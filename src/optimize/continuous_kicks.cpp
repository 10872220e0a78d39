#include "optimize/continuous_kicks.hpp"

#include <array>
#include <algorithm>
#include <cmath>

#include "optimize/kick_generator.hpp"

namespace drivefit::optimize {

template <int U>
kicked_point<U> kick_continuous(const call_context& ctx, const kick_problem<U>& problem, kicked_point<U> best,
                                double stop_cost, std::uint64_t seed, const kick_schedule& schedule,
                                clock_type::time_point deadline)
{
    kick_generator gen{seed};
    std::array<double, 16> uniforms{};
    best.evaluations = 0;
    // The residual model's cost of the best, which a loose descent's end is
    // held against.
    typename residual_model_of<U>::scratch_type scratch;
    double best_model_cost = problem.residuals.cost_at(best.x, scratch);
    for (int idle = 0, kick = 0; idle < schedule.patience && !(best.cost <= stop_cost); ++kick) {
        if (clock_type::now() >= deadline) break;
        for (int i = 0; i < problem.draws; ++i) uniforms[static_cast<std::size_t>(i)] = gen.uniform();
        // Part of the way toward a fresh start (by default a tenth to four
        // tenths, in turn): far enough to leave a basin whose residuals have
        // the wrong signs, near enough to keep what the best got right.
        const double reach = schedule.reach * (1 + kick % schedule.reaches);
        vector_of<U> kicked = problem.canonical(best.x + reach * (problem.start(uniforms.data()) - best.x));
        ++idle;
        if (!make_feasible(ctx, problem.constraints, kicked, deadline)) continue;
        const auto loose =
            descend(ctx, problem.residuals, problem.constraints, kicked, settings.start_decrease_tolerance, deadline);
        best.evaluations += loose.evaluations;
        // Only a basin that looks lower is descended to the end and costed.
        if (!(loose.cost < best_model_cost)) continue;
        const auto d =
            descend(ctx, problem.residuals, problem.constraints, loose.x, settings.polish_decrease_tolerance, deadline);
        const double c = problem.cost(ctx, d.x);
        best.evaluations += d.evaluations + 1;
        if (!(c < best.cost)) continue;
        if (c < best.cost - settings.patience_gain * std::abs(best.cost)) idle = 0;
        best.x = problem.canonical(d.x);
        best.cost = c;
        best_model_cost = d.cost;
    }
    return best;
}

template kicked_point<8> kick_continuous<8>(const call_context&, const kick_problem<8>&, kicked_point<8>, double,
                                            std::uint64_t, const kick_schedule&, clock_type::time_point);
template kicked_point<16> kick_continuous<16>(const call_context&, const kick_problem<16>&, kicked_point<16>, double,
                                              std::uint64_t, const kick_schedule&, clock_type::time_point);

}  // namespace drivefit::optimize

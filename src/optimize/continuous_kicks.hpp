// Kicks from the best point of a continuous search. Where every start has
// ended above the tolerance, the best may still lie in a wrong basin that
// the starts seldom leave (rank-one forms, whose residuals have a sign of
// their own each): the best point is moved part of the way toward a fresh
// start, descended, and kept when its exact cost falls.
#pragma once

#include <cstdint>
#include <functional>

#include "optimize/descent.hpp"

namespace drivefit::optimize {

template <int Unknowns>
struct kicked_point {
    vector_of<Unknowns> x;
    double cost;               // exact
    std::int64_t evaluations;  // of the kicks alone
};

template <int Unknowns>
struct kick_problem {
    const residual_model_of<Unknowns>& residuals;
    const linear_constraints_of<Unknowns>& constraints;
    // A start from its uniforms (draws of them), whose channels a kick takes.
    std::function<vector_of<Unknowns>(const double* uniforms)> start;
    int draws = 8;
    // The point a search's setting stands for (phases wrapped into one turn).
    std::function<vector_of<Unknowns>(const vector_of<Unknowns>&)> canonical;
    // The exact cost of a point.
    std::function<double(const call_context&, const vector_of<Unknowns>&)> cost;
};

// How far the kicks go: reach times 1 ... reaches of the way toward a
// fresh start, in turn (a reach of 1 is the fresh start itself), until
// `patience` kicks in a row have lowered nothing.
struct kick_schedule {
    double reach = settings.kick_reach;
    int reaches = settings.kick_reaches;
    int patience = settings.continuous_kick_patience;
};

// Kicks the best point by the schedule until `patience` kicks in a row
// have not lowered the best cost by more than patience_gain (relative), a
// cost meets stop_cost, or the deadline. The kicks follow from seed alone.
template <int Unknowns>
kicked_point<Unknowns> kick_continuous(const call_context& ctx, const kick_problem<Unknowns>& problem,
                                       kicked_point<Unknowns> best, double stop_cost, std::uint64_t seed,
                                       const kick_schedule& schedule, clock_type::time_point deadline);

}  // namespace drivefit::optimize

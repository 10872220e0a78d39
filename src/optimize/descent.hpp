// Levenberg-Marquardt on a residual model, inside linear constraints G x <= h
// held by an active set: steps stay in the null space of the active rows, a
// step that would cross a row stops on it and makes it active, and a row
// whose multiplier says the cost falls inward is let go.
//
// With sixteen unknowns (the real and imaginary parts of eight complex
// drives) each channel may also be held in a disc, |(x_e, x_e+8)| <= radius.
// A channel on its rim is a row of the working set whose normal points out
// of the disc where the channel is; a step along the rim is pulled back onto
// it, so no point the descent visits lies outside.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "host/host.hpp"
#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

using clock_type = std::chrono::steady_clock;

template <int Unknowns>
struct linear_constraints_of {
    std::vector<vector_of<Unknowns>> rows;  // G
    std::vector<double> bounds;             // h
    double box = 0.0;   // > 0: |x_e| <= box, also among the rows, kept exactly
    double disc = 0.0;  // > 0, sixteen unknowns: |(x_e, x_e+8)| <= disc, kept exactly

    bool empty() const { return rows.empty(); }
    int size() const { return static_cast<int>(rows.size()); }
};
using linear_constraints = linear_constraints_of<8>;
using drive_constraints = linear_constraints_of<16>;

// The box |a_e| <= limit and, when rows > 0, A d <= b on d(j) = a(j+1) - a(j).
linear_constraints amplitude_constraints(double limit, std::int32_t rows, const double* A,
                                         const double* b);

// Moves x into the constraints (alternating projections onto each row).
// False when it cannot get within the feasibility tolerance, or the
// deadline passes first. An interrupt is looked for after every sweep.
template <int Unknowns>
bool make_feasible(const call_context& ctx, const linear_constraints_of<Unknowns>& con,
                   vector_of<Unknowns>& x, clock_type::time_point deadline);

template <int Unknowns>
struct descent_result_of {
    vector_of<Unknowns> x;
    double cost;          // the residual model's
    std::int64_t evaluations;
};
using descent_result = descent_result_of<8>;

// How a descent's damping moves: it begins at `initial` times the largest
// curvature; after an accepted step it falls as far as the ratio of the
// actual to the predicted decrease warrants, but by no more than the factor
// `least_fall` in one step (the closer the ratio to 1, the further).
struct damping_rule {
    double initial = settings.initial_damping;
    double least_fall = settings.damping_least_fall;
};

// Descends from a feasible x until an accepted full step lowers the cost by
// less than decrease_tolerance (relative), no step is left, the cost is at
// most `enough` (where that is positive), or the deadline. An interrupt is
// looked for at every step.
template <int Unknowns>
descent_result_of<Unknowns> descend(const call_context& ctx, const residual_model_of<Unknowns>& model,
                                    const linear_constraints_of<Unknowns>& con, std::type_identity_t<vector_of<Unknowns>> x,
                                    double decrease_tolerance, clock_type::time_point deadline,
                                    double enough = 0.0, damping_rule rule = {});

}  // namespace drivefit::optimize

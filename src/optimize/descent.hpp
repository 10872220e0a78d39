// Levenberg-Marquardt on a residual model, inside linear constraints G x <= h
// held by an active set: steps stay in the null space of the active rows, a
// step that would cross a row stops on it and makes it active, and a row
// whose multiplier says the cost falls inward is let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "host/host.hpp"
#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

using clock_type = std::chrono::steady_clock;

struct linear_constraints {
    std::vector<vector8> rows;  // G
    std::vector<double> bounds; // h
    double box = 0.0;           // > 0: |x_e| <= box, also among the rows, kept exactly

    bool empty() const { return rows.empty(); }
    int size() const { return static_cast<int>(rows.size()); }
};

// The box |a_e| <= limit and, when rows > 0, A d <= b on d(j) = a(j+1) - a(j).
linear_constraints amplitude_constraints(double limit, std::int32_t rows, const double* A,
                                         const double* b);

// Moves x into the constraints (alternating projections onto each row).
// False when it cannot get within the feasibility tolerance, or the
// deadline passes first. An interrupt is looked for after every sweep.
bool make_feasible(const call_context& ctx, const linear_constraints& con, vector8& x,
                   clock_type::time_point deadline);

struct descent_result {
    vector8 x;
    double cost;          // the residual model's
    std::int64_t evaluations;
};

// Descends from a feasible x until an accepted full step lowers the cost by
// less than decrease_tolerance (relative), no step is left, or the deadline.
// An interrupt is looked for at every step.
descent_result descend(const call_context& ctx, const residual_model& model,
                       const linear_constraints& con, vector8 x, double decrease_tolerance,
                       clock_type::time_point deadline);

}  // namespace drivefit::optimize

// The simplex search with bounds on every variable and linear inequalities
// A x <= b. Bounds become a change of variables (through a sine for a
// variable bounded on both sides); a point that violates an inequality costs
// +Inf without evaluating the reduced objective.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.hpp"
#include "refine/difference_reduction.hpp"
#include "refine/reduced_model.hpp"
#include "refine/refine_kernels.hpp"

namespace drivefit {

inline constexpr int constraint_count = 57;

// The rows of A x <= b as every evaluation tests them: a copy of A,
// column-major, its columns padded with rows 0 x <= 0 (refine_kernels.hpp).
// A(i, j) at (i - 1) + padded_constraint_count (j - 1).
struct constraint_rows {
    alignas(32) std::array<double, padded_constraint_count * difference_count> A;
    alignas(32) std::array<double, padded_constraint_count> b;
};

// A 57 x 7 column-major and b 57 values, copied into padded rows.
constraint_rows constraint_rows_of(const double* A, const double* b);

// What every evaluation of the search's objective reads: the reduced model
// and copies of the caller's values. both_bounds: every bound class is 3, so
// that the change of variables takes its short form.
struct constraint_params {
    const reduced_model* model;
    std::array<double, difference_count> lower_bounds;
    constraint_rows rows;
    std::array<double, difference_count> bound_class;
    bool both_bounds;
};

// The message of an infeasible start, raised through the host's "error".
inline constexpr const char* infeasible_start_message =
    "Infeasible starting values (linear inequalities failed).";

// Whether x violates some row i of A x <= b: s_i = 0 + x(1) A(i, 1) + ... +
// x(7) A(i, 7) > b(i). A NaN s_i or b(i) violates nothing.
bool violates_rows(const difference_vector& x, const double* A, const double* b);
// The same test on padded rows by the vector kernel of this processor:
// every row's sum in the same order, the rows side by side, the same answer
// for every x.
bool violates_rows(const difference_vector& x, const constraint_rows& rows);

// Maps transformed values t into the bounds: x(i) by the class of variable i
// (0 free, 1 lower bound, 2 upper bound, 3 both, 4 fixed; others give 0);
// classes 0 to 3 each take the next transformed value. Upper bound 20.
void xtransform(const call_context& ctx, const difference_vector& t, const double* lower_bounds,
                const double* bound_class, difference_vector& x);
// xtransform where every variable is of class 3: the same values, with one
// break check after the seven instead of one after each.
void xtransform_both_bounds(const call_context& ctx, const difference_vector& t,
                            const double* lower_bounds, difference_vector& x);

// The transformed start of variables bounded on both sides: -pi/2 on the
// lower bound, pi/2 on the upper, else asin of the position in between + 2pi.
difference_vector transform_start(const call_context& ctx, const difference_vector& x0,
                                  const double* lower_bounds);

// The objective the search sees: +Inf for a point outside the inequalities,
// else obj_diff2_persistent of the mapped point over params.model.
double intrafun(const call_context& ctx, const difference_vector& t, const constraint_params& params);

// Refines x0 within [lower_bounds, 20] and A x <= b (A 57 x 7 column-major, b
// 57 values) against the reduced model; the refined values go to result. An infeasible start raises
// "Infeasible starting values (linear inequalities failed)." through the
// host's "error".
void fminsearchcon(const call_context& ctx, const reduced_model& model,
                   const difference_vector& x0, const std::int8_t* lower_bounds,
                   const double* A, const double* b,
                   difference_vector& result);

}  // namespace drivefit

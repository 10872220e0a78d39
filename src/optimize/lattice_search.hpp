// The exact optimum of a lattice kind on models with few residuals: a
// depth-first branch and bound over the channels.
//
// Each residual is a quadratic form of the drive. With some channels fixed,
// its value over every setting of the free ones lies in an enclosure: the
// fixed part, plus for each free channel the range of its own terms (its
// quadratic and its products with the fixed channels) over its values, plus
// a bound on the products between free channels. A residual whose
// enclosure excludes its target costs at least the distance squared, and a
// branch whose bound reaches the best cost found is cut. The enclosures are
// widened by a bound on their rounding, so a search that completes proves
// that no setting costs less than the one it returns.
#pragma once

#include <cstdint>

#include "optimize/lattice_sweep.hpp"

namespace drivefit::optimize {

struct exact_search_result {
    setting8 setting;
    double cost;               // exact
    std::int64_t evaluations;  // branches bounded and exact costs
    bool proven;               // every branch was bounded or visited: no setting costs less,
                               // or none at most cut_above
};

// Whether the search solves its last four channels in closed form rather
// than branching on them (given a narrow cut): "levels" with four to six
// residuals in use (two or three beads, a zero stack at five), where a
// branch of the first four channels then takes microseconds and the whole
// lattice a few tenths of a second.
inline bool solves_last_channels(optimize_kind kind, int residuals_in_use)
{
    return kind == optimize_kind::levels && residuals_in_use >= 4 && residuals_in_use <= 6;
}

// Searches the settings within `radius` lattice steps of `best` in every
// channel (the whole lattice for a radius that spans it; best's values are
// tried first) until every branch is cut, the cost is at most stop_cost,
// node_budget branches have been expanded, or go_on says stop (checked
// every few hundred branches). A branch is cut once its bound reaches the
// best cost found or exceeds cut_above: a cut_above as low as stop_cost
// asks only whether some setting meets it, and the tight cut answers that
// far sooner than the search for the lowest cost (+Inf for that search).
// The outcome follows from the arguments alone; `proven` then holds for
// the settings searched.
// modulo_shift, for "levels" whose forms are blind to a common shift of
// every level (to well within the cut) and a radius that spans the
// lattice: one setting of each class of shifts (the first channel at 0,
// the others within twice the limit, the whole within the lattice's span)
// stands for the class, about a sixth of the lattice; otherwise ignored.
exact_search_result search_lattice_exactly(const residual_model& model, optimize_kind kind,
                                           const sweep_result& best, const exact_cost& cost,
                                           int radius, double stop_cost, double cut_above,
                                           std::int64_t node_budget, const keep_going& go_on,
                                           bool modulo_shift = false);

}  // namespace drivefit::optimize

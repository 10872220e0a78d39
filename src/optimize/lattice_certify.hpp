// A proof that no lattice setting costs less than the one a search found, or
// a cheaper one: a branch and bound over the whole lattice of "levels" or
// "phases".
//
// Each residual is a quadratic form of the drive. Over a box of the lattice
// (the first channels fixed, the others free over all their values) its
// value lies in an enclosure: the fixed part, plus for each free channel the
// exact range of its own terms (its quadratic and its products with the
// fixed channels, a function of that channel alone), plus the range of the
// products between free channels, bounded pair by pair. A residual whose
// enclosure misses its target costs at least the distance squared; summed
// over the residuals that is a lower bound on every setting in the box. The
// enclosures are widened by a bound on their rounding and on the exact
// cost's, so a bound never exceeds the exact cost of a setting it covers.
//
// The boxes below a fixed depth are tasks, taken in one order by a team of
// threads that share the lowest cost found. A box is cut only when its bound
// exceeds that cost, so the cheapest settings are always reached and the
// result (the lowest cost, of equal costs the first setting in channel
// order) does not depend on the team; only the node count does.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "core/force_model.hpp"
#include "host/host.hpp"
#include "optimize/descent.hpp"
#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

// The exact cost of a lattice setting, on the thread whose context is given.
using thread_cost = std::function<double(const call_context& thread_ctx, const setting8& setting)>;

struct certify_result {
    setting8 setting;          // the cheapest setting found: the given one unless another costs less
    double cost;               // exact
    bool certified;            // every setting costs at least cost, or cost is within the tolerance
    double lower_bound;        // no setting costs less (0 when the cost is within the tolerance)
    std::int64_t nodes;        // boxes bounded
    std::int64_t evaluations;  // exact costs
};

// Searches the whole lattice of the residual model of `forces` from best
// (exact cost best_cost) on a team of
// `threads`, until every box is cut or visited, a setting costs at most
// stop_cost (the tolerance), the deadline passes, or the team has bounded
// node_budget boxes. An interrupt is looked for every few hundred boxes and
// raised on the calling thread. Without a deadline the setting, cost,
// certificate and bound follow from the arguments other than threads; with
// a node budget below the whole search, only on one thread (which boxes the
// budget reaches depends on how a team shares them). modulo_turn, for
// "phases" whose forms give a common turn of every channel the same value
// to a few ulps (the example's physics): the first acting channel keeps the
// best's value, as some turn of every setting has it; a search, not a proof
// (a turn changes a cost by its rounding).

certify_result certify_lattice(const call_context& ctx, const force_model& forces,
                               const residual_model& model, optimize_kind kind,
                               const setting8& best, double best_cost, double stop_cost, int threads,
                               const thread_cost& cost, clock_type::time_point deadline,
                               std::int64_t node_budget = std::numeric_limits<std::int64_t>::max(),
                               bool modulo_turn = false);

}  // namespace drivefit::optimize

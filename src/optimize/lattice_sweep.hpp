// Exhaustive sweeps over the lattice of the discrete kinds: every other
// value of one channel, and of two channels together. Neighbours are
// screened on the residual model by updating each form for the changed
// entries only (a change of two channels costs a few operations per
// residual instead of a whole form); the few that screen as no worse than
// the current setting are costed exactly, and a move is made only when the
// exact cost falls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

// The lattice value nearest to a continuous setting.
setting8 round_to_lattice(optimize_kind kind, const vector8& x);

struct sweep_result {
    setting8 setting;
    double cost;               // exact
    std::int64_t evaluations;  // neighbours screened and exact costs
    bool local_optimum;        // the last sweep found no lower neighbour
};

// The exact cost of a lattice setting.
using exact_cost = std::function<double(const setting8&)>;

// Descends from start (exact cost start_cost) by best-improvement moves until
// no neighbour lowers the cost or the deadline passes. pairs: the two-channel
// neighbours too. cost_floor: the screening margin's absolute part.
sweep_result sweep_lattice(const residual_model& model, optimize_kind kind, setting8 start,
                           double start_cost, const exact_cost& cost, bool pairs,
                           double cost_floor, std::chrono::steady_clock::time_point deadline);

}  // namespace drivefit::optimize

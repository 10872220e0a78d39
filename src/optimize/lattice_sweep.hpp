// Sweeps over the lattice of the discrete kinds: every other value of one
// channel, and of two channels together, and kicks of several channels.
//
// Each residual is a quadratic form of the drive, so under a change w of
// the drive entries of one or two channels it is c_i . z(w), z(w) holding 1,
// the entries of w and their products. The cost of every such neighbour is
// then z(w)' M z(w) with the moments M = sum_i c_i c_i': the screen costs a
// few operations per residual and channel (or pair), not per neighbour. The
// few that screen as no worse than the current setting are costed exactly,
// best first, and a move is made only when the exact cost falls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

// The lattice value nearest to a continuous setting.
setting8 round_to_lattice(optimize_kind kind, const vector8& x);

struct sweep_result {
    setting8 setting;
    double cost;               // exact
    std::int64_t evaluations;  // neighbours screened and exact costs
    bool local_optimum;        // the last sweep found no lower neighbour of one or two channels (or the setting is within the tolerance)
};

// The exact cost of a lattice setting.
using exact_cost = std::function<double(const setting8&)>;
// Called between the steps of a sweep: false to stop there (the deadline);
// it may raise (an interrupt).
using keep_going = std::function<bool()>;

// Descends from start (exact cost start_cost) until no neighbour lowers
// the cost: one-channel moves first, then, with pairs, two-channel ones.
// Without pairs the moves are taken on the screen alone (each lowers the
// screened cost by more than its rounding), and only the end is costed
// exactly.
// idle_cost (the cost of no drive) scales the screen's rounding margin.
sweep_result sweep_lattice(const residual_model& model, optimize_kind kind, setting8 start,
                           double start_cost, const exact_cost& cost, bool pairs, double idle_cost,
                           const keep_going& go_on);

// Every neighbour of s that moves channels e < f both, as the sweep
// screens it: {cost, rounding margin} for values k of e and l of f at
// [k * values + l] (NaN where either keeps its value).
std::vector<std::array<double, 2>> screen_pairs(const residual_model& model, optimize_kind kind,
                                                const setting8& s, int e, int f);

// Every neighbour of s that moves channel e alone, as the sweep screens it:
// {cost, rounding margin} for value k of e at [k] (NaN at its own value).
std::vector<std::array<double, 2>> screen_singles(const residual_model& model, optimize_kind kind,
                                                  const setting8& s, int e);

// Kicks from the best setting found: several channels set to random values,
// swept down, kept when the exact cost falls; ends after `patience` kicks
// in a row that lowered nothing, once the cost is at most stop_cost, or when
// go_on says so. The kicks follow from seed alone.
sweep_result kick_lattice(const residual_model& model, optimize_kind kind, const sweep_result& best,
                          const exact_cost& cost, double idle_cost, double stop_cost,
                          std::uint64_t seed, int patience, const keep_going& go_on);

}  // namespace drivefit::optimize

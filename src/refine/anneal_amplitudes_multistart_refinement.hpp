// level_search_polish: four amplitude anneals on parallel threads, the best
// of them refined in the continuous space of amplitude differences.
#pragma once

#include <array>
#include <cstdint>

#include "core/force_model.hpp"
#include "host/host.hpp"
#include "refine/difference_reduction.hpp"
#include "refine/reduced_model.hpp"
#include "refine/thread_streams.hpp"

namespace drivefit {

// Every constant of the polish search, in one place; the anneals use
// amplitude_anneal_schedule, the refinement its own tables.
struct polish_settings {
    int starts = 4;
    int requested_threads = 4;  // one start per thread when the team is granted
    double levels = level_count;  // a start's level indices are floor(levels * U)
    // The refinement keeps d(1) in 0 ... 20 and the other differences in
    // -20 ... 20 (the upper bound belongs to the constrained wrapper).
    std::array<std::int8_t, difference_count> lower_bounds = {0, -20, -20, -20, -20, -20, -20};
    double amplitude_limit = 10.0;  // results are fitted into -limit ... limit
};

inline constexpr polish_settings polish_constants{};
static_assert(polish_constants.requested_threads <= team_streams::count,
              "every thread of the starts' loop has a stream of its own");

// What a polish search keeps from call to call: its team's streams and the
// reduced model of its last call.
struct polish_state {
    team_streams streams;
    reduced_model model;
};

// Anneals four random starts as the iterations of one parallel loop (thread
// t draws from stream t of state),  keeps the one with the least final cost (NaN
// costs passed over), stores the reduced model in state, refines the start's seven
// differences within the bounds and A d <= b (A 57 x 7 column-major, b 57
// values), and leaves eight amplitudes centred on zero and fitted into
// -10 ... 10 in amplitudes_out. An infeasible start raises "Infeasible
// starting values (linear inequalities failed)."; an infinite entry of A,
// before anything is drawn, "drivefit:invalidOption"; an error in a start is
// raised after the loop has joined.
void anneal_amplitudes_multistart_refinement(const call_context& ctx, polish_state& state,
                                             const force_stack* p_x, const target_vector* fx_,
                                             const force_stack* p_y,
                                             const target_vector* fy_, const double* A,
                                             const double* b, double* amplitudes_out);

// --- The stages, exposed for tests ---

// The final costs and amplitudes (-10 ... 10) of the starts.
struct polish_starts {
    double costs[polish_constants.starts];
    double amplitudes[polish_constants.starts][channel_count];
};

// The starts on a loop of min(4, max team size) threads, thread t drawing
// from streams.of_thread(t).
void run_polish_starts(const call_context& ctx, const force_model& model, team_streams& streams,
                       polish_starts& out);

// The start of the refinement: the differences a(j + 1) - a(j), turned so that the first is not
// negative (the forces are quadratic, so a turned vector has the same cost).
// A zero first difference leaves them as they are.
difference_vector start_differences(const double* amplitudes);

// The result: eight amplitudes from refined differences: amplitude 1 at 0 and
// the running sums after it, centred on their mean, shifted into -10 ... 10
// from below and then from above, and clamped there.
void amplitudes_of_differences(const difference_vector& r, double* amplitudes_out);

}  // namespace drivefit

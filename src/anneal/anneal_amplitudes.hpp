// Simulated annealing of the eight channel amplitudes over the levels.
#pragma once

#include "anneal/anneal_amplitudes_sites.hpp"
#include "core/force_model.hpp"
#include "host/host.hpp"
#include "host/uniform_source.hpp"

namespace drivefit {

// level_search: anneals from the caller's level indices (0 ... 20) and leaves
// the final amplitudes (-10 ... 10) in amplitudes_out and their cost in
// cost_out.
void anneal_amplitudes(const call_context& ctx, const double* amplitudes, const force_stack* px,
                       const target_vector* fx, const force_stack* py, const target_vector* fy,
                       double* amplitudes_out, double* cost_out);

// --- The variants of the multistart searches are parameters of one run. ---

// Which uniforms a move draws first.
enum class draw_order {
    permutation_first,  // 8 for the permutation, then direction, then step
    direction_first,    // direction, then 8 for the permutation, then step
};

using cost_routine = double (*)(const call_context& ctx, const drive_vector& u,
                                const force_model& model, double y_offset,
                                const cost_sites& sites);

struct amplitude_anneal_variant {
    draw_order order;
    uniform_source uniforms;
    cost_routine cost;
    double y_offset;
    const amplitude_anneal_sites* sites;
};

void run_amplitude_anneal(const call_context& ctx, const amplitude_anneal_variant& variant,
                          const double* start_levels, const force_model& model,
                          double* amplitudes_out, double* cost_out);

}  // namespace drivefit

// Simulated annealing of the eight channel phases, in steps of 1/16 turn, at
// one common amplitude.
//
// The angle searches belong to the older gateway generation: the context
// they take is the root state itself (no site, no outer context), and the
// positions an error report shows are kept on the run-time stack.
#pragma once

#include "anneal/anneal_schedule.hpp"
#include "anneal/phase_lattice.hpp"
#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit {

// angle_search: anneals from the caller's phases (any real values; the
// first candidate wraps them into [0, 16), fractions kept) and leaves the
// final phases in phases_out and their cost in cost_out. phases_out holds
// the current state during the run.
void anneal_phases(const call_context& root, double ampl, const double* phases,
                   const force_stack* px, const target_vector* fx, const force_stack* py,
                   const target_vector* fy, double* phases_out, double* cost_out);

// The run behind anneal_phases and the multistart's short runs; they differ
// only in the schedule.
void run_phase_anneal(const call_context& root, const anneal_schedule& schedule, double ampl,
                      const double* phases, const force_model& model, double* phases_out,
                      double* cost_out);

// The drive vector of eight phases at amplitude ampl: a cos(theta_e), then
// a sin(theta_e), with theta_e = phase_e * the step angle.
void drive_of_phases(double ampl, const double* phases, drive_vector& u);

}  // namespace drivefit

// Every constant of drive_optimize, in one table.
#pragma once

#include <limits>

namespace drivefit::optimize {

struct optimize_settings {
    // Options a caller leaves out.
    int default_starts = 96;
    double default_tolerance = 1e-12;  // of the cost of no drive
    double default_amplitude = 10.0;   // of the phase kinds, the discs of "drives"
    double default_y_offset = 3.339997057833991e-11;  // the searches' own

    // Starts run in rounds of this many; the stop rules are looked at
    // between rounds, in start order, so the result does not depend on the
    // number of threads: start s ends the search once it meets the tolerance
    // and every earlier start has finished.
    int round_size = 1;
    // Unreachable targets (not at tolerance 0, which runs every start): the
    // starts end once this many in a row have not lowered the best cost by
    // more than patience_gain (relative) and a second start has ended at
    // it, or sooner, once best_repeats starts have ended at the best cost
    // and none of the last repeat_patience lowered it. A best cost that
    // only one start found runs every start.
    int start_patience = 64;
    double patience_gain = 1e-9;
    int best_repeats = 8;
    int repeat_patience = 24;
    // The first starts run on the calling thread: most reachable targets
    // are met by one of them, and a team would only wait for its others.
    // Without "threads" the rest run on a team where a thread gets this
    // many seconds of starts (repeat_patience of them at most, each as long
    // as the solo starts took): a thread the system runs late holds up the
    // starts after its own, so its share must outweigh a wait of the
    // scheduler's.
    int solo_starts = 4;
    double seconds_per_thread = 0.004;
    // Uniforms each start takes from the caller's stream: one a channel,
    // or for "drives" two (its radius, then its angle: channel e's pair is
    // uniforms 2e and 2e + 1 of the start's sixteen).
    int draws_per_start = 8;
    int drive_draws_per_start = 16;

    // The variables.
    double amplitude_limit = 10.0;     // amplitudes lie in [-10, 10]
    int phase_steps = 16;              // one turn
    double radians_per_step = 0.39269908169872414;  // pi / 8

    // Levenberg-Marquardt in continuous variables.
    int max_iterations = 200;
    double initial_damping = 1e-3;     // of the largest curvature
    // "angles": a Newton step from a uniform start overshoots by turns of
    // the periodic cost, and is refused; damped from the start, its first
    // steps are taken (at 10 beads a quarter fewer evaluations a call).
    double initial_damping_angles = 1e-1;
    // "phases": so too the relaxations of the first starts, which look for
    // a rounding within the tolerance.
    double initial_damping_phases_first = 1e-1;
    // After an accepted step the damping falls by 1 - (2 gain - 1)^3 (gain:
    // the actual over the predicted decrease), at most by this factor in
    // one step: by a third, or from the amplitudes' lifted start by thirty,
    // whose steps are predicted well (gains near 1) and so turn into
    // Newton's steps within one or two (10 to 28 % fewer evaluations on
    // reachable targets at 10 beads). From a uniform start the faster fall
    // costs more than it saves ("angles"; "amplitudes" on a zero y stack),
    // and the levels' exact searches at few beads depend on where their
    // relaxations end.
    double damping_least_fall = 1.0 / 3.0;
    double damping_least_fall_lifted = 1.0 / 30.0;
    double max_damping = 1e16;         // give up: no descent left
    double step_tolerance = 1e-11;     // relative to |x| + 1
    // An accepted full step that lowers the cost by less than this (relative)
    // ends a descent: loosely for every start, tightly for the best few.
    double start_decrease_tolerance = 1e-8;
    // The phase lattice's first starts (those damped as the angles' are)
    // look only for a rounding within the tolerance: their descents end at
    // this, and are finished only if the search goes on past them.
    double start_decrease_tolerance_phases_first = 1e-3;
    double polish_decrease_tolerance = 1e-15;
    int candidates_polished = 8;       // continuous kinds: best distinct starts
    // A descent ends once its cost is this share of the tolerance's: the
    // search needs no more, and the cost it reports is recomputed.
    double enough_share = 0.5;
    // The amplitude kinds' first start, from the lifted problem: the least
    // squares X = a a' over this many residuals spread through the model
    // (36 unknowns; more add time, not hits), damped by this share of the
    // mean diagonal of the forms' products where they are dependent.
    int lifted_residuals = 40;
    double lifted_ridge = 1e-12;
    // A direction every form sends to zero (the sum of their squares has an
    // eigenvalue below this share of its largest there, and only there)
    // moves the start into the box, this share of its room in from the faces.
    double lifted_null = 1e-9;
    double lifted_margin = 0.5;
    // Then, above the tolerance, kicks from the best part of the way toward
    // a fresh start (kick_reach times 1 ... kick_reaches of the way, in
    // turn), each descended, until this many in a row lowered nothing.
    int continuous_kick_patience = 8;
    double kick_reach = 0.1;
    int kick_reaches = 4;
    // Then, with at most fresh_residuals in use (five beads), fresh
    // descents from the kicks' generator until fresh_patience in a row
    // lowered nothing (they cost tens of microseconds), or
    // fresh_patience_near where the best is within fresh_near_share of the
    // cost of no drive: such a best is mostly a wrong basin beside the
    // right one, which a start finds once in a hundred or so at worst
    // (rank-one forms).
    int fresh_residuals = 10;
    int fresh_patience = 8;
    double fresh_near_share = 1e-2;
    int fresh_patience_near = 1024;
    double active_tolerance = 1e-12;   // a row this close to its bound is active
    double multiplier_tolerance = 1e-14;
    // A descent that settles with rows held looks at their multipliers and
    // goes on without one that is negative, at most this many times.
    int settled_releases = 16;

    // "angles", "phases" and continuous "drives" on many residuals screen
    // their first screened_starts starts on a few residuals spread through
    // the model, twice as many as unknowns: a start's descent there ends
    // once a step lowers the cost by less than screen_decrease_tolerance,
    // and only one whose cost there comes within the tolerance's share of
    // the subset goes on to the whole model (its rounding, or a descent
    // from where it ended). Where none meets the tolerance the starts run
    // from their own points, as without the screen. Only with at least
    // screen_min_residuals_per_unknown residuals in use an unknown (48
    // beads of the kinds of eight): at 30 beads targets out of reach lost
    // more time to the screen than reachable ones gained.
    int screen_residuals_per_unknown = 2;
    int screen_min_residuals_per_unknown = 12;
    int screened_starts = 24;
    double screen_decrease_tolerance = 1e-3;

    // The lattice sweeps of the discrete kinds.
    int candidates_swept = 4;          // best distinct roundings given both sweeps
    // Then kicks of two to four channels from the best, swept down, until
    // this many in a row lowered nothing: many where there are fewer
    // residuals than channels (the optima form a manifold whose lattice
    // points the roundings seldom reach), unless a search has shown that no
    // setting meets the tolerance; a few elsewhere and then.
    int kick_patience = 3;
    int kick_patience_few_residuals = 48;
    // At one bead (two residuals) a three-channel move meets the tolerance
    // from a few in a hundred sweeps: kicks enough to find one.
    int kick_patience_two_residuals = 192;
    int few_residuals = 8;
    // With at most exact_residuals in use (five beads), before the kicks,
    // branch and bound from the best sweep over the settings within
    // exact_window steps of it in every channel, recentred until none is
    // lower, each expanding at most exact_node_budget branches (a step in
    // four channels at once lowers some noisy phase targets of rank-one
    // forms, beyond the sweeps' pairs and the kicks); then, with
    // at most meet_residuals (five beads), over the whole lattice, cutting
    // every branch above the tolerance: whether any setting meets it.
    // Targets out of reach mostly end that within a few branches; reachable
    // phases at one to three beads, on a zero stack or rank-one forms find
    // their setting within a million, mostly far fewer; the levels' wider
    // enclosures take far more, so they get fewer.
    int exact_residuals = 10;
    int meet_residuals = 10;
    int exact_window = 1;
    long long exact_node_budget = 500;
    long long meet_node_budget_phases = 1000000;
    long long meet_node_budget_levels = 2000;
    // "levels" at four to six residuals in use (two or three beads, a zero
    // stack at five) solve their last four channels in closed form where
    // the cut is within solve_cut of the cost of no drive: a branch there
    // is a few microseconds. Where the first meet_node_budget_levels
    // branches settle nothing, a second search gets the whole lattice
    // (about 110,000 branches, or a sixth of the work over the classes of
    // a common shift, for forms blind to it).
    double solve_cut = 1e-4;
    long long meet_node_budget_levels_solved = 120000;
    // With two residuals in use (one bead), then the lowest cost over this
    // many branches of the whole lattice, the same branches for every call
    // on the model (the levels' last two channels taken together: for each
    // value of the seventh, the eighth's nearest its root). The levels' 800,000
    // take about 150 ms; 300,000 missed a reachable bench model's 1e-6.
    // The phases' meet their targets' settings or the lowest seed's cost.
    long long two_residual_node_budget_levels = 800000;
    long long two_residual_node_budget_phases = 100000;
    // With at most bounded_certify_residuals in use (five beads), after the
    // kicks, the whole lattice's branch and bound (the certificate's) with
    // the best as the cost to beat, on one thread, bounding at most
    // bounded_certify_nodes boxes (a few milliseconds; for "levels" at up to
    // bounded_certify_few residuals, whose boxes cost least,
    // bounded_certify_nodes_few): its tight enclosures find settings three
    // to six channels away, with steps of two, that the kicks missed.
    int bounded_certify_residuals = 10;
    int bounded_certify_few = 6;
    long long bounded_certify_nodes_few = 30000;
    long long bounded_certify_nodes = 8000;
    // A neighbour whose screened cost lies within this of the current one
    // (relative, and relative to the cost of no drive) is costed exactly.
    double screen_relative = 1e-9;
    double screen_floor = 1e-24;

    // The lattice kinds on more beads than this cost their first settings
    // on the plain arrays and pack the model (fresh memory: about ten exact
    // costs' time) only for the costs after costs_before_packing.
    int late_packing_beads = 32;
    int costs_before_packing = 8;

    // Feasible starts under A d <= b: alternating projections.
    int projection_sweeps = 2000;
    double feasibility_tolerance = 1e-12;  // relative to |b| + 1
};

inline constexpr optimize_settings settings{};

inline constexpr double no_time_limit = std::numeric_limits<double>::infinity();

}  // namespace drivefit::optimize

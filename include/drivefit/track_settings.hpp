// Every constant of the tracker (drive_track, drivefit::tracker), in one
// table. The searches it runs take theirs from optimize_settings.hpp.
#pragma once

#include <limits>

namespace drivefit::track {

struct track_settings {
    // Options a caller leaves out.
    double default_max_step = std::numeric_limits<double>::infinity();  // no slew limit
    bool default_fallback = true;
    // A frame gets a full search when its warm result misses the tolerance
    // and costs more than this many times the previous frame's.
    double default_fallback_factor = 2.0;

    // The warm descent of the continuous kinds ends when an accepted full
    // step lowers the cost by less than this (relative): drive_optimize's
    // polish, as the previous optimum is already close.
    double warm_decrease_tolerance = 1e-15;
    // Two results whose costs lie this close (relative to the larger), or
    // that both meet the tolerance, count as equal: the one nearer the
    // previous frame's setting is kept, so that a smooth pattern gives a
    // smooth drive where the optimum is a family of settings.
    double equal_cost_relative = 1e-9;
    // The optima of earlier frames kept beside the tracked one, each moved
    // on with the frames: a frame that misses the tolerance takes the
    // lowest. Such a frame also descends from a few random settings (8
    // uniforms each), where another basin may lie. On noisy targets the
    // lowest basin is often one no earlier frame found, and the rise of the
    // cost over the last frame's does not tell (it moves with the noise), so
    // enough probes run to find it in nearly every frame: with 2, one frame
    // in 20 stayed 0.1 to 4 % above a cold search's optimum. The lattice
    // kinds' moves cost more, and their basins are fewer.
    int pool_size = 8;
    int probes = 8;
    int lattice_pool_size = 6;
    int lattice_probes = 1;

    // The lattice kinds first move the last frame's setting
    // (lattice_moves.hpp), on the residuals kept for it: one channel's own
    // Newton step, or a rounded linearised step of every channel, or the
    // best of one or two channels' nearby values, these at most this many
    // steps from a channel's value. A frame where the pattern moved on is
    // found in about a microsecond; the descent and rounding are left for
    // the frames these moves cannot meet.
    int lattice_move_reach = 2;
    // Most frames that moved on moved one channel: its own Newton step is
    // tried first where, on the linearised cost, it leaves at most this
    // share of the cost (on the example's paths such frames leave under 3 %,
    // those that moved in more channels over 11 %).
    double lattice_channel_left = 0.05;
    // The most channels a frame moves so (a smooth path moves a few; on
    // targets no lattice setting meets, the moves would only walk down to
    // where the descent below goes anyway).
    int lattice_move_limit = 4;
    // Two-channel moves are screened only where the cost is within this
    // factor of the tolerance.
    double lattice_pairs_within = 100.0;
    // The linearised step's damping, relative to the largest curvature: a
    // common change of every channel that moves no force stays out of it.
    double lattice_step_damping = 1e-9;
    // Chord steps after it for "levels", whose residuals are quadratic in
    // the step: its curvature moves the rounding at a step of a few levels.
    int lattice_chord_steps = 2;
    // A move is taken when it lowers the screened cost by more than this
    // (relative), well above the screen's rounding.
    double lattice_move_decrease = 1e-12;
};

inline constexpr track_settings settings{};

}  // namespace drivefit::track

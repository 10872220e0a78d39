// cos and sin of the sixteen lattice phases, looked up instead of computed.
#pragma once

#include <cmath>

#include "anneal/phase_lattice.hpp"

namespace drivefit {

struct unit_phasor {
    double cos;
    double sin;
};

// std::cos and std::sin of p * step_angle for p = 0 ... 15, computed with
// those calls when the library is loaded: the same bits as the calls.
extern const unit_phasor lattice_phasors[16];

// cos and sin of phase * step_angle: from the table for the phases 0 ... 15
// (not -0, whose sine is -0), else by the calls.
inline unit_phasor phasor_of(double phase)
{
    if (phase >= 0.0 && phase < phase_lattice_constants.steps_per_turn && !std::signbit(phase)) {
        const int p = static_cast<int>(phase);
        if (static_cast<double>(p) == phase) return lattice_phasors[p];
    }
    const double theta = phase * phase_lattice_constants.step_angle;
    return {std::cos(theta), std::sin(theta)};
}

}  // namespace drivefit

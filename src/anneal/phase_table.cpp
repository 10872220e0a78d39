#include "anneal/phase_table.hpp"

namespace drivefit {

namespace {

unit_phasor phasor_at(int p)
{
    // Read through a volatile so that the compiler cannot fold the calls
    // into constants of its own rounding: the table holds what the library's
    // calls give at run time.
    volatile double step = phase_lattice_constants.step_angle;
    const double theta = static_cast<double>(p) * step;
    return {std::cos(theta), std::sin(theta)};
}

}  // namespace

const unit_phasor lattice_phasors[16] = {
    phasor_at(0),  phasor_at(1),  phasor_at(2),  phasor_at(3),  phasor_at(4),  phasor_at(5),
    phasor_at(6),  phasor_at(7),  phasor_at(8),  phasor_at(9),  phasor_at(10), phasor_at(11),
    phasor_at(12), phasor_at(13), phasor_at(14), phasor_at(15)};

}  // namespace drivefit

// Small models and constraints for the tests of the C++ API.
#pragma once

#include <cstdint>

#include <drivefit/searches.hpp>

namespace drivefit::testing {

// `beads` beads of entries and targets of the force model's order (1e-13).
inline bead_model random_model(std::int32_t beads, std::uint32_t seed)
{
    mt19937_state g(seed);
    const auto entry = [&] { return (mt_uniform(g) - 0.5) * 1e-13; };
    bead_model m(beads);
    for (auto* v : {&m.px, &m.py, &m.fx, &m.fy})
        for (double& x : *v) x = entry();
    return m;
}

inline difference_constraints loose_constraints()
{
    difference_constraints c;
    c.A[0] = 1.0;  // d(1) <= 20: every start is feasible
    c.b[0] = 20.0;
    return c;
}

}  // namespace drivefit::testing

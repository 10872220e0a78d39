// Every constant of the constrained wrapper, in one place.
#pragma once

#include <bit>
#include <cstdint>

namespace drivefit {

struct constraint_settings {
    double upper_bound = 20.0;  // the same for every variable
    double both_bounds_class = 3.0;  // the class the wrapper gives every variable
    double half_pi = 1.5707963267948966;
    double two_pi = 6.283185307179586;
};

inline constexpr constraint_settings constraint_constants{};
static_assert(std::bit_cast<std::uint64_t>(constraint_constants.half_pi) == 0x3FF921FB54442D18u);
static_assert(std::bit_cast<std::uint64_t>(constraint_constants.two_pi) == 0x401921FB54442D18u);

}  // namespace drivefit

// Every constant of the constrained wrapper, in one place.
#pragma once

namespace drivefit {

struct constraint_settings {
    double upper_bound = 20.0;  // the same for every variable
    double both_bounds_class = 3.0;  // the class the wrapper gives every variable
    double half_pi = 1.5707963267948966;  // 0x3FF921FB54442D18
    double two_pi = 6.283185307179586;    // 0x401921FB54442D18
};

inline constexpr constraint_settings constraint_constants{};

}  // namespace drivefit

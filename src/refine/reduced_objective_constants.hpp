// Every constant of the reduced objective, in one place.
#pragma once

namespace drivefit {

struct reduced_objective_constants {
    // Subtracted from every reduced y-force (the polish annealer uses it too).
    double polish_y_force_offset = 9.017992056151775e-13;  // 0x3D6FBAAF64DC04CC
    // Multiplies each squared force error.
    double objective_scale = 1e24;  // 0x44EA784379D99DB4
};

inline constexpr reduced_objective_constants reduced_constants{};

}  // namespace drivefit

// A start for the amplitude kinds from the lifted problem. Each force is
// linear in X = a a': u' S_i u = <S_i, X>. The least-squares X of smallest
// norm over a few residuals spread through the model, and its leading
// eigenvector scaled by the root of its eigenvalue, give an a whose
// descent lands in the global basin on reachable targets far more often
// than a uniform draw (at every size tried, with 20 residuals as with 200).
#pragma once

#include <optional>

#include "optimize/descent.hpp"
#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

// The start, or none where the residuals' forms give no positive leading
// direction (a zero stack, NaN or Inf in the forms). Where every form sends
// one direction n to zero (a + c n costs what a does), moved along n into
// the box, to the middle of the room there. Of a and -a, which cost the
// same, the one nearer to keeping the constraints' rows.
// Deterministic: the same bits on every processor and for any team.
struct lifted_point {
    vector8 start;
    std::optional<vector8> free_direction;  // n, where the forms leave one
};
std::optional<lifted_point> lifted_start(const residual_model& model, const linear_constraints& constraints);

// Along n, the point of a + c n inside the box |x_e| <= box nearest to the
// middle of the room there; a itself where it is inside, or where no c
// brings every channel inside.
vector8 along_into_box(const vector8& a, const vector8& n, double box);

}  // namespace drivefit::optimize

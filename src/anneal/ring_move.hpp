// The move both annealer families make: one channel, picked by a random
// permutation, shifts by a random number of lattice steps around its ring.
#pragma once

namespace drivefit {

// The uniforms of one move: eight for the permutation, one for the
// direction, one for the step.
struct move_draws {
    double w[8];
    double direction;
    double step;
};

// The channel where randperm(w) holds 8 moves by (floor(2 U_d) * 2 - 1) *
// (floor(ring * U_s) + 1) steps; all eight entries are wrapped into
// [0, ring), so entries off the lattice are brought onto the ring too. The
// others get 0 * s * step added first, which leaves them as they are but
// turns -0 into +0 (or makes them NaN when s or step is not finite). Where
// that and the wrap change nothing, the entry is copied: the same bits.
void make_ring_move(const move_draws& d, double ring, const double* current, double* candidate);

}  // namespace drivefit

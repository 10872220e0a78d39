// The bead force model and the cost every search minimises.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/dyn_array.hpp"
#include "host/host.hpp"

namespace drivefit {

class packed_model;

// The 16 drive entries of one setting: eight real parts (the amplitudes in
// the amplitude searches), then eight imaginary parts (zero there).
using drive_vector = std::array<double, 16>;

inline constexpr int drive_length = 16;
inline constexpr int channel_count = 8;

// Subtracted from every modelled y-force before it meets its target.
inline constexpr double y_force_offset = 3.339997057833991e-11;
static_assert(std::bit_cast<std::uint64_t>(y_force_offset) == 0x3DC25CA0C2A9FE0Au);
// Each force error is multiplied by this before it is squared.
inline constexpr double cost_scale = 1e15;
static_assert(std::bit_cast<std::uint64_t>(cost_scale) == 0x430C6BF526340000u);

// The four arrays of a force model. Fx's length is the number of beads.
struct force_model {
    const force_stack* px;
    const target_vector* fx;
    const force_stack* py;
    const target_vector* fy;
    // The same stacks packed for fast evaluation (packed_model.hpp), or null.
    const packed_model* packed = nullptr;
};

// The bounds sites a cost evaluation reports, one per array.
struct cost_sites {
    bounds_site px;
    bounds_site fx;
    bounds_site py;
    bounds_site fy;
};

inline std::int32_t bead_count(const force_model& m) { return m.fx->size[0]; }

// u' M_k u for bead k (1-based, already checked): rows summed per column in
// row order, then the columns in column order. All 256 products are formed.
double bead_force(const force_stack* p, std::int32_t k, const drive_vector& u);

// The cost of u over beads 1..N: per bead ((f_x - Fx) * 1e15)^2 added before
// ((f_y - offset - Fy) * 1e15)^2, with the bounds checks in the order Px, Fx,
// Py, Fy and the break check after every bead while an interrupt is pending.
// Runs the fast kernels when the model carries a packing, else the reference;
// both give the same bits and raise the same errors at the same bead.
double force_cost(const call_context& ctx, const drive_vector& u, const force_model& model,
                  double y_offset, const cost_sites& sites);

// The straightforward procedure, bead_force for every form: the reference
// that the fast kernels are tested and measured against.
double force_cost_reference(const call_context& ctx, const drive_vector& u,
                            const force_model& model, double y_offset, const cost_sites& sites);

// The levels of a channel's amplitude: indices 0 ... level_count - 1 for the
// amplitudes -(level_count / 2) ... level_count / 2, a ring the moves wrap
// around. The index error checks the 1-based positions 1 ... level_count.
inline constexpr int level_count = 21;
inline constexpr int zero_amplitude_position = level_count / 2 + 1;

// The amplitude (-10 ... 10) of a level index (0 ... 20) held as a double,
// with the integer check and the bounds check against the levels.
double level_amplitude(const call_context& ctx, double level_index, const integer_site& isite,
                       const bounds_site& bsite);

}  // namespace drivefit

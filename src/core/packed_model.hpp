// A force model packed for fast cost evaluation: each bead's two matrices as
// contiguous row-major blocks, made once per call and read by every cost
// evaluation of that call. The packed cost has the bits, the checks, the
// errors and the break checks of the straightforward one.
#pragma once

#include <cstdint>

#include "core/force_model.hpp"
#include "core/form_kernels.hpp"
#include "core/simd_path.hpp"

namespace drivefit {

class packed_model {
public:
    // Packs the beads 1 ... N that each stack holds (N: the length of Fx).
    // When the stacks are not N1 x 16 x 16 or memory is short nothing is
    // packed and model() is the plain model: costs then take the
    // straightforward kernel, with the same results.
    explicit packed_model(const force_model& plain, simd_path path = best_simd_path());
    ~packed_model();
    packed_model(const packed_model&) = delete;
    packed_model& operator=(const packed_model&) = delete;

    // The model to evaluate: the caller's arrays, and this packing if any.
    const force_model& model() const { return model_; }
    bool is_packed() const { return model_.packed != nullptr; }

    // The order of a bead's bounds checks: force_cost's, or that of the
    // amplitude multistart's cost (blas_force_cost).
    enum class check_order { px_fx_py_fy, py_px_fx_fy };

    // The cost of u over the packed model (force_cost comes here).
    double cost(const call_context& ctx, const drive_vector& u, double y_offset,
                const cost_sites& sites, check_order order = check_order::px_fx_py_fy) const;

    // Whether cost(u) of every upper drive u (eight amplitudes of at most 16
    // in magnitude, then eight zeros) is upper_drive_cost(u): every array
    // holds all N beads, so that no check of cost() can fail.
    bool takes_upper_drives_directly() const { return holds_all_beads_; }
    // cost() of such a drive, with nothing left to decide per call.
    double upper_drive_cost(const call_context& ctx, const drive_vector& u, double y_offset) const
    {
        return cost_of_held_beads(ctx, u, y_offset, true);
    }

    // u' M_k u of bead k (1-based, held by that stack) as the cost forms it.
    enum class component { x, y };
    double bead_force(component which, std::int32_t k, const drive_vector& u) const;

private:
    struct packed_stack {
        const double* blocks = nullptr;       // 256 doubles per bead
        const std::uint8_t* upper_ok = nullptr;  // per bead: the 8 x 8 kernel is exact
    };

    double form(const packed_stack& s, std::int32_t k, const drive_vector& u, bool upper) const;
    // The x and y forms of beads k and k + 1 (held by both stacks).
    void form_pair(std::int32_t k, const drive_vector& u, bool upper, double* forces) const;
    double cost_of_held_beads(const call_context& ctx, const drive_vector& u, double y_offset,
                              bool upper) const;

    force_model model_;
    form_kernels kernels_;
    void* storage_ = nullptr;
    packed_stack x_;
    packed_stack y_;
    const double* quads_ = nullptr;  // per pair of beads held by both stacks (form_kernels.hpp)
    bool all_quads_ = true;          // every such pair has its quad
    bool holds_all_beads_ = false;   // every stack and target holds all N beads
    bool one_run_ = false;           // and its beads are pairs of quads, one chunk of them
};

}  // namespace drivefit

// The reduced force model of level_search_polish: every bead's matrices over
// the seven amplitude differences and both target vectors, stored by the
// driver and read by every evaluation of the refinement's objective.
//
// The plug-in keeps one for as long as it is loaded (each call replaces its
// contents); a C++ caller keeps one per polish_searcher. It is never on a
// release list: it outlives each call, also one ended by an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dyn_array.hpp"
#include "host/host.hpp"
#include "refine/difference_reduction.hpp"

namespace drivefit {

class reduced_model {
public:
    reduced_model() = default;
    ~reduced_model() { release(); }
    reduced_model(const reduced_model&) = delete;
    reduced_model& operator=(const reduced_model&) = delete;

    // Creates the four arrays (those that exist are kept) and stores one
    // bead of zeros, so that the objective of a model with no bead is a
    // constant.
    void create(const call_context& ctx);

    // Releases Fy_saved, Fx_saved, Py_saved, Px_saved, in that order, and
    // the packed copy. Safe to call again.
    void release();

    // Replaces the contents with the reduced stacks of beads 1 ... N (N the
    // length of fx, checked bead by bead, x before y) and copies of both
    // target vectors; with no bead, one bead of zeros.
    void store(const call_context& ctx, const force_stack* px, const target_vector* fx,
               const force_stack* py, const target_vector* fy);

    bool created() const { return px_ != nullptr; }
    const dyn_array* px() const { return px_; }
    const dyn_array* py() const { return py_; }
    const dyn_array* fx() const { return fx_; }
    const dyn_array* fy() const { return fy_; }

    // The stored matrices once more for the fast kernel: groups of four
    // beads laid out as refine_kernels.hpp reads them. Null while the copy
    // does not mirror the stored stacks (or memory was short).
    const double* packed_blocks() const;

private:
    void install_zero_bead(const call_context& ctx);
    void pack(std::int32_t n);
    void drop_packed();

    dyn_array* px_ = nullptr;
    dyn_array* py_ = nullptr;
    dyn_array* fx_ = nullptr;
    dyn_array* fy_ = nullptr;

    double* packed_ = nullptr;    // 64-byte aligned, inside packed_storage_
    void* packed_storage_ = nullptr;
    std::size_t packed_capacity_ = 0;  // groups of beads the storage has room for
    std::int32_t packed_beads_ = -1;   // < 0: the copy does not mirror the stacks
};

}  // namespace drivefit

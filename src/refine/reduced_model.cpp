/*
 * Fills the four stored arrays and, beside them, an aligned regrouping of the two matrix stacks
 * for the vector kernels. A store marks that regrouping stale, reduces the beads, copies the
 * targets and then packs; the mark is lifted only at the end of packing. An error midway or a
 * failed allocation therefore leaves packed_blocks returning null, and the objective takes the
 * plain loop over the stored stacks.
 */
#include "refine/reduced_model.hpp"

#include <cstring>

#include "refine/polish_sites.hpp"
#include "refine/refine_kernels.hpp"

namespace drivefit {

namespace {

constexpr std::size_t reduced = difference_count;

// target := a copy of the n values of source (a one-dimensional array).
void copy_targets(const call_context& ctx, const target_vector* source, dyn_array* target)
{
    const std::int32_t n = source->size[0];
    const std::int32_t old_count = target->size[0];
    target->size[0] = n;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), polish_positions::reduced_storage);
    // memcpy needs valid pointers even for zero bytes, so an empty source skips it.
    if (n > 0) std::memcpy(doubles(target), doubles(source), sizeof(double) * static_cast<std::size_t>(n));
}

// One element vector holding 0.
void size_zero_target(const call_context& ctx, dyn_array* target)
{
    const std::int32_t old_count = target->size[0];
    target->size[0] = 1;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), polish_positions::reduced_storage);
    doubles(target)[0] = 0.0;
}

void create_if_missing(const call_context& ctx, dyn_array** handle, std::int32_t num_dims)
{
    if (!*handle) dyn_array_create(ctx, handle, num_dims, polish_positions::reduced_storage, false);
}

}  // namespace

void reduced_model::create(const call_context& ctx)
{
    create_if_missing(ctx, &fy_, 1);
    create_if_missing(ctx, &fx_, 1);
    create_if_missing(ctx, &py_, 3);
    // px_ comes last since created() looks at it alone: if an earlier creation raises, the next
    // store calls create again and fills in what is missing.
    create_if_missing(ctx, &px_, 3);
    install_zero_bead(ctx);
}

void reduced_model::release()
{
    dyn_array_release(&fy_);
    dyn_array_release(&fx_);
    dyn_array_release(&py_);
    dyn_array_release(&px_);
    drop_packed();
}

void reduced_model::store(const call_context& ctx, const force_stack* px, const target_vector* fx,
                          const force_stack* py, const target_vector* fy)
{
    if (!created()) create(ctx);
    // Marked stale before the stacks change: with the same bead count as last time, the size test
    // in packed_blocks could not tell old blocks from new.
    packed_beads_ = -1;
    const std::int32_t n = fx->size[0];
    size_reduced_stack(ctx, px_, n, polish_positions::reduced_storage);
    size_reduced_stack(ctx, py_, n, polish_positions::reduced_storage);
    // Bead by bead, x before y: a missing bead is reported where it is first met.
    for (std::int32_t k = 1; k <= n; ++k) {
        reduce_bead(ctx, px, k, px_, polish_positions::px_reduction);
        reduce_bead(ctx, py, k, py_, polish_positions::py_reduction);
        if (interrupt_requested()) break_check(ctx);
    }
    copy_targets(ctx, fx, fx_);
    // The length of fy is not compared with n here; the objective checks it bead by bead.
    copy_targets(ctx, fy, fy_);
    if (n == 0) {
        install_zero_bead(ctx);
        return;
    }
    pack(n);
}

// No bead: one bead of zeros, so the objective is a constant.
void reduced_model::install_zero_bead(const call_context& ctx)
{
    packed_beads_ = -1;
    // For finite x both forms are 0, so the cost is (0 - 9.017992056151775e-13)^2 * 1e24, about
    // 0.813.
    size_reduced_stack(ctx, px_, 1, polish_positions::reduced_storage);
    size_reduced_stack(ctx, py_, 1, polish_positions::reduced_storage);
    size_zero_target(ctx, fx_);
    size_zero_target(ctx, fy_);
    pack(1);
}

const double* reduced_model::packed_blocks() const
{
    const bool mirrors = px_ && packed_beads_ >= 0 && packed_beads_ == px_->size[0] &&
                         packed_beads_ == py_->size[0];
    return mirrors ? packed_ : nullptr;
}

void reduced_model::drop_packed()
{
    scratch_free(packed_storage_);
    packed_ = nullptr;
    packed_storage_ = nullptr;
    packed_capacity_ = 0;
    packed_beads_ = -1;
}

// Packs beads 1 ... n of the stored stacks in groups of four (the last
// group filled up with zero matrices); where memory is short the objective
// keeps to the straightforward loop.
void reduced_model::pack(std::int32_t n)
{
    packed_beads_ = -1;
    const std::size_t beads = static_cast<std::size_t>(n);
    // Rounds up: 10 beads give (10 + 3) / 4 = 3 groups, the last with two zero lanes.
    const std::size_t groups = (beads + group_beads - 1) / group_beads;
    // Storage only grows; a smaller model reuses it, and every entry of its groups is rewritten
    // below.
    if (groups > packed_capacity_ || !packed_storage_) {
        drop_packed();
        const std::size_t room = groups ? groups : 1;
        packed_storage_ = scratch_malloc(room * group_entries * sizeof(double) + 64);
        if (!packed_storage_) return;
        const auto start = reinterpret_cast<std::uintptr_t>(packed_storage_);
        // Rounds up to a multiple of 64, at most 63 bytes on, which the extra 64 cover: address
        // 1000 becomes 1024. Only packed_storage_ may be freed.
        packed_ = reinterpret_cast<double*>((start + 63) & ~std::uintptr_t{63});
        packed_capacity_ = room;
    }
    const dyn_array* stacks[2] = {px_, py_};
    double* out = packed_;
    for (std::size_t g = 0; g < groups; ++g)
        for (const dyn_array* stack : stacks) {
            const double* q = doubles(stack);
            const std::size_t rows = static_cast<std::size_t>(stack->size[0]);
            // Row i runs outside column l, while the stacks are column-major. With 6 beads, bead 6
            // (k = 5) of y at i = 2, l = 3 is read from q[5 + 6 * 23] = q[143] and lands in group
            // 1, lane 1, at offset 196 + 4 * 17 + 1 = 265 of that group.
            for (std::size_t i = 0; i < reduced; ++i)
                for (std::size_t l = 0; l < reduced; ++l)
                    for (std::size_t j = 0; j < group_beads; ++j) {
                        const std::size_t k = group_beads * g + j;
                        *out++ = k < beads ? q[k + rows * (i + reduced * l)] : 0.0;
                    }
        }
    packed_beads_ = n;
}

}  // namespace drivefit

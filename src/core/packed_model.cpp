#include "core/packed_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace drivefit {

namespace {

// The beads of one cost chunk, between two break checks; even, so that the
// pairs are those of the checked loop.
constexpr std::int32_t cost_chunk = 256;
constexpr int block_size = drive_length * drive_length;
constexpr std::size_t block_alignment = 64;  // a block row starts a cache line
// A packed copy as large as this is always made; a larger one only where
// the memory free now holds it twice over, so that the speed-up never makes
// the machine swap. Allocation failing is no error either: the
// straightforward kernel runs then, with the same results.
constexpr std::size_t always_packed_bytes = std::size_t{256} << 20;

// Entries at most this large (and finite) keep every partial sum of a form
// with |u| <= max_upper_drive finite: 16 products of at most 2^1004 add up to
// at most 2^1008, and the 16 outer products to at most 2^1016.
constexpr double max_upper_entry = 0x1p1000;
constexpr double max_upper_drive = 16.0;

bool packing_fits(std::size_t bytes)
{
    return bytes <= always_packed_bytes || bytes <= available_memory() / 2;
}

bool is_square_stack(const force_stack* p)
{
    return p->num_dims == 3 && p->size[1] == drive_length && p->size[2] == drive_length;
}

// Beads 0 ... count-1 of p into row-major blocks; reads run along the beads.
// Packing a large model takes a good part of a second, so it goes in chunks
// of beads and gives way to Ctrl-C: false when it stopped for an
// interruption.
bool pack_blocks(const force_stack* p, std::int32_t count, double* blocks)
{
    constexpr std::int32_t chunk = 2048;
    const double* data = doubles(p);
    const std::size_t rows = static_cast<std::size_t>(p->size[0]);
    for (std::int32_t first = 0; first < count; first += chunk) {
        if (interrupt_requested()) return false;
        const std::int32_t end = std::min(count, first + chunk);
        for (int c = 0; c < drive_length; ++c)
            for (int r = 0; r < drive_length; ++r) {
                const double* column = data + rows * (r + std::size_t{drive_length} * c);
                for (std::int32_t k = first; k < end; ++k)
                    blocks[std::size_t{block_size} * k + drive_length * r + c] = column[k];
            }
    }
    return true;
}

// Rows and columns 9 ... 16 multiply zeros; leaving them out is exact only
// when none of them is Inf or NaN (0 * Inf is NaN) and no sum overflows.
bool upper_kernel_exact(const double* block)
{
    for (int i = 0; i < block_size; ++i)
        if (!(std::fabs(block[i]) <= max_upper_entry)) return false;
    return true;
}

// The drive vectors of the amplitude searches: eight small amplitudes, then
// eight zeros.
bool is_upper_drive(const drive_vector& u)
{
    for (int e = 0; e < channel_count; ++e)
        if (!(std::fabs(u[e]) <= max_upper_drive)) return false;
    for (int e = channel_count; e < drive_length; ++e)
        if (u[e] != 0.0) return false;
    return true;
}

// Whether every array holds the beads 1 ... N: then no bounds check can fail.
bool holds_all_beads(const force_model& m)
{
    const std::int32_t n = bead_count(m);
    return m.px->size[0] >= n && m.fx->size[0] >= n && m.py->size[0] >= n && m.fy->size[0] >= n;
}

// The bounds check itself only when it fails: the same check, the same error.
inline void check_bead(const call_context& ctx, std::int32_t k, std::int32_t extent,
                       const bounds_site& site)
{
    if (k > extent) bounds_check(ctx, k, 1, extent, site);
}

}  // namespace

packed_model::packed_model(const force_model& plain, simd_path path)
    : model_(plain), kernels_(form_kernels_for(path))
{
    model_.packed = nullptr;
    const std::int32_t n = bead_count(plain);
    if (n <= 0 || !is_square_stack(plain.px) || !is_square_stack(plain.py)) return;
    const std::int32_t nx = std::min(n, plain.px->size[0]);
    const std::int32_t ny = std::min(n, plain.py->size[0]);
    const std::size_t blocks = static_cast<std::size_t>(nx) + static_cast<std::size_t>(ny);
    const std::size_t pairs = static_cast<std::size_t>(std::min(nx, ny) / 2);
    const std::size_t block_bytes = (blocks * block_size + pairs * quad_entries) * sizeof(double);
    if (!packing_fits(block_bytes)) return;

    storage_ = scratch_malloc(block_bytes + blocks + block_alignment);
    if (!storage_) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(storage_);
    auto* aligned = reinterpret_cast<double*>((start + block_alignment - 1) &
                                              ~(std::uintptr_t{block_alignment} - 1));
    double* xb = aligned;
    double* yb = aligned + std::size_t{block_size} * nx;
    double* quads = aligned + block_size * blocks;
    auto* flags = reinterpret_cast<std::uint8_t*>(quads + quad_entries * pairs);

    // An interrupted packing is dropped: the plain model serves, and the
    // first bead of the first cost evaluation raises the interruption.
    if (!pack_blocks(plain.px, nx, xb) || !pack_blocks(plain.py, ny, yb)) {
        scratch_free(storage_);
        storage_ = nullptr;
        return;
    }
    for (std::size_t b = 0; b < blocks; ++b)
        flags[b] = upper_kernel_exact(aligned + block_size * b) ? 1 : 0;

    x_ = {xb, flags};
    y_ = {yb, flags + nx};
    // The corners of each pair whose four blocks take the 8 x 8 kernel, one
    // form per lane in the order of the group kernels.
    for (std::size_t p = 0; p < pairs; ++p) {
        const std::size_t b = 2 * p;
        if (!(x_.upper_ok[b] && y_.upper_ok[b] && x_.upper_ok[b + 1] && y_.upper_ok[b + 1])) {
            all_quads_ = false;
            continue;
        }
        const double* four[group_forms] = {xb + block_size * b, yb + block_size * b,
                                           xb + block_size * (b + 1), yb + block_size * (b + 1)};
        double* quad = quads + quad_entries * p;
        for (int r = 0; r < channel_count; ++r)
            for (int c = 0; c < channel_count; ++c)
                for (int j = 0; j < group_forms; ++j)
                    quad[4 * (channel_count * r + c) + j] = four[j][drive_length * r + c];
    }
    quads_ = quads;
    holds_all_beads_ = holds_all_beads(plain);
    one_run_ = holds_all_beads_ && all_quads_ && n % 2 == 0 && n <= cost_chunk;
    model_.packed = this;
}

packed_model::~packed_model() { scratch_free(storage_); }

double packed_model::form(const packed_stack& s, std::int32_t k, const drive_vector& u,
                          bool upper) const
{
    const double* block = s.blocks + std::size_t{block_size} * (k - 1);
    if (upper && s.upper_ok[k - 1]) return kernels_.upper(block, u.data());
    return kernels_.full(block, u.data());
}

double packed_model::bead_force(component which, std::int32_t k, const drive_vector& u) const
{
    return form(which == component::x ? x_ : y_, k, u, is_upper_drive(u));
}

void packed_model::form_pair(std::int32_t k, const drive_vector& u, bool upper,
                             double* forces) const
{
    const std::size_t b = static_cast<std::size_t>(k - 1);
    const double* blocks[group_forms] = {x_.blocks + block_size * b, y_.blocks + block_size * b,
                                         x_.blocks + block_size * (b + 1),
                                         y_.blocks + block_size * (b + 1)};
    const bool upper_group = upper && x_.upper_ok[b] && y_.upper_ok[b] && x_.upper_ok[b + 1] &&
                             y_.upper_ok[b + 1];
    if (upper_group)
        kernels_.upper_quad(quads_ + std::size_t{quad_entries} * (b / 2), u.data(), forces);
    else
        kernels_.full_group(blocks, u.data(), forces);
}

// When every array holds all N beads no check can fail. The beads go in
// chunks, the break check after each: where every pair of the chunk has its
// quad, one run kernel forms and sums the pairs; otherwise the forms of the
// chunk are formed first, back to back, and then summed. Either way the sums
// and their order are those of the loop below.
double packed_model::cost_of_held_beads(const call_context& ctx, const drive_vector& u,
                                        double y_offset, bool upper) const
{
    const std::int32_t n = bead_count(model_);
    const double* fx = doubles(model_.fx);
    const double* fy = doubles(model_.fy);
    if (upper && one_run_) {  // the few beads of most calls: one run, one break check
        const double e = kernels_.upper_quad_run(quads_, n / 2, u.data(),
                                                 {fx, fy, y_offset, cost_scale}, 0.0);
        if (interrupt_requested()) break_check(ctx);
        return e;
    }
    double forces[2 * cost_chunk];
    double e = 0.0;
    for (std::int32_t first = 1; first <= n; first += cost_chunk) {
        const std::int32_t count = std::min(cost_chunk, n - first + 1);
        const bead_targets targets{fx + (first - 1), fy + (first - 1), y_offset, cost_scale};
        std::int32_t summed = 0;  // beads of the chunk whose terms are in e
        if (upper && all_quads_ && count > 1) {
            const double* quad = quads_ + std::size_t{quad_entries} * ((first - 1) / 2);
            e = kernels_.upper_quad_run(quad, count / 2, u.data(), targets, e);
            summed = count / 2 * 2;
        }
        std::int32_t i = summed;
        for (; i + 1 < count; i += 2) form_pair(first + i, u, upper, forces + 2 * i);
        if (i < count) {
            forces[2 * i] = form(x_, first + i, u, upper);
            forces[2 * i + 1] = form(y_, first + i, u, upper);
        }
        for (i = summed; i < count; ++i)
            e = add_bead_terms(e, forces[2 * i], forces[2 * i + 1], targets, i);
        if (interrupt_requested()) break_check(ctx);
    }
    return e;
}

// force_cost's procedure, bead by bead. The forms of two beads are formed
// together where both stacks hold both beads; forming has no effects, so the
// checks, the sums and the break checks still run bead by bead in order.
double packed_model::cost(const call_context& ctx, const drive_vector& u, double y_offset,
                          const cost_sites& sites, check_order order) const
{
    const force_model& m = model_;
    const std::int32_t n = bead_count(m);
    const std::int32_t both = std::min(m.px->size[0], m.py->size[0]);  // beads packed in both
    const bool upper = is_upper_drive(u);
    if (holds_all_beads_) return cost_of_held_beads(ctx, u, y_offset, upper);
    const bead_targets targets{doubles(m.fx), doubles(m.fy), y_offset, cost_scale};
    const bool y_first = order == check_order::py_px_fx_fy;
    double e = 0.0;

    // The checks of one bead up to its forms: forces[0] (x) and forces[1] (y)
    // are formed here unless already given.
    auto check_forms = [&](std::int32_t k, double* forces, bool formed) {
        if (y_first) {
            check_bead(ctx, k, m.py->size[0], sites.py);
            if (!formed) forces[1] = form(y_, k, u, upper);
        }
        check_bead(ctx, k, m.px->size[0], sites.px);
        if (!formed) forces[0] = form(x_, k, u, upper);
        check_bead(ctx, k, m.fx->size[0], sites.fx);
        if (!y_first) {
            check_bead(ctx, k, m.py->size[0], sites.py);
            if (!formed) forces[1] = form(y_, k, u, upper);
        }
        check_bead(ctx, k, m.fy->size[0], sites.fy);
    };
    auto add_bead = [&](std::int32_t k, const double* forces) {
        e = add_bead_terms(e, forces[0], forces[1], targets, k - 1);
        if (interrupt_requested()) break_check(ctx);
    };

    std::int32_t k = 1;
    for (; k + 1 <= n && k + 1 <= both; k += 2) {
        double forces[group_forms];
        form_pair(k, u, upper, forces);
        check_forms(k, forces, true);
        add_bead(k, forces);
        check_forms(k + 1, forces + 2, true);
        add_bead(k + 1, forces + 2);
    }
    for (; k <= n; ++k) {
        // Each form only once its stack's check has passed.
        double forces[2];
        check_forms(k, forces, false);
        add_bead(k, forces);
    }
    return e;
}

}  // namespace drivefit

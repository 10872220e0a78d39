#include "refine/reduced_objective.hpp"

#include <cstdint>
#include <cstring>

#include "core/form_kernels.hpp"
#include "core/simd_path.hpp"
#include "refine/reduced_objective_constants.hpp"

namespace drivefit {

namespace {

constexpr const char* path = "src/refine/reduced_objective.cpp";
constexpr const char* driver_fn = "anneal_amplitudes_multistart_refinement";
constexpr const char* objective_fn = "obj_diff2_persistent";

constexpr bounds_site bead_at(const char* array, const char* fn, int line, int column)
{
    return {1, -1, line, column, array, fn, path};
}

constexpr reduce_sites px_sites{bead_at("P_x", driver_fn, 26, 34), bead_at("Px_", driver_fn, 26, 12)};
constexpr reduce_sites py_sites{bead_at("P_y", driver_fn, 27, 34), bead_at("Py_", driver_fn, 27, 12)};

constexpr bounds_site px_saved_site = bead_at("Px_saved", objective_fn, 23, 51);
constexpr bounds_site fx_saved_site = bead_at("Fx_saved", objective_fn, 23, 61);
constexpr bounds_site py_saved_site = bead_at("Py_saved", objective_fn, 24, 37);
constexpr bounds_site fy_saved_site = bead_at("Fy_saved", objective_fn, 24, 51);

constexpr error_site storage_site{1, 1, "reduce_stack", path};

constexpr int block = 8;  // the amplitude rows and columns of a bead matrix
constexpr int reduced = difference_count;

// The storage of the loaded plug-in. Not on any release list: it survives
// the end of a call, also one ended by an error.
dyn_array* Px_saved = nullptr;
dyn_array* Py_saved = nullptr;
dyn_array* Fx_saved = nullptr;
dyn_array* Fy_saved = nullptr;
bool saved_not_empty = false;

// The stored reduced matrices once more, for the fast kernels: per bead the
// x then the y matrix, row-major in rows of reduced_width doubles. Made when
// the storage is written, dropped whenever a stored stack is resized;
// beads < 0 while it does not mirror Px_saved and Py_saved.
constexpr int packed_block = reduced_size * reduced_width;
struct packed_saved_model {
    double* blocks = nullptr;   // 64-byte aligned, inside storage
    void* storage = nullptr;
    std::size_t capacity = 0;   // beads the storage has room for
    std::int32_t beads = -1;
};
packed_saved_model packed_saved;

void drop_packed_saved()
{
    scratch_free(packed_saved.storage);
    packed_saved = packed_saved_model{};
}

// Packs beads 1 ... n of Px_saved and Py_saved; where memory is short the
// objective keeps to the straightforward loop.
void pack_saved(std::int32_t n)
{
    packed_saved.beads = -1;
    const std::size_t beads = static_cast<std::size_t>(n);
    if (beads > packed_saved.capacity || !packed_saved.storage) {
        scratch_free(packed_saved.storage);
        packed_saved = packed_saved_model{};
        const std::size_t bytes = (beads ? beads : 1) * 2 * packed_block * sizeof(double) + 64;
        packed_saved.storage = scratch_malloc(bytes);
        if (!packed_saved.storage) return;
        const auto start = reinterpret_cast<std::uintptr_t>(packed_saved.storage);
        packed_saved.blocks = reinterpret_cast<double*>((start + 63) & ~std::uintptr_t{63});
        packed_saved.capacity = beads ? beads : 1;
    }
    const dyn_array* stacks[2] = {Px_saved, Py_saved};
    for (std::size_t k = 0; k < beads; ++k)
        for (int which = 0; which < 2; ++which) {
            const double* q = doubles(stacks[which]);
            const std::size_t rows = static_cast<std::size_t>(stacks[which]->size[0]);
            double* block = packed_saved.blocks + packed_block * (2 * k + which);
            for (int i = 0; i < reduced_size; ++i) {
                for (int l = 0; l < reduced_size; ++l)
                    block[reduced_width * i + l] = q[k + rows * (i + reduced * static_cast<std::size_t>(l))];
                block[reduced_width * i + reduced_size] = 0.0;
            }
        }
    packed_saved.beads = n;
}

std::int32_t element_count(const dyn_array* a)
{
    std::int32_t n = 1;
    for (std::int32_t i = 0; i < a->num_dims; ++i) n *= a->size[i];
    return n;
}

// target := a copy of the n values of source (a one-dimensional array).
void copy_targets(const call_context& ctx, const target_vector* source, dyn_array* target)
{
    const std::int32_t n = source->size[0];
    const std::int32_t old_count = target->size[0];
    target->size[0] = n;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), storage_site);
    if (n > 0) std::memcpy(doubles(target), doubles(source), sizeof(double) * static_cast<std::size_t>(n));
}

// One element vector holding 0.
void size_zero_target(const call_context& ctx, dyn_array* target)
{
    const std::int32_t old_count = target->size[0];
    target->size[0] = 1;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), storage_site);
    doubles(target)[0] = 0.0;
}

// x' Q x for Q = stack(k, :, :): per column l the column's products summed
// in row order, then the columns weighted by x(l) in column order.
double reduced_force(const dyn_array* stack, std::int32_t k, const difference_vector& x)
{
    const double* q = doubles(stack);
    const std::int64_t rows = stack->size[0];
    const std::int64_t mid = stack->size[1];
    double s = 0.0;
    for (int l = 0; l < reduced; ++l) {
        double t = 0.0;
        for (int i = 0; i < reduced; ++i) t = t + x[i] * q[(k - 1) + rows * (i + mid * l)];
        s = s + t * x[l];
    }
    return s;
}

void create_if_missing(const call_context& ctx, dyn_array** handle, std::int32_t num_dims)
{
    if (!*handle) dyn_array_create(ctx, handle, num_dims, storage_site, false);
}

}  // namespace

// clang-format off
const std::int8_t difference_basis[8 * difference_count] = {
    0, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 1,
};
const std::int8_t difference_basis_transposed[difference_count * 8] = {
    0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0,
    1, 1, 0, 0, 0, 0, 0,
    1, 1, 1, 0, 0, 0, 0,
    1, 1, 1, 1, 0, 0, 0,
    1, 1, 1, 1, 1, 0, 0,
    1, 1, 1, 1, 1, 1, 0,
    1, 1, 1, 1, 1, 1, 1,
};
// clang-format on

void size_reduced_stack(const call_context& ctx, dyn_array* target, std::int32_t n)
{
    if (target == Px_saved || target == Py_saved) packed_saved.beads = -1;
    const std::int32_t old_count = element_count(target);
    target->size[0] = n;
    target->size[1] = reduced;
    target->size[2] = reduced;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), storage_site);
    const std::int32_t count = element_count(target);
    double* t = doubles(target);
    for (std::int32_t i = 0; i < count; ++i) t[i] = 0.0;
}

void reduce_bead(const call_context& ctx, const force_stack* p, std::int32_t k,
                 dyn_array* target, const reduce_sites& sites)
{
    bounds_check(ctx, k, 1, p->size[0], sites.source);

    const double* data = doubles(p);
    const std::int64_t rows = p->size[0];
    const std::int64_t mid = p->size[1];
    double b[block * block];  // B(a, c) at a + 8c
    for (int c = 0; c < block; ++c)
        for (int a = 0; a < block; ++a) b[a + block * c] = data[(k - 1) + rows * (a + mid * c)];

    double r[reduced * reduced];  // R(row, j) at row + 7j
    for (int row = 0; row < reduced; ++row) {
        double w[block];  // row `row` of D' B
        for (int c = 0; c < block; ++c) {
            double sum = 0.0;
            for (int a = 0; a < block; ++a)
                sum = sum + static_cast<double>(difference_basis_transposed[row + reduced * a]) *
                                b[a + block * c];
            w[c] = sum;
        }
        for (int j = 0; j < reduced; ++j) {
            double sum = 0.0;
            for (int c = 0; c < block; ++c)
                sum = sum + w[c] * static_cast<double>(difference_basis[c + block * j]);
            r[row + reduced * j] = sum;
        }
    }

    bounds_check(ctx, k, 1, target->size[0], sites.target);
    double* t = doubles(target);
    const std::int64_t target_rows = target->size[0];
    for (int j = 0; j < reduced; ++j)
        for (int i = 0; i < reduced; ++i)
            t[(k - 1) + target_rows * (i + reduced * j)] = r[i + reduced * j];
}

void reduce_stack(const call_context& ctx, const force_stack* p, std::int32_t n,
                  dyn_array* target, const reduce_sites& sites)
{
    size_reduced_stack(ctx, target, n);
    for (std::int32_t k = 1; k <= n; ++k) {
        reduce_bead(ctx, p, k, target, sites);
        if (interrupt_requested()) break_check(ctx);
    }
}

void create_saved(const call_context& ctx)
{
    create_if_missing(ctx, &Fy_saved, 1);
    create_if_missing(ctx, &Fx_saved, 1);
    create_if_missing(ctx, &Py_saved, 3);
    create_if_missing(ctx, &Px_saved, 3);
    saved_not_empty = false;
}

void release_saved()
{
    dyn_array_release(&Fy_saved);
    dyn_array_release(&Fx_saved);
    dyn_array_release(&Py_saved);
    dyn_array_release(&Px_saved);
    saved_not_empty = false;
    drop_packed_saved();
}

void store_saved(const call_context& ctx, const force_stack* px, const target_vector* fx,
                 const force_stack* py, const target_vector* fy)
{
    if (!Px_saved) create_saved(ctx);
    const std::int32_t n = fx->size[0];
    size_reduced_stack(ctx, Px_saved, n);
    size_reduced_stack(ctx, Py_saved, n);
    // Bead by bead, x before y: a missing bead is reported where it is first met.
    for (std::int32_t k = 1; k <= n; ++k) {
        reduce_bead(ctx, px, k, Px_saved, px_sites);
        reduce_bead(ctx, py, k, Py_saved, py_sites);
        if (interrupt_requested()) break_check(ctx);
    }
    copy_targets(ctx, fx, Fx_saved);
    saved_not_empty = n != 0;
    copy_targets(ctx, fy, Fy_saved);
    pack_saved(n);
}

namespace {

// Nothing stored: one bead of zeros, so the value is a constant.
void install_fallback(const call_context& ctx)
{
    if (!Px_saved) create_saved(ctx);
    size_reduced_stack(ctx, Px_saved, 1);
    size_reduced_stack(ctx, Py_saved, 1);
    size_zero_target(ctx, Fx_saved);
    size_zero_target(ctx, Fy_saved);
    saved_not_empty = true;
    pack_saved(1);
}

// The bounds check itself only when it fails: the same check, the same error.
inline void check_bead(const call_context& ctx, std::int32_t b, std::int32_t extent,
                       const bounds_site& site)
{
    if (b > extent) bounds_check(ctx, b, 1, extent, site);
}

// The straightforward loop with the fast kernels for the two forms of a bead.
double packed_objective(const call_context& ctx, const difference_vector& x)
{
    constexpr reduced_objective_constants k = reduced_constants;
    static const form_kernels& kernels = form_kernels_for(best_simd_path());
    alignas(32) double padded[reduced_width] = {};
    for (int i = 0; i < reduced_size; ++i) padded[i] = x[i];

    const std::int32_t n = Fx_saved->size[0];
    const double* fx = doubles(Fx_saved);
    const double* fy = doubles(Fy_saved);
    double f = 0.0;
    for (std::int32_t b = 1; b <= n; ++b) {
        check_bead(ctx, b, Px_saved->size[0], px_saved_site);
        check_bead(ctx, b, Fx_saved->size[0], fx_saved_site);
        check_bead(ctx, b, Py_saved->size[0], py_saved_site);
        const double* block = packed_saved.blocks + 2 * packed_block * static_cast<std::size_t>(b - 1);
        const double* blocks[2] = {block, block + packed_block};
        double s[2];
        kernels.reduced_pair(blocks, padded, s);
        check_bead(ctx, b, Fy_saved->size[0], fy_saved_site);
        const double ex = s[0] - fx[b - 1];
        const double ey = (s[1] - k.polish_y_force_offset) - fy[b - 1];
        f = ((ex * ex) * k.objective_scale + f) + (ey * ey) * k.objective_scale;
        if (interrupt_requested()) break_check(ctx);
    }
    return f;
}

}  // namespace

double obj_diff2_persistent(const call_context& ctx, const difference_vector& x)
{
    if (!saved_not_empty) install_fallback(ctx);
    const bool packed = packed_saved.beads >= 0 && packed_saved.beads == Px_saved->size[0] &&
                        packed_saved.beads == Py_saved->size[0];
    return packed ? packed_objective(ctx, x) : obj_diff2_persistent_reference(ctx, x);
}

double obj_diff2_persistent_reference(const call_context& ctx, const difference_vector& x)
{
    constexpr reduced_objective_constants k = reduced_constants;
    if (!saved_not_empty) install_fallback(ctx);

    const std::int32_t n = Fx_saved->size[0];
    const double* fx = doubles(Fx_saved);
    const double* fy = doubles(Fy_saved);
    double f = 0.0;
    for (std::int32_t b = 1; b <= n; ++b) {
        bounds_check(ctx, b, 1, Px_saved->size[0], px_saved_site);
        const double sx = reduced_force(Px_saved, b, x);
        bounds_check(ctx, b, 1, Fx_saved->size[0], fx_saved_site);
        bounds_check(ctx, b, 1, Py_saved->size[0], py_saved_site);
        const double sy = reduced_force(Py_saved, b, x);
        bounds_check(ctx, b, 1, Fy_saved->size[0], fy_saved_site);
        const double ex = sx - fx[b - 1];
        const double ey = (sy - k.polish_y_force_offset) - fy[b - 1];
        f = ((ex * ex) * k.objective_scale + f) + (ey * ey) * k.objective_scale;
        if (interrupt_requested()) break_check(ctx);
    }
    return f;
}

saved_model saved() { return {Px_saved, Py_saved, Fx_saved, Fy_saved, saved_not_empty}; }

}  // namespace drivefit

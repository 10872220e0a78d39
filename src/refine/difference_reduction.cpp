#include "refine/difference_reduction.hpp"

#include <cmath>

namespace drivefit {

namespace {

constexpr int block = 8;  // the amplitude rows and columns of a bead matrix
constexpr int reduced = difference_count;

std::int32_t element_count(const dyn_array* a)
{
    std::int32_t n = 1;
    for (std::int32_t i = 0; i < a->num_dims; ++i) n *= a->size[i];
    return n;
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

void size_reduced_stack(const call_context& ctx, dyn_array* target, std::int32_t n,
                        const error_site& storage_site)
{
    const std::int32_t old_count = element_count(target);
    target->size[0] = n;
    target->size[1] = reduced;
    target->size[2] = reduced;
    dyn_array_ensure_capacity(ctx, target, old_count, sizeof(double), storage_site);
    const std::int32_t count = element_count(target);
    double* t = doubles(target);
    for (std::int32_t i = 0; i < count; ++i) t[i] = 0.0;
}

void reduce_amplitude_block_reference(const double* b, double* r)
{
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
}

void reduce_amplitude_block(const double* b, double* r)
{
    // D holds zeros and ones: D(a, j) = 1 for a > j. A product with 1 is the
    // other factor; one with 0 is a zero, and adding a zero leaves a sum
    // that began at +0 as it is, unless the other factor is infinite or NaN
    // (0 Inf is NaN). Over finite factors the sums of the entries with
    // coefficient 1 alone, in the same order, are therefore the same.
    bool finite = true;
    for (int i = 0; i < block * block; ++i) finite = finite && std::isfinite(b[i]);
    if (!finite) {
        reduce_amplitude_block_reference(b, r);
        return;
    }
    double w[reduced * block];  // D' B: W(row, c) at row + 7c
    bool w_finite = true;
    for (int c = 0; c < block; ++c)
        for (int row = 0; row < reduced; ++row) {
            double sum = 0.0;
            for (int a = row + 1; a < block; ++a) sum = sum + b[a + block * c];
            w[row + reduced * c] = sum;
            w_finite = w_finite && std::isfinite(sum);  // a sum may overflow
        }
    for (int row = 0; row < reduced; ++row)
        for (int j = 0; j < reduced; ++j) {
            double sum = 0.0;
            if (w_finite) {
                for (int c = j + 1; c < block; ++c) sum = sum + w[row + reduced * c];
            } else {
                for (int c = 0; c < block; ++c)
                    sum = sum + w[row + reduced * c] * static_cast<double>(difference_basis[c + block * j]);
            }
            r[row + reduced * j] = sum;
        }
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
    reduce_amplitude_block(b, r);

    bounds_check(ctx, k, 1, target->size[0], sites.target);
    double* t = doubles(target);
    const std::int64_t target_rows = target->size[0];
    for (int j = 0; j < reduced; ++j)
        for (int i = 0; i < reduced; ++i)
            t[(k - 1) + target_rows * (i + reduced * j)] = r[i + reduced * j];
}

void reduce_stack(const call_context& ctx, const force_stack* p, std::int32_t n,
                  dyn_array* target, const reduce_sites& sites, const error_site& storage_site)
{
    size_reduced_stack(ctx, target, n, storage_site);
    for (std::int32_t k = 1; k <= n; ++k) {
        reduce_bead(ctx, p, k, target, sites);
        if (interrupt_requested()) break_check(ctx);
    }
}

}  // namespace drivefit

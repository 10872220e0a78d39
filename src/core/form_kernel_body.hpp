// The body of every form kernel, written once over a packet type: the vector
// unit is a parameter (packet traits: a register of `lanes` doubles and the
// few operations the kernels use), the arithmetic is the same on each.
//
// Everything here has internal linkage: the AVX unit, compiled for a wider
// instruction set, instantiates its own copies, and no instance may be shared
// with a unit that runs on every processor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/form_kernels.hpp"

namespace drivefit {

namespace {

// Every kernel computes `forms` forms v' B v side by side. A block B holds
// `rows` rows `stride` doubles apart; lane c of y sums column c over the rows
// in row order, for `cols` columns (the rows, padded to whole registers), and
// the products v_c * y_c of the first `rows` columns are added from 0.0 in
// column order. The shapes in use: the full 16 x 16 forms, their 8 x 8
// corner, and the reduced 7 x 7 forms in rows of 8.
template <class P, int rows, int cols, int stride, int forms>
void packet_forms(const double* const* blocks, const double* v, double* out)
{
    using packet = typename P::type;
    constexpr int regs = cols / P::lanes;
    static_assert(regs * P::lanes == cols, "rows are padded to whole registers");
    packet y[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i) y[j][i] = P::zero();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < rows; ++r) {
        const packet vr = P::broadcast(v + r);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + stride * r;
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                y[j][i] = P::add(y[j][i], P::mul(vr, P::load(row + P::lanes * i)));
        }
    }
    // The products v_c * y_c, then their sums in column order.
    alignas(32) double p[forms][cols];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i)
            P::store(p[j] + P::lanes * i, P::mul(P::load_unaligned(v + P::lanes * i), y[j][i]));
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int c = 0; c < rows; ++c)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + p[j][c];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

// The quad kernels leave out the two additions to 0.0 that start each sum of
// the upper kernel; 0.0 + x is x but for the sign of a zero x. A y sum so
// started differs at most in the sign of a zero, and so do its products
// (their drives are finite); a form's sum of products, started at +0.0,
// never is -0.0, so the sign of a zero product never reaches it. The form
// itself, started at its first product, may be -0.0 where the upper kernel
// gives +0.0: a zero form's error is squared into +0.0 either way, so no cost
// can tell the two apart.
//
// The four corner forms of a quad (form_kernels.hpp) to an aligned out: lane
// j of y_c sums column c of form j over the rows in row order, then the
// products v_c * y_c are summed in column order.
template <class P>
DRIVEFIT_INLINE void quad_forms(const double* quad, const double* v, double* out)
{
    using packet = typename P::type;
    constexpr int size = 8;                            // the corner
    constexpr int per_entry = group_forms / P::lanes;  // registers per entry of the four forms
    auto entry = [quad](int r, int c, int h) {
        return P::load(quad + group_forms * (size * r + c) + P::lanes * h);
    };
    packet y[size][per_entry];
    const packet v0 = P::broadcast(v);
    DRIVEFIT_UNROLLED
    for (int c = 0; c < size; ++c)
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) y[c][h] = P::mul(v0, entry(0, c, h));
    DRIVEFIT_UNROLLED
    for (int r = 1; r < size; ++r) {
        const packet vr = P::broadcast(v + r);
        DRIVEFIT_UNROLLED
        for (int c = 0; c < size; ++c)
            DRIVEFIT_UNROLLED
            for (int h = 0; h < per_entry; ++h) y[c][h] = P::add(y[c][h], P::mul(vr, entry(r, c, h)));
    }
    packet f[per_entry];
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) f[h] = P::mul(v0, y[0][h]);
    DRIVEFIT_UNROLLED
    for (int c = 1; c < size; ++c) {
        const packet vc = P::broadcast(v + c);
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) f[h] = P::add(f[h], P::mul(vc, y[c][h]));
    }
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) P::store(out + P::lanes * h, f[h]);
}

template <class P>
void packet_quad(const double* quad, const double* v, double* out)
{
    alignas(32) double forms[group_forms];
    quad_forms<P>(quad, v, forms);
    for (int j = 0; j < group_forms; ++j) out[j] = forms[j];
}

// The cost terms of a run of quads, a block of quads at a time: the block's
// forms first, independent sums that fill the vector units, then their terms
// in bead order, a chain of dependent adds that runs on while the next block
// is formed. (Adding each quad's terms right after the next quad is formed is
// as fast alone, but slower in the annealers: the next move waits on it.)
template <class P>
double packet_quad_run(const double* quads, std::int32_t pairs, const double* v,
                       const bead_targets& t, double e)
{
    constexpr std::int32_t block = 8;  // quads
    alignas(32) double forms[block][group_forms];
    for (std::int32_t first = 0; first < pairs; first += block) {
        const std::int32_t count = std::min(block, pairs - first);
        for (std::int32_t q = 0; q < count; ++q)
            quad_forms<P>(quads + std::size_t{quad_entries} * (first + q), v, forms[q]);
        for (std::int32_t q = 0; q < count; ++q) {
            const std::int32_t bead = 2 * (first + q);
            e = add_bead_terms(e, forms[q][0], forms[q][1], t, bead);
            e = add_bead_terms(e, forms[q][2], forms[q][3], t, bead + 1);
        }
    }
    return e;
}

// One form, or a group in slices of `forms` (as many as the registers hold).
template <void (*kernel)(const double* const*, const double*, double*)>
double one_form(const double* block, const double* u)
{
    double f;
    kernel(&block, u, &f);
    return f;
}

template <int forms, void (*kernel)(const double* const*, const double*, double*)>
void group_of(const double* const* blocks, const double* u, double* out)
{
    for (int j = 0; j < group_forms; j += forms) kernel(blocks + j, u, out + j);
}

// The kernels of one vector unit: full and corner forms one at a time, full
// forms in groups (full_forms at once), the reduced pair, the corner quad and
// runs of quads.
template <class P, int full_forms>
constexpr form_kernels kernels_of()
{
    return {one_form<packet_forms<P, 16, 16, 16, 1>>,
            one_form<packet_forms<P, 8, 8, 16, 1>>,
            group_of<full_forms, packet_forms<P, 16, 16, 16, full_forms>>,
            packet_forms<P, reduced_size, reduced_width, reduced_width, 2>,
            packet_quad<P>,
            packet_quad_run<P>};
}

}  // namespace

}  // namespace drivefit

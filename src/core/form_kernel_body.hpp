// The body of every form kernel, written once over a packet type: the vector
// unit is a parameter (packet traits: a register of `lanes` doubles and the
// few operations the kernels use), the arithmetic is the same on each.
//
// Everything here has internal linkage: the AVX unit, compiled for a wider
// instruction set, instantiates its own copies, and no instance may be shared
// with a unit that runs on every processor.
#pragma once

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

// The corner of a quad (form_kernels.hpp) holds 8 x 8 entries of four forms.
constexpr int corner_size = 8;
// A quad's products v_c * y_c: the four forms' entries of column c side by
// side, at group_forms * c.
constexpr int quad_products_size = group_forms * corner_size;

// The quad kernels leave out the two additions to 0.0 that start each sum of
// the upper kernel; 0.0 + x is x but for the sign of a zero x. A y sum so
// started differs at most in the sign of a zero, and so do its products
// (their drives are finite); a form's sum of products, started at +0.0,
// never is -0.0, so the sign of a zero product never reaches it. The form
// itself, started at its first product, may be -0.0 where the upper kernel
// gives +0.0: a zero form's error is squared into +0.0 either way, so no cost
// can tell the two apart.

// The products of a quad's four corner forms: lane j of y_c sums column c of
// form j over the rows in row order, and is then multiplied by v_c.
template <class P>
DRIVEFIT_INLINE void quad_products(const double* quad, const double* v, double* products)
{
    using packet = typename P::type;
    constexpr int per_entry = group_forms / P::lanes;  // registers per entry of the four forms
    auto entry = [quad](int r, int c, int h) {
        return P::load(quad + group_forms * (corner_size * r + c) + P::lanes * h);
    };
    packet y[corner_size][per_entry];
    const packet v0 = P::broadcast(v);
    DRIVEFIT_UNROLLED
    for (int c = 0; c < corner_size; ++c)
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) y[c][h] = P::mul(v0, entry(0, c, h));
    DRIVEFIT_UNROLLED
    for (int r = 1; r < corner_size; ++r) {
        const packet vr = P::broadcast(v + r);
        DRIVEFIT_UNROLLED
        for (int c = 0; c < corner_size; ++c)
            DRIVEFIT_UNROLLED
            for (int h = 0; h < per_entry; ++h) y[c][h] = P::add(y[c][h], P::mul(vr, entry(r, c, h)));
    }
    DRIVEFIT_UNROLLED
    for (int c = 0; c < corner_size; ++c) {
        const packet vc = P::broadcast(v + c);
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h)
            P::store(products + group_forms * c + P::lanes * h, P::mul(vc, y[c][h]));
    }
}

// The four forms of a quad: its products summed in column order, to an
// aligned out.
template <class P>
DRIVEFIT_INLINE void quad_sums(const double* products, double* out)
{
    using packet = typename P::type;
    constexpr int per_entry = group_forms / P::lanes;
    packet f[per_entry];
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) f[h] = P::load(products + P::lanes * h);
    DRIVEFIT_UNROLLED
    for (int c = 1; c < corner_size; ++c)
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h)
            f[h] = P::add(f[h], P::load(products + group_forms * c + P::lanes * h));
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) P::store(out + P::lanes * h, f[h]);
}

// The four forms of a quad, to any out. Called, not inlined: the scalar
// unit's sums fill every register, and in a caller's loop they would spill.
template <class P>
DRIVEFIT_NOINLINE void packet_quad(const double* quad, const double* v, double* out)
{
    alignas(32) double products[quad_products_size];
    alignas(32) double sums[group_forms];
    quad_products<P>(quad, v, products);
    quad_sums<P>(products, sums);
    for (int j = 0; j < group_forms; ++j) out[j] = sums[j];
}

// How a run kernel takes its quads. The column sums of a quad are a chain of
// dependent adds, and the bead-order sum another: overlapped, each quad's
// sums and terms are made while the next quad's products are (a pipeline one
// quad deep), so that the chains run beside the products instead of after
// them. That pays where the registers hold a quad's sums (AVX); with
// narrower registers the stored products cost more than the overlap gains.
enum class quad_schedule { one_by_one, overlapped };

// The cost terms of a run of quads, with the forms of packet_quad.
template <class P, quad_schedule schedule>
double packet_quad_run(const double* quads, std::int32_t pairs, const double* v,
                       const bead_targets& t, double e)
{
    auto quad = [quads](std::int32_t q) { return quads + std::size_t{quad_entries} * q; };
    alignas(32) double sums[group_forms];
    auto add_terms = [&](std::int32_t q) {
        e = add_bead_terms(e, sums[0], sums[1], t, 2 * q);
        e = add_bead_terms(e, sums[2], sums[3], t, 2 * q + 1);
    };
    if constexpr (schedule == quad_schedule::one_by_one) {
        for (std::int32_t q = 0; q < pairs; ++q) {
            packet_quad<P>(quad(q), v, sums);
            add_terms(q);
        }
    } else if (pairs > 0) {
        alignas(32) double products[2][quad_products_size];
        quad_products<P>(quad(0), v, products[0]);
        for (std::int32_t q = 1; q < pairs; ++q) {
            quad_products<P>(quad(q), v, products[q & 1]);
            quad_sums<P>(products[(q - 1) & 1], sums);
            add_terms(q - 1);
        }
        quad_sums<P>(products[(pairs - 1) & 1], sums);
        add_terms(pairs - 1);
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
template <class P, int full_forms, quad_schedule schedule>
constexpr form_kernels kernels_of()
{
    return {one_form<packet_forms<P, 16, 16, 16, 1>>,
            one_form<packet_forms<P, 8, 8, 16, 1>>,
            group_of<full_forms, packet_forms<P, 16, 16, 16, full_forms>>,
            packet_forms<P, reduced_size, reduced_width, reduced_width, 2>,
            packet_quad<P>,
            packet_quad_run<P, schedule>};
}

}  // namespace

}  // namespace drivefit

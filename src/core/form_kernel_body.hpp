// The body of every form kernel, written once over a packet type: the vector
// unit is a parameter (packet traits: a register of `lanes` doubles and the
// few operations the kernels use), the arithmetic is the same on each.
//
// Everything here has internal linkage: the AVX unit, compiled for a wider
// instruction set, instantiates its own copies, and no instance may be shared
// with a unit that runs on every processor.
#pragma once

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

// The four corner forms of a quad (form_kernels.hpp), one per lane of
// 4 / lanes registers: lane j sums column c of form j over the rows in row
// order, then the products v_c * y_c are added from 0.0 in column order.
template <class P>
void packet_quad(const double* quad, const double* v, double* out)
{
    using packet = typename P::type;
    constexpr int size = 8;  // the corner
    constexpr int per_entry = group_forms / P::lanes;  // registers per entry of the four forms
    packet y[size][per_entry];
    DRIVEFIT_UNROLLED
    for (int c = 0; c < size; ++c)
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) y[c][h] = P::zero();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < size; ++r) {
        const packet vr = P::broadcast(v + r);
        DRIVEFIT_UNROLLED
        for (int c = 0; c < size; ++c)
            DRIVEFIT_UNROLLED
            for (int h = 0; h < per_entry; ++h)
                y[c][h] = P::add(y[c][h],
                                 P::mul(vr, P::load(quad + group_forms * (size * r + c) + P::lanes * h)));
    }
    packet f[per_entry];
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) f[h] = P::zero();
    DRIVEFIT_UNROLLED
    for (int c = 0; c < size; ++c) {
        const packet vc = P::broadcast(v + c);
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) f[h] = P::add(f[h], P::mul(vc, y[c][h]));
    }
    alignas(32) double sums[group_forms];
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) P::store(sums + P::lanes * h, f[h]);
    for (int j = 0; j < group_forms; ++j) out[j] = sums[j];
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
// forms in groups (full_forms at once), the reduced pair and the corner quad.
template <class P, int full_forms>
constexpr form_kernels kernels_of()
{
    return {one_form<packet_forms<P, 16, 16, 16, 1>>,
            one_form<packet_forms<P, 8, 8, 16, 1>>,
            group_of<full_forms, packet_forms<P, 16, 16, 16, full_forms>>,
            packet_forms<P, reduced_size, reduced_width, reduced_width, 2>,
            packet_quad<P>};
}

}  // namespace

}  // namespace drivefit

// The quad kernel (form_kernels.hpp) once for every vector unit: each unit
// that includes this gets its own copies, compiled for its instruction set,
// so no unit can pick up another's instance.
#pragma once

#include "core/form_kernels.hpp"

namespace drivefit {
namespace {

// The quad kernel on registers of ops::lanes doubles: zero, set1, load, add,
// mul and store are the unit's operations.
template <class ops>
void quad_forms(const double* quad, const double* v, double* out)
{
    using reg = typename ops::reg;
    constexpr int per_entry = 4 / ops::lanes;  // registers per entry of the four forms
    reg y[8][per_entry];
    DRIVEFIT_UNROLLED
    for (int c = 0; c < 8; ++c)
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) y[c][h] = ops::zero();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < 8; ++r) {
        const reg vr = ops::set1(v[r]);
        DRIVEFIT_UNROLLED
        for (int c = 0; c < 8; ++c)
            DRIVEFIT_UNROLLED
            for (int h = 0; h < per_entry; ++h)
                y[c][h] = ops::add(y[c][h],
                                   ops::mul(vr, ops::load(quad + 4 * (8 * r + c) + ops::lanes * h)));
    }
    reg f[per_entry];
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) f[h] = ops::zero();
    DRIVEFIT_UNROLLED
    for (int c = 0; c < 8; ++c) {
        const reg vc = ops::set1(v[c]);
        DRIVEFIT_UNROLLED
        for (int h = 0; h < per_entry; ++h) f[h] = ops::add(f[h], ops::mul(vc, y[c][h]));
    }
    DRIVEFIT_UNROLLED
    for (int h = 0; h < per_entry; ++h) ops::store(out + ops::lanes * h, f[h]);
}

struct scalar_ops {
    using reg = double;
    static constexpr int lanes = 1;
    static double zero() { return 0.0; }
    static double set1(double x) { return x; }
    static double load(const double* p) { return *p; }
    static double add(double a, double b) { return a + b; }
    static double mul(double a, double b) { return a * b; }
    static void store(double* p, double x) { *p = x; }
};

}  // namespace
}  // namespace drivefit

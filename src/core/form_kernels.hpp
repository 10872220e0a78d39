// The quadratic form u' M u of one packed bead matrix, on each vector unit.
//
// A packed block holds the 16 x 16 matrix row-major: block[16 r + c] =
// M(r + 1, c + 1), 64-byte aligned. Every kernel forms the same products and
// sums in the same order as bead_force: lane c sums column c over the rows in
// row order, then the 16 products u_c * y_c are added from 0.0 in column
// order. No fused multiply-add: each product is rounded before it is added.
//
// The "upper" kernels use only rows and columns 1 ... 8. They equal the full
// kernel exactly when u(9 ... 16) are zero, every entry of the block is
// finite and no partial sum can overflow (packed_model decides when).
//
// This header is included by the AVX unit, which is compiled for a wider
// instruction set: it must declare, never define, anything with external
// linkage.
#pragma once

#include <cstdint>

// The kernels' loops have fixed, small trip counts; unrolled in full, the
// sums stay in registers. The pieces of a kernel are inlined into it.
#if defined(__GNUC__) || defined(__clang__)
#define DRIVEFIT_UNROLLED _Pragma("GCC unroll 16")
#define DRIVEFIT_INLINE [[gnu::always_inline]] inline
#else
#define DRIVEFIT_UNROLLED
#define DRIVEFIT_INLINE inline
#endif

namespace drivefit {

// One form.
using form_kernel = double (*)(const double* block, const double* u);
// The four forms of two beads at once, out[i] = u' blocks[i] u: independent
// sums side by side keep the arithmetic units busy. Same bits as four calls.
inline constexpr int group_forms = 4;
using group_kernel = void (*)(const double* const* blocks, const double* u, double* out);

// The reduced objective's 7 x 7 forms x' Q x of level_search_polish, two at
// once (a bead's x and y): a block holds Q row-major in rows of
// reduced_width doubles (the eighth zero), x is padded to reduced_width.
inline constexpr int reduced_size = 7;
inline constexpr int reduced_width = 8;

// The four 8 x 8 corner forms of two beads laid one per lane: a quad holds
// entry (r, c) of the four blocks side by side, quad[4 (8 r + c) + j] =
// blocks[j][16 r + c]. Each lane forms the same sums in the same order as the
// upper kernel, so out[j] has its bits but for the sign of a zero, which no
// cost can see (form_kernel_body.hpp); the four sums fill the vector units
// instead of queueing in one form's chain of adds.
inline constexpr int quad_entries = 4 * 64;
using quad_kernel = void (*)(const double* quad, const double* u, double* out);

// A run of quads adds the cost terms of its beads to a running sum, in bead
// order: bead i (0-based in the run) with forms x, y adds
// ((x - fx[i]) * scale)^2, then (((y - y_offset) - fy[i]) * scale)^2.
struct bead_targets {
    const double* fx;
    const double* fy;
    double y_offset;
    double scale;
};
using quad_run_kernel = double (*)(const double* quads, std::int32_t pairs, const double* u,
                                   const bead_targets& targets, double e);

namespace {  // internal linkage: the AVX unit has its own copy

inline double add_bead_terms(double e, double x, double y, const bead_targets& t, std::int32_t i)
{
    const double ex = (x - t.fx[i]) * t.scale;
    const double ey = ((y - t.y_offset) - t.fy[i]) * t.scale;
    return (e + ex * ex) + ey * ey;
}

}  // namespace

struct form_kernels {
    form_kernel full;
    form_kernel upper;
    group_kernel full_group;
    group_kernel reduced_pair;
    quad_kernel upper_quad;
    quad_run_kernel upper_quad_run;
};

extern const form_kernels scalar_form_kernels;
extern const form_kernels sse2_form_kernels;  // x86-64 only
extern const form_kernels avx_form_kernels;   // only where avx_kernels_built

// False when this build has no AVX unit (another processor or compiler).
extern const bool avx_kernels_built;

}  // namespace drivefit

#include "refine/refine_kernels.hpp"

#include "refine/lane_pair.hpp"
#include "refine/refine_kernel_body.hpp"

namespace drivefit {

namespace {

// One lane: plain C++, any processor.
struct plain_packet {
    using type = double;
    static constexpr int lanes = 1;
    static type zero() { return 0.0; }
    static type splat(double a) { return a; }
    static type load(const double* p) { return *p; }
    static void store(double* p, type a) { *p = a; }
    static type add(type a, type b) { return a + b; }
    static type mul(type a, type b) { return a * b; }
    static bool any_greater(type a, type b) { return a > b; }
};

// Two lanes: SSE2 on x86-64 (two plain doubles elsewhere, never chosen there).
struct pair_packet {
    using type = lane_pair;
    static constexpr int lanes = 2;
    static type zero() { return zero_pair(); }
    static type splat(double a) { return drivefit::splat(a); }
    static type load(const double* p) { return load_pair(p); }
    static void store(double* p, type a) { store_pair(p, a); }
    static type add(type a, type b) { return a + b; }
    static type mul(type a, type b) { return a * b; }
    static bool any_greater(type a, type b) { return drivefit::any_greater(a, b); }
};

}  // namespace

const refine_kernels scalar_refine_kernels = refine_kernels_of<plain_packet>();
const refine_kernels sse2_refine_kernels = refine_kernels_of<pair_packet>();

const refine_kernels& refine_kernels_for(simd_path path)
{
    if (path == simd_path::avx && refine_avx_kernels_built && simd_path_available(simd_path::avx))
        return avx_refine_kernels;
    if (path != simd_path::scalar && simd_path_available(simd_path::sse2)) return sse2_refine_kernels;
    return scalar_refine_kernels;
}

}  // namespace drivefit

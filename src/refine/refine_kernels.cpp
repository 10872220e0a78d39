/*
 * Defines the scalar and SSE2 kernel tables and picks the one to run for a requested path.
 */
#include "refine/refine_kernels.hpp"

#include "core/packets.hpp"
#include "refine/refine_kernel_body.hpp"

namespace drivefit {

const refine_kernels scalar_refine_kernels = refine_kernels_of<scalar_packet>();
#if defined(DRIVEFIT_PACKETS_SSE2)
const refine_kernels sse2_refine_kernels = refine_kernels_of<sse2_packet>();
#else
const refine_kernels sse2_refine_kernels = scalar_refine_kernels;
#endif

const refine_kernels& refine_kernels_for(simd_path path)
{
    // Both conditions are needed: a build without AVX has null pointers in that table, and a
    // processor may lack the instructions.
    if (path == simd_path::avx && refine_avx_kernels_built && simd_path_available(simd_path::avx))
        return avx_refine_kernels;
    if (path != simd_path::scalar && simd_path_available(simd_path::sse2)) return sse2_refine_kernels;
    return scalar_refine_kernels;
}

}  // namespace drivefit

#include "optimize/residual_kernels.hpp"

#include "optimize/residual_kernel_body.hpp"

namespace drivefit::optimize {

const residual_kernels& residual_kernels_for(simd_path path)
{
    static const residual_kernels scalar = residual_kernels_of<scalar_packet>();
#if defined(DRIVEFIT_PACKETS_SSE2)
    static const residual_kernels sse2 = residual_kernels_of<sse2_packet>();
#endif
    if (path == simd_path::avx && avx_residual_kernels_built && simd_path_available(simd_path::avx))
        return avx_residual_kernels;
#if defined(DRIVEFIT_PACKETS_SSE2)
    if (path != simd_path::scalar && simd_path_available(simd_path::sse2)) return sse2;
#endif
    return scalar;
}

}  // namespace drivefit::optimize

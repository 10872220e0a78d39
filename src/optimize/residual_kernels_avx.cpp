// The residual kernels on AVX. This unit alone is compiled for AVX (not
// FMA); residual_kernels_for hands them out only where the processor runs
// them.
#include "optimize/residual_kernels.hpp"

#if defined(__AVX__)
#include "optimize/residual_kernel_body.hpp"

namespace drivefit::optimize {

const bool avx_residual_kernels_built = true;
const residual_kernels avx_residual_kernels = residual_kernels_of<avx_packet>();

}  // namespace drivefit::optimize

#else

namespace drivefit::optimize {

// Never chosen.
const bool avx_residual_kernels_built = false;
const residual_kernels avx_residual_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace drivefit::optimize

#endif

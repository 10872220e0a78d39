// The refinement's AVX kernels. This unit alone is compiled for AVX (not
// FMA); it is called only where simd_path_available(avx) said the processor
// runs it, so everything it instantiates stays inside it.
#include "refine/refine_kernels.hpp"

#if defined(__AVX__)
#include "core/packets.hpp"
#include "refine/refine_kernel_body.hpp"

namespace drivefit {

const bool refine_avx_kernels_built = true;
const refine_kernels avx_refine_kernels = refine_kernels_of<avx_packet>();

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: refine_kernels_for falls back in such a build.
const bool refine_avx_kernels_built = false;
const refine_kernels avx_refine_kernels = {nullptr, nullptr};

}  // namespace drivefit

#endif

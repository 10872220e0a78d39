// The AVX kernels. This unit alone is compiled for AVX (not FMA); it is
// called only after simd_path_available(avx) said the processor runs it, so
// everything it instantiates stays inside it (form_kernel_body.hpp).
#include "core/form_kernels.hpp"

#if defined(__AVX__)
#include "core/form_kernel_body.hpp"
#include "core/packets.hpp"

namespace drivefit {

const bool avx_kernels_built = true;
const form_kernels avx_form_kernels = kernels_of<avx_packet, 2>();

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: simd_path_available(avx) is false in such a build.
const bool avx_kernels_built = false;
const form_kernels avx_form_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr};

}  // namespace drivefit

#endif

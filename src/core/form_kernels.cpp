// The scalar and the SSE2 kernels; the AVX ones live in form_kernels_avx.cpp.
#include "core/form_kernels.hpp"

#include "core/form_kernel_body.hpp"
#include "core/packets.hpp"

namespace drivefit {

const form_kernels scalar_form_kernels = kernels_of<scalar_packet, 2>();

#if defined(DRIVEFIT_PACKETS_SSE2)
const form_kernels sse2_form_kernels = kernels_of<sse2_packet, 1>();
#else
const form_kernels sse2_form_kernels = scalar_form_kernels;
#endif

}  // namespace drivefit

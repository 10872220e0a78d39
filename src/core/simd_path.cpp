/*
 * Decides which kernels run: availability joins what was compiled in with what the processor
 * reports, and both the widest-path choice and the kernel lookup rest on that test.
 */
#include "core/simd_path.hpp"

#include "core/form_kernels.hpp"
#include "host/host.hpp"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
#define DRIVEFIT_X86_64 1
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define DRIVEFIT_X86_64 1
#endif

namespace drivefit {

bool simd_path_available(simd_path path)
{
    switch (path) {
    case simd_path::scalar:
        return true;
    case simd_path::sse2:
#if defined(DRIVEFIT_X86_64)
        return true;
#else
        return false;
#endif
    case simd_path::avx:
        // Evaluated at the first avx query and then kept; the processor is not asked when the AVX
        // kernels were not built.
        static const bool avx = avx_kernels_built && processor_has_avx();
        return avx;
    }
    return false;
}

simd_path best_simd_path()
{
    if (simd_path_available(simd_path::avx)) return simd_path::avx;
    if (simd_path_available(simd_path::sse2)) return simd_path::sse2;
    return simd_path::scalar;
}

const form_kernels& form_kernels_for(simd_path path)
{
    // An avx request that cannot be met falls to sse2, then to scalar, so the kernels returned may
    // be narrower than path.
    if (path == simd_path::avx && simd_path_available(simd_path::avx)) return avx_form_kernels;
    if (path != simd_path::scalar && simd_path_available(simd_path::sse2))
        return sse2_form_kernels;
    return scalar_form_kernels;
}

const char* simd_path_name(simd_path path)
{
    switch (path) {
    case simd_path::scalar: return "scalar";
    case simd_path::sse2: return "sse2";
    case simd_path::avx: return "avx";
    }
    return "unknown";
}

}  // namespace drivefit

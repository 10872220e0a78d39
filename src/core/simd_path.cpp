#include "core/simd_path.hpp"

#include "core/form_kernels.hpp"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
#include <intrin.h>
#define DRIVEFIT_X86_64 1
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define DRIVEFIT_X86_64 1
#endif

namespace drivefit {

namespace {

// AVX needs the instruction set and an OS that saves the wide registers.
bool processor_has_avx()
{
#if defined(DRIVEFIT_X86_64) && defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0;
    const bool avx = (regs[2] & (1 << 28)) != 0;
    if (!osxsave || !avx) return false;
    return (_xgetbv(0) & 0x6) == 0x6;
#elif defined(DRIVEFIT_X86_64)
    // Checks the OS support of the wide registers as well.
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

}  // namespace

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

// Which vector unit the fast cost kernels run on. Every path gives the same
// bits; the choice is only a matter of speed, made once at run time.
#pragma once

namespace drivefit {

struct form_kernels;

enum class simd_path {
    scalar,  // plain C++, any processor
    sse2,    // two lanes, every x86-64 processor
    avx,     // four lanes, chosen only when the processor and the OS allow it
};

// The widest path this processor runs.
simd_path best_simd_path();

// Whether this processor (and this build) runs `path`.
bool simd_path_available(simd_path path);

const char* simd_path_name(simd_path path);

// The kernels of `path`, or of the widest available path below it.
const form_kernels& form_kernels_for(simd_path path);

}  // namespace drivefit

# Sources of the numerical code and of the host-independent runtime.
set(DRIVEFIT_CORE_SOURCES
  src/host/runtime.cpp
  src/host/mt19937.cpp
  src/host/platform.cpp
  src/host/uniform_source.cpp
  src/core/dyn_array.cpp
  src/core/force_model.cpp
  src/core/packed_model.cpp
  src/core/form_kernels.cpp
  src/core/form_kernels_avx.cpp
  src/core/simd_path.cpp
  src/core/randperm.cpp
  src/anneal/anneal_amplitudes.cpp
  src/anneal/ring_move.cpp
  src/anneal/rand_by_name.cpp
  src/anneal/anneal_phases.cpp
  src/anneal/anneal_phases_multistart.cpp
)

# The AVX cost kernels: their unit alone is built for AVX (never FMA) and runs
# only where the processor has it; every other unit stays baseline x86-64.
include(CheckCXXCompilerFlag)
if(MSVC)
  check_cxx_compiler_flag(/arch:AVX DRIVEFIT_HAS_AVX_FLAG)
  set(DRIVEFIT_AVX_FLAG /arch:AVX)
else()
  check_cxx_compiler_flag(-mavx DRIVEFIT_HAS_AVX_FLAG)
  set(DRIVEFIT_AVX_FLAG -mavx -mno-fma)
endif()
if(DRIVEFIT_HAS_AVX_FLAG)
  set_source_files_properties(src/core/form_kernels_avx.cpp
    PROPERTIES COMPILE_OPTIONS "${DRIVEFIT_AVX_FLAG}")
endif()

# The refinement machinery. Its parallel loop and thread streams run OpenMP
# regions, so it is a library of its own: only what links it needs OpenMP.
set(DRIVEFIT_REFINE_SOURCES
  src/refine/logical_team.cpp
  src/refine/parallel_loop.cpp
  src/refine/thread_streams.cpp
  src/refine/anneal_amplitudes_multistart_refinement.cpp
)

# The amplitude multistart and its cost, whose y-force calls the BLAS dgemm:
# a library of their own, so that only what uses them links a BLAS.
set(DRIVEFIT_MULTISTART_SOURCES
  src/core/blas_force_cost.cpp
  src/anneal/anneal_amplitudes_multistart.cpp
)

# The reduced objective, the constrained wrapper and the simplex search of the
# refinement: plain single-threaded code, part of the core library.
list(APPEND DRIVEFIT_CORE_SOURCES
  src/refine/difference_reduction.cpp
  src/refine/reduced_model.cpp
  src/refine/reduced_objective.cpp
  src/refine/fminsearchcon.cpp
  src/refine/fminsearch.cpp
)

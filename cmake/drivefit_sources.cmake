# Sources of the numerical code and of the host-independent runtime.
set(DRIVEFIT_CORE_SOURCES
  src/host/runtime.cpp
  src/host/mt19937.cpp
  src/core/dyn_array.cpp
  src/core/force_model.cpp
  src/core/randperm.cpp
  src/anneal/anneal_amplitudes.cpp
)

// The units of the interface the searches implement, by their source paths.
//
// The positions an error reports (function, line, column, and the calls it
// was reached through) are positions in these units, fixed by the interface:
// they are data, not lines of our sources. Each search keeps its positions in
// one table (its *_sites.hpp), and every site carries the source path of the
// unit it lies in, as the properties tables name the units.
#pragma once

#define DRIVEFIT_UNIT_ROOT "D:/drivefit/matlab/"

namespace drivefit::units {

inline constexpr const char* anneal_amplitudes = DRIVEFIT_UNIT_ROOT "anneal_amplitudes.m";
inline constexpr const char* anneal_amplitudes_multistart =
    DRIVEFIT_UNIT_ROOT "anneal_amplitudes_multistart.m";
inline constexpr const char* anneal_amplitudes_multistart_refinement =
    DRIVEFIT_UNIT_ROOT "anneal_amplitudes_multistart_refinement.m";
inline constexpr const char* anneal_phases = DRIVEFIT_UNIT_ROOT "anneal_phases.m";
inline constexpr const char* anneal_phases_multistart = DRIVEFIT_UNIT_ROOT "anneal_phases_multistart.m";
inline constexpr const char* fminsearchcon = DRIVEFIT_UNIT_ROOT "fminsearchcon.m";
inline constexpr const char* obj_diff2_persistent = DRIVEFIT_UNIT_ROOT "obj_diff2_persistent.m";

// Positions inside the host's own functions (rand, randperm, the matrix
// product helper) carry no source path.
inline constexpr const char* host_function = nullptr;

}  // namespace drivefit::units

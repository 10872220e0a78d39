// The rows whose caller is one of this system's own units. They are the same
// in every plug-in that contains the unit; each plug-in's table says at
// which row numbers they stand.
#pragma once

#include "mex/function_properties.hpp"
#include "mex/properties/path_strings.hpp"

namespace drivefit::properties {

// Called from anneal_amplitudes.
inline constexpr resolved_function anneal_amplitudes_calls[] = {
    {OWN_UNIT("anneal_amplitudes.m"), "linspace", "double", HOST_LIBRARY("elmat/linspace.m"), 1346591450u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "mrdivide", "double", HOST_LIBRARY("ops/mrdivide.p"), 1332525025u, 0, 1317741528u, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "mpower", "double", HOST_LIBRARY("ops/mpower.m"), 1328685185u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "squeeze", "double", HOST_LIBRARY("elmat/squeeze.m"), 1350473301u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "length", "double", HOST_LIBRARY("elmat/length.m"), 1328551462u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "randperm", "double", HOST_LIBRARY("randfun/randperm.m"), 1357452906u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "rand", "", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "mod", "double", HOST_LIBRARY("elfun/mod.m"), 1345543221u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes.m"), "exp", "double", HOST_LIBRARY("elfun/exp.m"), 1336558911u, 0, 0, 0},
};

// Called from anneal_amplitudes_multistart.
inline constexpr resolved_function anneal_amplitudes_multistart_calls[] = {
    {OWN_UNIT("anneal_amplitudes_multistart.m"), "rand", "double", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart.m"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart.m"), "anneal_amplitudes", "double", OWN_UNIT("anneal_amplitudes.m"), 1398249871u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart.m"), "min", "double", HOST_LIBRARY("datafun/min.m"), 1352467759u, 0, 0, 0},
};

// Called from anneal_amplitudes_multistart_refinement.
inline constexpr resolved_function anneal_amplitudes_multistart_refinement_calls[] = {
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "rand", "double", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "anneal_amplitudes", "double", OWN_UNIT("anneal_amplitudes.m"), 1398249871u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "min", "double", HOST_LIBRARY("datafun/min.m"), 1352467759u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "triu", "double", HOST_LIBRARY("elmat/triu.m"), 1347904901u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "squeeze", "double", HOST_LIBRARY("elmat/squeeze.m"), 1350473301u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "diff", "double", HOST_LIBRARY("datafun/diff.m"), 1331985750u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "sign", "double", HOST_LIBRARY("elfun/sign.m"), 1351793975u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "optimset", "char", HOST_LIBRARY("optimfun/optimset.m"), 1358488644u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "obj_diff2_persistent", "double", OWN_UNIT("obj_diff2_persistent.m"), 1416225730u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "fminsearchcon", "struct", OWN_UNIT("fminsearchcon.m"), 1415106011u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "mean", "double", HOST_LIBRARY("datafun/mean.m"), 1333893035u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "sum", "logical", HOST_LIBRARY("datafun/sum.m"), 1353863550u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "abs", "double", HOST_LIBRARY("elfun/abs.m"), 1331716787u, 0, 0, 0},
    {OWN_UNIT("anneal_amplitudes_multistart_refinement.m"), "max", "double", HOST_LIBRARY("datafun/max.m"), 1328528041u, 0, 0, 0},
};

// Called from fminsearchcon.
inline constexpr resolved_function fminsearchcon_calls[] = {
    {OWN_UNIT("fminsearchcon.m"), "length", "double", HOST_LIBRARY("elmat/length.m"), 1328551462u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "any", "logical", HOST_LIBRARY("ops/any.m"), 1350299742u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "error", "char", HOST_LIBRARY("lang/error.m"), 1350040125u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "isfinite", "double", HOST_LIBRARY("elmat/isfinite.m"), 1343093642u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "mrdivide", "double", HOST_LIBRARY("ops/mrdivide.p"), 1332525025u, 0, 1317741528u, 0},
    {OWN_UNIT("fminsearchcon.m"), "min", "double", HOST_LIBRARY("datafun/min.m"), 1352467759u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "max", "double", HOST_LIBRARY("datafun/max.m"), 1328528041u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "asin", "double", HOST_LIBRARY("elfun/asin.m"), 1329769233u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "sqrt", "double", HOST_LIBRARY("elfun/sqrt.m"), 1333730569u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "fminsearch", "function_handle", HOST_LIBRARY("optimfun/fminsearch.m"), 1345775401u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m"), "reshape", "double", HOST_LIBRARY("elmat/reshape.m"), 1329808814u, 0, 0, 0},
};

// Called from fminsearchcon, subfunction xtransform.
inline constexpr resolved_function fminsearchcon_xtransform_calls[] = {
    {OWN_UNIT("fminsearchcon.m!xtransform"), "sin", "double", HOST_LIBRARY("elfun/sin.m"), 1328838427u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!xtransform"), "mrdivide", "double", HOST_LIBRARY("ops/mrdivide.p"), 1332525025u, 0, 1317741528u, 0},
    {OWN_UNIT("fminsearchcon.m!xtransform"), "min", "double", HOST_LIBRARY("datafun/min.m"), 1352467759u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!xtransform"), "max", "double", HOST_LIBRARY("datafun/max.m"), 1328528041u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!xtransform"), "power", "double", HOST_LIBRARY("ops/power.m"), 1332410271u, 0, 0, 0},
};

// Called from fminsearchcon, subfunction intrafun.
inline constexpr resolved_function fminsearchcon_intrafun_calls[] = {
    {OWN_UNIT("fminsearchcon.m!intrafun"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!intrafun"), "any", "logical", HOST_LIBRARY("ops/any.m"), 1350299742u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!intrafun"), "reshape", "double", HOST_LIBRARY("elmat/reshape.m"), 1329808814u, 0, 0, 0},
    {OWN_UNIT("fminsearchcon.m!intrafun"), "obj_diff2_persistent", "double", OWN_UNIT("obj_diff2_persistent.m"), 1416225730u, 0, 0, 0},
};

// Called from obj_diff2_persistent.
inline constexpr resolved_function obj_diff2_persistent_calls[] = {
    {OWN_UNIT("obj_diff2_persistent.m"), "mrdivide", "double", HOST_LIBRARY("ops/mrdivide.p"), 1332525025u, 0, 1317741528u, 0},
    {OWN_UNIT("obj_diff2_persistent.m"), "mpower", "double", HOST_LIBRARY("ops/mpower.m"), 1328685185u, 0, 0, 0},
    {OWN_UNIT("obj_diff2_persistent.m"), "squeeze", "double", HOST_LIBRARY("elmat/squeeze.m"), 1350473301u, 0, 0, 0},
    {OWN_UNIT("obj_diff2_persistent.m"), "eml_mtimes_helper", "", HOST_LIBRARY("ops/eml_mtimes_helper.m"), 1347579020u, 0, 0, 0},
};

// Called from anneal_phases.
inline constexpr resolved_function anneal_phases_calls[] = {
    {OWN_UNIT("anneal_phases.m"), "mrdivide", "double", HOST_LIBRARY("ops/mrdivide.p"), 1332525025u, 0, 1317741528u, 0},
    {OWN_UNIT("anneal_phases.m"), "mtimes", "double", HOST_LIBRARY("ops/mtimes.m"), 1353580062u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "mpower", "double", HOST_LIBRARY("ops/mpower.m"), 1328685185u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "exp", "double", HOST_LIBRARY("elfun/exp.m"), 1336558911u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "squeeze", "double", HOST_LIBRARY("elmat/squeeze.m"), 1350473301u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "length", "double", HOST_LIBRARY("elmat/length.m"), 1328551462u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "randperm", "double", HOST_LIBRARY("randfun/randperm.m"), 1357452906u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "rand", "", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {OWN_UNIT("anneal_phases.m"), "mod", "double", HOST_LIBRARY("elfun/mod.m"), 1345543221u, 0, 0, 0},
};

// Called from anneal_phases_multistart.
inline constexpr resolved_function anneal_phases_multistart_calls[] = {
    {OWN_UNIT("anneal_phases_multistart.m"), "rand", "double", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {OWN_UNIT("anneal_phases_multistart.m"), "mtimes", "double", HOST_LIBRARY("ops/mtimes.m"), 1353580062u, 0, 0, 0},
    {OWN_UNIT("anneal_phases_multistart.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {OWN_UNIT("anneal_phases_multistart.m"), "anneal_phases", "double", OWN_UNIT("anneal_phases.m"), 1370857213u, 0, 0, 0},
    {OWN_UNIT("anneal_phases_multistart.m"), "min", "double", HOST_LIBRARY("datafun/min.m"), 1352467759u, 0, 0, 0},
};

}  // namespace drivefit::properties

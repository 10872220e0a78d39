// What level_search reports through emlrtMexFcnProperties: the newer generation,
// entry anneal_amplitudes, 129 resolved functions.
#include "mex/properties/plugin_properties.hpp"
#include "mex/properties/unit_calls.hpp"

namespace drivefit::properties {

namespace {

// These are zero-based positions in the merged table, matched by index with
// anneal_amplitudes_calls, which has the same eleven entries: the first, linspace, stands at row
// 0, the second, mrdivide, at 16, and the last, exp, at 127. The numbers rise, and they are
// exactly the gaps left by the row ranges marked in library_rows. For example, rand and floor take
// 114 and 115, one library row fills 116, and mod takes 117. Adding, removing or reordering a
// shared call means changing this list in step, and a row inserted in the middle shifts every
// later number here and in the range comments below.
constexpr std::uint16_t anneal_amplitudes_row_numbers[] = {0, 16, 17, 29, 38, 64, 65, 114, 115, 117, 127};

// One entry per unit of this system whose calls appear in the table, pairing the shared rows with
// their positions in this plug-in. A single entry is enough here because no row of library_rows
// has one of this system's own units as its caller. The calls stay in unit_calls.hpp, so an edit
// there reaches every table that uses them, while the row numbers belong to this table alone.
constexpr unit_rows units[] = {
    {anneal_amplitudes_calls, anneal_amplitudes_row_numbers},
};

// Every other row, in row order: calls made inside the host's library.
constexpr resolved_function library_rows[] = {
    // rows 1 to 15
    {HOST_LIBRARY("elmat/linspace.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isscalar.m"), "numel", "double", HOST_LIBRARY("elmat/numel.m"), 1355376677u, 0, 0, 0},
    {HOST_LIBRARY("elmat/linspace.m"), "isfloat", "double", HOST_LIBRARY("elmat/isfloat.m"), 1352283442u, 0, 0, 0},
    {HOST_LIBRARY("elmat/linspace.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("elmat/linspace.m"), "assert", "logical", HOST_INTERNAL("assert.m"), 1355065105u, 0, 0, 0},
    {HOST_INTERNAL("assert.m"), "eml_message_id", "char", HOST_INTERNAL("eml_message_id.m"), 1333338035u, 0, 0, 0},
    {HOST_INTERNAL("eml_message_id.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_INTERNAL("assert.m"), "isConst", "logical", HOST_INTERNAL("isConst.m"), 1343511923u, 0, 0, 0},
    {HOST_LIBRARY("elmat/linspace.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("elfun/floor.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_INTERNAL("applyScalarFunction.m"), "scalexpAlloc", "double", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_INTERNAL("scalexpAlloc.m"), "scalexpCompatible", "logical", HOST_INTERNAL("scalexpCompatible.m"), 1358946470u, 0, 0, 0},
    {HOST_INTERNAL("scalexpCompatible.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/size.m"), "ndims", "double", HOST_LIBRARY("elmat/ndims.m"), 1345651094u, 0, 0, 0},
    {HOST_INTERNAL("scalexpCompatible.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    // rows 18 to 28
    {HOST_LIBRARY("ops/mpower.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("ops/mpower.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/mpower.m"), "power", "double", HOST_LIBRARY("ops/power.m"), 1332410271u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "scalexpAlloc", "double", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "error", "char", HOST_LIBRARY("lang/error.m"), 1350040125u, 0, 0, 0},
    {HOST_LIBRARY("lang/error.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_LIBRARY("lang/error.m"), "eml_message_id", "char", HOST_INTERNAL("eml_message_id.m"), 1333338035u, 0, 0, 0},
    // rows 30 to 37
    {HOST_LIBRARY("elmat/squeeze.m"), "ndims", "double", HOST_LIBRARY("elmat/ndims.m"), 1345651094u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "reshape", "double", HOST_LIBRARY("elmat/reshape.m"), 1329808814u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "assertValidSizeArg", "double", HOST_INTERNAL("assertValidSizeArg.m"), 1329759490u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "intmax", "char", HOST_LIBRARY("elmat/intmax.m"), 1332645696u, 0, 0, 0},
    {HOST_LIBRARY("elmat/intmax.m"), "cast", "char", HOST_LIBRARY("elmat/cast.m"), 1357370200u, 0, 0, 0},
    // rows 39 to 63
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "isa", "double", HOST_LIBRARY("elmat/isa.m"), 1354463930u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "iscellstr", "char", HOST_LIBRARY("strfun/iscellstr.m"), 1340560181u, 0, 0, 0},
    {HOST_LIBRARY("strfun/iscellstr.m"), "iscell", "char", HOST_LIBRARY("elmat/iscell.m"), 1333123045u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "size", "char", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "assert", "logical", HOST_INTERNAL("assert.m"), 1355065105u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "ismatrix", "double", HOST_LIBRARY("elmat/ismatrix.m"), 1341804417u, 0, 0, 0},
    {HOST_LIBRARY("elmat/ismatrix.m"), "ndims", "double", HOST_LIBRARY("elmat/ndims.m"), 1345651094u, 0, 0, 0},
    {HOST_LIBRARY("ops/eml_mtimes_helper.m"), "eml_xgemm", "char", HOST_LIBRARY("eml/eml_xgemm.m"), 1328435387u, 0, 0, 0},
    {HOST_LIBRARY("eml/eml_xgemm.m"), "xgemm", "double", HOST_INTERNAL("xgemm.m"), 1345321103u, 0, 0, 0},
    {HOST_INTERNAL("xgemm.m"), "blas_inline", "", HOST_INTERNAL("blas_inline.m"), 1329680085u, 0, 0, 0},
    {HOST_INTERNAL("xgemm.m"), "indexPlus", "coder.internal.indexInt", HOST_INTERNAL("indexPlus.m"), 1356077721u, 0, 0, 0},
    {HOST_INTERNAL("indexPlus.m"), "indexIntClass", "", HOST_INTERNAL("indexIntClass.m"), 1336971599u, 0, 0, 0},
    {HOST_INTERNAL("xgemm.m"), "indexTimes", "coder.internal.indexInt", HOST_INTERNAL("indexTimes.m"), 1330070999u, 0, 0, 0},
    {HOST_INTERNAL("indexTimes.m"), "indexIntClass", "", HOST_INTERNAL("indexIntClass.m"), 1336971599u, 0, 0, 0},
    {HOST_INTERNAL("xgemm.m"), "indexMinus", "coder.internal.indexInt", HOST_INTERNAL("indexMinus.m"), 1340668400u, 0, 0, 0},
    {HOST_INTERNAL("indexMinus.m"), "indexIntClass", "", HOST_INTERNAL("indexIntClass.m"), 1336971599u, 0, 0, 0},
    {HOST_INTERNAL("xgemm.m"), "eml_int_forloop_overflow_check", "", HOST_LIBRARY("eml/eml_int_forloop_overflow_check.m"), 1350858331u, 0, 0, 0},
    {HOST_LIBRARY("eml/eml_int_forloop_overflow_check.m"), "intmax", "char", HOST_LIBRARY("elmat/intmax.m"), 1332645696u, 0, 0, 0},
    {HOST_LIBRARY("eml/eml_int_forloop_overflow_check.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("eml/eml_int_forloop_overflow_check.m"), "isfi", "double", HOST_LIBRARY("fixedpoint/isfi.m"), 1337764862u, 0, 0, 0},
    {HOST_LIBRARY("fixedpoint/isfi.m"), "isnumerictype", "double", HOST_LIBRARY("fixedpoint/isnumerictype.m"), 1352308981u, 0, 0, 0},
    // rows 66 to 113
    {HOST_LIBRARY("randfun/randperm.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "isfinite", "double", HOST_LIBRARY("elmat/isfinite.m"), 1343093642u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isfinite.m"), "isinf", "double", HOST_LIBRARY("elmat/isinf.m"), 1341721479u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isfinite.m"), "isnan", "double", HOST_LIBRARY("elmat/isnan.m"), 1356970243u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "assert", "logical", HOST_INTERNAL("assert.m"), 1355065105u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "rand", "double", HOST_LIBRARY("randfun/rand.m"), 1345647091u, 0, 0, 0},
    {HOST_LIBRARY("randfun/rand.m"), "assertValidSizeArg", "double", HOST_INTERNAL("assertValidSizeArg.m"), 1329759490u, 0, 0, 0},
    {HOST_LIBRARY("randfun/rand.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("randfun/rand.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_LIBRARY("randfun/rand.m"), "eml_rand", "char", HOST_LIBRARY("randfun/eml_rand.m"), 1353715346u, 0, 0, 0},
    {HOST_LIBRARY("randfun/eml_rand.m"), "randfun_state", "char", HOST_INTERNAL("randfun_state.m"), 1347510993u, 0, 0, 0},
    {HOST_INTERNAL("randfun_state.m"), "eml_rand_mt19937ar", "char", HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), 1342908464u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "uint32", "double", HOST_LIBRARY("elmat/uint32.m"), 1354496469u, 0, 0, 0},
    {HOST_LIBRARY("elmat/uint32.m"), "cast", "double", HOST_LIBRARY("elmat/cast.m"), 1357370200u, 0, 0, 0},
    {HOST_LIBRARY("elmat/cast.m"), "isa", "char", HOST_LIBRARY("elmat/isa.m"), 1354463930u, 0, 0, 0},
    {HOST_LIBRARY("elmat/cast.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "bitxor", "uint32", HOST_LIBRARY("ops/bitxor.m"), 1344642666u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitxor.m"), "isinteger", "uint32", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitxor.m"), "scalexpAlloc", "uint32", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "bitshift", "uint32", HOST_LIBRARY("ops/bitshift.m"), 1336792688u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitshift.m"), "isinteger", "uint32", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitshift.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitshift.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitshift.m"), "intmax", "char", HOST_LIBRARY("elmat/intmax.m"), 1332645696u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "bitand", "uint32", HOST_LIBRARY("ops/bitand.m"), 1351953571u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitand.m"), "isinteger", "uint32", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/bitand.m"), "scalexpAlloc", "uint32", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "double", "uint32", HOST_LIBRARY("elmat/double.m"), 1356857440u, 0, 0, 0},
    {HOST_LIBRARY("elmat/double.m"), "cast", "uint32", HOST_LIBRARY("elmat/cast.m"), 1357370200u, 0, 0, 0},
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "mod", "uint32", HOST_LIBRARY("elfun/mod.m"), 1345543221u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "scalexpAlloc", "double", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "abs", "double", HOST_LIBRARY("elfun/abs.m"), 1331716787u, 0, 0, 0},
    {HOST_LIBRARY("elfun/abs.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "eps", "char", HOST_LIBRARY("elmat/eps.m"), 1346783838u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "abs", "double", HOST_LIBRARY("elfun/abs.m"), 1331716787u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "realmin", "char", HOST_LIBRARY("elmat/realmin.m"), 1340410123u, 0, 0, 0},
    {HOST_LIBRARY("elmat/realmin.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "isfinite", "double", HOST_LIBRARY("elmat/isfinite.m"), 1343093642u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "pow2", "double", HOST_LIBRARY("elfun/pow2.m"), 1357353397u, 0, 0, 0},
    {HOST_LIBRARY("elfun/pow2.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("elfun/pow2.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_LIBRARY("elmat/eps.m"), "log2", "double", HOST_LIBRARY("elfun/log2.m"), 1335875046u, 0, 0, 0},
    {HOST_LIBRARY("elfun/log2.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    // row 116
    {HOST_LIBRARY("elfun/log2.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    // rows 118 to 126
    {HOST_LIBRARY("elfun/log2.m"), "isfinite", "double", HOST_LIBRARY("elmat/isfinite.m"), 1343093642u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "round", "double", HOST_LIBRARY("elfun/round.m"), 1352942489u, 0, 0, 0},
    {HOST_LIBRARY("elfun/round.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_LIBRARY("elfun/round.m"), "abs", "double", HOST_LIBRARY("elfun/abs.m"), 1331716787u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "isfinite", "double", HOST_LIBRARY("elmat/isfinite.m"), 1343093642u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m!eml_scalar_mod"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m!eml_scalar_mod"), "abs", "double", HOST_LIBRARY("elfun/abs.m"), 1331716787u, 0, 0, 0},
    {HOST_LIBRARY("elfun/mod.m!eml_scalar_mod"), "eps", "char", HOST_LIBRARY("elmat/eps.m"), 1346783838u, 0, 0, 0},
    // row 128
    {HOST_LIBRARY("elfun/exp.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
};

}  // namespace

// A constexpr object at namespace scope would normally have internal linkage; the extern
// declaration in plugin_properties.hpp, seen first, gives this one external linkage, so other
// source files can refer to it. Keep that include. The count of 129 is the 11 rows placed by units
// plus the 118 of library_rows, numbered 0 to 128, and must change whenever either part grows or
// shrinks. Five inputs and two outputs agree with the anneal_amplitudes signature in
// user_messages.cpp: amplitudes, Px, Fx, Py and Fy in, amplitudes and cost out. That file also
// looks up its signature by the same entry name. The designated initializers must stay in the
// order in which the struct declares its members.
constexpr function_properties level_search_properties{
    .gen = gateway::generation::newer,
    .version = "8.3.0.532 (R2014a)",
    .entry_name = "anneal_amplitudes",
    .input_count = 5,
    .output_count = 2,
    .row_count = 129,
    .units = units,
    .library_rows = library_rows,
};
// Evaluated while compiling, so a table that is_consistent rejects stops the build instead of
// reaching the host. This works only while the whole table is a constant expression: the row
// numbers, the shared calls and library_rows must all stay constexpr, and the paths must stay
// literals, which is why the path macros paste strings together rather than build them at run
// time. It has to follow the definition, since the check reads the finished object. After editing
// rows, correct the row numbers and the count together; changing just one of them leaves the parts
// out of step.
static_assert(is_consistent(level_search_properties));

}  // namespace drivefit::properties

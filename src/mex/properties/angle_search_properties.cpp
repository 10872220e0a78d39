// What angle_search reports through emlrtMexFcnProperties: the older generation,
// entry anneal_phases, 87 resolved functions.
#include "mex/properties/plugin_properties.hpp"
#include "mex/properties/unit_calls.hpp"

namespace drivefit::properties {

namespace {

// The number at index i is the table row of the call at index i in anneal_phases_calls, so the
// third call stands at row 5. The numbers must rise strictly and stay below 87. The gaps between
// them are what library_rows fills: 1 to 3, 6 to 16, 18 to 19, 21 to 51, 54 to 72 and 76 to 86,
// which is 3 + 11 + 2 + 31 + 19 + 11 = 77 rows. Changing one number therefore moves library rows
// too: were 20 to become 21, the first squeeze.m row would land at row 20 instead of 21.
constexpr std::uint16_t anneal_phases_row_numbers[] = {0, 4, 5, 17, 20, 52, 53, 73, 74, 75};

// One unit makes up the whole list, so the search for clashes between units has nothing to
// compare, and the strict rise of the numbers alone rules out duplicates. A second unit would need
// numbers that do not occur here, and its calls would count towards row_count. Both members are
// spans: they hold a pointer and a length, not a copy, so the arrays behind them must live as long
// as the table does, which their static storage ensures. The lengths come from the arrays
// themselves, so a call added without its row number makes the two sizes differ and stops the
// build.
constexpr unit_rows units[] = {
    {anneal_phases_calls, anneal_phases_row_numbers},
};

// Every other row, in row order: calls made inside the host's library.
constexpr resolved_function library_rows[] = {
    // rows 1 to 3
    {HOST_LIBRARY("ops/mrdivide.p"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isscalar.m"), "numel", "double", HOST_LIBRARY("elmat/numel.m"), 1355376677u, 0, 0, 0},
    {HOST_LIBRARY("ops/mrdivide.p"), "rdivide", "double", HOST_LIBRARY("ops/rdivide.m"), 1336161321u, 0, 0, 0},
    // rows 6 to 16
    {HOST_LIBRARY("ops/mpower.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("ops/mpower.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_LIBRARY("ops/mpower.m"), "power", "double", HOST_LIBRARY("ops/power.m"), 1332410271u, 0, 0, 0},
    {HOST_LIBRARY("ops/power.m"), "scalexpAlloc", "double", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    {HOST_INTERNAL("scalexpAlloc.m"), "scalexpCompatible", "logical", HOST_INTERNAL("scalexpCompatible.m"), 1358946470u, 0, 0, 0},
    {HOST_INTERNAL("scalexpCompatible.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/size.m"), "ndims", "double", HOST_LIBRARY("elmat/ndims.m"), 1345651094u, 0, 0, 0},
    {HOST_INTERNAL("scalexpCompatible.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_INTERNAL("scalexpCompatible.m"), "isequal", "double", HOST_LIBRARY("elmat/isequal.m"), 1342519980u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isequal.m"), "isa", "double", HOST_LIBRARY("elmat/isa.m"), 1354463930u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isequal.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    // rows 18 to 19
    {HOST_LIBRARY("elfun/exp.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_INTERNAL("applyScalarFunction.m"), "scalexpAlloc", "double", HOST_INTERNAL("scalexpAlloc.m"), 1352881754u, 0, 0, 0},
    // rows 21 to 51
    {HOST_LIBRARY("elmat/squeeze.m"), "ndims", "double", HOST_LIBRARY("elmat/ndims.m"), 1345651094u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "reshape", "double", HOST_LIBRARY("elmat/reshape.m"), 1329808814u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "assertValidSizeArg", "double", HOST_INTERNAL("assertValidSizeArg.m"), 1329759490u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "isinteger", "double", HOST_LIBRARY("elmat/isinteger.m"), 1347847831u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "intmax", "char", HOST_LIBRARY("elmat/intmax.m"), 1332645696u, 0, 0, 0},
    {HOST_LIBRARY("elmat/intmax.m"), "cast", "char", HOST_LIBRARY("elmat/cast.m"), 1357370200u, 0, 0, 0},
    {HOST_LIBRARY("elmat/cast.m"), "isa", "char", HOST_LIBRARY("elmat/isa.m"), 1354463930u, 0, 0, 0},
    {HOST_LIBRARY("elmat/cast.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "iscellstr", "char", HOST_LIBRARY("strfun/iscellstr.m"), 1340560181u, 0, 0, 0},
    {HOST_LIBRARY("strfun/iscellstr.m"), "iscell", "char", HOST_LIBRARY("elmat/iscell.m"), 1333123045u, 0, 0, 0},
    {HOST_LIBRARY("strfun/strcmp.m"), "size", "char", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/intmax.m"), "strcmp", "char", HOST_LIBRARY("strfun/strcmp.m"), 1339695257u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "assert", "logical", HOST_INTERNAL("assert.m"), 1355065105u, 0, 0, 0},
    {HOST_INTERNAL("assert.m"), "eml_message_id", "char", HOST_INTERNAL("eml_message_id.m"), 1333338035u, 0, 0, 0},
    {HOST_INTERNAL("eml_message_id.m"), "ischar", "char", HOST_LIBRARY("strfun/ischar.m"), 1339541494u, 0, 0, 0},
    {HOST_INTERNAL("assert.m"), "isConst", "logical", HOST_INTERNAL("isConst.m"), 1343511923u, 0, 0, 0},
    {HOST_INTERNAL("assertValidSizeArg.m"), "prodsize", "double", HOST_INTERNAL("prodsize.m"), 1341552269u, 0, 0, 0},
    {HOST_INTERNAL("prodsize.m"), "indexTimes", "coder.internal.indexInt", HOST_INTERNAL("indexTimes.m"), 1330070999u, 0, 0, 0},
    {HOST_INTERNAL("indexTimes.m"), "indexIntClass", "", HOST_INTERNAL("indexIntClass.m"), 1336971599u, 0, 0, 0},
    {HOST_INTERNAL("prodsize.m"), "numel", "double", HOST_LIBRARY("elmat/numel.m"), 1355376677u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "numel", "double", HOST_LIBRARY("elmat/numel.m"), 1355376677u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "prodsize", "double", HOST_INTERNAL("prodsize.m"), 1341552269u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "size", "double", HOST_LIBRARY("elmat/size.m"), 1338434678u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "isempty", "double", HOST_LIBRARY("elmat/isempty.m"), 1355146266u, 0, 0, 0},
    {HOST_LIBRARY("elmat/isempty.m"), "numel", "double", HOST_LIBRARY("elmat/numel.m"), 1355376677u, 0, 0, 0},
    {HOST_LIBRARY("elmat/reshape.m"), "assert", "logical", HOST_INTERNAL("assert.m"), 1355065105u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "isConst", "logical", HOST_INTERNAL("isConst.m"), 1343511923u, 0, 0, 0},
    {HOST_LIBRARY("elmat/squeeze.m"), "indexPlus", "coder.internal.indexInt", HOST_INTERNAL("indexPlus.m"), 1356077721u, 0, 0, 0},
    // rows 54 to 72
    {HOST_LIBRARY("randfun/randperm.m"), "isscalar", "double", HOST_LIBRARY("elmat/isscalar.m"), 1352438253u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
    {HOST_LIBRARY("randfun/randperm.m"), "floor", "double", HOST_LIBRARY("elfun/floor.m"), 1351195388u, 0, 0, 0},
    {HOST_LIBRARY("elfun/floor.m"), "applyScalarFunction", "char", HOST_INTERNAL("applyScalarFunction.m"), 1338633469u, 0, 0, 0},
    {HOST_LIBRARY("elfun/floor.m"), "isreal", "double", HOST_LIBRARY("elfun/isreal.m"), 1335100186u, 0, 0, 0},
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
    {HOST_LIBRARY("randfun/private/eml_rand_mt19937ar.m"), "bitxor", "uint32", HOST_LIBRARY("ops/bitxor.m"), 1344642666u, 0, 0, 0},
    // rows 76 to 86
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
};

}  // namespace

// The designated initializers have to follow the order in which function_properties declares its
// members. row_count is written by hand rather than derived from the arrays, so adding or removing
// a row means changing it as well, along with any row numbers that come after. The generation
// given here belongs to the reported table; whether an _atexit routine is exported is decided
// separately, by the generation named in the DRIVEFIT_PLUGIN line. The arrays above are private to
// this source file, but this object stands outside the unnamed namespace. Being const, it can be
// named from other source files only if an earlier declaration makes it extern.
constexpr function_properties angle_search_properties{
    .gen = gateway::generation::older,
    .version = "8.1.0.604 (R2013a)",
    .entry_name = "anneal_phases",
    .input_count = 6,
    .output_count = 2,
    .row_count = 87,
    .units = units,
    .library_rows = library_rows,
};
// For this table the sum is 10 unit rows + 77 library rows = 87, and the highest unit row number,
// 75, is below that. The time stamps are checked too: the low word must be nonzero, both high
// words zero, and the second low word nonzero exactly when the row resolves to ops/mrdivide.p. The
// library rows that mention that file have it as the caller, so their second stamp stays 0. The
// check covers how the rows fit, not their order or the version, entry name and argument counts;
// for the order, go by the row ranges noted inside library_rows.
static_assert(is_consistent(angle_search_properties));

}  // namespace drivefit::properties

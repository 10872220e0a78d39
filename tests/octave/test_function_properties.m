% emlrtMexFcnProperties of every built plug-in, read through drivefit_properties
% before any plug-in has been called in this session.
unit = @(file) ["[E]D:/drivefit/matlab/" file];
lib = @(file) ["[ILXE]$matlabroot$/toolbox/eml/lib/matlab/" file];

% The rows called from each of the system's own units, in row order:
% caller, then name, dominant type and resolved file of each row.
calls = struct();
calls.anneal_amplitudes = {unit("anneal_amplitudes.m"), {
  "linspace", "double", lib("elmat/linspace.m"); "mrdivide", "double", lib("ops/mrdivide.p");
  "mpower", "double", lib("ops/mpower.m"); "squeeze", "double", lib("elmat/squeeze.m");
  "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m"); "length", "double", lib("elmat/length.m");
  "randperm", "double", lib("randfun/randperm.m"); "rand", "", lib("randfun/rand.m");
  "floor", "double", lib("elfun/floor.m"); "mod", "double", lib("elfun/mod.m");
  "exp", "double", lib("elfun/exp.m")}};
calls.anneal_amplitudes_multistart = {unit("anneal_amplitudes_multistart.m"), {
  "rand", "double", lib("randfun/rand.m"); "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m");
  "floor", "double", lib("elfun/floor.m"); "anneal_amplitudes", "double", unit("anneal_amplitudes.m");
  "min", "double", lib("datafun/min.m")}};
calls.anneal_amplitudes_multistart_refinement = {unit("anneal_amplitudes_multistart_refinement.m"), {
  "rand", "double", lib("randfun/rand.m"); "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m");
  "floor", "double", lib("elfun/floor.m"); "anneal_amplitudes", "double", unit("anneal_amplitudes.m");
  "min", "double", lib("datafun/min.m"); "triu", "double", lib("elmat/triu.m");
  "squeeze", "double", lib("elmat/squeeze.m"); "diff", "double", lib("datafun/diff.m");
  "sign", "double", lib("elfun/sign.m"); "optimset", "char", lib("optimfun/optimset.m");
  "obj_diff2_persistent", "double", unit("obj_diff2_persistent.m");
  "fminsearchcon", "struct", unit("fminsearchcon.m"); "mean", "double", lib("datafun/mean.m");
  "sum", "logical", lib("datafun/sum.m"); "abs", "double", lib("elfun/abs.m");
  "max", "double", lib("datafun/max.m")}};
calls.fminsearchcon = {unit("fminsearchcon.m"), {
  "length", "double", lib("elmat/length.m"); "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m");
  "any", "logical", lib("ops/any.m"); "error", "char", lib("lang/error.m");
  "isfinite", "double", lib("elmat/isfinite.m"); "mrdivide", "double", lib("ops/mrdivide.p");
  "min", "double", lib("datafun/min.m"); "max", "double", lib("datafun/max.m");
  "asin", "double", lib("elfun/asin.m"); "sqrt", "double", lib("elfun/sqrt.m");
  "fminsearch", "function_handle", lib("optimfun/fminsearch.m");
  "reshape", "double", lib("elmat/reshape.m")}};
calls.xtransform = {unit("fminsearchcon.m!xtransform"), {
  "sin", "double", lib("elfun/sin.m"); "mrdivide", "double", lib("ops/mrdivide.p");
  "min", "double", lib("datafun/min.m"); "max", "double", lib("datafun/max.m");
  "power", "double", lib("ops/power.m")}};
calls.intrafun = {unit("fminsearchcon.m!intrafun"), {
  "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m"); "any", "logical", lib("ops/any.m");
  "reshape", "double", lib("elmat/reshape.m");
  "obj_diff2_persistent", "double", unit("obj_diff2_persistent.m")}};
calls.obj_diff2_persistent = {unit("obj_diff2_persistent.m"), {
  "mrdivide", "double", lib("ops/mrdivide.p"); "mpower", "double", lib("ops/mpower.m");
  "squeeze", "double", lib("elmat/squeeze.m"); "eml_mtimes_helper", "", lib("ops/eml_mtimes_helper.m")}};
calls.anneal_phases = {unit("anneal_phases.m"), {
  "mrdivide", "double", lib("ops/mrdivide.p"); "mtimes", "double", lib("ops/mtimes.m");
  "mpower", "double", lib("ops/mpower.m"); "exp", "double", lib("elfun/exp.m");
  "squeeze", "double", lib("elmat/squeeze.m"); "length", "double", lib("elmat/length.m");
  "randperm", "double", lib("randfun/randperm.m"); "rand", "", lib("randfun/rand.m");
  "floor", "double", lib("elfun/floor.m"); "mod", "double", lib("elfun/mod.m")}};
calls.anneal_phases_multistart = {unit("anneal_phases_multistart.m"), {
  "rand", "double", lib("randfun/rand.m"); "mtimes", "double", lib("ops/mtimes.m");
  "floor", "double", lib("elfun/floor.m"); "anneal_phases", "double", unit("anneal_phases.m");
  "min", "double", lib("datafun/min.m")}};

% Each plug-in: version, entry, inputs, outputs, rows, generation, and the
% 0-based row numbers of each unit's rows.
plugins = {
  "level_search", "8.3.0.532 (R2014a)", "anneal_amplitudes", 5, 2, 129, "newer", ...
    {"anneal_amplitudes", [0, 16, 17, 29, 38, 64, 65, 114, 115, 117, 127]};
  "level_search_multi", "8.3.0.532 (R2014a)", "anneal_amplitudes_multistart", 4, 1, 156, "newer", ...
    {"anneal_amplitudes_multistart", [0, 25, 27, 30, 145];
     "anneal_amplitudes", [31, 47, 48, 58, 66, 104, 105, 130, 131, 133, 143]};
  "level_search_polish", "8.4.0.150421 (R2014b)", "anneal_amplitudes_multistart_refinement", 6, 1, 352, "newer", ...
    {"anneal_amplitudes_multistart_refinement", [0, 25, 27, 30, 137, 148, 153, 154, 168, 171, 216, 217, 325, 337, 348, 349];
     "anneal_amplitudes", [31, 47, 48, 58, 70, 95, 96, 122, 123, 125, 135];
     "fminsearchcon", [218, 219, 220, 229, 230, 235, 236, 241, 243, 246, 249, 324];
     "xtransform", [267, 269, 270, 271, 272];
     "intrafun", [273, 284, 285, 298];
     "obj_diff2_persistent", [299, 300, 301, 302]};
  "angle_search", "8.1.0.604 (R2013a)", "anneal_phases", 6, 2, 87, "older", ...
    {"anneal_phases", [0, 4, 5, 17, 20, 52, 53, 73, 74, 75]};
  "angle_search_multi", "8.1.0.604 (R2013a)", "anneal_phases_multistart", 4, 1, 101, "older", ...
    {"anneal_phases_multistart", [0, 2, 3, 5, 91];
     "anneal_phases", [6, 10, 11, 22, 25, 57, 58, 77, 78, 79]};
};

row_fields = {"context"; "name"; "dominantType"; "resolved"; "fileTimeLo"; "fileTimeHi"; ...
              "mFileTimeLo"; "mFileTimeHi"; "rhs"; "lhs"};
types = {"double", "char", "logical", "struct", "function_handle", "uint32", "int32", "int8", ...
         "coder.internal.indexInt", ""};
is_row_text = @(t) ischar(t) && (isempty(t) || rows(t) == 1);
is_stamp = @(t) isa(t, "uint32") && isequal(size(t), [1 1]);
is_path = @(p, flags) any(cellfun(@(f) strncmp(p, f, numel(f)), flags));
library_flags = {"[ILXE]$matlabroot$/toolbox/", "[IXE]$matlabroot$/toolbox/"};

checked = {};
for k = 1:rows(plugins)
  [name, version, entry, inputs, outputs, n, gen, units] = plugins{k, :};
  if exist(name, "file") != 3
    printf("test_function_properties: %s is not built, skipped\n", name);
    continue;
  end
  s = drivefit_properties(name);
  newer = strcmp(gen, "newer");

  %% The top level and the entry point.
  top = {"Version"; "ResolvedFunctions"; "EntryPoints"; "CoverageInfo"};
  assert(isequal(fieldnames(s), top(1:3 + newer)), name);
  assert(isequal(size(s), [1 1]) && strcmp(s.Version, version), name);
  if newer
    assert(isempty(s.CoverageInfo), name);
  end
  e = s.EntryPoints;
  assert(isequal(fieldnames(e), {"Name"; "NumberOfInputs"; "NumberOfOutputs"; "ConstantInputs"}), name);
  assert(strcmp(e.Name, entry) && isa(e.NumberOfInputs, "double") && e.NumberOfInputs == inputs, name);
  assert(isa(e.NumberOfOutputs, "double") && e.NumberOfOutputs == outputs, name);
  assert(islogical(e.ConstantInputs) && isequal(e.ConstantInputs, false(1, inputs)), name);

  %% Every row: the fields of the generation in order, values of their kinds.
  r = s.ResolvedFunctions;
  assert(isstruct(r) && isequal(size(r), [n 1]), "%s: %dx%d rows", name, rows(r), columns(r));
  assert(isequal(fieldnames(r), row_fields(1:8 + 2 * newer)), name);
  flags = library_flags;
  if strcmp(name, "level_search_polish")
    flags{end + 1} = "[ILXPE]$matlabroot$/toolbox/";
  end
  unit_row = false(n, 1);
  for u = 1:rows(units)
    unit_row(units{u, 2} + 1) = true;
  end
  for i = 1:n
    ri = r(i);
    where = sprintf("%s row %d", name, i - 1);
    assert(is_row_text(ri.context) && is_row_text(ri.name) && ! isempty(ri.name), where);
    assert(is_row_text(ri.dominantType) && any(strcmp(ri.dominantType, types)), where);
    assert(is_path(ri.resolved, [flags, {"[E]"}]), where);
    assert(is_stamp(ri.fileTimeLo) && ri.fileTimeLo > 0 && is_stamp(ri.fileTimeHi) && ri.fileTimeHi == 0, where);
    assert(is_stamp(ri.mFileTimeLo) && is_stamp(ri.mFileTimeHi) && ri.mFileTimeHi == 0, where);
    protected = numel(ri.resolved) > 14 && strcmp(ri.resolved(end-13:end), "ops/mrdivide.p");
    assert((ri.mFileTimeLo != 0) == protected, where);
    if newer
      assert(iscell(ri.rhs) && isequal(size(ri.rhs), [0 1]), where);
      assert(iscell(ri.lhs) && isequal(size(ri.lhs), [0 1]), where);
    end
    if ! unit_row(i)
      assert(is_path(ri.context, flags), "%s: caller %s", where, ri.context);
    end
  end

  %% The rows called from the system's own units, exactly.
  for u = 1:rows(units)
    [caller, expected] = calls.(units{u, 1}){:};
    numbers = units{u, 2};
    assert(numel(numbers) == rows(expected), name);
    for j = 1:numel(numbers)
      ri = r(numbers(j) + 1);
      where = sprintf("%s row %d", name, numbers(j));
      assert(isequal({ri.context, ri.name, ri.dominantType, ri.resolved}, [{caller}, expected(j, :)]), ...
             "%s: %s calls %s", where, ri.context, ri.name);
    end
  end

  %% Two calls give equal structs that do not share their contents.
  t = drivefit_properties(name);
  assert(isequal(s, t), name);
  t.ResolvedFunctions(1).name = "changed";
  t.EntryPoints.ConstantInputs(1) = true;
  u = drivefit_properties(name);
  assert(isequal(s, u) && ! isequal(s, t), name);
  checked{end + 1} = name;
end

%% Once a plug-in has run, it reports the same, and runs on.
[m.Px, m.Fx, m.Py, m.Fy] = random_model(2);
for p = plugin_table()
  if any(strcmp(checked, p.name))
    before = drivefit_properties(p.name);
    args = p.normal_args(m);
    feval(p.name, args{:});
    assert(isequal(drivefit_properties(p.name), before), p.name);
    feval(p.name, args{:});
  end
end

%% The helper's own errors.
expect_error(@() drivefit_properties(), "drivefit:properties:usage");
expect_error(@() drivefit_properties(7), "drivefit:properties:usage");
expect_error(@() drivefit_properties("../level_search"), "drivefit:properties:badName");
expect_error(@() drivefit_properties("no_such_plugin"), "drivefit:properties:notLoaded");

printf("test_function_properties: all passed (%s)\n", strjoin(checked, ", "));

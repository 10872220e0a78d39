function stats = fuzz_gateways(calls_per_plugin, seed, names)
% FUZZ_GATEWAYS  Seeded random calls of every built plug-in.
%   stats = fuzz_gateways(calls_per_plugin, seed) calls each plug-in of
%   plugin_table("all") that has been built calls_per_plugin times with argument
%   lists that mix wrong argument and result counts, every class, wrong and
%   borderline sizes and awkward values. Every call must either return
%   results of the documented sizes or raise an error with an identifier of
%   its own (never one of the interpreter's "Octave:" identifiers; the few
%   errors that are error(text) by design are listed in the table). The
%   first failure stops the run with the call's number and description;
%   fuzz_gateways(1, seed) with the same seed repeats the sequence.
%
%   Afterwards each plug-in's normal call must give, bit for bit, what it
%   gives in a fresh interpreter from the same stream state (checked by
%   running a second octave-cli).
%
%   stats(i): name, calls, succeeded, failed, ids (identifier -> count),
%   tried (description -> count), seconds.
%
%   Long run: fuzz_gateways(20000, 1)
  if nargin < 3, names = {}; end
  table = plugin_table("all");
  bulky = bulky_arrays();
  stats = struct("name", {}, "calls", {}, "succeeded", {}, "failed", {}, ...
                 "ids", {}, "tried", {}, "seconds", {});
  for p = table
    if ! isempty(names) && ! any(strcmp(names, p.name)), continue; end
    if ! p.available
      printf("fuzz: %s is not built; skipped\n", p.name);
      continue;
    end
    rand("state", seed);
    s = struct("name", p.name, "calls", 0, "succeeded", 0, "failed", 0, ...
               "ids", containers.Map(), "tried", containers.Map(), "seconds", 0);
    t0 = tic;
    for k = 1:calls_per_plugin
      [args, nlhs, what] = random_call(p, bulky);
      [ok, id, problem] = try_call(p, args, nlhs);
      if ! isempty(problem)
        error("fuzz:badBehaviour", "%s, call %d (seed %d) [%s]: %s", ...
              p.name, k, seed, strjoin(what, "; "), problem);
      end
      s.calls += 1;
      if ok
        s.succeeded += 1;
      else
        s.failed += 1;
        bump(s.ids, id);
      end
      for w = what, bump(s.tried, regexprep(w{1}, '^arg \d+: ', '')); end
    end
    s.seconds = toc(t0);
    stats(end + 1) = s;
    printf("fuzz: %s: %d calls, %d returned, %d errors (%d identifiers) in %.1f s\n", ...
           p.name, s.calls, s.succeeded, s.failed, s.ids.Count, s.seconds);
  end
  check_fresh_session(table(ismember({table.name}, {stats.name})), seed);
end

% -------------------------------------------------------------------------
% One call and its verdict.

function [ok, id, problem] = try_call(p, args, nlhs)
  ok = false; id = ""; problem = "";
  try
    if nlhs == 0
      feval(p.name, args{:});
      out = {ans};
    else
      out = cell(1, nlhs);
      [out{:}] = feval(p.name, args{:});
    end
    ok = true;
  catch err
    id = err.identifier;
    if isempty(id) && any(strcmp(err.message, p.plain_errors))
      id = ["(no identifier) " err.message];
    elseif isempty(id) || strncmp(id, "Octave:", 7) || isempty(err.message)
      problem = sprintf("error without an identifier of its own: [%s] %s", id, err.message);
    end
    return;
  end
  if numel(args) < p.min_inputs || numel(args) > numel(p.inputs)
    problem = sprintf("returned although called with %d arguments", numel(args));
  elseif nlhs > numel(p.outputs)
    problem = sprintf("returned although %d results were requested", nlhs);
  end
  for i = 1:numel(out)
    r = out{i};
    if ischar(p.outputs{i})   % "struct": one struct
      good = isstruct(r) && isscalar(r);
    else
      good = isa(r, "double") && isreal(r) && ! issparse(r) && isequal(size(r), p.outputs{i});
    end
    if ! good
      problem = sprintf("result %d is %s of size %s", i, class(r), mat2str(size(r)));
    end
  end
end

function bump(map, key)
  if isKey(map, key), map(key) += 1; else, map(key) = 1; end
end

% -------------------------------------------------------------------------
% Random argument lists.

function [args, nlhs, what] = random_call(p, bulky)
  n = numel(p.inputs);
  m = small_model();
  args = p.normal_args(m);
  what = {};
  roll = rand();
  if roll < 0.08
    counts = setdiff(0:n + 2, n);
    k = counts(randi(numel(counts)));
    args = [args, args](1:k);
    what{end + 1} = sprintf("%d arguments", k);
  end
  mutate = rand(1, numel(args)) < 1.5 / n;
  for i = find(mutate)
    kind = p.inputs{mod(i - 1, n) + 1};
    [args{i}, w] = mutated(args{i}, kind, bulky);
    what{end + 1} = sprintf("arg %d: %s", i, w);
  end
  nout = numel(p.outputs);
  if roll > 0.92
    nlhs = nout + randi(2);
  else
    nlhs = randi(nout + 1) - 1;
  end
  if nlhs != 0 || isempty(what), what{end + 1} = sprintf("%d results", nlhs); end
end

function m = small_model()
  % 0 to 4 beads; sometimes the four arrays disagree in their bead counts.
  n = randi(5) - 1;
  rows = n * [1 1 1 1];
  if rand() < 0.15, rows(randi(4)) = randi(6) - 1; end
  scale = 1e-13;
  m.Px = (rand(rows(1), 16, 16) - 0.5) * scale;
  m.Fx = (rand(rows(2), 1) - 0.5) * scale * 10;
  m.Py = (rand(rows(3), 16, 16) - 0.5) * scale;
  m.Fy = (rand(rows(4), 1) - 0.5) * scale * 10;
end

function b = bulky_arrays()
  % Large first extents that still fit in memory, made once.
  b.stack = zeros(20000, 16, 16);   % 41 MB
  b.target = zeros(2e6, 1);         % 16 MB
  b.matrix = zeros(5e5, 7);         % 28 MB
  b.no_data = zeros(3e9, 0, 16);    % a first extent beyond 32 bits, no elements
end

function [v, what] = mutated(v, kind, bulky)
  family = randi(3);
  if family == 1
    [v, what] = other_class(v);
  elseif family == 2
    [v, what] = other_shape(v, kind, bulky);
  else
    [v, what] = other_values(v, kind);
  end
end

function [v, what] = other_class(v)
  classes = {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", ...
             "uint64", "logical", "char", "cell", "struct", "function handle", "sparse", ...
             "complex", "complex zero imaginary", "bool sparse", "string", "struct array", ...
             "classdef object", "range", "single complex"};
  what = classes{randi(numel(classes))};
  if ischar(v), v = double(v); end   % a text's codes, in every class
  switch what
    case {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"}
      v = cast(v, what);
    case "logical", v = v > 0;
    case "char", v = char(65 + mod(round(abs(v) * 7), 26));
    case "cell", v = {v};
    case "struct", v = struct("data", v);
    case "function handle", v = @sin;
    case "sparse", v = sparse(reshape(v, size(v, 1), []));
    case "bool sparse", v = sparse(reshape(v, size(v, 1), []) > 0);
    case "complex", v = v + 1i;
    case "complex zero imaginary", v = complex(v, zeros(size(v)));
    case "string", v = "level";
    case "struct array", v = struct("data", {v, v});
    case "classdef object", v = containers.Map();
    case "range", v = 0:numel(v) - 1;
    case "single complex", v = single(v) + single(1i);
  end
  what = ["class " what];
end

function [v, what] = other_shape(v, kind, bulky)
  is_stack = any(strcmp(kind, {"stack", "stack_rows"}));
  is_vector = any(strcmp(kind, {"levels", "phases", "target", "b", "kind", "name"}));
  shapes = {"empty 0x0", "0x16x16", "16x16x0", "0x1", "1x0", "scalar", "row", "4-D", ...
            "singleton in the middle", "one element short", "one element long", ...
            "large first extent", "2-D slice"};
  if is_stack
    shapes = [shapes, {"15 columns", "17 columns", "15 pages", "17 pages", "1 column", ...
                       "rows beyond 32 bits"}];
  end
  what = shapes{randi(numel(shapes))};
  sz = size(v);
  switch what
    case "empty 0x0", v = [];
    case "0x16x16", v = zeros(0, 16, 16);
    case "16x16x0", v = zeros(16, 16, 0);
    case "0x1", v = zeros(0, 1);
    case "1x0", v = zeros(1, 0);
    case "scalar", v = 3;
    case "row", v = reshape(v, 1, []);
    case "4-D", v = cat(4, v, v);
    case "singleton in the middle", v = reshape(v, [sz(1), 1, sz(2:end)]);
    case "one element short"
      if is_vector, v = v(1:end - 1); else, v = v(1:end - 1, :, :); end
    case "one element long"
      if ischar(v)
        v(end + 1) = "x";
      elseif is_vector
        v = [v; 1];
      else
        v = cat(1, v, ones([1, sz(2:end)]));
      end
    case "large first extent"
      if is_stack, v = bulky.stack; elseif is_vector, v = bulky.target; else, v = bulky.matrix; end
    case "2-D slice", v = reshape(v, size(v, 1), []);
    case "15 columns", v = v(:, 1:15, :);
    case "17 columns", v = cat(2, v, zeros(sz(1), 1, 16));
    case "15 pages", v = v(:, :, 1:15);
    case "17 pages", v = cat(3, v, zeros(sz(1), 16, 1));
    case "1 column", v = v(:, 1, :);
    case "rows beyond 32 bits", v = bulky.no_data;
  end
  what = ["shape " what];
end

function [v, what] = other_values(v, kind)
  specials = [NaN, Inf, -Inf, 1e308, -1e308, 4.9e-324, -0, 2.5, -1, 21, 1e10, -2^31];
  names = {"NaN", "Inf", "-Inf", "huge", "-huge", "subnormal", "-0", "2.5", "-1", "21", ...
           "1e10", "-2^31"};
  if isempty(v)
    what = "values of an empty array";
    return;
  end
  if ischar(v)
    texts = {"", "LEVELS", "Starts", "amplitude", "levels ", " a", "b\0", char(200), ...
             ["ab"; "cd"], repmat("x", 1, 5000), "phases", "angles", "threads", "time_limit"};
    j = randi(numel(texts));
    v = texts{j};
    what = sprintf("text %d", j);
    return;
  end
  j = randi(numel(specials));
  idx = randi(numel(v), 1, randi(3));
  v(idx) = specials(j);
  what = ["values " names{j}];
  if rand() < 0.1, v(:) = specials(j); what = ["values all " names{j}]; end
end

% -------------------------------------------------------------------------
% The normal call after fuzzing, against a fresh interpreter.

function check_fresh_session(table, seed)
  if isempty(table), return; end
  here = fileparts(mfilename("fullpath"));
  mex_dir = fileparts(which(table(1).name));
  file = [tempname() ".bin"];
  script = sprintf(["addpath('%s'); addpath('%s'); results = normal_results(%d, 'all');" ...
                    " save('-binary', '%s', 'results');"], mex_dir, here, seed, file);
  [status, out] = system(sprintf("%s --eval \"%s\"", ...
                                 octave_command(), script));
  if status != 0
    error("fuzz:freshSession", "the fresh interpreter failed: %s", out);
  end
  fresh = load(file).results;
  delete(file);
  for p = table
    % A plug-in with streams of its own repeats a fresh session only when
    % loaded afresh; the others must not need it.
    if p.keeps_streams, clear(p.name); end
  end
  mine = normal_results(seed, "all");
  for p = table
    a = mine.(p.name); b = fresh.(p.name);
    if ! same_bits(a, b)
      error("fuzz:notFresh", "%s after fuzzing returns %s, a fresh session %s", ...
            p.name, disp_bits(a), disp_bits(b));
    end
  end
  printf("fuzz: after fuzzing every normal call equals a fresh session's\n");
end

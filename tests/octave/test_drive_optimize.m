% drive_optimize in the interpreter: each kind finds a known optimum, the
% constraints and the time limit hold, the result does not depend on the
% team, the stream goes on as documented, and every bad argument or option
% is an error with its identifier, after which calls work as before.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % drive_field_model, drive_cost
kinds = {"levels", "amplitudes", "phases", "angles"};
weight = 3.339997057833991e-11;

% The drive vector of a setting, as the help states it.
% The cost of drive u on the model struct m, and its forces.
function [c, fx, fy] = model_cost(u, m)
  [c, fx, fy] = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy);
end

% Targets of a known setting on the example's beads.
function m = model_for(N, kind, truth)
  m = drive_field_model(N);
  u = drive_of(kind, truth, 10);
  [~, fx, fy] = model_cost(u, setfield(setfield(m, "Fx", zeros(N, 1)), "Fy", zeros(N, 1)));
  m.Fx = fx; m.Fy = fy;
end

%% Each kind on targets of a known setting: the cost of no drive falls by
%% far more than 1e-6, the cost is drive_cost's, and the discrete kinds end
%% in a verified local optimum of the lattice.
truths = {[6; -4; 8; 2; -7; 3; 5; -1], [4.25; -3.5; 7.75; 1.5; -6.125; 2; 5.5; -0.75], ...
          [3; 14; 0; 7; 9; 2; 11; 5], [3.4; 14.1; 0.6; 7.25; 9.9; 2.3; 11.7; 5.05]};
for k = 1:4
  kind = kinds{k};
  m = model_for(6, kind, truths{k});
  idle = model_cost(zeros(16, 1), m);
  rand("state", k);
  [s, c, info] = drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy);
  assert(size(s), [8 1]);
  assert(c <= 1e-6 * idle, "%s: cost %g against %g with no drive", kind, c, idle);
  assert(abs(c - model_cost(drive_of(kind, s, 10), m)) <= 1e-9 * idle);
  assert(info.starts >= 1 && info.evaluations > info.starts && info.time >= 0);
  assert(any(strcmp(info.stop, {"tolerance", "starts"})));
  if any(strcmp(kind, {"levels", "phases"}))
    assert(all(s == round(s)));
    assert(info.local_optimum, "%s: not a verified local optimum", kind);
  else
    assert(isempty(info.local_optimum));
  end
  if strcmp(kind, "levels"), assert(all(abs(s) <= 10)); end
  if any(strcmp(kind, {"phases", "angles"})), assert(all(s >= 0 & s < 16)); end
end

%% A verified local optimum is one: on unreachable targets no change of one
%% channel, nor of any two together, lowers the cost (all 11,360 neighbours
%% costed here by batched forms).
m = model_for(5, "levels", truths{1});
m.Fx = m.Fx .* [1.3; 0.8; 1.1; 0.7; 1.2];
rand("state", 11);
[s, c, info] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy);
assert(info.local_optimum && any(strcmp(info.stop, {"starts", "patience"})));
N = numel(m.Fx);
Pxf = reshape(m.Px(:, 1:8, 1:8), N, 64); Pyf = reshape(m.Py(:, 1:8, 1:8), N, 64);
U = repmat(s, 1, 0);
for e = 1:8
  for v = -10:10
    if v != s(e), t = s; t(e) = v; U(:, end + 1) = t; end
  end
  for f = e + 1:8
    [ve, vf] = ndgrid(setdiff(-10:10, s(e)), setdiff(-10:10, s(f)));
    T = repmat(s, 1, numel(ve)); T(e, :) = ve(:)'; T(f, :) = vf(:)';
    U = [U, T];
  end
end
assert(columns(U), 8 * 20 + 28 * 400);
UU = zeros(64, columns(U));
for j = 1:columns(U), UU(:, j) = kron(U(:, j), U(:, j)); end
costs = sum(((Pxf * UU - m.Fx) * 1e15) .^ 2 + ((Pyf * UU - weight - m.Fy) * 1e15) .^ 2, 1);
assert(min(costs) >= c * (1 - 1e-9), "a neighbour costs %g < %g", min(costs), c);

%% The constraints hold: A*d <= b with the first difference at least 1 and
%% every difference at most 3 moves the optimum; no amplitudes satisfy a
%% set whose rows contradict each other.
m = model_for(6, "amplitudes", truths{2});
A = [-eye(7); eye(7)]; b = [-ones(7, 1); 3 * ones(7, 1)];
A(1, :) = 0; A(1, 1) = -1;
rand("state", 3);
[s, c] = drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", A, "b", b);
assert(all(A * diff(s) <= b + 1e-12 * (abs(b) + 1)) && all(abs(s) <= 10));
assert(c > 1e-6 * model_cost(zeros(16, 1), m));    % the known drive is outside
expect_error(@() drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", [1 0 0 0 0 0 0; -1 0 0 0 0 0 0], ...
                                "b", [-1; -1]), "drivefit:infeasibleConstraints");

%% Rows with infinities keep their meaning for finite d: a bound of +Inf
%% holds for every d, so the row drops out (the same bits as without it); a
%% bound of -Inf holds for none; an infinite coefficient means nothing.
rand("state", 4);
[Pr, Fxr, Pyr, Fyr] = random_model(6);
loose = [0.3 -2 1 0 0.5 0 1];
dropped = {{m.Px, m.Fx, m.Py, m.Fy, "A", A, "b", b}, {"A", [A; loose], "b", [b; Inf]}
           {Pr, Fxr, Pyr, Fyr}, {"A", loose, "b", Inf}};
for k = 1:rows(dropped)
  [model, row] = dropped{k, :};
  rand("state", 3);
  [s0, c0] = drive_optimize("amplitudes", model{:}, "starts", 8);
  rand("state", 3);
  [s1, c1] = drive_optimize("amplitudes", model{1:4}, "starts", 8, row{:});
  assert(same_bits({s0, c0}, {s1, c1}), "a row bounded by +Inf changed the result (case %d)", k);
end
infinite_rows = {
  [b(1:end - 1); -Inf], "drivefit:infeasibleConstraints", A
  b, "drivefit:invalidOption", [A(1:end - 1, :); 1 Inf 0 0 0 0 0]
  b, "drivefit:invalidOption", [A(1:end - 1, :); 0 0 0 -Inf 0 0 0]
};
for k = 1:rows(infinite_rows)
  [bk, id, Ak] = infinite_rows{k, :};
  expect_error(@() drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", Ak, "b", bk), id);
end

%% The time limit holds: a search of many starts on many beads stops with
%% the best so far, and what it returns is a setting with its own cost.
big = drive_field_model(400);
big.Fx = big.Fx .* (1 + 0.3 * sin(1:400)');
for kind = {"levels", "angles"}
  tic;
  [s, c, info] = drive_optimize(kind{1}, big.Px, big.Fx, big.Py, big.Fy, "starts", 100000, ...
                                "time_limit", 0.2, "threads", 2, "tolerance", 0);  % no patience stop
  elapsed = toc;
  assert(strcmp(info.stop, "time_limit") && info.starts < 100000);
  assert(elapsed < 5, "%s: %g s under a limit of 0.2 s", kind{1}, elapsed);
  assert(abs(c - model_cost(drive_of(kind{1}, s, 10), big)) <= 1e-9 * c);
end

%% One millisecond at 1,000 beads: the first start completes, the amplitude
%% kinds never return a setting that costs more than no drive, and the stop
%% says the time ran out. A cost of no drive of Inf is no tolerance.
huge = drive_field_model(1000);
huge.Fx = huge.Fx .* (1 + 0.3 * sin(1:1000)');
for k = 1:4
  rand("state", 40 + k);
  [s, c, info] = drive_optimize(kinds{k}, huge.Px, huge.Fx, huge.Py, huge.Fy, "time_limit", 1e-3, ...
                                "starts", 1000, "threads", 1);
  assert(info.starts >= 1 && strcmp(info.stop, "time_limit"), "%s: %s", kinds{k}, info.stop);
  assert(abs(c - model_cost(drive_of(kinds{k}, s, 10), huge)) <= 1e-9 * c);
  if k <= 2, assert(c <= model_cost(zeros(16, 1), huge), "%s costs more than no drive", kinds{k}); end
end
m = model_for(3, "levels", truths{1});
m.Fx(1) = 1e300;
[s, c, info] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "starts", 4);
assert(! strcmp(info.stop, "tolerance") && info.starts == 4);

%% Without a time limit the result does not depend on the team, and the
%% stream goes on as if rand had been called for the starts x 8 uniforms.
m = model_for(7, "levels", truths{1});
m.Fy = m.Fy + 2e-15 * cos(1:7)';
for k = 1:4
  kind = kinds{k};
  results = {};
  for threads = [1 2 5]
    rand("state", 21);
    [s, c, info] = drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy, "threads", threads, ...
                                  "starts", 24, "tolerance", 0);
    results{end + 1} = {s, c, info.evaluations, info.starts, rand(3, 1)};
  end
  assert(isequal(results{1}, results{2}, results{3}), "%s depends on the team", kind);
  rand("state", 21); rand(24 * 8, 1);
  assert(isequal(results{1}{5}, rand(3, 1)), "%s: the stream does not go on", kind);
end

%% Bad arguments and options: one error each, with its identifier and the
%% name it is about.
m = model_for(4, "levels", truths{1});
P = m.Px; F = m.Fx;
function two_args(varargin), [a, b, c, d] = drive_optimize(varargin{:}); end
cases = {
  {{"levels", P, F, P}, "EMLRT:runTime:WrongNumberOfInputs", "5"}
  {{5, P, F, P, F}, "drivefit:typeMismatch", "kind"}
  {{"lattice", P, F, P, F}, "drivefit:unknownKind", "lattice"}
  {{"levels", P(:, 1:15, :), F, P, F}, "drivefit:typeMismatch", "Px"}
  {{"levels", P, F', P, F}, "drivefit:typeMismatch", "Fx"}
  {{"levels", P, F, single(P), F}, "drivefit:typeMismatch", "Py"}
  {{"levels", P, F, P, F(1:3)}, "drivefit:indexOutOfBounds", "Fy"}
  {{"levels", P(1:3, :, :), F, P, F}, "drivefit:indexOutOfBounds", "Px"}
  {{"levels", P, F, P, F, 3, 4}, "drivefit:typeMismatch", "option name"}
  {{"levels", P, F, P, F, "bogus", 4}, "drivefit:unknownOption", "bogus"}
  {{"levels", P, F, P, F, "starts"}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "starts", 0}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "starts", 2.5}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "starts", NaN}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "starts", [4 4]}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "starts", "4"}, "drivefit:invalidOption", "starts"}
  {{"levels", P, F, P, F, "threads", 0}, "drivefit:invalidOption", "threads"}
  {{"levels", P, F, P, F, "threads", int32(2)}, "drivefit:invalidOption", "threads"}
  {{"levels", P, F, P, F, "time_limit", 0}, "drivefit:invalidOption", "time_limit"}
  {{"levels", P, F, P, F, "time_limit", NaN}, "drivefit:invalidOption", "time_limit"}
  {{"levels", P, F, P, F, "time_limit", 1i}, "drivefit:invalidOption", "time_limit"}
  {{"levels", P, F, P, F, "tolerance", -1}, "drivefit:invalidOption", "tolerance"}
  {{"levels", P, F, P, F, "tolerance", Inf}, "drivefit:invalidOption", "tolerance"}
  {{"phases", P, F, P, F, "amplitude", NaN}, "drivefit:invalidOption", "amplitude"}
  {{"levels", P, F, P, F, "amplitude", 5}, "drivefit:invalidOption", "amplitude"}
  {{"levels", P, F, P, F, "y_offset", Inf}, "drivefit:invalidOption", "y_offset"}
  {{"levels", P, F, P, F, "A", zeros(2, 7), "b", zeros(2, 1)}, "drivefit:invalidOption", "A"}
  {{"amplitudes", P, F, P, F, "A", zeros(2, 7)}, "drivefit:invalidOption", "b"}
  {{"amplitudes", P, F, P, F, "A", zeros(2, 6), "b", zeros(2, 1)}, "drivefit:invalidOption", "A"}
  {{"amplitudes", P, F, P, F, "A", zeros(2, 7), "b", zeros(3, 1)}, "drivefit:invalidOption", "b"}
  {{"amplitudes", P, F, P, F, "A", NaN(2, 7), "b", zeros(2, 1)}, "drivefit:invalidOption", "A"}
};
% Messages that say what to do: the call form and the counts, the options
% there are, the pair "A" and "b". A name or kind holding a NUL character
% is none of the names, and is shown with it.
pairs14 = repmat({"starts", 4}, 1, 14);
message_cases = {
  {"levels", P, F, P}, "EMLRT:runTime:WrongNumberOfInputs", ...
    {"drive_optimize takes 5 to 31 input arguments", ...
     "[setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, Name, Value, ...)", "not 4 arguments"}
  {"levels", P, F, P, F, pairs14{:}}, "EMLRT:runTime:WrongNumberOfInputs", ...
    {"with 5 arguments and at most 13 name-value pairs, not 33 arguments"}
  {"levels", P, F, P, F, "bogus", 4}, "drivefit:unknownOption", ...
    {"\"bogus\" is not an option; the options are \"starts\", \"threads\", \"time_limit\"", "\"A\", \"b\""}
  {"levels", P, F, P, F, ["starts" char(0)], 4}, "drivefit:unknownOption", {"\"starts\\0\""}
  {"levels", P, F, P, F, ["Starts" char(0) "x"], 4}, "drivefit:unknownOption", {"\"starts\\0...\""}
  {["levels" char(0)], P, F, P, F}, "drivefit:unknownKind", {"\"levels\\0\""}
  {"amplitudes", P, F, P, F, "A", zeros(2, 7)}, "drivefit:invalidOption", {"\"A\" must be given together with \"b\""}
  {"amplitudes", P, F, P, F, "b", zeros(2, 1)}, "drivefit:invalidOption", {"\"b\" must be given together with \"A\""}
};
rand("state", 5);
[s0, c0] = drive_optimize("levels", P, F, P, F, "starts", 8);
for k = 1:rows(message_cases)
  [args, id, fragments] = message_cases{k, :};
  expect_error(@() drive_optimize(args{:}), id, fragments{:});
end
for k = 1:numel(cases)
  [args, id, name] = cases{k}{:};
  expect_error(@() drive_optimize(args{:}), id, name);
end
expect_error(@() two_args("levels", P, F, P, F), "EMLRT:runTime:TooManyOutputArguments");
rand("state", 5);
[s1, c1] = drive_optimize("LEVELS", P, F, P, F, "Starts", 8);   % names in any case
assert(isequal([s0; c0], [s1; c1]), "a call after the errors differs");

%% Memory running out is the plug-ins' own error, not the interpreter's
%% (in an interpreter of its own, whose address space is limited).
[status, out] = system("prlimit --version");
if status == 0
  code = sprintf("addpath('%s'); addpath('%s'); memory_limit_check()", ...
                 fileparts(which("drive_optimize")), here);
  [status, out] = system(sprintf("%s --eval \"%s\"", octave_command(), code));
  assert(status == 0, "memory_limit_check: %s", out);
end

%% A model with a NaN entry gives a NaN cost, not a crash.
Pn = P; Pn(2, 3, 3) = NaN;
[s, c] = drive_optimize("levels", Pn, F, P, F, "starts", 4);
assert(size(s), [8 1]); assert(isnan(c));
printf("test_drive_optimize: passed\n");


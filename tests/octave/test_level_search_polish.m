% level_search_polish in the interpreter: results, the thread streams over
% calls, reloads and team sizes, every error, and calls after errors.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % span_constraints
rand("state", 7);
[Px, Fx, Py, Fy] = random_model(4);
[A, b] = span_constraints();
mex_dir = fileparts(which("level_search_polish"));

%% Results: an 8 x 1 column of amplitudes in -10 ... 10; one even when none
%% is asked for. A = 0, b = 0 makes every start feasible.
a = level_search_polish(Px, Fx, Py, Fy, A, b);
assert(size(a), [8 1]);
assert(all(abs(a) <= 10));
level_search_polish(Px, Fx, Py, Fy, zeros(57, 7), zeros(57, 1));
assert(size(ans), [8 1]);
assert(all(abs(ans) <= 10));
assert(size(level_search_polish(zeros(0, 16, 16), [], zeros(0, 16, 16), [], A, b)), [8 1]);

%% Type errors name the first bad argument, in argument order. Unlike
%% level_search_multi's, P_y must be N x 16 x 16.
bad = {
  {Px(:, 1:15, :), Fx, Py, Fy, A, b}, "P_x";
  {Px, Fx', Py, Fy, A, b}, "Fx_";
  {Px, Fx, Py(:, 1:15, :), Fy, A, b}, "P_y";
  {Px, Fx, Py, {Fy}, A, b}, "Fy_";
  {Px, Fx, Py, Fy, A(:, 1:6), b}, "A";
  {Px, Fx, Py, Fy, A', b}, "A";
  {Px, Fx, Py, Fy, complex(A), b}, "A";
  {Px, Fx, Py, Fy, single(A), b}, "A";
  {Px, Fx, Py, Fy, A, b(1:56)}, "b";
  {Px, Fx, Py, Fy, A, b + 1i}, "b";
  {Px(:, 1:15, :), Fx, Py, Fy, A(:, 1:6), b}, "P_x";
  {Px, Fx, Py, Fy, A(:, 1:6), b(1:56)}, "A";
};
for k = 1:rows(bad)
  expect_error(@() level_search_polish(bad{k, 1}{:}), "drivefit:typeMismatch", ["\"" bad{k, 2} "\""]);
end

%% An error inside the parallel loop reaches the caller after the join, and
%% the next call runs normally; twenty times over.
for k = 1:20
  expect_error(@() level_search_polish(Px(1:2, :, :), Fx, Py, Fy, A, b), ...
               "drivefit:indexOutOfBounds", "P_x has 2 bead slices, but Fx_ has", ...
               "\"Px\" (valid range 1 to 2)", ...
               "anneal_amplitudes_multistart_refinement");
  assert(all(abs(level_search_polish(Px, Fx, Py, Fy, A, b)) <= 10));
end
expect_error(@() level_search_polish(Px, Fx, Py, Fy(1:3), A, b), "drivefit:indexOutOfBounds", "\"Fy\"");

%% An infeasible start. On a NaN model every move is rejected and start 1
%% is chosen; after a reload it draws the first levels of the stream of
%% seed 1, 8 and 15, so its first difference is 7. A row d(1) <= 6 refuses
%% it; d(1) <= 7 (equal is satisfied) does not.
Fx_nan = Fx; Fx_nan(1) = NaN;
rand("state", seeded_twister(1));
x0 = floor(21 * rand(2, 1));
assert(diff(x0), 7);
A1 = zeros(57, 7); A1(5, 1) = 1; b1 = zeros(57, 1);
clear level_search_polish
b1(5) = 6;
err = expect_error(@() level_search_polish(Px, Fx_nan, Py, Fy, A1, b1), "");
assert(err.message, "Infeasible starting values (linear inequalities failed).");
clear level_search_polish
b1(5) = 7;
assert(size(level_search_polish(Px, Fx_nan, Py, Fy, A1, b1)), [8 1]);

%% Rows with infinities keep their meaning for finite d, as in
%% drive_optimize: a bound of +Inf holds for every d (the bits of a row of
%% zeros bounded by 0, which holds too), one of -Inf for none (an infeasible
%% start); an infinite coefficient means nothing and is refused before
%% anything is drawn (the next call is a fresh load's first).
A0 = zeros(57, 7); b0 = zeros(57, 1);
A_inf = A0; A_inf(5, 1) = 1;
clear level_search_polish
first = level_search_polish(Px, Fx, Py, Fy, A0, b0);
clear level_search_polish
assert(same_bits({level_search_polish(Px, Fx, Py, Fy, A_inf, setfield(b0, {5}, Inf))}, {first}));
err = expect_error(@() level_search_polish(Px, Fx, Py, Fy, A_inf, setfield(b0, {5}, -Inf)), "");
assert(err.message, "Infeasible starting values (linear inequalities failed).");
for bad = {Inf, -Inf}
  clear level_search_polish
  expect_error(@() level_search_polish(Px, Fx, Py, Fy, setfield(A0, {5, 2}, bad{1}), b0), ...
               "drivefit:invalidOption", "\"A\"");
  assert(same_bits({level_search_polish(Px, Fx, Py, Fy, A0, b0)}, {first}));
end

%% The streams are seeded at load and continue from call to call: after a
%% reload two calls give what a fresh interpreter's first two calls give
%% (with the same number of threads), and the second differs from the first.
model = tempname();
save("-binary", model, "Px", "Fx", "Py", "Fy", "A", "b");
fresh = [tempname() ".mat"];
code = sprintf(["addpath('%s'); addpath('%s'); load('%s'); " ...
                "r = [level_search_polish(Px, Fx, Py, Fy, A, b), level_search_polish(Px, Fx, Py, Fy, A, b)]; " ...
                "save('-binary', '%s', 'r');"], mex_dir, here, model, fresh);
[status, out] = system(sprintf("%s --eval \"%s\"", octave_command(), code));
assert(status, 0, out);
load(fresh);
level_search_polish(Px, Fx, Py, Fy, A, b);
clear level_search_polish
got = [level_search_polish(Px, Fx, Py, Fy, A, b), level_search_polish(Px, Fx, Py, Fy, A, b)];
assert(isequal(got, r));
assert(! isequal(got(:, 1), got(:, 2)));
delete(model); delete(fresh);

%% The team follows OMP_NUM_THREADS: with 1, 2, 3 and 4 threads the starts
%% draw from the streams the schedule gives, over many calls and a reload.
for team = [1 2 3 4]
  code = sprintf("addpath('%s'); addpath('%s'); polish_stream_check(%d)", mex_dir, here, team);
  [status, out] = system(sprintf("OMP_NUM_THREADS=%d %s --eval \"%s\"", team, octave_command(), code));
  assert(status, 0, out);
end

%% A failed call advances the streams as far as it got: an argument error
%% not at all, an infeasible start by a whole call, an index error inside
%% the loop part of the way (the next call equals none of a clean sequence).
clear level_search_polish
clean = [level_search_polish(Px, Fx, Py, Fy, A, b), level_search_polish(Px, Fx, Py, Fy, A, b), ...
         level_search_polish(Px, Fx, Py, Fy, A, b)];
failures = {
  "argument", @() level_search_polish(Px, Fx, Py, single(Fy), A, b), [1 0 0];
  "infeasible", @() level_search_polish(Px, Fx, Py, Fy, zeros(57, 7), -ones(57, 1)), [0 1 0];
  "index", @() level_search_polish(Px(1:2, :, :), Fx, Py, Fy, A, b), [0 0 0];
};
for k = 1:rows(failures)
  clear level_search_polish
  try, failures{k, 2}(); error("test:noError", "%s: no error", failures{k, 1}); catch err, end
  assert(! strcmp(err.identifier, "test:noError"), err.message);
  next = level_search_polish(Px, Fx, Py, Fy, A, b);
  assert(isequal(all(clean == next, 1), logical(failures{k, 3})), "after the %s error", failures{k, 1});
end

%% The team is logical: min(4, OMP_NUM_THREADS) threads whatever the OpenMP
%% runtime grants. Under a stack size too small for a thread to start, a
%% team that shrinks with the load, or a thread limit below the team, the
%% session lives and the starts draw from the streams of the documented team.
for env = {"OMP_STACKSIZE=64K", "OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=2"}
  code = sprintf("addpath('%s'); addpath('%s'); polish_stream_check(4)", mex_dir, here);
  [status, out] = system(sprintf("OMP_NUM_THREADS=4 %s %s --eval \"%s\"", env{1}, octave_command(), code));
  assert(status == 0, "%s: %s", env{1}, out);
end

%% After a fork the child's calls run on its one thread with the same streams.
code = sprintf("addpath('%s'); addpath('%s'); fork_pair_check('level_search_polish', 'level_search_polish')", mex_dir, here);
[status, out] = system(sprintf("OMP_NUM_THREADS=4 timeout 120 %s --eval \"%s\"", octave_command(), code));
assert(status, 0, out);

disp("test_level_search_polish: all passed");

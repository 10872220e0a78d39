% drive_optimize's "start": a start that meets the tolerance is the only
% one, "starts", 1 runs it alone whatever the stream, the stream advances as
% without it, and a start that is no setting of the kind is refused.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % drive_field_model, drive_cost
kinds = {"levels", "amplitudes", "phases", "angles"};

function m = model_for(N, kind, truth)
  m = drive_field_model(N);
  [~, fx, fy] = drive_cost(drive_of(kind, truth), m.Px, zeros(N, 1), m.Py, zeros(N, 1));
  m.Fx = fx; m.Fy = fy;
end

truths = {[6; -4; 8; 2; -7; 3; 5; -1], [4.25; -3.5; 7.75; 1.5; -6.125; 2; 5.5; -0.75], ...
          [3; 14; 0; 7; 9; 2; 11; 5], [3.4; 14.1; 0.6; 7.25; 9.9; 2.3; 11.7; 5.05]};
% Near the truth: one channel a step (or a quarter step) off.
nudges = {[0; 1; 0; 0; 0; 0; 0; 0], [0; 0.25; 0; 0; 0; 0; 0; 0], ...
          [0; 1; 0; 0; 0; 0; 0; 0], [0; 0.25; 0; 0; 0; 0; 0; 0]};

%% A start near the optimum meets the tolerance alone; the stream advances
%% by starts x 8 uniforms as without it, and the start's own result does
%% not depend on the stream.
for k = 1:4
  kind = kinds{k};
  m = model_for(8, kind, truths{k});
  idle = drive_cost(zeros(16, 1), m.Px, m.Fx, m.Py, m.Fy);
  x0 = truths{k} + nudges{k};
  rand("state", 3);
  [s, c, info] = drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy, "start", x0, "starts", 10);
  after_start = rand();
  assert(info.starts == 1 && strcmp(info.stop, "tolerance"), "%s: %d starts", kind, info.starts);
  assert(c <= 1e-12 * idle, "%s: cost %g", kind, c);
  if any(strcmp(kind, {"levels", "phases"})), assert(isequal(s, truths{k})); end
  rand("state", 3);
  drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy, "starts", 10);
  assert(rand() == after_start, "%s: the stream advanced otherwise", kind);
  rand("state", 99);
  [s2, c2] = drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy, "start", x0', "starts", 1);
  assert(isequal([s; c], [s2; c2]), "%s: the start's result depends on the stream", kind);
end

%% A start that misses the tolerance is followed by the random ones, and
%% "starts", 1 keeps it alone: on targets no setting meets, the search from
%% the start alone costs no less than the full one.
m = model_for(6, "levels", truths{1});
m.Fx = m.Fx .* [1.3; 0.8; 1.1; 0.7; 1.2; 0.9];
x0 = -truths{1};
rand("state", 4);
[~, c1, one] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "start", x0, "starts", 1);
rand("state", 4);
[~, cn, many] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "start", x0, "starts", 40);
assert(one.starts == 1 && many.starts > 1 && cn <= c1);

%% A start that is no setting of the kind is refused, naming "start".
m = model_for(4, "levels", truths{1});
[P, F] = deal(m.Px, m.Fx);
A = zeros(1, 7); A(1) = 1;   % a(2) - a(1) <= 0
bad = {
  {"levels", [0 0 0 2.5 0 0 0 0]}
  {"levels", [0 0 0 11 0 0 0 0]}
  {"levels", zeros(1, 7)}
  {"levels", zeros(2, 4)}
  {"levels", "abcdefgh"}
  {"amplitudes", [0 0 0 NaN 0 0 0 0]}
  {"amplitudes", [0 0 Inf 0 0 0 0 0]}
  {"amplitudes", [0 0 -10.5 0 0 0 0 0]}
  {"amplitudes", complex(zeros(8, 1))}
  {"phases", [0 0 0 16 0 0 0 0]}
  {"phases", [0 0 0 0.5 0 0 0 0]}
  {"angles", [0 0 0 -0.1 0 0 0 0]}
  {"angles", [0 0 0 16 0 0 0 0]}
};
for k = 1:numel(bad)
  [kind, x0] = bad{k}{:};
  expect_error(@() drive_optimize(kind, P, F, P, F, "start", x0), "drivefit:invalidOption", "\"start\"");
end
expect_error(@() drive_optimize("amplitudes", P, F, P, F, "A", A, "b", 0, "start", [0 1 0 0 0 0 0 0]), ...
             "drivefit:invalidOption", "A d <= b");
[s, c] = drive_optimize("amplitudes", P, F, P, F, "A", A, "b", 0, "start", [1 0 0 0 0 0 0 0], "starts", 1);
assert(s(2) - s(1) <= 1e-12);
printf("test_optimize_start: passed\n");

% drive_optimize's kind "drives" in the interpreter: a complex column in
% its discs that reaches targets needing amplitude and phase, no dearer
% than "amplitudes" or "angles", the same whatever the team, the stream
% advanced by 16 uniforms a start, its lattice form on its lattice, and its
% options checked.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % drive_field_model, drive_cost

% Targets met by the drive vector u on random forms of N beads.
function m = aimed_model(N, u)
  rand("state", N);
  [m.Px, ~, m.Py] = random_model(N, 2e-17);
  m.Fx = zeros(N, 1); m.Fy = zeros(N, 1);
  [~, m.Fx, m.Fy] = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy);
end

function c = model_cost(s, m)
  c = drive_cost(s, m.Px, m.Fx, m.Py, m.Fy);
end

%% Five beads, ten residuals: unequal amplitudes and phases are met, by
%% neither kind of eight unknowns.
truth = [9.5; 2.25; 6; 0.75; 4.5; 8; 3.25; 5.5] .* exp(1i * [0.3; 2.9; -1.7; 1.1; -2.6; 0.05; 2.2; -0.8]);
m = aimed_model(5, truth);
idle = model_cost(zeros(8, 1), m);
rand("state", 1);
[c, cost, info] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy);
assert(iscomplex(c)); assert(size(c), [8 1]);
assert(cost <= 1e-6 * idle, "drives: cost %g against %g with no drive", cost, idle);
assert(cost, model_cost(c, m));                 % the same bits as drive_cost
assert(all(abs(c) <= 10) && isempty(info.local_optimum));
[~, amplitudes] = drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy);
[~, angles] = drive_optimize("angles", m.Px, m.Fx, m.Py, m.Fy);
assert(cost < 1e-3 * min(amplitudes, angles));

%% Beyond reach: no dearer than the best of the kinds it contains (within
%% the rounding of its rim), and inside discs of every radius.
far = 100 * cos(1 + 3 * (0:15)');
for N = [1 4 12]
  m = aimed_model(N, far);
  for amplitude = [10 0.5]
    rand("state", 2);
    [c, cost] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy, "amplitude", amplitude);
    assert(all(abs(c) <= amplitude), "%d beads: |c| up to %.17g in a disc of %g", N, max(abs(c)), amplitude);
    [~, angles] = drive_optimize("angles", m.Px, m.Fx, m.Py, m.Fy, "amplitude", amplitude);
    best = angles;
    if amplitude == 10
      [~, amplitudes] = drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy);
      best = min(best, amplitudes);
    end
    assert(cost <= best * (1 + 1e-12), "%d beads, amplitude %g: %.17g > %.17g", N, amplitude, cost, best);
  end
end

%% The same result whatever the team; the stream goes on by starts x 16.
m = aimed_model(9, 30 * sin(2 + (0:15)'));
results = {};
for threads = [1 2 5]
  rand("state", 21);
  [c, cost, info] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy, "threads", threads, ...
                                   "starts", 24, "tolerance", 0);
  results{end + 1} = {c, cost, info.evaluations, info.starts, rand(3, 1)};
end
assert(isequal(results{1}, results{2}, results{3}), "drives depends on the team");
rand("state", 21); rand(24 * 16, 1);
assert(isequal(results{1}{5}, rand(3, 1)), "drives: the stream does not go on");

%% The lattice form: every channel amplitude m/M at phase k/K of a turn, a
%% verified local optimum, the same whatever the team.
K = 12; M = 4;
m = aimed_model(4, 6 * cos(0.5 + 2 * (0:15)'));
results = {};
for threads = [1 3]
  rand("state", 8);
  [c, cost, info] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy, "amplitude", 5, "phase_steps", K, ...
                                   "amplitude_steps", M, "starts", 24, "threads", threads);
  results{end + 1} = {c, cost};
end
assert(isequal(results{1}, results{2}), "the lattice form depends on the team");
assert(info.local_optimum);
assert(cost, model_cost(c, m));
level = abs(c) / 5 * M;
assert(abs(level - round(level)) < 1e-12 & round(level) >= 0 & round(level) <= M);
turns = angle(c(level > 0.5)) / (2 * pi) * K;
assert(abs(turns - round(turns)) < 1e-9);

%% Bad options: one error each, and a call after them works as before.
P = m.Px; F = m.Fx;
cases = {
  {{"drives", P, F, P, F, "amplitude", 0}, "drivefit:invalidOption", "amplitude"}
  {{"drives", P, F, P, F, "amplitude", -3}, "drivefit:invalidOption", "amplitude"}
  {{"drives", P, F, P, F, "amplitude", NaN}, "drivefit:invalidOption", "amplitude"}
  {{"drives", P, F, P, F, "amplitude", 2i}, "drivefit:invalidOption", "amplitude"}
  {{"drives", P, F, P, F, "A", zeros(2, 7), "b", zeros(2, 1)}, "drivefit:invalidOption", "A"}
  {{"drives", P, F, P, F, "phase_steps", 8}, "drivefit:invalidOption", "amplitude_steps"}
  {{"drives", P, F, P, F, "amplitude_steps", 3}, "drivefit:invalidOption", "phase_steps"}
  {{"drives", P, F, P, F, "phase_steps", 0, "amplitude_steps", 3}, "drivefit:invalidOption", "phase_steps"}
  {{"drives", P, F, P, F, "phase_steps", 2.5, "amplitude_steps", 3}, "drivefit:invalidOption", "phase_steps"}
  {{"angles", P, F, P, F, "phase_steps", 8, "amplitude_steps", 3}, "drivefit:invalidOption", "phase_steps"}
  {{"drives", P, F, P, F, "start", zeros(8, 1)}, "drivefit:invalidOption", "start"}
  {{"drives", P, F, P, F, "start", complex(zeros(8, 1), 1)}, "drivefit:invalidOption", "start"}
  {{"drives", P, F, P, F, "certify", true}, "drivefit:invalidOption", "certify"}
};
rand("state", 5);
[c0, cost0] = drive_optimize("drives", P, F, P, F, "starts", 8);
for k = 1:numel(cases)
  [args, id, name] = cases{k}{:};
  expect_error(@() drive_optimize(args{:}), id, name);
end
expect_error(@() drive_cost(complex(zeros(16, 1), 1), P, F, P, F), "drivefit:typeMismatch");
rand("state", 5);
[c1, cost1] = drive_optimize("Drives", P, F, P, F, "starts", 8);
assert(isequal([c0; cost0], [c1; cost1]), "a call after the errors differs");
printf("test_drive_optimize_drives: passed\n");

% drive_optimize's "certify" in the interpreter: on a model where three
% channels act its certified setting is the cheapest of all their
% settings, the info fields say so, a time limit leaves no certificate, the
% team changes nothing, and the option is refused where it does not apply.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % drive_field_model, drive_cost

% Random symmetric forms in which only channels `acting` appear (every
% other channel's rows and columns of both halves zero), targets near
% those of `truth` at amplitude 10.
function m = acting_model(N, acting, kind, truth, seed)
  rand("state", seed);
  entries = [acting, acting + 8];
  m.Px = zeros(N, 16, 16); m.Py = zeros(N, 16, 16);
  for k = 1:N
    for P = {"Px", "Py"}
      S = 2e-17 * (rand(16) - 0.5);
      S = S + S';
      keep = zeros(16); keep(entries, entries) = 1;
      m.(P{1})(k, :, :) = S .* keep;
    end
  end
  u = drive_of(kind, truth);
  [~, fx, fy] = drive_cost(u, m.Px, zeros(N, 1), m.Py, zeros(N, 1));
  m.Fx = fx .* (1 + 0.5 * (rand(N, 1) - 0.5));
  m.Fy = fy .* (1 + 0.5 * (rand(N, 1) - 0.5));
end

% The lowest cost over every value of the acting channels, the others as
% in s, by the forms in Octave's own order of sums (to rounding).
function lowest = lowest_by_counting(m, kind, acting, s)
  values = -10:10;
  if strcmp(kind, "phases"), values = 0:15; end
  [a, b, c] = ndgrid(values, values, values);
  settings = repmat(s, 1, numel(a));
  settings(acting, :) = [a(:)'; b(:)'; c(:)'];
  if strcmp(kind, "levels")
    U = [settings; zeros(8, numel(a))];
  else
    U = [10 * cos(settings * pi / 8); 10 * sin(settings * pi / 8)];
  end
  costs = zeros(1, numel(a));
  for k = 1:numel(m.Fx)
    fx = sum(U .* (squeeze(m.Px(k, :, :)) * U), 1);
    fy = sum(U .* (squeeze(m.Py(k, :, :)) * U), 1) - 3.339997057833991e-11;
    costs += ((fx - m.Fx(k)) * 1e15) .^ 2 + ((fy - m.Fy(k)) * 1e15) .^ 2;
  end
  lowest = min(costs);
end

%% Three channels act: the certified cost is the lowest of all their
%% settings, and the bound is the cost.
acting = [2, 5, 7];
for kind = {"levels", "phases"}
  kind = kind{1};
  m = acting_model(3, acting, kind, [6; -4; 8; 2; -7; 3; 5; -1] .* strcmp(kind, "levels") + ...
                   [3; 14; 0; 7; 9; 2; 11; 5] .* strcmp(kind, "phases"), 7);
  rand("state", 1);
  [s, c, info] = drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy, "certify", true);
  assert(info.certified, "%s: not certified", kind);
  assert(info.lower_bound, c);
  assert(info.nodes > 0);
  assert(info.local_optimum);
  assert(c, lowest_by_counting(m, kind, acting, s), 1e-12 * c);
  assert(c, drive_cost(drive_of(kind, s), m.Px, m.Fx, m.Py, m.Fy));
end

%% The info fields come with certify alone; a logical or a 0 or 1 is taken.
m = acting_model(4, [1, 4, 8], "levels", [6; -4; 8; 2; -7; 3; 5; -1], 8);
rand("state", 2);
[~, ~, plain] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy);
assert(! any(isfield(plain, {"certified", "lower_bound", "nodes"})));
rand("state", 2);
[~, ~, off] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "certify", false);
assert(fieldnames(off), fieldnames(plain));
rand("state", 2);
[s1, c1, on] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "certify", 1, "threads", 1);
assert(islogical(on.certified) && on.certified && on.lower_bound <= c1);

%% The setting, cost, certificate and bound do not depend on the team.
rand("state", 2);
[s3, c3, on3] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "certify", true, "threads", 3);
assert(s3, s1);
assert(c3, c1);
assert(on3.certified, on.certified);
assert(on3.lower_bound, on.lower_bound);

%% A time limit that stops the proof leaves no certificate, and a bound no
%% higher than the cost (a millisecond: the first start's descent alone
%% takes longer at 300 beads).
m = drive_field_model(300);
m.Fx = m.Fx .* (1 + 0.7 * sin(1:300)');
for kind = {"levels", "phases"}
  rand("state", 3);
  [s, c, info] = drive_optimize(kind{1}, m.Px, m.Fx, m.Py, m.Fy, "certify", true, "time_limit", 1e-3);
  assert(info.stop, "time_limit");
  assert(! info.certified);
  assert(info.lower_bound <= c);
end

%% The option where it does not apply, or with a value that is no yes or
%% no: errors naming it, and the next call works.
for kind = {"amplitudes", "angles"}
  expect_error(@() drive_optimize(kind{1}, m.Px, m.Fx, m.Py, m.Fy, "certify", true), ...
               "drivefit:invalidOption", "certify");
end
for bad = {"yes", [1 1], 2, NaN, 1i}
  expect_error(@() drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "certify", bad{1}), ...
               "drivefit:invalidOption", "certify");
end
m = acting_model(2, [3, 6, 7], "phases", [3; 14; 0; 7; 9; 2; 11; 5], 9);
[~, ~, info] = drive_optimize("phases", m.Px, m.Fx, m.Py, m.Fy, "certify", true);
assert(info.certified);

% drive_track: every frame of a smooth reachable path of each kind meets its
% targets within max_step (around the circle for the phases); a model per
% frame gives each frame's own result; the results repeat from the same
% stream whatever "threads"; bad arguments are refused and the next call
% works.
here = fileparts(mfilename("fullpath"));
addpath(fullfile(here, "..", "..", "examples"));  % drive_field_model, drive_cost
kinds = {"levels", "amplitudes", "phases", "angles"};
T = 30;

% Frame t of T of a smooth path of the kind: each channel swings about its
% centre; the lattice kinds take the nearest lattice value.
function s = path_setting(kind, t, T)
  angle = 2 * pi * (0.5 * t / T + (0:7)' / 8);
  if any(strcmp(kind, {"phases", "angles"}))
    s = mod(2 * (0:7)' + 3 * sin(angle) + 4 * t / T, 16);
  else
    s = 4 * sin(angle + 0.7 * (0:7)') + 1.5 * cos(angle);
  end
  if strcmp(kind, "levels"), s = round(s); end
  if strcmp(kind, "phases"), s = mod(round(s), 16); end
end

function d = largest_change(kind, a, b)
  d = abs(b - a);
  if any(strcmp(kind, {"phases", "angles"})), d = min(d, 16 - d); end
  d = max(d(:));
end

m = drive_field_model(8);
for k = 1:4
  kind = kinds{k};
  [Fx, Fy] = deal(zeros(8, T));
  path = zeros(8, T);
  for t = 1:T
    path(:, t) = path_setting(kind, t - 1, T);
    [~, Fx(:, t), Fy(:, t)] = drive_cost(drive_of(kind, path(:, t)), m.Px, m.Fx, m.Py, m.Fy);
  end
  slew = 0;
  for t = 2:T, slew = max(slew, largest_change(kind, path(:, t - 1), path(:, t))); end
  if any(strcmp(kind, {"levels", "phases"})), step = max(2, slew); else, step = 2 * slew; end

  %% Every frame hits, no change beyond max_step.
  [s, c, info] = drive_track(kind, m.Px, Fx, m.Py, Fy, "start", path(:, 1), "max_step", step);
  idle = arrayfun(@(t) drive_cost(zeros(16, 1), m.Px, Fx(:, t), m.Py, Fy(:, t)), 1:T);
  assert(all(c <= 1e-6 * idle), "%s: %d of %d frames miss", kind, sum(c > 1e-6 * idle), T);
  assert(info.hits == T && numel(info.frame_time) == T);
  changes = arrayfun(@(t) largest_change(kind, [path(:, 1), s](:, t), s(:, t)), 1:T);
  assert(all(changes <= step), "%s: a change of %g", kind, max(changes));
  % Each cost is drive_cost's.
  for t = [1, T]
    assert(abs(drive_cost(drive_of(kind, s(:, t)), m.Px, Fx(:, t), m.Py, Fy(:, t)) - c(t)) <= 1e-9 * idle(t));
  end

  %% A model per frame (the same one repeated): the same results.
  [s4, c4] = drive_track(kind, repmat(m.Px, [1 1 1 T]), Fx, repmat(m.Py, [1 1 1 T]), Fy, ...
                         "start", path(:, 1), "max_step", step);
  assert(isequal(s4, s) && isequal(c4, c), "%s: a model per frame differs", kind);

  %% Without a start, from the same stream, whatever the threads.
  rand("state", 5);
  [a, ca, ia] = drive_track(kind, m.Px, Fx, m.Py, Fy, "threads", 1, "starts", 16);
  rand("state", 5);
  [b, cb] = drive_track(kind, m.Px, Fx, m.Py, Fy, "threads", 3, "starts", 16);
  assert(isequal([a; ca], [b; cb]), "%s: the threads change the result", kind);
  assert(ia.searches >= 1);
end

%% A new pattern mid-sequence: fallbacks only where allowed, max_step kept
%% whatever the time limit.
[Fx, Fy] = deal(zeros(8, T));
for t = 1:T
  p = path_setting("amplitudes", t - 1 + (t > T / 2) * T / 2, T);
  [~, Fx(:, t), Fy(:, t)] = drive_cost(drive_of("amplitudes", p), m.Px, m.Fx, m.Py, m.Fy);
end
start = path_setting("amplitudes", 0, T);
rand("state", 4);
[s, c, info] = drive_track("amplitudes", m.Px, Fx, m.Py, Fy, "start", start, "max_step", 0.5);
assert(info.fallbacks >= 1);
[s, c, info] = drive_track("amplitudes", m.Px, Fx, m.Py, Fy, "start", start, "max_step", 0.5, "fallback", false);
assert(info.fallbacks == 0 && info.searches == 0);
[s, c, info] = drive_track("amplitudes", m.Px, Fx, m.Py, Fy, "start", start, "max_step", 0.5, "time_limit", 1e-6);
assert(size(s), [8, T]);
assert(max(max(abs(diff([start, s], 1, 2)))) <= 0.5);

%% Bad arguments: one error each, and the next call works.
bad = {{"levels", m.Px, m.Fx, m.Py, m.Fy, "max_step", 0.5}, "drivefit:invalidOption";
       {"angles", m.Px, m.Fx, m.Py, m.Fy, "fallback_factor", 0.5}, "drivefit:invalidOption";
       {"phases", m.Px, m.Fx, m.Py, m.Fy, "start", [0; 0; 0; 16; 0; 0; 0; 0]}, "drivefit:invalidOption";
       {"amplitudes", m.Px, m.Fx, m.Py, [m.Fy, m.Fy]}, "drivefit:typeMismatch";
       {"amplitudes", m.Px(:, :, :, [1 1]), m.Fx, m.Py, m.Fy}, "drivefit:typeMismatch";
       {"amplitudes", m.Px(1:2, :, :), m.Fx, m.Py, m.Fy}, "drivefit:typeMismatch";
       {"amplitudes", single(m.Px), m.Fx, m.Py, m.Fy}, "drivefit:typeMismatch";
       {"levels", m.Px, m.Fx, m.Py, m.Fy, "rate", 1}, "drivefit:unknownOption";
       {"level", m.Px, m.Fx, m.Py, m.Fy}, "drivefit:unknownKind";
       {"drives", m.Px, m.Fx, m.Py, m.Fy}, "drivefit:unknownKind"};
for i = 1:rows(bad)
  try
    drive_track(bad{i, 1}{:});
    error("no error for case %d", i);
  catch err
    assert(strcmp(err.identifier, bad{i, 2}), "case %d: %s (%s)", i, err.identifier, err.message);
  end
end
rand("state", 1);
[s, c] = drive_track("levels", m.Px, m.Fx, m.Py, m.Fy);
assert(c <= 1e-6 * drive_cost(zeros(16, 1), m.Px, m.Fx, m.Py, m.Fy));
[s, c] = drive_track("amplitudes", m.Px, zeros(8, 0), m.Py, zeros(8, 0));
assert(size(s), [8, 0]);

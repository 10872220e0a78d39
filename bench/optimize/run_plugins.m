function run_plugins(model_file, result_file, runs)
% RUN_PLUGINS  drive_optimize and the five searches on every benchmark
%   model, runs times each from rand("state", r); times each call. Saves
%   "results": one row per call with the model index, the method, the
%   setting as a 16-element drive vector, and the seconds it took.
  load(model_file, "models");
  [A, b] = span_constraints();
  method = {}; model = []; drive = zeros(16, 0); seconds = [];
  function add(name, i, u, t)
    method{end + 1} = name; model(end + 1) = i; drive(:, end + 1) = u; seconds(end + 1) = t;
  end
  amp = @(a) [a; zeros(8, 1)];
  ph = @(p) [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];
  % One warm call of each, so that no timing includes loading.
  m = models(1);
  drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy);
  level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy);
  angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy);
  level_search_multi(m.Px, m.Fx, m.Py, m.Fy); angle_search_multi(m.Px, m.Fx, m.Py, m.Fy);
  level_search_polish(m.Px, m.Fx, m.Py, m.Fy, A, b);
  for i = 1:numel(models)
    m = models(i);
    amplitudes = any(strcmp(m.kind, {"levels", "amplitudes"}));
    for r = 1:runs
      rand("state", r);
      tic; s = drive_optimize(m.kind, m.Px, m.Fx, m.Py, m.Fy); t = toc;
      if amplitudes, add("drive_optimize", i, amp(s), t); else, add("drive_optimize", i, ph(s), t); end
      if amplitudes
        x0 = floor(21 * rand(8, 1));
        tic; a = level_search(x0, m.Px, m.Fx, m.Py, m.Fy); t = toc; add("level_search", i, amp(a), t);
        tic; a = level_search_multi(m.Px, m.Fx, m.Py, m.Fy); t = toc; add("level_search_multi", i, amp(a), t);
        tic; a = level_search_polish(m.Px, m.Fx, m.Py, m.Fy, A, b); t = toc;
        if strcmp(m.kind, "levels"), a = max(-10, min(10, round(a))); end
        add("level_search_polish", i, amp(a), t);
      else
        p0 = floor(16 * rand(8, 1));
        tic; p = angle_search(10, p0, m.Px, m.Fx, m.Py, m.Fy); t = toc; add("angle_search", i, ph(p), t);
        tic; p = angle_search_multi(m.Px, m.Fx, m.Py, m.Fy); t = toc; add("angle_search_multi", i, ph(p), t);
      end
    end
  end
  results = struct("method", {method}, "model", model, "drive", drive, "seconds", seconds);
  save("-v7", result_file, "results");
end

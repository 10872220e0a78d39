function make_models(file, per_case)
% MAKE_MODELS  The benchmark's force models: drive_field_model's physics at
%   N = 5, 10, 30, 100 beads, for each kind per_case models of targets of a
%   known drive (a lattice one for "levels" and "phases", a continuous one
%   for "amplitudes" and "angles"), and the same targets with 30 % noise
%   (beyond reach). Saved to file as a struct array "models".
  rand("state", 2026); randn("state", 2026);
  kinds = {"levels", "amplitudes", "phases", "angles"};
  models = struct("kind", {}, "N", {}, "reachable", {}, "Px", {}, "Py", {}, "Fx", {}, "Fy", {}, ...
                  "truth", {}, "idle", {});
  for N = [5 10 30 100]
    base = drive_field_model(N);
    for k = 1:4
      for c = 1:per_case
        switch kinds{k}
          case "levels",     truth = randi([-10 10], 8, 1);
          case "amplitudes", truth = 20 * rand(8, 1) - 10;
          case "phases",     truth = randi([0 15], 8, 1);
          case "angles",     truth = 16 * rand(8, 1);
        end
        if any(strcmp(kinds{k}, {"levels", "amplitudes"}))
          u = [truth; zeros(8, 1)];
        else
          u = [10 * cos(truth * pi / 8); 10 * sin(truth * pi / 8)];
        end
        m = base;
        [~, fx, fy] = model_cost(u, m);
        for reachable = [true false]
          Fx = fx; Fy = fy;
          if ! reachable
            Fx = fx .* (1 + 0.3 * randn(N, 1));
            Fy = fy .* (1 + 0.3 * randn(N, 1));
          end
          mm = struct("Px", m.Px, "Py", m.Py, "Fx", Fx, "Fy", Fy);
          idle = model_cost(zeros(16, 1), mm);
          models(end + 1) = struct("kind", kinds{k}, "N", N, "reachable", reachable, ...
                                   "Px", m.Px, "Py", m.Py, "Fx", Fx, "Fy", Fy, ...
                                   "truth", truth, "idle", idle);
        end
      end
    end
  end
  save("-v7", file, "models");
end

% The cost of drive u on the model struct m, and its forces.
function [c, fx, fy] = model_cost(u, m)
  [c, fx, fy] = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy);
end

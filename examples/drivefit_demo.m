function drivefit_demo(plot_file)
% DRIVEFIT_DEMO  Every built plug-in on one toy model, side by side.
%   drivefit_demo builds the model of drive_field_model (five beads inside
%   eight electrodes, with targets a known drive meets), runs each plug-in
%   found on the path and prints what it found, the cost of that drive
%   (recomputed by drive_cost, so the rows compare) and the time per call.
%   drivefit_demo(plot_file) also writes target against achieved force per
%   bead as a PNG, where Octave has a graphics toolkit.
  model = drive_field_model(5);
  printf("Toy model: %d beads inside a ring of 8 electrodes; the targets are the forces\n", ...
         numel(model.Fx));
  printf("of the amplitudes %s, and of any common shift or sign flip of them (cost 0).\n\n", ...
         mat2str(model.truth'));

  searches = plugin_calls(model);
  available = searches(cellfun(@(n) exist(n, "file") == 3, {searches.name}));
  if isempty(available)
    printf("no plug-in on the path: build them first (./drivefit demo)\n");
    return;
  end
  printf("%-20s %-48s %10s %12s\n", "plug-in", "result", "cost", "ms per call");
  best = struct("cost", Inf);
  for s = available
    rand("state", 1);                   % every search starts from one stream
    result = s.run();
    u = s.drive(result);
    cost = drive_cost(u, model);
    printf("%-20s %-48s %10.4g %12.3f\n", s.name, s.show(result), cost, ...
           1e3 * time_per_call(s.run));
    if cost < best.cost
      best = struct("cost", cost, "name", s.name, "u", u);
    end
  end
  printf("\ncost: the sum over the beads of ((achieved - target force) / 1 fN)^2\n");

  % The y-forces without the constant background, which all rows share.
  [~, fx, fy] = drive_cost(best.u, model);
  fy_target = model.Fy + model.weight; fy = fy + model.weight;
  printf("\nField forces of the best drive (%s), in fN:\n", best.name);
  printf("%6s %10s %10s %10s %10s\n", "bead", "Fx target", "achieved", "Fy target", "achieved");
  printf("%6d %10.2f %10.2f %10.2f %10.2f\n", ...
         [1:numel(fx); 1e15 * [model.Fx'; fx'; fy_target'; fy']]);
  if nargin > 0
    plot_forces(plot_file, 1e15 * [model.Fx, fx, fy_target, fy], best.name);
  end
end

% How each plug-in is called on the model, and what drive its result means.
function searches = plugin_calls(model)
  m = model;
  as_amplitudes = @(a) [a; zeros(8, 1)];
  as_phases = @(p) [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];
  show_levels = @(a) sprintf("%3d", a);
  show_continuous = @(a) sprintf("%6.1f", a);
  % level_search_polish subtracts 9.017992056151775e-13 from the y-force
  % where the others subtract the weight: shift its targets to match.
  polish_Fy = m.Fy + (m.weight - 9.017992056151775e-13);
  [A, b] = span_constraints();
  searches = struct("name", {}, "run", {}, "drive", {}, "show", {});
  searches(end + 1) = entry("level_search", ...
      @() level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_levels);
  searches(end + 1) = entry("angle_search", ...
      @() angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_phases, show_levels);
  searches(end + 1) = entry("level_search_multi", ...
      @() level_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_levels);
  searches(end + 1) = entry("angle_search_multi", ...
      @() angle_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_phases, show_levels);
  searches(end + 1) = entry("level_search_polish", ...
      @() level_search_polish(m.Px, m.Fx, m.Py, polish_Fy, A, b), as_amplitudes, show_continuous);
end

function e = entry(name, run, drive, show)
  e = struct("name", name, "run", run, "drive", drive, "show", show);
end

% The mean over repeated calls, at least 0.2 s of them.
function t = time_per_call(run)
  calls = 0; tic;
  do
    run(); calls++;
  until toc() > 0.2 && calls >= 3
  t = toc() / calls;
end

% forces: one row per bead, Fx target, achieved, Fy target, achieved (fN).
function plot_forces(plot_file, forces, name)
  if isempty(available_graphics_toolkits())
    printf("\n(no graphics toolkit in this Octave: %s not written)\n", plot_file);
    return;
  end
  h = figure("visible", "off");
  n = 1:rows(forces);
  plot(n, forces(:, 1), "bo", n, forces(:, 2), "b+", n, forces(:, 3), "rs", n, forces(:, 4), "rx");
  xlabel("bead"); ylabel("field force (fN)");
  legend("Fx target", "Fx achieved", "Fy target", "Fy achieved");
  title(["Target and achieved force per bead (" name ")"]);
  print(h, plot_file, "-dpng", "-r100");
  close(h);
  printf("\nplot written to %s\n", plot_file);
end

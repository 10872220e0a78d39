function drivefit_demo(plot_file)
% DRIVEFIT_DEMO  Every built plug-in on one toy model, side by side.
%
%   drivefit_demo
%   drivefit_demo(plot_file)
%
%   Builds the model of drive_field_model (five beads inside eight
%   electrodes, with targets a known drive meets), runs each search found on
%   the path and prints what it searches (amplitudes or phases), what it
%   found, the cost of that drive (recomputed by drive_cost on the same
%   targets, so the rows compare) and the time per call. Then it prints the
%   target and achieved force of each bead for the best drive. With
%   plot_file it also draws them, and the cost of each search, as a PNG
%   (headless, through gnuplot); where no picture can be drawn it says why
%   and goes on.
%
%   See also drivefit, drive_field_model, drive_cost.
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
  printf("%-20s %-10s %-54s %10s %12s\n", "plug-in", "searches", "result", "cost", "ms per call");
  best = struct("cost", Inf);
  costs = zeros(1, numel(available));
  for i = 1:numel(available)
    s = available(i);
    rand("state", 1);                   % every search starts from one stream
    result = s.run();
    u = s.drive(result);
    costs(i) = drive_cost(u, model.Px, model.Fx, model.Py, model.Fy);
    printf("%-20s %-10s %-54s %10.4g %12.3f\n", s.name, s.kind, s.show(result), costs(i), ...
           1e3 * time_per_call(s.run));
    if costs(i) < best.cost
      best = struct("cost", costs(i), "name", s.name, "u", u);
    end
  end
  printf("\ncost: the sum over the beads of ((achieved - target force) / 1 fN)^2.\n");
  printf("level_search and angle_search return the state their one anneal ends in, the\n");
  printf("last accepted one, not the best visited, so they can end above the others.\n");
  printf("level_search_polish is given the targets converted to its own y-offset\n");
  printf("(convert_fy); its cost here is on the same targets as the other rows.\n");

  % The y-forces without the constant background, which all rows share.
  [~, fx, fy] = drive_cost(best.u, model.Px, model.Fx, model.Py, model.Fy);
  fy_target = model.Fy + model.weight; fy = fy + model.weight;
  printf("\nField forces of the best drive (%s), in fN:\n", best.name);
  printf("%6s %10s %10s %10s %10s\n", "bead", "Fx target", "achieved", "Fy target", "achieved");
  printf("%6d %10.2f %10.2f %10.2f %10.2f\n", ...
         [1:numel(fx); 1e15 * [model.Fx'; fx'; fy_target'; fy']]);
  if nargin > 0
    forces = 1e15 * [model.Fx, fx, fy_target, fy];
    why = plot_forces(plot_file, forces, best.name, {available.name}, costs);
    if isempty(why)
      printf("\nplot written to %s\n", plot_file);
    else
      printf("\n(%s not written: %s)\n", plot_file, why);
    end
  end
end

% How each plug-in is called on the model, and what drive its result means.
function searches = plugin_calls(model)
  m = model;
  as_amplitudes = @(a) [a; zeros(8, 1)];
  as_phases = @(p) [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];
  show_levels = @(a) sprintf("%3d", a);
  show_continuous = @(a) sprintf("%6.1f", a);
  polish_Fy = convert_fy(m.Fy, "level_search", "level_search_polish");
  [A, b] = span_constraints();
  searches = struct("name", {}, "kind", {}, "run", {}, "drive", {}, "show", {});
  searches(end + 1) = entry("level_search", "amplitudes", ...
      @() level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_levels);
  searches(end + 1) = entry("angle_search", "phases", ...
      @() angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_phases, show_levels);
  searches(end + 1) = entry("level_search_multi", "amplitudes", ...
      @() level_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_levels);
  searches(end + 1) = entry("angle_search_multi", "phases", ...
      @() angle_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_phases, show_levels);
  searches(end + 1) = entry("level_search_polish", "amplitudes", ...
      @() level_search_polish(m.Px, m.Fx, m.Py, polish_Fy, A, b), as_amplitudes, show_continuous);
end

function e = entry(name, kind, run, drive, show)
  e = struct("name", name, "kind", kind, "run", run, "drive", drive, "show", show);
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
% Returns why no picture was written, or "" when it was.
function why = plot_forces(plot_file, forces, best_name, names, costs)
  why = "";
  if ! any(strcmp(available_graphics_toolkits(), "gnuplot"))
    why = "Octave finds no gnuplot to draw with (install gnuplot-nox)";
    return;
  end
  warning("off", "Octave:gnuplot-graphics", "local");   % the one toolkit without a display
  warning("off", "print:nogs", "local");   % pngcairo needs no Ghostscript
  h = [];
  try
    % gnuplot draws without a display; the session's own toolkit stays the
    % default for the user's figures.
    h = figure("visible", "off", "__graphics_toolkit__", "gnuplot");
    n = (1:rows(forces))';
    subplot(1, 2, 1);
    set(gca, "position", [0.06, 0.12, 0.40, 0.78]);
    plot(n, forces(:, 1), "bo", "markersize", 8, n, forces(:, 2), "b+", "markersize", 8, ...
         n, forces(:, 3), "rs", "markersize", 8, n, forces(:, 4), "rx", "markersize", 8);
    % Room beside the first and last markers, and above them for the legend.
    low = min(forces(:)); high = max(forces(:)); span = max(high - low, 1);
    axis([0.5, rows(forces) + 0.5, low - 0.1 * span, high + 0.35 * span]);
    set(gca, "xtick", n, "xticklabel", arrayfun(@(k) sprintf("bead %d", k), n, "uniformoutput", false));
    ylabel("field force (fN)");
    legend({"Fx target", "Fx achieved", "Fy target", "Fy achieved"}, "location", "north", ...
           "orientation", "horizontal");
    title(["Forces of the best drive, " best_name], "interpreter", "none");

    subplot(1, 2, 2);
    set(gca, "position", [0.66, 0.12, 0.31, 0.78]);
    % One bar per search from the axis' floor, where a cost of 0 is shown.
    floor_cost = 1e-6;
    top = 10 ^ (2 * ceil(log10(max([costs, 10])) / 2) + 2);
    set(gca, "xscale", "log");
    hold on;
    for i = 1:numel(costs)
      c = max(costs(i), floor_cost);
      patch([floor_cost, c, c, floor_cost], i + [-0.3, -0.3, 0.3, 0.3], [0.3, 0.5, 0.8], ...
            "edgecolor", "none");
      text(floor_cost / 1.5, i, names{i}, "interpreter", "none", "horizontalalignment", "right");
      text(c * 1.5, i, sprintf("%.3g", costs(i)));
    end
    hold off;
    set(gca, "ytick", [], "ydir", "reverse", "xtick", 10 .^ (-6:2:log10(top)));
    axis([floor_cost, top, 0.4, numel(costs) + 0.6]);
    xlabel("cost, fN^2 (log scale)", "interpreter", "none");
    title("Cost of each search's result", "interpreter", "none");

    % gnuplot draws at 72 pixels per inch: 1000 x 420 pixels.
    set(h, "paperunits", "inches", "paperposition", [0, 0, 1000, 420] / 72);
    print(h, plot_file, "-dpngcairo");
  catch err
    why = err.message;
    if ! isempty(strfind(why, "ft_text_renderer"))
      why = ["Octave's text renderer finds no font (install fonts-freefont-otf): " why];
    end
  end
  if ! isempty(h)
    close(h);
  end
end

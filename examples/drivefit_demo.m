function drivefit_demo(plot_file)
% DRIVEFIT_DEMO  Every built search on one toy model, side by side.
%
%   drivefit_demo
%   drivefit_demo(plot_file)
%
%   Builds the model of drive_field_model (five beads inside eight
%   electrodes, with targets a known drive meets) and runs drive_optimize
%   for each kind of setting, then the older searches, each one found on
%   the path. For each it prints what it searches (levels, continuous
%   amplitudes, phase steps, continuous phases or complex drives, shown by
%   their moduli |c|), what it found, the cost
%   of that drive (recomputed by drive_cost on the same targets, so the rows
%   compare) and the time per call. Then it prints the target and achieved
%   force of each bead for the best drive. With plot_file it also draws
%   them, the cost of each search, and the cost each reached against its
%   time per call, as a PNG (headless, through gnuplot); where no picture
%   can be drawn it says why and goes on.
%
%   See also drivefit, drive_optimize, drive_field_model, drive_cost.
  model = drive_field_model(5);
  printf("Toy model: %d beads inside a ring of 8 electrodes; the targets are the forces\n", ...
         numel(model.Fx));
  printf("of the amplitudes %s, and of any common shift or sign flip of them (cost 0).\n\n", ...
         mat2str(model.truth'));

  searches = search_calls(model);
  available = searches(cellfun(@(n) exist(n, "file") == 3, {searches.plugin}));
  if isempty(available)
    printf("no plug-in on the path: build them first (./drivefit demo)\n");
    return;
  end
  printf("%-28s %-10s %-54s %10s %12s\n", "plug-in", "searches", "result", "cost", "ms per call");
  best = struct("cost", Inf);
  costs = zeros(1, numel(available));
  times = zeros(1, numel(available));
  for i = 1:numel(available)
    s = available(i);
    rand("state", 1);                   % every search starts from one stream
    result = s.run();
    u = s.drive(result);
    costs(i) = drive_cost(u, model.Px, model.Fx, model.Py, model.Fy);
    times(i) = time_per_call(s.run);
    printf("%-28s %-10s %-54s %10.4g %12.3f\n", s.name, s.kind, s.show(result), costs(i), ...
           1e3 * times(i));
    if costs(i) < best.cost
      best = struct("cost", costs(i), "name", s.name, "u", u);
    end
  end
  printf("\ncost: the sum over the beads of ((achieved - target force) / 1 fN)^2.\n");
  printf("drive_optimize searches for the best setting of its kind; the targets here are\n");
  printf("those of amplitudes, which no phase setting meets exactly.\n");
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
    why = plot_forces(plot_file, forces, best.name, available, costs, times);
    if isempty(why)
      printf("\nplot written to %s\n", plot_file);
    else
      printf("\n(%s not written: %s)\n", plot_file, why);
    end
  end
end

% How each search is called on the model, and what drive its result means:
% drive_optimize for each kind first, then the older searches.
function searches = search_calls(model)
  m = model;
  as_amplitudes = @(a) [a; zeros(8, 1)];
  as_phases = @(p) [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];
  show_whole = @(a) sprintf("%3d", a);
  show_continuous = @(a) sprintf("%6.1f", a);
  as_drives = @(c) [real(c); imag(c)];
  show_moduli = @(c) ["|c|" sprintf("%6.1f", abs(c))];   % a complex drive's amplitudes
  polish_Fy = convert_fy(m.Fy, "level_search", "level_search_polish");
  [A, b] = span_constraints();
  searches = struct("name", {}, "plugin", {}, "kind", {}, "run", {}, "drive", {}, "show", {});
  kinds = {"levels", as_amplitudes, show_whole; "amplitudes", as_amplitudes, show_continuous;
           "phases", as_phases, show_whole; "angles", as_phases, show_continuous;
           "drives", as_drives, show_moduli};
  for k = 1:rows(kinds)
    kind = kinds{k, 1};
    searches(end + 1) = entry(sprintf("drive_optimize('%s')", kind), "drive_optimize", kind, ...
        @() drive_optimize(kind, m.Px, m.Fx, m.Py, m.Fy), kinds{k, 2}, kinds{k, 3});
  end
  searches(end + 1) = entry("level_search", "level_search", "levels", ...
      @() level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_whole);
  searches(end + 1) = entry("angle_search", "angle_search", "phases", ...
      @() angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy), as_phases, show_whole);
  searches(end + 1) = entry("level_search_multi", "level_search_multi", "levels", ...
      @() level_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_amplitudes, show_whole);
  searches(end + 1) = entry("angle_search_multi", "angle_search_multi", "phases", ...
      @() angle_search_multi(m.Px, m.Fx, m.Py, m.Fy), as_phases, show_whole);
  searches(end + 1) = entry("level_search_polish", "level_search_polish", "amplitudes", ...
      @() level_search_polish(m.Px, m.Fx, m.Py, polish_Fy, A, b), as_amplitudes, show_continuous);
end

function e = entry(name, plugin, kind, run, drive, show)
  e = struct("name", name, "plugin", plugin, "kind", kind, "run", run, "drive", drive, "show", show);
end

% The mean over repeated calls, at least 0.2 s of them.
function t = time_per_call(run)
  calls = 0; tic;
  do
    run(); calls++;
  until toc() > 0.2 && calls >= 3
  t = toc() / calls;
end

% forces: one row per bead, Fx target, achieved, Fy target, achieved (fN);
% searches, costs and times (seconds per call) one per row of the table.
% Returns why no picture was written, or "" when it was.
function why = plot_forces(plot_file, forces, best_name, searches, costs, times)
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
    subplot(1, 3, 1);
    set(gca, "position", [0.045, 0.12, 0.27, 0.78]);
    draw_forces(forces, best_name);
    % Cost 0 and costs below the axis' floor are drawn at the floor.
    floor_cost = 10 ^ max(-30, min(-6, floor(log10(min(costs(costs > 0)))) - 1));
    if isempty(floor_cost)
      floor_cost = 1e-6;
    end
    top = 10 ^ (2 * ceil(log10(max([costs, 10])) / 2) + 2);
    optimize = strcmp({searches.plugin}, "drive_optimize");
    colours = [0.85, 0.33, 0.1; 0.3, 0.5, 0.8];   % drive_optimize, the older searches
    colour_of = @(i) colours(2 - optimize(i), :);
    subplot(1, 3, 2);
    set(gca, "position", [0.475, 0.12, 0.19, 0.78]);
    draw_costs(searches, costs, floor_cost, top, colour_of);
    subplot(1, 3, 3);
    set(gca, "position", [0.735, 0.12, 0.25, 0.78]);
    draw_cost_against_time(costs, times, floor_cost, top, colour_of, optimize);

    % gnuplot draws at 72 pixels per inch: 1500 x 460 pixels.
    set(h, "paperunits", "inches", "paperposition", [0, 0, 1500, 460] / 72);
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

function draw_forces(forces, best_name)
  n = (1:rows(forces))';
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
end

% Costs span tens of decades: they are drawn as their logarithms on a
% linear axis (gnuplot drops the ticks of a log axis far below its top).
%
% One numbered bar per search from the axis' floor; the numbers mark the
% same searches in the panel of cost against time.
function draw_costs(searches, costs, floor_cost, top, colour_of)
  low = log10(floor_cost);
  hold on;
  for i = 1:numel(costs)
    c = log10(max(costs(i), floor_cost));
    patch([low, c, c, low], i + [-0.3, -0.3, 0.3, 0.3], colour_of(i), "edgecolor", "none");
    text(low - 0.5, i, sprintf("%s  %d", searches(i).name, i), "interpreter", "none", ...
         "horizontalalignment", "right");
    text(c + 0.5, i, sprintf("%.2g", costs(i)));
  end
  hold off;
  ticks = log_ticks(floor_cost, top);
  set(gca, "ytick", [], "ydir", "reverse", "xtick", log10(ticks), "xticklabel", tick_labels(ticks));
  axis([low, log10(top), 0.4, numel(costs) + 0.6]);
  xlabel("cost, fN^2 (log scale)", "interpreter", "none");
  title("Cost of each search's result", "interpreter", "none");
end

% Where each search ends against what a call costs: lower is a better fit,
% further left a quicker one.
function draw_cost_against_time(costs, times, floor_cost, top, colour_of, optimize)
  ms = 1e3 * times;
  left = 10 ^ floor(log10(min(ms)) - 0.3); right = 10 ^ ceil(log10(max(ms)) + 0.3);
  set(gca, "xscale", "log");
  hold on;
  marks = [];
  y = log10(max(costs, floor_cost));
  label_y = y;
  for i = 1:numel(costs)
    marks(end + 1) = plot(ms(i), y(i), "o", "markersize", 9, "color", colour_of(i), ...
                          "markerfacecolor", colour_of(i));
    % A label that would cover an earlier one goes above it, or below it
    % near the top.
    near = abs(log10(ms(1:i - 1) / ms(i))) < 0.3 & abs(label_y(1:i - 1) - label_y(i)) < 1.5;
    if any(near)
      label_y(i) = max(label_y(near)) + 1.8;
      if label_y(i) > log10(top) - 0.5
        label_y(i) = min(label_y(near)) - 1.8;
      end
    end
    text(ms(i) * 1.25, label_y(i), sprintf("%d", i));
  end
  hold off;
  ticks = log_ticks(floor_cost, top);
  set(gca, "ytick", log10(ticks), "yticklabel", tick_labels(ticks));
  axis([left, right, log10(floor_cost), log10(top)]);
  xlabel("ms per call (log scale)", "interpreter", "none");
  ylabel("cost, fN^2 (log scale)", "interpreter", "none");
  legend(marks([find(optimize, 1), find(! optimize, 1)]), {"drive_optimize", "the older searches"}, ...
         "location", "southwest", "interpreter", "none");
  title("Cost reached against time per call", "interpreter", "none");
end

% Decades on a log axis, few enough to read.
function ticks = log_ticks(low, high)
  step = max(2, 2 * ceil((log10(high) - log10(low)) / 16));
  ticks = 10 .^ (log10(low):step:log10(high));
end

function labels = tick_labels(ticks)
  labels = arrayfun(@(t) sprintf("1e%d", round(log10(t))), ticks, "uniformoutput", false);
end

%!demo
%! drivefit_demo

%!test
%! text = evalc("drivefit_demo()");
%! % drive_optimize's rows come first, and its best setting meets the targets.
%! first = regexp(text, '^(\S+)\s+levels\s', "tokens", "once", "lineanchors");
%! assert(first{1}, "drive_optimize('levels')");
%! assert(! isempty(strfind(text, "Field forces of the best drive (drive_optimize")));

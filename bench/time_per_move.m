function time_per_move(baseline_dir, bead_counts, rounds)
% TIME_PER_MOVE  Whole calls of the plug-ins on the path against a baseline
%   build of the same plug-ins, interleaved in one Octave process, on a
%   model that runs the full schedule: targets that cancel the y-offset and
%   matrices scaled so that every force is almost zero, so that no move is a
%   real improvement and every level runs to its end (5147 moves for
%   level_search, 1471 for angle_search).
%
%   time_per_move(BASELINE_DIR) takes the .mex files of BASELINE_DIR (for
%   example a build of an earlier commit), copies them under names of their
%   own and prints, per plug-in and bead count, the median time per call of
%   both and their ratio; for the two single searches also the time per
%   move. BEAD_COUNTS defaults to [0 10 100 1000], ROUNDS to 7.
%
%   addpath build/mex bench; time_per_move("/path/to/baseline/mex")
  if nargin < 2, bead_counts = [0 10 100 1000]; end
  if nargin < 3, rounds = 7; end
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "examples"));  % span_constraints
  names = {"level_search", "angle_search", "level_search_polish"};
  moves = [5147, 1471, NaN];
  base = tempname(); mkdir(base);
  for k = 1:numel(names)
    copyfile(fullfile(baseline_dir, [names{k} ".mex"]), fullfile(base, [names{k} "_baseline.mex"]));
  end
  addpath(base);
  unwind_protect
    old_state = rand("state");
    [A, b] = span_constraints();
    printf("%-20s %5s %13s %13s %8s %11s %11s\n", "plug-in", "beads", "baseline us", "now us", ...
           "speed-up", "base ns/mv", "now ns/mv");
    for n = bead_counts
      for k = 1:numel(names)
        y_target = -3.339997057833991e-11;
        if k == 3, y_target = -9.017992056151775e-13; end
        [Px, Fx, Py, Fy] = near_zero_model(n, y_target);
        now_fn = str2func(names{k});
        base_fn = str2func([names{k} "_baseline"]);
        switch k
          case 1
            x0 = 10 * ones(8, 1);
            call_now = @() now_fn(x0, Px, Fx, Py, Fy);
            call_base = @() base_fn(x0, Px, Fx, Py, Fy);
          case 2
            p0 = [0; 3; 7; 12; 15; 4; 9; 1];
            call_now = @() now_fn(10, p0, Px, Fx, Py, Fy);
            call_base = @() base_fn(10, p0, Px, Fx, Py, Fy);
          case 3
            call_now = @() now_fn(Px, Fx, Py, Fy, A, b);
            call_base = @() base_fn(Px, Fx, Py, Fy, A, b);
        end
        % The same results first: a timing of different work means nothing.
        rand("state", 7); r_now = call_now();
        rand("state", 7); r_base = call_base();
        if k ~= 3 && ~isequal(r_now, r_base)
          error("time_per_move: %s differs from its baseline at %d beads", names{k}, n);
        end
        t_now = zeros(rounds, 1);
        t_base = zeros(rounds, 1);
        calls = max(3, round(0.2 / max(1e-6, one_call(call_base))));
        for r = 1:rounds
          t_base(r) = per_call(call_base, calls);
          t_now(r) = per_call(call_now, calls);
        end
        tb = median(t_base);
        tn = median(t_now);
        printf("%-20s %5d %13.2f %13.2f %7.2fx", names{k}, n, 1e6 * tb, 1e6 * tn, tb / tn);
        if isnan(moves(k))
          printf("\n");
        else
          printf(" %11.0f %11.0f\n", 1e9 * tb / moves(k), 1e9 * tn / moves(k));
        end
      end
    end
    rand("state", old_state);
  unwind_protect_cleanup
    rmpath(base);
    for k = 1:numel(names), clear([names{k} "_baseline"]); end
    confirm_recursive_rmdir(false); rmdir(base, "s");
  end_unwind_protect
end

function t = one_call(f)
  f();
  t0 = tic; f(); t = toc(t0);
end

function t = per_call(f, calls)
  t0 = tic;
  for i = 1:calls
    f();
  end
  t = toc(t0) / calls;
end

% Forces almost zero: entries from the Lehmer generator (exact in doubles)
% scaled by 1e-24, x-targets zero, y-targets cancelling the y-offset.
function [Px, Fx, Py, Fy] = near_zero_model(n, y_target)
  x = 12345;
  [Px, x] = lcg_values(x, n * 256);
  Py = lcg_values(x, n * 256);
  Px = reshape(Px * 1e-24, n, 16, 16);
  Py = reshape(Py * 1e-24, n, 16, 16);
  Fx = zeros(n, 1);
  Fy = y_target * ones(n, 1);
end

function [v, x] = lcg_values(x, count)
  v = zeros(count, 1);
  for i = 1:count
    x = mod(x * 16807, 2147483647);
    v(i) = x / 2147483647 - 0.5;
  end
end

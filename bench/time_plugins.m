function time_plugins()
% TIME_PLUGINS  Calls per second of each built plug-in on models of 10 and
%   100 beads, and what the two figures of the fast draws depend on:
%   - angle_search with the built-in rand against a user's rand that
%     forwards to it (every draw then a call into the interpreter);
%   - the share of a level_search call spent outside the annealer, when the
%     anneal_timer plug-in of build/bench is on the path: it times the same
%     annealer on the same model inside the interpreter.
%
%   addpath build/mex build/bench bench; time_plugins
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "examples"));  % span_constraints
  old_state = rand("state");
  rand("state", 5489);
  start_levels = 10 * ones(8, 1);
  start_phases = [0; 3; 7; 12; 15; 4; 9; 1];
  [A, b] = span_constraints();

  printf("%-22s %6s %14s\n", "plug-in", "beads", "calls/s");
  for n = [10 100]
    [Px, Fx, Py, Fy] = lcg_model(n);
    calls = {"level_search", @() level_search(start_levels, Px, Fx, Py, Fy);
             "angle_search", @() angle_search(10, start_phases, Px, Fx, Py, Fy);
             "level_search_multi", @() level_search_multi(Px, Fx, Py, Fy);
             "angle_search_multi", @() angle_search_multi(Px, Fx, Py, Fy);
             "level_search_polish", @() level_search_polish(Px, Fx, Py, Fy, A, b)};
    for k = 1:rows(calls)
      if exist(calls{k, 1}) ~= 3, continue; end
      printf("%-22s %6d %14.1f\n", calls{k, 1}, n, calls_per_second(calls{k, 2}));
    end

    % The same angle_search with every draw a call into the interpreter.
    d = tempname(); mkdir(d);
    fid = fopen(fullfile(d, "rand.m"), "w");
    fprintf(fid, "function r = rand(varargin)\n  r = builtin('rand', varargin{:});\nend\n");
    fclose(fid);
    warning("off", "Octave:shadowed-function");
    builtin_rate = calls_per_second(calls{2, 2});
    addpath(d);
    unwind_protect
      named_rate = calls_per_second(calls{2, 2});
    unwind_protect_cleanup
      rmpath(d); confirm_recursive_rmdir(false); rmdir(d, "s"); clear rand;
    end_unwind_protect
    printf("%-22s %6d %14.1f   built-in rand %.1f calls/s: %.1f x\n", ...
           "angle_search, by name", n, named_rate, builtin_rate, builtin_rate / named_rate);
  end

  % level_search against its annealer alone (anneal_timer, built beside
  % drivefit_bench), in alternating rounds so that both see the same load.
  if exist("anneal_timer") == 3
    [Px, Fx, Py, Fy] = lcg_model(10);
    calls = 500;
    level_search(start_levels, Px, Fx, Py, Fy);
    for round = 1:7
      t0 = tic;
      for i = 1:calls
        level_search(start_levels, Px, Fx, Py, Fy);
      end
      call_time(round) = toc(t0) / calls;
      anneal_time(round) = anneal_timer(start_levels, Px, Fx, Py, Fy, calls);
      % A call that does nothing with the same arguments and two results.
      t0 = tic;
      for i = 1:calls
        [~, ~] = anneal_timer(start_levels, Px, Fx, Py, Fy, 0);
      end
      dispatch_time(round) = toc(t0) / calls;
    end
    call_time = median(call_time);
    anneal_time = median(anneal_time);
    dispatch_time = median(dispatch_time);
    outside = call_time - anneal_time;
    printf("\nlevel_search, 10 beads: %.1f us a call, %.1f us in the annealer: %.1f %% outside;\n", ...
           1e6 * call_time, 1e6 * anneal_time, 100 * outside / call_time);
    printf("  of that, the interpreter's own dispatch of a MEX call %.1f us, the plug-in's %.1f us (%.1f %%)\n", ...
           1e6 * dispatch_time, 1e6 * (outside - dispatch_time), 100 * (outside - dispatch_time) / call_time);
  end
  rand("state", old_state);
end

% Calls a second over at least a second of calls; the stream goes on.
function rate = calls_per_second(f)
  f();  % loads the plug-in
  count = 0;
  t0 = tic;
  while true
    f();
    count = count + 1;
    elapsed = toc(t0);
    if elapsed >= 1 && count >= 5, break; end
  end
  rate = count / elapsed;
end

% The benchmarks' model: entries from the Lehmer generator 16807 mod 2^31-1,
% exact in doubles, so that drivefit_bench builds the same one in C++.
function [Px, Fx, Py, Fy] = lcg_model(n)
  x = 12345;
  [Px, x] = lcg_values(x, n * 256, 1e-13);
  [Fx, x] = lcg_values(x, n, 1e-12);
  [Py, x] = lcg_values(x, n * 256, 1e-13);
  Fy = lcg_values(x, n, 1e-12);
  Px = reshape(Px, n, 16, 16);
  Py = reshape(Py, n, 16, 16);
end

function [v, x] = lcg_values(x, count, scale)
  v = zeros(count, 1);
  for i = 1:count
    x = mod(x * 16807, 2147483647);
    v(i) = (x / 2147483647 - 0.5) * scale;
  end
end

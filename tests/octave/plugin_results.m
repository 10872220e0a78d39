function results = plugin_results()
% PLUGIN_RESULTS  What every plug-in on the path returns on one fixed model.
%   results = plugin_results() calls each of the six plug-ins that is on
%   the path as a MEX file once, from the same rand("state"), and returns a
%   struct with one field per plug-in: value, cost (where it has one) and
%   stream (rand("state") after the call). Each plug-in is unloaded first,
%   so the file the path leads to now is the one called, and
%   level_search_polish starts its own streams afresh.
  names = {"level_search", "angle_search", "level_search_multi", ...
           "angle_search_multi", "level_search_polish", "drive_optimize"};
  old = rand("state");
  rand("state", 12);
  [Px, Fx, Py, Fy] = random_model(5);
  rand("state", old);
  [A, b] = span_constraints();
  args = struct("level_search", {{[0; 20; 10; 3; 4; 5; 6; 7], Px, Fx, Py, Fy}}, ...
                "angle_search", {{10, [0; 15; 8; 3; 4; 5; 6; 7], Px, Fx, Py, Fy}}, ...
                "level_search_multi", {{Px, Fx, Py, Fy}}, ...
                "angle_search_multi", {{Px, Fx, Py, Fy}}, ...
                "level_search_polish", {{Px, Fx, Py, Fy, A, b}}, ...
                "drive_optimize", {{"amplitudes", Px, Fx, Py, Fy, "A", A, "b", b, "starts", 8}});
  results = struct();
  for k = 1:numel(names)
    name = names{k};
    clear(name);
    if exist(name, "file") != 3
      continue;
    end
    rand("state", 99);
    if any(strcmp(name, {"level_search", "angle_search", "drive_optimize"}))   % these return a cost
      [r.value, r.cost] = feval(name, args.(name){:});
    else
      r = struct("value", feval(name, args.(name){:}));
    end
    r.stream = rand("state");
    r.file = which(name);
    results.(name) = r;
    clear r;
  end
end

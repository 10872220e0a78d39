function results = normal_results(seed, which = "fixed")
% NORMAL_RESULTS  Every built plug-in's results for a normal call on a small
%   random model, each call made from the stream state rand("state", seed + 1).
%   results.NAME is the cell of the plug-in's results; `which` chooses the
%   plug-ins as plugin_table(which) does.
  rand("state", seed);
  [m.Px, m.Fx, m.Py, m.Fy] = random_model(5);
  results = struct();
  for p = plugin_table(which)
    if ! p.available, continue; end
    rand("state", seed + 1);
    out = cell(1, sum(! cellfun(@ischar, p.outputs)));   % its numbers: an info struct holds times
    args = p.normal_args(m);
    [out{:}] = feval(p.name, args{:});
    results.(p.name) = out;
  end
end

function phases = phase_multistart_reference(Px, Fx, Py, Fy)
% PHASE_MULTISTART_REFERENCE  angle_search_multi written out in Octave: four
%   short anneals at amplitude 10 from floor(16 * rand(8, 1)), the least
%   cost kept (NaN ignored, the lower start on ties).
  finals = zeros(8, 4); costs = zeros(1, 4);
  for s = 1:4
    start = floor(rand(8, 1) * 16);
    [finals(:, s), costs(s)] = phase_anneal_reference(10, start, Px, Fx, Py, Fy, "short");
  end
  best = find(! isnan(costs), 1);
  if isempty(best), best = 1; end
  for s = best + 1:4
    if costs(best) > costs(s), best = s; end
  end
  phases = finals(:, best);
end

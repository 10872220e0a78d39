function [out, streams] = polish_reference(Px, Fx, Py, Fy, A, b, streams)
% POLISH_REFERENCE  level_search_polish written out in Octave: four anneals
%   from the thread streams (streams{t + 1}: the rand("state") of thread t;
%   the static schedule gives each of numel(streams) threads one block of the
%   four starts), the NaN-ignoring choice, the turned differences, the
%   refinement (refine_reference) and the way back to amplitudes. Returns the
%   result and the streams as the call leaves them.
  threads = numel(streams);
  costs = zeros(1, 4); amplitudes = zeros(8, 4);
  for s = 1:4
    t = start_thread(s, threads);
    rand("state", streams{t + 1});
    x0 = floor(21 * rand(8, 1));
    [amplitudes(:, s), costs(s)] = amplitude_anneal_reference(x0, Px, Fx, Py, Fy, ...
                                                              9.017992056151775e-13);
    streams{t + 1} = rand("state");
  end

  best = find(! isnan(costs), 1);
  if isempty(best), best = 1; end
  for s = best + 1:4
    if costs(best) > costs(s), best = s; end
  end

  a = amplitudes(:, best);
  d = a(2:8) - a(1:7);
  sigma = 1;
  if d(1) < 0, sigma = -1; end
  d = sigma * d;
  r = refine_reference(d, Px, Fx, Py, Fy, A, b);

  out = zeros(8, 1);
  for i = 1:8
    v = 0;
    for j = 1:7
      v = v + (i > j) * r(j);
    end
    out(i) = v;
  end
  mu = out(1);
  for i = 2:8, mu = mu + out(i); end
  out = out - mu / 8;
  if any(out < -10), out = out + abs(-10 - min(out)); end
  if any(out > 10), out = out - abs(10 - max(out)); end
  out = max(min(out, 10), -10);
end

function t = start_thread(s, threads)
% The thread (0-based) that runs start s under the static schedule of four
% iterations: the first mod(4, threads) threads take one more than the rest.
  q = floor(4 / threads); r = mod(4, threads);
  first = (0:threads - 1) * q + min(0:threads - 1, r);
  t = find(first <= s - 1, 1, "last") - 1;
end

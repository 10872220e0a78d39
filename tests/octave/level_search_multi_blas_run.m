function level_search_multi_blas_run(out)
% LEVEL_SEARCH_MULTI_BLAS_RUN  What test_level_search_multi_blas needs from
%   one interpreter: its BLAS, how its own products compare with the loop
%   order, the probe's BLAS cost against force_cost, and level_search_multi's
%   results from fixed streams. Saved to the file out.
  blas_version = version("-blas");
  on_openblas = ! isempty(strfind(fileread("/proc/self/maps"), "openblas"));

  % The interpreter's own 1 x 16 by 16 x 16 product against the loop order.
  rand("state", 1);
  octave_differs = 0;
  octave_entries = 0;
  for t = 1:20
    u = floor(21 * rand(1, 16)) - 10;
    M = rand(16) - 0.5;
    w = u * M;
    for j = 1:16
      s = 0;
      for l = 1:16
        s = s + u(l) * M(l, j);
      end
      octave_differs += w(j) != s;
    end
    octave_entries += 16;
  end

  % The plug-in's BLAS cost against force_cost, bit for bit, on random
  % models with the occasional zero, huge, infinite or NaN entry.
  specials = [0, -0, 5e-324, 1e300, -1e300, Inf, -Inf, NaN];
  probe_mismatches = 0;
  probe_count = 0;
  rand("state", 2);
  for t = 1:400
    N = mod(t, 7);
    [Px, Fx, Py, Fy] = random_model(N);
    if mod(t, 3) > 0
      Px = sprinkle(Px, specials, 0.01 * mod(t, 3));
      Py = sprinkle(Py, specials, 0.01 * mod(t, 3));
    end
    u = [floor(21 * rand(8, 1)) - 10; zeros(8, 1)];
    if mod(t, 4) == 0
      u = (rand(16, 1) - 0.5) * 20;   % a full drive vector
    end
    [c_blas, c_loop] = force_cost_probe(u, Px, Fx, Py, Fy);
    same = typecast(c_blas, "uint64") == typecast(c_loop, "uint64") || ...
           (isnan(c_blas) && isnan(c_loop));
    probe_mismatches += ! same;
    probe_count += 1;
  end

  % level_search_multi from fixed streams, and the stream it leaves.
  results = zeros(8, 30);
  next_uniforms = zeros(1, 30);
  for t = 1:30
    rand("state", 100 + t);
    [Px, Fx, Py, Fy] = random_model(1 + mod(t, 12));
    rand("state", t);
    results(:, t) = level_search_multi(Px, Fx, Py, Fy);
    next_uniforms(t) = rand();
  end

  save("-binary", out, "blas_version", "on_openblas", "octave_differs", "octave_entries", ...
       "probe_mismatches", "probe_count", "results", "next_uniforms");
end

function P = sprinkle(P, values, rate)
  hit = find(rand(size(P)) < rate);
  P(hit) = values(1 + floor(numel(values) * rand(size(hit))));
end

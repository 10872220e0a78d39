function [phases, cost] = phase_anneal_reference(ampl, phases, Px, Fx, Py, Fy, schedule)
% PHASE_ANNEAL_REFERENCE  The phase anneal written out step by step in
%   Octave, drawing from rand in the same order as the plug-ins. SCHEDULE is
%   "level" (angle_search: 14 moves per temperature, stop at level ends after
%   50 rejections) or "short" (angle_search_multi's runs: cool before every
%   move, stop after 25 rejections or once T < 1e-8).
  cost = reference_cost(drive(ampl, phases), Px, Fx, Py, Fy);
  T = 100; m = 0; r = 0;
  while true
    if strcmp(schedule, "level")
      m = m + 1;
      if m == 15
        if T < 1e-8 || r >= 50, break; end
        T = T * 0.8; m = 1;
      end
    else
      if r >= 25, break; end
      T = T * 0.8;
    end

    w = rand(1, 8);
    [~, p] = sort(w);                 % stable, ascending, NaN last
    s = floor(rand() * 2) * 2 - 1;
    d = floor(rand() * 16) + 1;
    b = double(p(:) == 8);
    x = b .* s .* d + phases;
    candidate = x - floor(x / 16) * 16;
    C = reference_cost(drive(ampl, candidate), Px, Fx, Py, Fy);

    delta = cost - C;
    if delta > 1e-6
      accept = true; r = 0;
    else
      accept = exp(delta / T) > rand();
      if ! accept, r = r + 1; end
    end
    if accept
      phases = candidate; cost = C;
    end

    if strcmp(schedule, "short") && T < 1e-8, break; end
  end
end

function u = drive(ampl, phases)
  theta = phases(:)' * 0.39269908169872414;
  u = [ampl * cos(theta), ampl * sin(theta)];
end

function E = reference_cost(u, Px, Fx, Py, Fy)
  E = 0;
  for k = 1:numel(Fx)
    ex = (form(Px, k, u) - Fx(k)) * 1e15;
    ey = ((form(Py, k, u) - 3.339997057833991e-11) - Fy(k)) * 1e15;
    E = (E + ex * ex) + ey * ey;
  end
end

% u' M_k u: each column's sum in row order (one lane per column), then the
% columns in order.
function f = form(P, k, u)
  M = reshape(P(k, :, :), 16, 16);
  y = zeros(1, 16);
  for r = 1:16
    y = y + u(r) * M(r, :);
  end
  f = 0;
  for c = 1:16
    f = f + u(c) * y(c);
  end
end

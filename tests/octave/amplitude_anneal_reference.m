function [a, cost] = amplitude_anneal_reference(x0, Px, Fx, Py, Fy, y_offset)
% AMPLITUDE_ANNEAL_REFERENCE  The amplitude anneal written out in Octave, in
%   the order of the procedure, drawing from Octave's stream as it stands
%   (8 uniforms for the permutation, then direction and step, then the
%   acceptance test when a move does not improve by more than 1e-6). Returns
%   the final amplitudes (-10 ... 10) and their cost. Its sums are Octave's
%   sum, which adds in index order from 0, as the plug-ins do.
  N = numel(Fx);
  X = zeros(16, 16, N); Y = zeros(16, 16, N);
  for k = 1:N
    X(:, :, k) = reshape(Px(k, :, :), 16, 16);
    Y(:, :, k) = reshape(Py(k, :, :), 16, 16);
  end
  cost_of = @(levels) model_cost([levels(:) - 10; zeros(8, 1)], X, Fx, Y, Fy, y_offset);

  current = x0(:);
  cost = cost_of(current);
  T = 100; passes = 0; accepts = 0; rejections = 0;
  while true
    passes++;
    if passes >= 60 || accepts >= 50
      if T < 1e-8 || rejections >= 25, break; end
      T = T * 0.8; passes = 1; accepts = 1;
    end
    w = rand(8, 1);
    [~, p] = sort(w);                     % stable: equal values keep their order
    s = floor(rand() * 2) * 2 - 1;
    d = floor(rand() * 21) + 1;
    x = (p == 8) * s * d + current;
    candidate = x - floor(x / 21) * 21;
    c = cost_of(candidate);
    delta = cost - c;
    if delta > 1e-6
      accept = true; rejections = 0;
    else
      accept = exp(delta / T) > rand();
      if ! accept, rejections++; end
    end
    if accept
      accepts++; current = candidate; cost = c;
    end
  end
  a = current - 10;
end

function E = model_cost(u, X, Fx, Y, Fy, y_offset)
  E = 0;
  for k = 1:numel(Fx)
    ex = (form(X(:, :, k), u) - Fx(k)) * 1e15;
    ey = ((form(Y(:, :, k), u) - y_offset) - Fy(k)) * 1e15;
    E = (E + ex * ex) + ey * ey;
  end
end

function f = form(M, u)
  f = sum(u' .* sum(u .* M, 1));
end

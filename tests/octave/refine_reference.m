function r = refine_reference(x0, Px, Fx, Py, Fy, A, b)
% REFINE_REFERENCE  The refinement written out in Octave, loop by loop in the
% order of the procedure: the reduced model of every bead, the objective,
% the bounds transform, the row test and the simplex search. Its result must
% equal the plug-in's bit for bit.
  N = numel(Fx);
  D = double((1:8)' > (1:7));
  if N == 0
    % No beads: one bead of zeros.
    Rx = zeros(1, 7, 7); Ry = zeros(1, 7, 7); Fxs = 0; Fys = 0;
  else
    Rx = zeros(N, 7, 7); Ry = zeros(N, 7, 7); Fxs = Fx(:); Fys = Fy(:);
    for k = 1:N
      Rx(k, :, :) = reduce(reshape(Px(k, 1:8, 1:8), 8, 8), D);
      Ry(k, :, :) = reduce(reshape(Py(k, 1:8, 1:8), 8, 8), D);
    end
  end
  model = struct("Rx", Rx, "Ry", Ry, "Fx", Fxs, "Fy", Fys, "A", A, "b", b(:));
  lower = [0; -20 * ones(6, 1)];
  assert(! violated(x0, A, b), "infeasible start");
  t = zeros(7, 1);
  for j = 1:7
    L = lower(j);
    if L >= x0(j)
      t(j) = -1.5707963267948966;
    elseif x0(j) >= 20
      t(j) = 1.5707963267948966;
    else
      q = ((x0(j) - L) * 2) / (20 - L) - 1;
      t(j) = asin(max(-1, min(1, q))) + 6.283185307179586;
    end
  end
  t = simplex_search(t, @(p) constrained(p, lower, model));
  r = transform(t, lower);
end

function R = reduce(B, D)
  R = zeros(7, 7);
  for row = 1:7
    W = zeros(1, 8);
    for c = 1:8
      s = 0;
      for a = 1:8
        s = s + D(a, row) * B(a, c);
      end
      W(c) = s;
    end
    for j = 1:7
      s = 0;
      for c = 1:8
        s = s + W(c) * D(c, j);
      end
      R(row, j) = s;
    end
  end
end

function x = transform(t, lower)
  x = zeros(7, 1);
  for i = 1:7
    s = (sin(t(i)) + 1) / 2;
    v = s * (20 - lower(i)) + lower(i);
    x(i) = max(lower(i), min(20, v));
  end
end

function v = violated(x, A, b)
  v = false;
  for i = 1:57
    s = 0;
    for j = 1:7
      s = s + x(j) * A(i, j);
    end
    v = v || s > b(i);
  end
end

function f = constrained(t, lower, m)
  x = transform(t, lower);
  if violated(x, m.A, m.b)
    f = Inf;
    return;
  end
  f = 0;
  for k = 1:numel(m.Fx)
    sx = form(reshape(m.Rx(k, :, :), 7, 7), x);
    sy = form(reshape(m.Ry(k, :, :), 7, 7), x);
    ex = sx - m.Fx(k);
    ey = (sy - 9.017992056151775e-13) - m.Fy(k);
    f = ((ex * ex) * 1e24 + f) + (ey * ey) * 1e24;
  end
end

function s = form(Q, x)
  s = 0;
  for l = 1:7
    t = 0;
    for i = 1:7
      t = t + x(i) * Q(i, l);
    end
    s = s + t * x(l);
  end
end

function e = spacing(v)
  a = abs(v);
  if isinf(a) || isnan(a)
    e = NaN;
  elseif a <= realmin
    e = 2^-1074;
  else
    [~, ex] = log2(a);
    e = pow2(1, ex - 53);
  end
end

function x = simplex_search(x, f)
  V = repmat(x, 1, 8);
  F = zeros(1, 8);
  F(1) = f(x);
  for j = 1:7
    y = x;
    if x(j) != 0
      y(j) = 1.05 * x(j);
    else
      y(j) = 0.00025;
    end
    V(:, j + 1) = y;
    F(j + 1) = f(y);
  end
  [~, order] = sort(F);      % stable, NaN last
  evaluations = 8;
  iterations = 1;
  while evaluations < 800 && iterations < 1400
    b = order(1); s = order(7); w = order(8);
    fdiff = max([0, abs(F(b) - F(order(2:8)))]);
    ftol = max(1e-6, 10 * spacing(10 * spacing(abs(F(b)))));
    if fdiff <= ftol
      vdiff = max([0; reshape(abs(V(:, order(2:8)) - V(:, b)), [], 1)]);
      xtol = max(1e-4, 10 * spacing(abs(max(V(:, b)))));
      if vdiff <= xtol
        break;
      end
    end
    xbar = V(:, b);
    for k = 2:7
      xbar = xbar + V(:, order(k));
    end
    xbar = xbar / 7;
    xr = 2 * xbar - V(:, w);
    fr = f(xr); evaluations++;
    shrink = false;
    if fr < F(b)
      xe = 3 * xbar - 2 * V(:, w);
      fe = f(xe); evaluations++;
      if fe < fr
        p = xe; fp = fe;
      else
        p = xr; fp = fr;
      end
    elseif fr < F(s)
      p = xr; fp = fr;
    elseif fr < F(w)
      p = 1.5 * xbar - 0.5 * V(:, w);
      fp = f(p); evaluations++;
      shrink = !(fp <= fr);
    else
      p = 0.5 * V(:, w) + 0.5 * xbar;
      fp = f(p); evaluations++;
      shrink = !(fp < F(w));
    end
    if ! shrink
      V(:, w) = p; F(w) = fp;
      for k = 7:-1:1
        if F(order(k)) > F(order(k + 1))
          order([k, k + 1]) = order([k + 1, k]);
        end
      end
    else
      for k = 2:8
        c = order(k);
        V(:, c) = (V(:, c) - V(:, b)) * 0.5 + V(:, b);
        F(c) = f(V(:, c));
      end
      evaluations += 7;
      [~, p] = sort(F(order));
      order = order(p);
    end
    iterations++;
  end
  x = V(:, order(1));
end

function model = drive_field_model(N)
% DRIVE_FIELD_MODEL  A toy force model: eight electrodes driving one field.
%
%   model = drive_field_model()
%   model = drive_field_model(N)
%
%   The force model of N beads (5 when N is not given) inside a ring of
%   eight electrodes, with targets that a known set of amplitudes meets
%   exactly (cost 0). The targets are in the convention of level_search and
%   the other searches; convert_fy gives level_search_polish's.
%
%   Electrode e, at s_e on a ring of radius 100 um, is driven with the
%   complex amplitude c_e = u(e) + 1i*u(e+8) (a*cos(theta) + 1i*a*sin(theta)
%   for amplitude a and phase theta). The potential in the chamber is
%   phi(r) = sum_e c_e * p_e(r), where the p_e are smooth shares of the
%   electrodes (p_e = w_e / sum(w), w_e = exp(-|r - s_e|^2 / (2 * (60 um)^2)))
%   that add up to one, so that a voltage common to all electrodes makes no
%   field. A bead is pulled up the gradient of the field strength
%   (dielectrophoresis), F = alpha * grad |E|^2 with E = -grad phi, and
%   |E|^2 = u' * kron(eye(2), G) * u with G(e,f) = grad p_e . grad p_f, so
%   each force component is a quadratic form of the drive vector:
%   Px_k = alpha * d/dx kron(eye(2), G) at bead k (central differences), and
%   likewise Py_k. The field forces are a few femtonewtons, the scale the
%   searches' cost counts in. The net y-force also carries a constant
%   background (the bead's weight net of buoyancy in this toy), the
%   3.339997057833991e-11 N that every search subtracts from u'*Py_k*u.
%
%   The result is a struct with the stacks Px, Py (N x 16 x 16), the
%   targets Fx, Fy (N x 1), the bead positions (N x 2, metres), the weight
%   and the amplitudes truth (8 x 1) whose forces the targets are.
%
%   Example:
%     m = drive_field_model(5);
%     drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy)   % about 2e-29: the targets' drive
%     rand("state", 1);
%     [a, cost] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%
%   See also drivefit, drive_cost, span_constraints.
  if nargin < 1, N = 5; end
  weight = 3.339997057833991e-11;          % N, the constant background y-force
  alpha = 1e-27;                           % N m per (V/m)^2 in this toy's units
  angles = 2 * pi * (0:7)' / 8;
  electrodes = 100e-6 * [cos(angles), sin(angles)];

  % Beads on a small ring of their own, off the centre.
  t = 2 * pi * (0:N-1)' / max(N, 1) + 0.3;
  positions = [30e-6 * cos(t) + 5e-6, 22e-6 * sin(t) - 4e-6];

  Px = zeros(N, 16, 16); Py = zeros(N, 16, 16);
  h = 1e-8;                                % step of the central differences
  for k = 1:N
    for axis = 1:2
      step = h * (1:2 == axis);
      dG = (field_products(positions(k, :) + step, electrodes) ...
            - field_products(positions(k, :) - step, electrodes)) / (2 * h);
      M = alpha * kron(eye(2), (dG + dG') / 2);
      if axis == 1, Px(k, :, :) = M; else, Py(k, :, :) = M; end
    end
  end

  truth = [6; -4; 8; 2; -7; 3; 5; -1];
  u = [truth; zeros(8, 1)];
  Fx = zeros(N, 1); Fy = zeros(N, 1);
  for k = 1:N
    Fx(k) = u' * squeeze(Px(k, :, :)) * u;
    Fy(k) = u' * squeeze(Py(k, :, :)) * u - weight;
  end
  model = struct("Px", Px, "Py", Py, "Fx", Fx, "Fy", Fy, "positions", positions, ...
                 "truth", truth, "weight", weight);
end

% G(e,f) = grad p_e . grad p_f at r: |E|^2 = a' * G * a for real voltages a.
function G = field_products(r, electrodes)
  g = electrode_share_gradients(r, electrodes);     % 8 x 2
  G = g * g';
end

% The gradients of the shares p_e = w_e / sum(w) at r (8 x 2).
function g = electrode_share_gradients(r, electrodes)
  width = 60e-6;
  d = r - electrodes;                                 % 8 x 2
  w = exp(-sum(d .^ 2, 2) / (2 * width^2));
  dw = -w .* d / width^2;                             % grad w_e
  W = sum(w);
  g = dw / W - w * sum(dw, 1) / W^2;
end

%!demo
%! m = drive_field_model(5)
%! drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy)      % 0: the targets are the truth's forces

%!test
%! m = drive_field_model(7);
%! assert(size(m.Px), [7, 16, 16]);
%! assert(size(m.Py), [7, 16, 16]);
%! assert([size(m.Fx); size(m.Fy); size(m.truth)], [7, 1; 7, 1; 8, 1]);
%! assert(drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy) < 1e-20);
%! % A voltage common to every electrode makes no field: shifted and flipped
%! % amplitudes meet the same targets.
%! assert(drive_cost(-(m.truth + 1), m.Px, m.Fx, m.Py, m.Fy) < 1e-20);
%!assert (numel(drive_field_model().Fx), 5)

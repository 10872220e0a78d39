function model = drive_field_model(N)
% DRIVE_FIELD_MODEL  A toy force model: eight channels driving one field.
%   model = drive_field_model(N) gives the force model of N beads (N = 5 if
%   omitted) near the centre of a ring of eight sources, with targets that a
%   known set of amplitudes meets exactly.
%
%   Channel e drives its source with the complex amplitude
%   c_e = u(e) + 1i*u(e+8) (a*cos(theta) + 1i*a*sin(theta) for amplitude a
%   and phase theta). Source e, at s_e on a ring of radius 100 um, makes the
%   field g_e(r) = exp(-|r-s_e|^2 / (2 w^2)) * exp(1i k |r-s_e|), a beam of
%   width w = 80 um and wavelength 150 um, and the field at r is
%   psi(r) = sum_e c_e g_e(r) = h(r).' * u with h = [g; 1i*g]. A bead is
%   pulled up the intensity gradient, F = alpha * grad |psi|^2, and
%   |psi|^2 = u' * real(h*h') * u, so each force component is a quadratic
%   form of the drive vector: Px_k = alpha * d/dx real(h*h') at bead k (and
%   likewise Py_k). The field forces are a few femtonewtons, the scale
%   the searches' cost counts in. The net y-force also carries a constant
%   background (the bead's weight net of buoyancy in this toy), the
%   3.339997057833991e-11 N that every search subtracts from u'*Py_k*u.
%
%   The result is a struct with the stacks Px, Py (N x 16 x 16), the
%   targets Fx, Fy (N x 1), the bead positions (N x 2, metres) and the
%   amplitudes truth (8 x 1) whose forces the targets are.
  if nargin < 1, N = 5; end
  weight = 3.339997057833991e-11;          % N, the constant background y-force
  alpha = 4e-21;                           % N m per unit intensity
  w = 80e-6; k = 2 * pi / 150e-6;
  angles = 2 * pi * (0:7)' / 8;
  sources = 100e-6 * [cos(angles), sin(angles)];

  % Beads on a small ring of their own, off the centre.
  t = 2 * pi * (0:N-1)' / max(N, 1) + 0.3;
  positions = [20e-6 * cos(t) + 3e-6, 14e-6 * sin(t) - 2e-6];

  Px = zeros(N, 16, 16); Py = zeros(N, 16, 16);
  for b = 1:N
    d = positions(b, :) - sources;                 % 8 x 2, bead minus source
    dist = sqrt(sum(d .^ 2, 2));
    g = exp(-dist .^ 2 / (2 * w^2) + 1i * k * dist);
    h = [g; 1i * g];
    for axis = 1:2
      dg = g .* (-d(:, axis) / w^2 + 1i * k * d(:, axis) ./ dist);
      dh = [dg; 1i * dg];
      M = alpha * real(dh * h' + h * dh');        % d/d(axis) of real(h*h')
      if axis == 1, Px(b, :, :) = M; else, Py(b, :, :) = M; end
    end
  end

  truth = [6; -4; 8; 2; -7; 3; 5; -1];
  u = [truth; zeros(8, 1)];
  Fx = zeros(N, 1); Fy = zeros(N, 1);
  for b = 1:N
    Fx(b) = u' * squeeze(Px(b, :, :)) * u;
    Fy(b) = u' * squeeze(Py(b, :, :)) * u - weight;
  end
  model = struct("Px", Px, "Py", Py, "Fx", Fx, "Fy", Fy, ...
                 "positions", positions, "truth", truth, "weight", weight);
end

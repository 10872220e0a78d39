function [cost, fx, fy] = drive_cost(u, model, y_offset)
% DRIVE_COST  The searches' cost of a 16-element drive vector u on a model.
%   [cost, fx, fy] = drive_cost(u, model) is the sum over the beads of
%   ((fx - Fx)*1e15)^2 + ((fy - Fy)*1e15)^2 with the modelled forces
%   fx = u'*Px_k*u and fy = u'*Py_k*u - 3.339997057833991e-11 (the bead's
%   weight), which are returned per bead. y_offset replaces that constant.
%   For amplitudes a, u = [a; zeros(8, 1)]; for phases p at amplitude A,
%   u = [A*cos(p*pi/8); A*sin(p*pi/8)].
  if nargin < 3, y_offset = 3.339997057833991e-11; end
  N = numel(model.Fx);
  fx = zeros(N, 1); fy = zeros(N, 1);
  for k = 1:N
    fx(k) = u' * squeeze(model.Px(k, :, :)) * u;
    fy(k) = u' * squeeze(model.Py(k, :, :)) * u - y_offset;
  end
  cost = sum(((fx - model.Fx) * 1e15) .^ 2 + ((fy - model.Fy) * 1e15) .^ 2);
end

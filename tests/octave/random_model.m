function [Px, Fx, Py, Fy] = random_model(N, scale)
% RANDOM_MODEL  N beads of random force matrices and targets (from rand).
  if nargin < 2, scale = 1e-13; end
  Px = (rand(N, 16, 16) - 0.5) * scale;
  Py = (rand(N, 16, 16) - 0.5) * scale;
  Fx = (rand(N, 1) - 0.5) * scale * 10;
  Fy = (rand(N, 1) - 0.5) * scale * 10;
end

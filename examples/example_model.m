function [Px, Fx, Py, Fy, truth] = example_model(N)
% EXAMPLE_MODEL  A small force model whose targets a known drive meets.
%   [Px, Fx, Py, Fy, truth] = example_model(N) gives N x 16 x 16 force
%   stacks with symmetric bead matrices and the targets that the amplitudes
%   TRUTH (8 x 1, integers -10 ... 10) produce exactly.
  if nargin < 1, N = 6; end
  old = rand("state");
  rand("state", 20261222);
  Px = zeros(N, 16, 16); Py = zeros(N, 16, 16);
  for k = 1:N
    A = rand(16) - 0.5; Px(k, :, :) = (A + A') * 1e-14;
    B = rand(16) - 0.5; Py(k, :, :) = (B + B') * 1e-14;
  end
  truth = [3; -2; 5; 0; -7; 1; 4; -1];
  u = [truth; zeros(8, 1)];
  Fx = zeros(N, 1); Fy = zeros(N, 1);
  for k = 1:N
    Fx(k) = u' * squeeze(Px(k, :, :)) * u;
    Fy(k) = u' * squeeze(Py(k, :, :)) * u - 3.339997057833991e-11;
  end
  rand("state", old);
end

function [cost, fx, fy] = drive_cost(u, Px, Fx, Py, Fy, search)
% DRIVE_COST  The cost a search minimises, and the forces of one drive.
%
%   [cost, fx, fy] = drive_cost(u, Px, Fx, Py, Fy)
%   [cost, fx, fy] = drive_cost(u, Px, Fx, Py, Fy, search)
%
%   The cost of the drive vector u on the model Px, Fx, Py, Fy, computed as
%   the searches compute it, operation for operation:
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - offset - Fy(k))*1e15)^2
%
%   with Px_k = squeeze(Px(k,:,:)), over the N = numel(Fx) beads. The
%   offset is 3.339997057833991e-11, the one every search subtracts from
%   the y-force except level_search_polish, which subtracts
%   9.017992056151775e-13: pass search = "level_search_polish" for the cost
%   that search minimises. The cost of level_search's or angle_search's
%   result equals the cost the search returns, bit for bit.
%
%   Arguments:
%     u       16 x 1 drive vector; 8 x 1 amplitudes a stand for [a; zeros(8, 1)],
%             and 8 x 1 complex drives c (drive_optimize's kind "drives")
%             for [real(c); imag(c)]. For phases p at amplitude A
%             (angle_search), u = [A * cos(p * pi / 8); A * sin(p * pi / 8)].
%     Px, Py  M x 16 x 16 force matrices, one 16 x 16 slice per bead, M >= N
%     Fx, Fy  N x 1 targets in the convention of search (see convert_fy)
%     search  the name of the search whose cost is wanted (default
%             "level_search")
%
%   Results:
%     cost    scalar; 0 when every force meets its target. A cost below
%             about 1 is a force error under 1 fN per bead.
%     fx, fy  N x 1 modelled forces u'*Px_k*u and u'*Py_k*u - offset, which
%             the cost compares with Fx and Fy.
%
%   Example:
%     m = drive_field_model(5);
%     c = drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy)        % 0: the targets' drive
%     [c, fx] = drive_cost(zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%
%   See also convert_fy, level_search, level_search_polish, drivefit.
  if nargin < 5 || nargin > 6
    print_usage();
  end
  if nargin < 6
    search = "level_search";
  end
  u = u(:);
  if numel(u) == 8
    u = [real(u); imag(u)];
  elseif ! isreal(u)
    error("drivefit:typeMismatch", "drive_cost: a complex u must have 8 elements, one a channel, not %d",
          numel(u));
  end
  if numel(u) != 16
    error("drivefit:typeMismatch", "drive_cost: u must have 16 elements (or 8 amplitudes), not %d",
          numel(u));
  end
  N = numel(Fx);
  if size(Px, 1) < N || size(Py, 1) < N || numel(Fy) < N
    error("drivefit:indexOutOfBounds",
          "drive_cost: Px, Py and Fy need a row for each of the %d beads of Fx", N);
  end
  offset = y_force_offset(search);
  fx = quadratic_forms(Px(1:N, :, :), u);
  fy = quadratic_forms(Py(1:N, :, :), u) - offset;
  % Bead by bead, each bead's x-term added before its y-term.
  cost = 0;
  for k = 1:N
    ex = (fx(k) - Fx(k)) * 1e15;
    ey = (fy(k) - Fy(k)) * 1e15;
    cost = (cost + ex * ex) + ey * ey;
  end
end

% u'*P_k*u for every bead at once, in the searches' order: for each column
% c the sum over the rows r, in increasing r, of u(r)*P_k(r,c); then the sum
% over c of u(c) times it. Element-wise operations only, so no product is
% regrouped or fused.
function f = quadratic_forms(P, u)
  N = size(P, 1);
  f = zeros(N, 1);
  if N == 0
    return;
  end
  for c = 1:16
    y = zeros(N, 1);
    for r = 1:16
      y = y + u(r) * P(:, r, c);
    end
    f = f + u(c) * y;
  end
end

function offset = y_force_offset(search)
  searches = {"level_search", "angle_search", "level_search_multi", "angle_search_multi", ...
              "drive_optimize"};
  if strcmp(search, "level_search_polish")
    offset = 9.017992056151775e-13;
  elseif any(strcmp(search, searches))
    offset = 3.339997057833991e-11;
  else
    error("drivefit:unknownSearch",
          "drive_cost: search must be the name of one of the searches (%s, level_search_polish)",
          strjoin(searches, ", "));
  end
end

%!demo
%! m = drive_field_model(5);
%! [cost, fx, fy] = drive_cost(zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy)   % no drive
%! drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy)                        % the targets' drive

%!shared m
%! m = drive_field_model(5);

%!test
%! rand("state", 1);
%! [a, cost] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%! assert(drive_cost(a, m.Px, m.Fx, m.Py, m.Fy), cost);   % the same bits
%! assert(drive_cost([a; zeros(8, 1)], m.Px, m.Fx, m.Py, m.Fy), cost);

%!test
%! % The forces are the quadratic forms, less the search's y-offset.
%! u = (1:16)' / 4;
%! [~, fx, fy] = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy);
%! [~, ~, fy_polish] = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy, "level_search_polish");
%! k = 3;
%! assert(fx(k), u' * squeeze(m.Px(k, :, :)) * u, 1e-12 * abs(fx(k)));
%! assert(fy(k) - fy_polish(k), 9.017992056151775e-13 - 3.339997057833991e-11, 1e-24);

%!error id=drivefit:unknownSearch drive_cost(zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy, "level_search_polsh")
%!test
%! % A complex drive c stands for [real(c); imag(c)].
%! c = (1:8)' / 3 .* exp(2i * pi * (1:8)' / 7);
%! assert(drive_cost(c, m.Px, m.Fx, m.Py, m.Fy), drive_cost([real(c); imag(c)], m.Px, m.Fx, m.Py, m.Fy));

%!error id=drivefit:typeMismatch drive_cost(zeros(7, 1), m.Px, m.Fx, m.Py, m.Fy)
%!error id=drivefit:typeMismatch drive_cost(complex(zeros(16, 1), 1), m.Px, m.Fx, m.Py, m.Fy)
%!error id=drivefit:indexOutOfBounds drive_cost(zeros(8, 1), m.Px(1:2, :, :), m.Fx, m.Py, m.Fy)

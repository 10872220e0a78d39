function [A, b] = span_constraints(span)
% SPAN_CONSTRAINTS  The 57 inequalities A*d <= b for level_search_polish.
%
%   [A, b] = span_constraints()
%   [A, b] = span_constraints(span)
%
%   Keeps every pair of the eight amplitudes within span levels of each
%   other (20 when span is not given; a(j+1) - a(i) = sum(d(i:j)) for the
%   differences d(j) = a(j+1) - a(j): 28 pairs, two rows each) and the first
%   difference non-negative (row 57). A is 57 x 7, b 57 x 1.
%
%   Example:
%     [A, b] = span_constraints();
%     d = diff([-3; -1; 0; 2; 4; 5; 7; 9]);   % amplitudes within 12 levels
%     all(A * d <= b)                       % true
%
%   See also level_search_polish, drivefit.
  if nargin < 1, span = 20; end
  A = zeros(57, 7); b = zeros(57, 1); row = 0;
  for i = 1:7
    for j = i:7
      A(row + 1, i:j) = 1; A(row + 2, i:j) = -1; b(row + (1:2)) = span;
      row = row + 2;
    end
  end
  A(57, 1) = -1;
end

%!demo
%! [A, b] = span_constraints(12);
%! a = [-3; -1; 0; 2; 4; 5; 7; 9];      % within 12 levels of each other
%! all(A * diff(a) <= b)

%!test
%! [A, b] = span_constraints(12);
%! assert([size(A); size(b)], [57, 7; 57, 1]);
%! inside = @(a) all(A * diff(a) <= b);
%! assert(inside([-3; -1; 0; 2; 4; 5; 7; 9]));
%! assert(! inside([-3; -1; 0; 2; 4; 5; 7; 10]));   % 13 apart
%! assert(! inside([0; -1; 0; 0; 0; 0; 0; 0]));     % d(1) < 0
%! [A, b] = span_constraints();
%! assert(all(A * diff([-10; 10 * ones(7, 1)]) <= b));

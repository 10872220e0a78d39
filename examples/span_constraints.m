function [A, b] = span_constraints(span)
% SPAN_CONSTRAINTS  The 57 inequalities A*d <= b for level_search_polish.
%   [A, b] = span_constraints() keeps every pair of the eight amplitudes
%   within 20 levels of each other (a(j+1) - a(i) = sum(d(i:j)) for the
%   differences d(j) = a(j+1) - a(j): 28 pairs, two rows each) and the
%   first difference non-negative (row 57). span replaces the 20.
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

function same = same_bits(a, b)
% SAME_BITS  True when two cells of double arrays agree in sizes and in every
%   bit (NaN equals NaN of the same pattern, -0 differs from 0).
  same = iscell(a) && iscell(b) && numel(a) == numel(b);
  for i = 1:numel(a)
    if ! same, return; end
    same = isa(a{i}, "double") && isa(b{i}, "double") && isequal(size(a{i}), size(b{i})) ...
           && isequal(typecast(a{i}(:), "uint64"), typecast(b{i}(:), "uint64"));
  end
end

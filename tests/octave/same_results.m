function same_results(a, b, what)
% SAME_RESULTS  Fails unless two plugin_results hold the same plug-ins and
%   the same bits (NaN included) for each; `what` names the two in errors.
  assert(isequal(sort(fieldnames(a)), sort(fieldnames(b))), ...
         "%s: not the same plug-ins", what);
  for name = fieldnames(a)'
    x = a.(name{1}); y = b.(name{1});
    for f = {"value", "cost", "stream"}
      if ! isfield(x, f{1}), continue; end
      u = x.(f{1}); v = y.(f{1});
      if isfloat(u), u = typecast(u(:), "uint64"); v = typecast(v(:), "uint64"); end
      assert(isequal(u, v), "%s: %s differs in %s", what, name{1}, f{1});
    end
  end
end

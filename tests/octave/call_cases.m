function cases = call_cases(p, m)
% CALL_CASES  A fixed mix of good and failing calls of plug-in p (an entry of
%   plugin_table) on model m: each case is {arguments, result count}.
%   Together they pass through the normal path, the gateway's count errors,
%   the type error of every argument and errors raised during the search.
  args = p.normal_args(m);
  nout = numel(p.outputs);
  cases = {args, nout; args, 0; args(1:end - 1), 1; args, nout + 1};
  for i = 1:numel(args)
    cases(end + 1, :) = {with(args, i, int32(args{i})), 1};
    cases(end + 1, :) = {with(args, i, args{i} + 1i), 1};
  end
  stack = find(strcmp(p.inputs, "stack"), 1);
  cases(end + 1, :) = {with(args, stack, args{stack}(2:end, :, :)), 1};   % a bead short
  target = find(strcmp(p.inputs, "target"), 1);
  nan_target = args{target}; nan_target(1) = NaN;
  cases(end + 1, :) = {with(args, target, nan_target), 1};
  levels = find(strcmp(p.inputs, "levels"), 1);
  if ! isempty(levels)
    cases(end + 1, :) = {with(args, levels, args{levels} + 0.5), 1};      % not integers
  end
end

function args = with(args, i, v)
  args{i} = v;
end

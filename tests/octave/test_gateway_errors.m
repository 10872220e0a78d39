% The errors every gateway raises before its search starts, for every
% plug-in of the table: the argument count is checked first, then the result
% count, both naming the search's entry point. Neither leaves anything
% behind: the next call gives, bit for bit, what it gives without them.
rand("state", 11);
model = struct();
[model.Px, model.Fx, model.Py, model.Fy] = random_model(3);

function varargout = results_of(name, count, args)
  varargout = cell(1, count);
  [varargout{:}] = feval(name, args{:});
end

% The results of the n-th call after a fresh load (or from the same stream
% state): the plug-ins that keep streams of their own continue them.
function r = nth_call(p, args, n, run_errors)
  if p.keeps_streams
    clear(p.name);
  end
  for k = 1:n
    if k == n && ! isempty(run_errors), run_errors(); end
    rand("state", 5);
    r = cell(1, numel(p.outputs));
    [r{:}] = feval(p.name, args{:});
  end
end

function gateway_errors(p, args, n_in, n_out)
  expect_error(@() feval(p.name, args{1:end - 1}), "EMLRT:runTime:WrongNumberOfInputs", ...
               sprintf("%s takes %d input arguments", p.entry, n_in));
  expect_error(@() feval(p.name, args{:}, args{end}), "EMLRT:runTime:WrongNumberOfInputs");
  expect_error(@() results_of(p.name, n_out + 1, args(1:end - 1)), ...
               "EMLRT:runTime:WrongNumberOfInputs", sprintf("%d", n_in));
  expect_error(@() results_of(p.name, n_out + 1, args), "EMLRT:runTime:TooManyOutputArguments", ...
               p.entry);
end

for p = plugin_table()
  if ! p.available, continue; end
  args = p.normal_args(model);
  n_in = numel(p.inputs);
  n_out = numel(p.outputs);
  errors = @() gateway_errors(p, args, n_in, n_out);
  % Before any error, then the same call with the errors just before it.
  before = nth_call(p, args, 2, []);
  after = nth_call(p, args, 2, errors);
  assert(isequal(before, after), "%s: a call after the gateway errors differs", p.name);
end

disp("test_gateway_errors: all passed");

% The angle plug-ins draw "rand" by name. While it resolves to the
% interpreter's built-in, the draws come straight from the stream state;
% a user's rand that shadows it is called for every draw. Either way the
% results and the stream afterwards are the same, on the Mersenne Twister
% ("state") and on the old generator ("seed").
global rand_calls;
rand("state", 11);
[Px, Fx, Py, Fy] = random_model(5);
p0 = [0; 3; 5; 8; 11; 13; 2; 7];
% Forwards to the built-in and counts the calls.
forwarding = "  global rand_calls; rand_calls = rand_calls + 1; r = builtin('rand', varargin{:});";

function [p, c] = multistart(Px, Fx, Py, Fy)
  p = angle_search_multi(Px, Fx, Py, Fy);
  c = 0;
end
runs = {@() angle_search(10, p0, Px, Fx, Py, Fy)};
if exist("angle_search_multi") == 3
  runs{end + 1} = @() multistart(Px, Fx, Py, Fy);
end

for generator = {"state", "seed"}
  for k = 1:numel(runs)
    rand(generator{1}, 42);
    [p_builtin, c_builtin] = runs{k}();
    s_builtin = rand(generator{1});
    next_builtin = rand();

    d = shadow_rand(forwarding);
    unwind_protect
      builtin("rand", generator{1}, 42);
      rand_calls = 0;
      [p_named, c_named] = runs{k}();
      s_named = builtin("rand", generator{1});
      next_named = builtin("rand");
    unwind_protect_cleanup
      unshadow_rand(d);
    end_unwind_protect

    what = sprintf("rand(\"%s\"), run %d", generator{1}, k);
    assert(rand_calls > 3, "%s: the shadowing rand was not called", what);
    assert(isequal(p_builtin, p_named), "%s: other phases", what);
    assert(isequaln(c_builtin, c_named), "%s: other cost", what);
    assert(isequal(s_builtin, s_named), "%s: other stream after the call", what);
    assert(next_builtin == next_named, "%s: the stream goes on differently", what);
  end
end
rand("state", 1);

% Faults that would kill or hang the interpreter run in a child of their own.
mex_dir = fileparts(which("level_search"));
here = fileparts(mfilename("fullpath"));
for what = {"builtin", "dead"}
  code = sprintf("addpath('%s'); addpath('%s'); hostile_stream_check('%s')", mex_dir, here, what{1});
  [status, out] = system(sprintf("timeout 120 %s --eval \"%s\"", octave_command(), code));
  assert(status == 0, "%s: %s", what{1}, out);
  printf("%s", out);
end


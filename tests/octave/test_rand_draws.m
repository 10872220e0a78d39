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

% Which rand a call reaches is looked up at every call: a rand.m that appears
% in a folder already on the path (the prompt rehashes the path between two
% commands; rehash() does it here) is called from the next call on, and the
% built-in serves again once it is gone. A method rand of class double takes
% rand(1, 8) though rand() stays the built-in's. Every run gives the bits of
% the built-in's run.
rand("state", 42);
[p_builtin, c_builtin] = runs{1}();
d = tempname(); mkdir(d);
addpath(d);
warning("off", "Octave:shadowed-function");
unwind_protect
  shadows = {fullfile(d, "rand.m"), fullfile(d, "@double", "rand.m")};
  for k = 1:numel(shadows)
    rand("state", 42); rand_calls = 0;
    [p, c] = runs{1}();
    assert(rand_calls == 0, "shadow %d: called before it was written", k);
    assert(isequal(p, p_builtin) && isequaln(c, c_builtin), "shadow %d: before", k);

    [~, ~] = mkdir(fileparts(shadows{k}));
    fid = fopen(shadows{k}, "w");
    fprintf(fid, "function r = rand(varargin)\n%s\nend\n", forwarding);
    fclose(fid);
    rehash();
    builtin("rand", "state", 42); rand_calls = 0;
    [p, c] = runs{1}();
    assert(rand_calls > 3, "shadow %d: not called once it appeared", k);
    assert(isequal(p, p_builtin) && isequaln(c, c_builtin), "shadow %d: while it shadows", k);

    delete(shadows{k});
    rehash(); clear rand;
    rand("state", 42); rand_calls = 0;
    [p, c] = runs{1}();
    assert(rand_calls == 0, "shadow %d: still called after it was deleted", k);
    assert(isequal(p, p_builtin) && isequaln(c, c_builtin), "shadow %d: after", k);
  end
unwind_protect_cleanup
  rmpath(d);
  confirm_recursive_rmdir(false); rmdir(d, "s");
  clear rand;
end_unwind_protect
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


% The draws straight from the stream against the full by-name path (a rand
% that forwards to the built-in), on the same inputs: models with NaN, Inf
% and huge entries, zero and one bead, arrays shorter than Fx (the same
% error), fractional, negative, out-of-range and NaN start phases, and the
% multistart. Results, errors and the stream afterwards must agree.
rand("state", 3);
[Qx, Gx, Qy, Gy] = random_model(4);
odd = [-1; 17.5; 0.25; 3; 31; -16.5; 8; 2.75];
with_nan = Qx; with_nan(2, 3, 4) = NaN;
with_inf = Qy; with_inf(3, 16, 1) = -Inf;
huge = Qx; huge(1, 1, 1) = 1e308;
cases = {
  "NaN entry",       @() angle_search(10, p0, with_nan, Gx, Qy, Gy);
  "-Inf entry",      @() angle_search(10, p0, Qx, Gx, with_inf, Gy);
  "huge entry",      @() angle_search(10, p0, huge, Gx, Qy, Gy);
  "huge amplitude",  @() angle_search(1e150, p0, Qx, Gx, Qy, Gy);
  "no beads",        @() angle_search(10, p0, zeros(0, 16, 16), zeros(0, 1), zeros(0, 16, 16), zeros(0, 1));
  "one bead",        @() angle_search(3, p0, Qx(1, :, :), Gx(1), Qy(1, :, :), Gy(1));
  "odd starts",      @() angle_search(10, odd, Qx, Gx, Qy, Gy);
  "NaN start",       @() angle_search(10, [1; 2; NaN; 4; 5; 6; 7; 8], Qx, Gx, Qy, Gy);
  "short Py",        @() angle_search(10, p0, Qx, Gx, Qy(1:2, :, :), Gy);
  "short Fy",        @() angle_search(10, p0, Qx, Gx, Qy, Gy(1:3));
};
if exist("angle_search_multi") == 3
  cases(end + 1, :) = {"multistart, NaN entry", @() multistart(with_nan, Gx, Qy, Gy)};
  cases(end + 1, :) = {"multistart, short Px", @() multistart(Qx(1:3, :, :), Gx, Qy, Gy)};
end
function [p, c, id, s, next] = outcome(run)
  p = []; c = []; id = "";
  try
    [p, c] = run();
  catch err
    id = [err.identifier " " err.message];
  end
  s = builtin("rand", "state");
  next = builtin("rand");
end
for k = 1:rows(cases)
  rand("state", 100 + k);
  [p1, c1, id1, s1, n1] = outcome(cases{k, 2});
  d = shadow_rand(forwarding);
  unwind_protect
    builtin("rand", "state", 100 + k);
    [p2, c2, id2, s2, n2] = outcome(cases{k, 2});
  unwind_protect_cleanup
    unshadow_rand(d);
  end_unwind_protect
  what = cases{k, 1};
  assert(isequal(typecast(p1(:), "uint64"), typecast(p2(:), "uint64")), "%s: other phases", what);
  assert(isequaln(c1, c2), "%s: other cost", what);
  % The position in the message names the same sites either way.
  assert(strcmp(id1, id2), "%s: errors differ: '%s' against '%s'", what, id1, id2);
  assert(isequal(s1, s2) && n1 == n2, "%s: the stream goes on differently", what);
end
rand("state", 1);

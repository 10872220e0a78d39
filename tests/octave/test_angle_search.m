% angle_search in the interpreter: results, the random stream, every error.
rand("state", 7);
[Px, Fx, Py, Fy] = random_model(4);
p0 = zeros(8, 1);
bits = @(v) typecast(double(v(:)), "uint64");

%% A call before any error of this test, for the call after all of them.
rand("state", 5); [p_before, c_before] = angle_search(10, p0, Px, Fx, Py, Fy);

%% Results: an 8 x 1 column of phases in [0, 16) and a scalar cost.
[p, c] = angle_search(10, p0, Px, Fx, Py, Fy);
assert(size(p), [8 1]);
assert(all(p >= 0 & p < 16));
assert(isscalar(c) && isreal(c) && c >= 0);
angle_search(10, p0, Px, Fx, Py, Fy);       % no result requested: ans is set
assert(size(ans), [8 1]);
one = angle_search(10, p0, Px, Fx, Py, Fy);
assert(size(one), [8 1]);

%% The same stream state gives the same results, and leaves the same state.
s = rand("state");
[p1, c1] = angle_search(10, p0, Px, Fx, Py, Fy); after1 = rand("state");
rand("state", s);
[p2, c2] = angle_search(10, p0, Px, Fx, Py, Fy); after2 = rand("state");
assert(isequal(p1, p2) && isequal(c1, c2) && isequal(after1, after2));

%% Bit for bit what the procedure written out in Octave gives, drawing the
%% same uniforms: fractional and out-of-range starts, small and zero
%% amplitudes, one to five beads.
odd = [-1; 17.5; 0.25; 3; 31; -16.5; 8; 2.75];
cases = {10, p0, 1, 1e-13;
         0.5, p0, 3, 1e-13;
         3, odd, 5, 1e-13;
         10, odd, 2, 1e-11;
         0, odd, 2, 1e-13;
         7, (0:7)', 4, 1e-15};
for k = 1:rows(cases)
  rand("state", 100 + k);
  [Qx, Gx, Qy, Gy] = random_model(cases{k, 3}, cases{k, 4});
  s = rand("state");
  [p1, c1] = angle_search(cases{k, 1}, cases{k, 2}, Qx, Gx, Qy, Gy); after1 = rand("state");
  rand("state", s);
  [p2, c2] = phase_anneal_reference(cases{k, 1}, cases{k, 2}, Qx, Gx, Qy, Gy, "level");
  after2 = rand("state");
  assert(isequal(bits(p1), bits(p2)) && isequal(bits(c1), bits(c2)), "case %d", k);
  assert(isequal(after1, after2), "stream after case %d", k);
end

%% The stream continues as the draw rules say: a move draws rand(1, 8),
%% rand() and rand(), and rand() again unless it improves the cost. With no
%% beads every move takes the acceptance test (1470 moves of 11 uniforms); a
%% NaN start phase makes every move a rejection, and the run stops at the end
%% of the fourth level (56 moves of 11), returning its start.
empty = zeros(0, 16, 16);
nan_start = [1; 2; NaN; 4; 5; 6; 7; 8];
cases = {p0, empty, zeros(0, 1), empty, zeros(0, 1), 1470 * 11;
         nan_start, Px, Fx, Py, Fy, 56 * 11};
for k = 1:rows(cases)
  rand("state", 11);
  [pk, ck] = angle_search(10, cases{k, 1:5});
  next = rand(3, 1);
  rand("state", 11);
  rand(cases{k, 6}, 1);
  assert(next, rand(3, 1));
  if k == 1
    assert(ck, 0); assert(all(pk >= 0 & pk < 16));
  else
    assert(isequal(bits(pk), bits(nan_start))); assert(isnan(ck));
  end
end

%% A user's rand.m is what the search calls. One that answers 0.99 turns
%% the eighth channel by 16 steps in every move: the result is the start
%% wrapped onto the ring (-1 is 15, 17.5 is 1.5), fractions kept.
d = shadow_rand("  if nargin == 0, r = 0.99; else r = 0.99 * ones(varargin{:}); end");
unwind_protect
  [pw, cw] = angle_search(10, odd, empty, zeros(0, 1), empty, zeros(0, 1));
unwind_protect_cleanup
  unshadow_rand(d);
end_unwind_protect
assert(pw, [15; 1.5; 0.25; 3; 15; 15.5; 8; 2.75]);
assert(cw, 0);

%% One that answers the wrong size or class is the type error under "rand",
%% with the chain of calls of the draw in the report.
shadows = {"  r = 0.5;", "size 1x8", "anneal_phases line 162 > randperm line 15 > rand line 79";
           "  r = single(builtin('rand', varargin{:}));", "got single", "rand line 79";
           "  r = complex(builtin('rand', varargin{:}), 1);", "got complex", "randperm line 15"};
for k = 1:rows(shadows)
  d = shadow_rand(shadows{k, 1});
  unwind_protect
    expect_error(@() angle_search(10, p0, Px, Fx, Py, Fy), "drivefit:typeMismatch", ...
                 "the result of \"rand\"", shadows{k, 2}, shadows{k, 3});
  unwind_protect_cleanup
    unshadow_rand(d);
  end_unwind_protect
end
% rand() for the direction: a shadow that answers only rand(1, 8) properly.
d = shadow_rand("  if nargin == 2, r = builtin('rand', varargin{:}); else r = [1 2]; end");
unwind_protect
  expect_error(@() angle_search(10, p0, Px, Fx, Py, Fy), "drivefit:typeMismatch", ...
               "1x1", "got double of size 1x2", "anneal_phases line 162 > rand line 79");
unwind_protect_cleanup
  unshadow_rand(d);
end_unwind_protect

%% A user's rand.m that calls angle_search again is refused with its own
%% error, which ends the outer call too; the next call is normal.
d = shadow_rand("  angle_search(10, zeros(8, 1), zeros(0, 16, 16), [], zeros(0, 16, 16), []); r = builtin('rand', varargin{:});");
unwind_protect
  expect_error(@() angle_search(10, p0, Px, Fx, Py, Fy), "drivefit:recursiveCall", ...
               "anneal_phases was called again");
unwind_protect_cleanup
  unshadow_rand(d);
end_unwind_protect
rand("state", 5); [p8, c8] = angle_search(10, p0, Px, Fx, Py, Fy); after8 = rand("state");
rand("state", 5); [p9, c9] = angle_search(10, p0, Px, Fx, Py, Fy);
assert(isequal(p8, p9) && isequal(c8, c9) && isequal(after8, rand("state")));

%% Type errors name the first bad argument, in argument order.
bad = {
  {[10 10], p0, Px, Fx, Py, Fy}, "ampl";
  {10 + 1i, p0, Px, Fx, Py, Fy}, "ampl";
  {single(10), p0, Px, Fx, Py, Fy}, "ampl";
  {"a", p0, Px, Fx, Py, Fy}, "ampl";
  {10, p0(1:7), Px, Fx, Py, Fy}, "phases";
  {10, p0', Px, Fx, Py, Fy}, "phases";
  {10, int8(p0), Px, Fx, Py, Fy}, "phases";
  {10, p0, Px(:, :, 1:15), Fx, Py, Fy}, "Px";
  {10, p0, Px(:, 1:15, :), Fx, Py, Fy}, "Px";
  {10, p0, Px, Fx', Py, Fy}, "Fx";
  {10, p0, Px, sparse(Fx), Py, Fy}, "Fx";
  {10, p0, Px, Fx, {Py}, Fy}, "Py";
  {10, p0, Px, Fx, Py, Fy + 1i}, "Fy";
  {10 + 1i, p0(1:7), Px(:, :, 1:15), Fx', Py, Fy}, "ampl";
  {10, p0(1:7), Px, Fx, Py, Fy + 1i}, "phases";
};
for k = 1:rows(bad)
  expect_error(@() angle_search(bad{k, 1}{:}), "drivefit:typeMismatch", ...
               ["argument \"" bad{k, 2} "\""]);
end

%% Index errors come from the start state (lines 136 and 137), at the first
%% bead some array lacks.
expect_error(@() angle_search(10, p0, Px(1:2, :, :), Fx(1:3), Py, Fy), "drivefit:indexOutOfBounds", ...
  "index 3 is out of bounds for \"Px\" (valid range 1 to 2) in anneal_phases, line 136, column 42");
expect_error(@() angle_search(10, p0, Px, Fx, Py(1:3, :, :), Fy), "drivefit:indexOutOfBounds", ...
  "index 4 is out of bounds for \"Py\" (valid range 1 to 3)", "line 137, column 34");
expect_error(@() angle_search(10, p0, Px, Fx, Py, Fy(1:2)), "drivefit:indexOutOfBounds", ...
  "\"Fy\" (valid range 1 to 2)", "line 137, column 52");
expect_error(@() angle_search(10, p0, Px(1:2, :, :), Fx, Py(1:1, :, :), Fy), ...
  "drivefit:indexOutOfBounds", "index 2", "\"Py\"");

%% After all those errors a call gives what it gave before them.
rand("state", 5); [p3, c3] = angle_search(10, p0, Px, Fx, Py, Fy);
assert(isequal(p3, p_before) && isequal(c3, c_before));

%% Accepted shapes: empties, spare rows, trailing singletons.
p5 = angle_search(10, p0, empty, [], zeros(0, 16, 16), []);
assert(size(p5), [8 1]);
p6 = angle_search(10, p0, Px, Fx(1:2), Py, Fy);   % rows beyond N are not read
assert(size(p6), [8 1]);
p7 = angle_search(10, reshape(p0, 8, 1, 1), Px, reshape(Fx, 4, 1, 1), Py, Fy);
assert(size(p7), [8 1]);

disp("test_angle_search: all passed");

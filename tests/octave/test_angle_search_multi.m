% angle_search_multi in the interpreter: results, the random stream, errors.
rand("state", 3);
[Px, Fx, Py, Fy] = random_model(4);
bits = @(v) typecast(double(v(:)), "uint64");

%% A call before any error of this test, for the call after all of them.
rand("state", 5); p_before = angle_search_multi(Px, Fx, Py, Fy);

%% Results: an 8 x 1 column of integer phases 0 ... 15.
p = angle_search_multi(Px, Fx, Py, Fy);
assert(size(p), [8 1]);
assert(all(p == round(p) & p >= 0 & p <= 15));
angle_search_multi(Px, Fx, Py, Fy);          % no result requested: ans is set
assert(size(ans), [8 1]);

%% The same stream state gives the same result, and leaves the same state.
s = rand("state");
p1 = angle_search_multi(Px, Fx, Py, Fy); after1 = rand("state");
rand("state", s);
p2 = angle_search_multi(Px, Fx, Py, Fy); after2 = rand("state");
assert(isequal(p1, p2) && isequal(after1, after2));

%% Bit for bit what the procedure written out in Octave gives, drawing the
%% same uniforms, and the stream after it.
for k = 1:5
  rand("state", 200 + k);
  [Qx, Gx, Qy, Gy] = random_model(k, 10 ^ -(11 + mod(k, 3)));
  s = rand("state");
  p1 = angle_search_multi(Qx, Gx, Qy, Gy); after1 = rand("state");
  rand("state", s);
  p2 = phase_multistart_reference(Qx, Gx, Qy, Gy); after2 = rand("state");
  assert(isequal(bits(p1), bits(p2)), "case %d", k);
  assert(isequal(after1, after2), "stream after case %d", k);
end

%% The stream continues as the draw rules say: each start draws rand(8, 1),
%% then each move rand(1, 8), rand(), rand() and, unless it improves the
%% cost, rand(). No beads: every move takes the acceptance test and each run
%% makes 104 moves. A NaN model: every move is rejected and each run stops
%% before its 26th move, so start 1's start phases floor(16 U) come back.
empty = zeros(0, 16, 16);
nan_px = Px; nan_px(2, 5, 9) = NaN;
cases = {empty, zeros(0, 1), empty, zeros(0, 1), 4 * (8 + 104 * 11);
         Px, Fx, Py, [Fy(1:3); NaN], 4 * (8 + 25 * 11);
         nan_px, Fx, Py, Fy, 4 * (8 + 25 * 11)};
for k = 1:rows(cases)
  rand("state", 13);
  pk = angle_search_multi(cases{k, 1:4});
  next = rand(3, 1);
  rand("state", 13);
  first = rand(8, 1);
  rand(cases{k, 5} - 8, 1);
  assert(next, rand(3, 1));
  if k > 1
    assert(pk, floor(16 * first));
  end
end

%% Equal least costs keep the lower start. A user's rand.m that starts start
%% s at 4 - s in every channel and otherwise answers 0.99 (every move turns
%% the eighth channel by 16 steps, a full turn): with no beads all four costs
%% are 0 and start 1 comes back.
d = shadow_rand(["  persistent starts; if isempty(starts), starts = 0; end\n" ...
                 "  if nargin == 2 && varargin{1} == 8\n" ...
                 "    starts++; r = (4 - starts + 0.5) / 16 * ones(8, 1);\n" ...
                 "  elseif nargin == 2, r = 0.99 * ones(varargin{:}); else r = 0.99; end"]);
unwind_protect
  pe = angle_search_multi(empty, zeros(0, 1), empty, zeros(0, 1));
unwind_protect_cleanup
  unshadow_rand(d);
end_unwind_protect
assert(pe, 3 * ones(8, 1));

%% A draw of the wrong size is the type error under "rand", with the chain
%% of calls in the report: the start's own draw, then the anneal's.
shadows = {"  r = builtin('rand', 1, 8);", "size 8x1", "called from anneal_phases_multistart line 10 > rand line 79";
           "  if nargin == 2 && varargin{1} == 8, r = builtin('rand', 8, 1); else r = 0.5; end", ...
           "size 1x8", "anneal_phases_multistart line 10 > anneal_phases line 162 > randperm line 15 > rand line 79"};
for k = 1:rows(shadows)
  d = shadow_rand(shadows{k, 1});
  unwind_protect
    expect_error(@() angle_search_multi(Px, Fx, Py, Fy), "drivefit:typeMismatch", ...
                 "the result of \"rand\"", shadows{k, 2}, shadows{k, 3});
  unwind_protect_cleanup
    unshadow_rand(d);
  end_unwind_protect
end

%% Type errors name the first bad argument, in the order P_x, Fx_, P_y, Fy_.
bad = {
  {Px(:, :, 1:15), Fx, Py, Fy}, "P_x";
  {Px(:, 1:15, :), Fx, Py, Fy}, "P_x";
  {single(Px), Fx, Py, Fy}, "P_x";
  {Px, Fx', Py, Fy}, "Fx_";
  {Px, Fx + 1i, Py, Fy}, "Fx_";
  {Px, Fx, Py(:, 1:15, :), Fy}, "P_y";
  {Px, Fx, cat(2, Py, Py(:, 1, :)), Fy}, "P_y";
  {Px, Fx, Py, sparse(Fy)}, "Fy_";
  {Px, Fx, Py, {Fy}}, "Fy_";
  {Px, Fx', Py(:, 1:15, :), Fy + 1i}, "Fx_";
};
for k = 1:rows(bad)
  expect_error(@() angle_search_multi(bad{k, 1}{:}), "drivefit:typeMismatch", ...
               ["argument \"" bad{k, 2} "\""]);
end

%% Index errors come from the first start's start state, after its draw of
%% eight uniforms, with the multistart's site on the run-time stack.
short = {
  {Px(1:2, :, :), Fx(1:3), Py, Fy}, "index 3 is out of bounds for \"Px\" (valid range 1 to 2) in anneal_phases, line 136, column 42";
  {Px, Fx, Py(1:3, :, :), Fy}, "index 4 is out of bounds for \"Py\" (valid range 1 to 3) in anneal_phases, line 137, column 34";
  {Px, Fx, Py, Fy(1:2)}, "\"Fy\" (valid range 1 to 2) in anneal_phases, line 137, column 52";
};
for k = 1:rows(short)
  rand("state", 17);
  expect_error(@() angle_search_multi(short{k, 1}{:}), "drivefit:indexOutOfBounds", ...
               short{k, 2}, "; called from anneal_phases_multistart line 10");
  next = rand();
  rand("state", 17); rand(8, 1);
  assert(next, rand());
end

%% After all those errors a call gives what it gave before them.
rand("state", 5); p3 = angle_search_multi(Px, Fx, Py, Fy);
assert(isequal(p3, p_before));

%% Accepted shapes: empties, spare rows, trailing singletons.
assert(size(angle_search_multi(empty, [], zeros(0, 16, 16), [])), [8 1]);
assert(size(angle_search_multi(Px, Fx(1:2), Py, Fy)), [8 1]);
assert(size(angle_search_multi(Px, reshape(Fx, 4, 1, 1), Py, Fy)), [8 1]);

disp("test_angle_search_multi: all passed");

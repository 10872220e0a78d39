% level_search in the interpreter: results, the random stream, every error.
rand("state", 7);
[Px, Fx, Py, Fy] = random_model(4);
x0 = [0; 20; 10; 3; 4; 5; 6; 7];

%% Results: an 8 x 1 column of integer amplitudes and a scalar cost.
[a, c] = level_search(x0, Px, Fx, Py, Fy);
assert(size(a), [8 1]);
assert(all(a == round(a)) && all(abs(a) <= 10));
assert(isscalar(c) && isreal(c) && c >= 0);
level_search(x0, Px, Fx, Py, Fy);       % no result requested: ans is set
assert(size(ans), [8 1]);
one = level_search(x0, Px, Fx, Py, Fy);
assert(size(one), [8 1]);

%% The same stream state gives the same results, and leaves the same state.
s = rand("state");
[a1, c1] = level_search(x0, Px, Fx, Py, Fy); after1 = rand("state");
rand("state", s);
[a2, c2] = level_search(x0, Px, Fx, Py, Fy); after2 = rand("state");
assert(isequal(a1, a2) && isequal(c1, c2) && isequal(after1, after2));

%% The stream continues as if rand had been called for every uniform:
%% with no beads every move takes the acceptance test (11 uniforms, 5146
%% moves); with a NaN model every move is rejected (59 moves of 11).
empty = zeros(0, 16, 16);
cases = {empty, zeros(0, 1), empty, zeros(0, 1), 5146 * 11;
         Px, Fx, Py, [Fy(1:3); NaN], 59 * 11};
for k = 1:rows(cases)
  rand("state", 11);
  [ak, ck] = level_search(x0, cases{k, 1:4});
  next = rand(3, 1);
  rand("state", 11);
  rand(cases{k, 5}, 1);
  assert(next, rand(3, 1));
  if k == 2
    assert(ak, x0 - 10); assert(isnan(ck));
  else
    assert(ck, 0);
  end
end

%% Old generator (after rand("seed")): every uniform is drawn through rand.
rand("seed", 3);
level_search(x0, empty, zeros(0, 1), empty, zeros(0, 1));
next = rand();
rand("seed", 3);
rand(5146 * 11, 1);
assert(next, rand());
rand("state", 7);

%% A user's rand.m does not take over the global stream.
d = tempname(); mkdir(d);
fid = fopen(fullfile(d, "rand.m"), "w"); fprintf(fid, "function r = rand(varargin)\n  r = 0.5;\nend\n"); fclose(fid);
addpath(d);
rand_state = builtin("rand", "state");
[au, cu] = level_search(x0, Px, Fx, Py, Fy);
rmpath(d); confirm_recursive_rmdir(false); rmdir(d, "s");
rand("state", rand_state);
[ab, cb] = level_search(x0, Px, Fx, Py, Fy);
assert(isequal(au, ab) && isequal(cu, cb));

%% A call before any error of this test, for the call after all of them.
rand("state", 5); [a_before, c_before] = level_search(x0, Px, Fx, Py, Fy);

%% Type errors name the first bad argument, in argument order.
bad = {
  {single(x0), Px, Fx, Py, Fy}, "amplitudes";
  {x0(1:7), Px, Fx, Py, Fy}, "amplitudes";
  {x0', Px, Fx, Py, Fy}, "amplitudes";
  {x0 + 1i, Px, Fx, Py, Fy}, "amplitudes";
  {x0, Px(:, :, 1:15), Fx, Py, Fy}, "Px";
  {x0, Px(:, 1:15, :), Fx, Py, Fy}, "Px";
  {x0, squeeze(Px(1, :, :)), Fx, Py, Fy}, "Px";
  {x0, int32(Px), Fx, Py, Fy}, "Px";
  {x0, Px, Fx', Py, Fy}, "Fx";
  {x0, Px, sparse(Fx), Py, Fy}, "Fx";
  {x0, Px, {Fx}, Py, Fy}, "Fx";
  {x0, Px, Fx, Py > 0, Fy}, "Py";
  {x0, Px, Fx, Py, Fy + 1i}, "Fy";
  {x0, Px, Fx, Py, "abcd"}, "Fy";
  {x0, Px, Fx, Py, struct("a", 1)}, "Fy";
  {x0(1:7), Px(:, :, 1:15), Fx', Py, Fy}, "amplitudes";
};
for k = 1:rows(bad)
  expect_error(@() level_search(bad{k, 1}{:}), "drivefit:typeMismatch", ["\"" bad{k, 2} "\""]);
end

%% Index and integer errors open with what is wrong in the help's terms, then
%% carry the array, index, range and site.
expect_error(@() level_search(x0, Px(1:2, :, :), Fx(1:3), Py, Fy), "drivefit:indexOutOfBounds", ...
  "level_search: Px has 2 bead slices, but Fx has 3 targets: give one 16 x 16 slice per bead [", ...
  "index 3 is out of bounds for \"Px\" (valid range 1 to 2) in anneal_amplitudes, line 139, column 42");
expect_error(@() level_search(x0, Px, Fx, Py(1:3, :, :), Fy), "drivefit:indexOutOfBounds", ...
  "\"Py\" (valid range 1 to 3)", "line 140, column 34");
expect_error(@() level_search(x0, Px, Fx, Py, Fy(1:2)), "drivefit:indexOutOfBounds", ...
  "\"Fy\" (valid range 1 to 2)", "line 140, column 52");
expect_error(@() level_search([20.5; x0(2:8)], Px, Fx, Py, Fy), "drivefit:nonInteger", ...
  "start level 20.5 of amplitudes(1) is not an integer: give level indices 0 ... 20 [", "21.5", "line 136, column 11");
expect_error(@() level_search([x0(1:3); NaN; x0(5:8)], Px, Fx, Py, Fy), "drivefit:nonInteger");
expect_error(@() level_search([x0(1:3); 21; 30; x0(6:8)], Px, Fx, Py, Fy), "drivefit:indexOutOfBounds", ...
  "start level 21 of amplitudes(4) is outside 0 ... 20 [", "index 22 is out of bounds for \"ampls\" (valid range 1 to 21)", "line 136, column 11");
expect_error(@() level_search([-1; x0(2:8)], Px, Fx, Py, Fy), "drivefit:indexOutOfBounds", "\"ampls\"");
expect_error(@() level_search([3e9; x0(2:8)], Px, Fx, Py, Fy), "drivefit:indexOutOfBounds", "\"ampls\"");

%% After all those errors a call gives what it gave before them.
rand("state", 5); [a3, c3] = level_search(x0, Px, Fx, Py, Fy);
assert(isequal(a3, a_before) && isequal(c3, c_before));

%% Accepted shapes: empties, spare rows, trailing singletons.
a5 = level_search(x0, empty, [], zeros(0, 16, 16), []);
assert(size(a5), [8 1]);
a6 = level_search(x0, Px, Fx(1:2), Py, Fy);   % rows beyond N are not read
assert(size(a6), [8 1]);
a7 = level_search(reshape(x0, 8, 1, 1), Px, reshape(Fx, 4, 1, 1), Py, Fy);
assert(size(a7), [8 1]);

disp("test_level_search: all passed");

% level_search_multi in the interpreter: results, the random stream, the
% choice of the best start, every error.
rand("state", 7);
[Px, Fx, Py, Fy] = random_model(4);
empty = zeros(0, 16, 16);

%% Results: an 8 x 1 column of integer amplitudes; one even when none asked.
a = level_search_multi(Px, Fx, Py, Fy);
assert(size(a), [8 1]);
assert(all(a == round(a)) && all(abs(a) <= 10));
level_search_multi(Px, Fx, Py, Fy);
assert(size(ans), [8 1]);

%% The same stream state gives the same result, and leaves the same state.
s = rand("state");
a1 = level_search_multi(Px, Fx, Py, Fy); after1 = rand("state");
rand("state", s);
a2 = level_search_multi(Px, Fx, Py, Fy); after2 = rand("state");
assert(isequal(a1, a2) && isequal(after1, after2));

function x = accept_every_move(seed)
% Start 1's run on a model without beads, where every move is accepted: the
% levels from the first 8 uniforms, then per move the direction, the eight
% permutation uniforms, the step and the acceptance uniform.
  rand("state", seed);
  x = floor(21 * rand(8, 1));
  U = rand(11, 5146);
  for m = 1:columns(U)
    w = U(2:9, m);
    e = 1 + sum(w(1:7) <= w(8));   % where the permutation holds 8
    x(e) = mod(x(e) + (floor(U(1, m) * 2) * 2 - 1) * (floor(U(10, m) * 21) + 1), 21);
  end
end

%% The stream continues as if rand had been called for every uniform: each
%% start draws its 8 levels, then its run. With no beads every move takes
%% the acceptance test (5146 moves of 11 uniforms); with a NaN in a target
%% or in a used slice entry every move is rejected (59 moves of 11), each
%% run ends at its start, and start 1's levels - 10 are the result.
Py_nan = Py; Py_nan(2, 5, 3) = NaN;
cases = {empty, zeros(0, 1), empty, zeros(0, 1), 5146, false;
         empty, zeros(0, 1), zeros(0, 7, 16), zeros(0, 1), 5146, false;  % shape not examined
         Px, Fx, Py, [Fy(1:3); NaN], 59, true;
         Px, Fx, Py_nan, Fy, 59, true};
for k = 1:rows(cases)
  rand("state", 11);
  ak = level_search_multi(cases{k, 1:4});
  next = rand(3, 1);
  rand("state", 11);
  x0 = floor(21 * rand(8, 1));
  rand(cases{k, 5} * 11, 1);
  rand(3 * (8 + cases{k, 5} * 11), 1);
  assert(next, rand(3, 1));
  if cases{k, 6}
    assert(ak, x0 - 10);
  end
  if k == 1
    assert(ak, accept_every_move(11) - 10);   % all costs 0: start 1 is kept
  elseif k == 2
    assert(ak, previous);   % the same run as with a 0 x 16 x 16 stack
  end
  previous = ak;
end

function v = u_after(seed, count)
% The uniform that follows `count` draws from rand("state", seed).
  rand("state", seed);
  rand(count, 1);
  v = rand();
end

%% The best start: a model whose cost is +Inf wherever channel 1 is driven
%% and NaN where it is not. Every move is then rejected, so each start's
%% result is its own levels - 10. Start 1 at amplitude 0 is NaN and is
%% passed over; the first driven start wins over the later ones of equal
%% (infinite) cost.
Px_inf = Px; Px_inf(1, 1, 1) = Inf;
per_start = 8 + 59 * 11;
found = false;
for seed = 1:2000
  rand("state", seed);
  u = rand(4 * per_start, 1);
  starts = floor(21 * reshape(u(bsxfun(@plus, (1:8)', per_start * (0:3))), 8, 4));
  driven = find(starts(1, :) != 10);
  if starts(1, 1) == 10 && numel(driven) >= 2
    found = true;
    break;
  end
end
assert(found);
rand("state", seed);
ab = level_search_multi(Px_inf, Fx, Py, Fy);
assert(ab, starts(:, driven(1)) - 10);
assert(rand(), u_after(seed, 4 * per_start));
% All four driven: all costs +Inf and equal, so start 1 is kept.
for seed = 1:2000
  rand("state", seed);
  u = rand(4 * per_start, 1);
  starts = floor(21 * reshape(u(bsxfun(@plus, (1:8)', per_start * (0:3))), 8, 4));
  if all(starts(1, :) != 10), break; end
end
rand("state", seed);
assert(level_search_multi(Px_inf, Fx, Py, Fy), starts(:, 1) - 10);

%% A call before any error of this test, for the call after all of them.
rand("state", 5); a_before = level_search_multi(Px, Fx, Py, Fy);

%% Type errors name the first bad argument, in argument order. P_y's second
%% extent may be 0 ... 16; above that it is a type error.
bad = {
  {Px(:, 1:15, :), Fx, Py, Fy}, "P_x";
  {Px(:, :, 1:15), Fx, Py, Fy}, "P_x";
  {single(Px), Fx, Py, Fy}, "P_x";
  {Px, Fx', Py, Fy}, "Fx_";
  {Px, Fx + 1i, Py, Fy}, "Fx_";
  {Px, Fx, zeros(4, 17, 16), Fy}, "P_y";
  {Px, Fx, Py(:, :, 1:15), Fy}, "P_y";
  {Px, Fx, squeeze(Py(1, :, :)), Fy}, "P_y";
  {Px, Fx, sparse(Fx), Fy}, "P_y";
  {Px, Fx, Py, {Fy}}, "Fy_";
  {Px(:, 1:15, :), Fx, zeros(4, 17, 16), Fy}, "P_x";
};
for k = 1:rows(bad)
  expect_error(@() level_search_multi(bad{k, 1}{:}), "drivefit:typeMismatch", ["\"" bad{k, 2} "\""]);
end

%% A second extent of P_y other than 16 fails at bead 1 of start 1's start
%% cost, in the product helper; with one column it is a scalar expansion.
shapes = {1, "Coder:toolbox:mtimes_noDynamicScalarExpansion", "line 98, column 23";
          0, "Coder:MATLAB:innerdim", "line 103, column 23";
          7, "Coder:MATLAB:innerdim", "line 103, column 23";
          15, "Coder:MATLAB:innerdim", "line 103, column 23"};
for k = 1:rows(shapes)
  rand("state", 3);
  expect_error(@() level_search_multi(Px, Fx, Py(:, 1:shapes{k, 1}, :), Fy), shapes{k, 2}, ...
               sprintf("P_y must hold one 16 x 16 slice per bead (an N x 16 x 16 array); its slices are %d x 16 [", ...
                       shapes{k, 1}), shapes{k, 3}, "anneal_amplitudes line 140", "eml_mtimes_helper line 21");
  % Only start 1's eight levels were drawn, and the stream is handed back.
  next = rand();
  rand("state", 3); rand(8, 1);
  assert(next, rand());
end

%% An array without elements is empty whatever its first extent: P_y of
%% 3e9 x 0 x 16 is no size error but the product's, and with no beads none.
expect_error(@() level_search_multi(Px, Fx, zeros(3e9, 0, 16), Fy), "Coder:MATLAB:innerdim", ...
             "its slices are 0 x 16");
assert(size(level_search_multi(Px, [], zeros(3e9, 0, 16), [])), [8 1]);

%% Short arrays: the index error at the first missing bead; "Py" first.
expect_error(@() level_search_multi(Px(1:2, :, :), Fx, Py, Fy), "drivefit:indexOutOfBounds", ...
  "index 3 is out of bounds for \"Px\" (valid range 1 to 2) in anneal_amplitudes, line 139, column 42");
expect_error(@() level_search_multi(Px(1:2, :, :), Fx, Py(1:2, :, :), Fy), ...
  "drivefit:indexOutOfBounds", "\"Py\" (valid range 1 to 2)", "line 140, column 34");
expect_error(@() level_search_multi(Px, Fx, Py, Fy(1:3)), "drivefit:indexOutOfBounds", ...
  "Fy_ has 3 targets, but Fx_ has", "one target per bead [", "\"Fy\" (valid range 1 to 3)", "line 140, column 52");

%% After all those errors a call gives what it gave before them.
rand("state", 5); a3 = level_search_multi(Px, Fx, Py, Fy);
assert(isequal(a3, a_before));

%% Accepted shapes: empties, spare rows, trailing singletons.
assert(size(level_search_multi(empty, [], empty, [])), [8 1]);
assert(size(level_search_multi(Px, Fx(1:2), Py, Fy)), [8 1]);
assert(size(level_search_multi(Px, reshape(Fx, 4, 1, 1), Py, Fy)), [8 1]);

disp("test_level_search_multi: all passed");

% ANGLE_SEARCH_MULTI  Best of four phase anneals from random starts.
%
%   phases = angle_search_multi(P_x, Fx_, P_y, Fy_)
%
%   Runs a shorter phase annealing than angle_search (it cools before every
%   move and gives up after 25 rejections, at most 104 moves) four times,
%   each from eight random phases, all channels at the amplitude 10, and
%   returns the phases of the run that ended with the least cost (runs with
%   a NaN cost are passed over; of equal costs the earlier run wins). Phase
%   p is the angle p * pi/8; the drive vector is u = [10*cos(theta);
%   10*sin(theta)] and the cost minimised is that of angle_search:
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - 3.339997057833991e-11 - Fy(k))*1e15)^2
%
%   drive_cost computes it for any drive.
%   The cost counts in fN^2 (force errors times 1e15, squared): 0 is a
%   perfect fit, and a cost below about N means every force is met to
%   about 1 fN. On the demo's model a single anneal ends near 600 (errors
%   of about 8 fN), level_search_polish near 1e-3.
%
%   Arguments (all real, non-sparse double; errors name them as here, the
%   technical part of an index error as Px, Fx, Py, Fy):
%     P_x  M x 16 x 16  x-force matrices, one slice per bead, M >= N
%     Fx_  N x 1   x-force targets; their number is the number of beads N
%     P_y  M x 16 x 16  y-force matrices, M >= N
%     Fy_  N x 1   y-force targets (at least N entries)
%   Empty arguments (0 x 16 x 16 and [] or zeros(0, 1)) are accepted.
%
%   Result:
%     phases  8 x 1  phases 0 ... 15 (in steps) of the best run, also
%                    returned in ans when no output is requested
%
%   Random stream: the search calls rand itself (rand(8, 1) for each start,
%   rand(1, 8) and rand() within a move), so it draws from Octave's global
%   stream; after rand("state", s) two calls give identical results.
%   (A function named rand earlier on the path would be called instead.)
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     not exactly 4 arguments
%     EMLRT:runTime:TooManyOutputArguments  more than 1 result requested
%     drivefit:typeMismatch     an argument is not a real double of the
%                               size above, or rand returned something
%                               else than real doubles; the message names it
%     drivefit:indexOutOfBounds P_x, P_y or Fy_ has fewer rows than Fx_ has
%                               entries
%     drivefit:deadStream       Octave's stream can only give zeros (its
%                               624 words are zero; rand("state", 1)
%                               gives a live one); nothing is drawn
%     drivefit:outOfMemory      scratch memory ran out
%     drivefit:sizeOverflow     an array has more than 2^31 - 1 elements
%   No partial result is returned; the next call works normally. Ctrl-C
%   ends a long call the way Octave ends its own work.
%
%   Example (the toy model of the demo):
%     m = drive_field_model(5);
%     rand("state", 1);
%     p = angle_search_multi(m.Px, m.Fx, m.Py, m.Fy);
%     u = [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];   % amplitude 10
%     cost = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy)        % 1594.8
%
%   See also angle_search, level_search_multi, drive_cost, drivefit.

%!demo
%! m = drive_field_model(5);
%! rand("state", 1);
%! p = angle_search_multi(m.Px, m.Fx, m.Py, m.Fy)
%! u = [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];   % amplitude 10
%! cost = drive_cost(u, m.Px, m.Fx, m.Py, m.Fy)

%!shared m
%! m = drive_field_model(5);

%!test
%! rand("state", 6);
%! p = angle_search_multi(m.Px, m.Fx, m.Py, m.Fy);
%! assert(size(p), [8, 1]);
%! assert(all(p == round(p) & p >= 0 & p <= 15));
%! rand("state", 6);
%! assert(isequal(angle_search_multi(m.Px, m.Fx, m.Py, m.Fy), p));

%!error id=drivefit:typeMismatch
%! angle_search_multi(m.Px(:, :, 1:15), m.Fx, m.Py, m.Fy);
%!error id=EMLRT:runTime:TooManyOutputArguments
%! [p, cost] = angle_search_multi(m.Px, m.Fx, m.Py, m.Fy);

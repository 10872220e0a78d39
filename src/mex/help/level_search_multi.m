% LEVEL_SEARCH_MULTI  Best of four amplitude anneals from random starts.
%
%   amplitudes = level_search_multi(P_x, Fx_, P_y, Fy_)
%
%   Runs the amplitude annealing of level_search four times, each from eight
%   random levels, and returns the amplitudes of the run that ended with the
%   least cost (runs with a NaN cost are passed over; of equal costs the
%   earlier run wins). Its moves draw their uniforms in another order than
%   level_search, so the two give different runs from the same stream. The
%   cost minimised is that of level_search:
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - 3.339997057833991e-11 - Fy(k))*1e15)^2
%
%   with u = [amplitudes; zeros(8,1)] and Px_k = squeeze(Px(k,:,:));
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
%     P_y  M x S x 16  y-force matrices, M >= N; S may be 0 ... 16 to pass
%                  the size check, but the y-force needs S = 16
%     Fy_  N x 1   y-force targets (at least N entries)
%   Empty arguments (0 x 16 x 16 and [] or zeros(0, 1)) are accepted.
%
%   Result:
%     amplitudes  8 x 1  amplitudes -10 ... 10 of the best run, also
%                        returned in ans when no output is requested
%
%   Random stream: uniforms come from Octave's global stream, the one rand
%   uses: the four starts and their runs draw one after another. After
%   rand("state", s) two calls give identical results, and rand continues
%   as if it had been called once for every uniform drawn.
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     not exactly 4 arguments
%     EMLRT:runTime:TooManyOutputArguments  more than 1 result requested
%     drivefit:typeMismatch     an argument is not a real double of the
%                               size above; the message names it
%     drivefit:indexOutOfBounds P_x, P_y or Fy_ has fewer rows than Fx_ has
%                               entries (P_y is checked first)
%     Coder:MATLAB:innerdim     P_y's second extent is 0 or 2 ... 15 (with
%                               at least one bead)
%     Coder:toolbox:mtimes_noDynamicScalarExpansion
%                               P_y's second extent is 1 (with a bead)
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
%     a = level_search_multi(m.Px, m.Fx, m.Py, m.Fy);
%     cost = drive_cost(a, m.Px, m.Fx, m.Py, m.Fy)      % 629.43
%
%   See also level_search, level_search_polish, drive_cost, drivefit.

%!demo
%! m = drive_field_model(5);
%! rand("state", 1);
%! a = level_search_multi(m.Px, m.Fx, m.Py, m.Fy)
%! cost = drive_cost(a, m.Px, m.Fx, m.Py, m.Fy)

%!shared m
%! m = drive_field_model(5);

%!test
%! rand("state", 5);
%! a = level_search_multi(m.Px, m.Fx, m.Py, m.Fy);
%! assert(size(a), [8, 1]);
%! assert(all(a == round(a) & abs(a) <= 10));
%! rand("state", 5);
%! assert(isequal(level_search_multi(m.Px, m.Fx, m.Py, m.Fy), a));

%!test
%! % No targets: nothing to fit, and still eight levels.
%! rand("state", 5);
%! assert(size(level_search_multi(m.Px, zeros(0, 1), m.Py, zeros(0, 1))), [8, 1]);

%!error <its slices are 4 x 16>
%! level_search_multi(m.Px, m.Fx, m.Py(:, 1:4, :), m.Fy);
%!error id=drivefit:indexOutOfBounds
%! level_search_multi(m.Px, m.Fx, m.Py, m.Fy(1:2));

% LEVEL_SEARCH  Anneal the eight channel amplitudes from a given start.
%
%   [amplitudes, cost] = level_search(amplitudes, Px, Fx, Py, Fy)
%
%   Simulated annealing of the amplitudes of the eight channels over the 21
%   levels -10 ... 10, starting from the given level indices, so that the modelled
%   bead forces approach the targets. The drive vector is u = [a; zeros(8,1)]
%   for the amplitudes a, and the cost minimised is
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - 3.339997057833991e-11 - Fy(k))*1e15)^2
%
%   where Px_k = squeeze(Px(k,:,:)), summed over the N = numel(Fx) beads.
%   drive_cost computes it for any drive.
%   The cost counts in fN^2 (force errors times 1e15, squared): 0 is a
%   perfect fit, and a cost below about N means every force is met to
%   about 1 fN. On the demo's model a single anneal ends near 600 (errors
%   of about 8 fN), level_search_polish near 1e-3.
%
%   Arguments (all real, non-sparse double):
%     amplitudes  8 x 1  start level indices, integers 0 ... 20 (index j
%                  is the amplitude j - 10, so 10 * ones(8, 1) starts from
%                  zero)
%     Px   M x 16 x 16  x-force matrices, one 16 x 16 slice per bead, M >= N
%     Fx   N x 1   x-force targets; their number is the number of beads N
%     Py   M x 16 x 16  y-force matrices, M >= N
%     Fy   N x 1   y-force targets (at least N entries)
%   Empty arguments (0 x 16 x 16 and [] or zeros(0, 1)) are accepted.
%
%   Results:
%     amplitudes  8 x 1  the amplitudes -10 ... 10 of the state the run ends
%                        in (the last accepted state, not always the best
%                        one visited)
%     cost        scalar its cost. Without output arguments the amplitudes
%                        alone are returned in ans.
%
%   Random stream: uniforms come from Octave's global stream, the one rand
%   uses. After rand("state", s) two calls give identical results, and
%   afterwards rand continues exactly as if it had been called once for
%   every uniform the search drew (10 or 11 per move).
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     not exactly 5 arguments
%     EMLRT:runTime:TooManyOutputArguments  more than 2 results requested
%     drivefit:typeMismatch     an argument is not a real double of the
%                               size above; the message names it
%     drivefit:indexOutOfBounds Px, Py or Fy has fewer rows than Fx has
%                               entries, or a start index is outside 0 ... 20
%     drivefit:nonInteger       a start index is a fraction, NaN or Inf
%     drivefit:deadStream       Octave's stream can only give zeros (its
%                               624 words are zero; rand("state", 1)
%                               gives a live one); nothing is drawn
%     drivefit:outOfMemory      scratch memory ran out
%     drivefit:sizeOverflow     an array has more than 2^31 - 1 elements
%   No partial result is returned; the next call works normally. Ctrl-C
%   ends a long call the way Octave ends its own work.
%
%   Example (the toy model of the demo; its targets are met by a known drive):
%     m = drive_field_model(5);
%     rand("state", 1);
%     [a, cost] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy)
%                                     % cost 623.66: the run's last state
%     drive_cost(a, m.Px, m.Fx, m.Py, m.Fy) == cost   % the same bits
%
%   See also level_search_multi, level_search_polish, angle_search, drive_cost,
%   drivefit.

%!demo
%! m = drive_field_model(5);            % five beads; a known drive meets the targets
%! rand("state", 1);
%! [a, cost] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy)
%! drive_cost(a, m.Px, m.Fx, m.Py, m.Fy) == cost   % the cost it returned, bit for bit

%!shared m
%! m = drive_field_model(5);

%!test
%! rand("state", 3);
%! [a, cost] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%! assert(size(a), [8, 1]);
%! assert(all(a == round(a) & abs(a) <= 10));
%! assert(drive_cost(a, m.Px, m.Fx, m.Py, m.Fy), cost);
%! after = rand();
%! rand("state", 3);                    % the same stream state, the same run and draws
%! [a2, cost2] = level_search(10 * ones(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%! assert(isequal([a2; cost2; rand()], [a; cost; after]));

%!error <start level 21 of amplitudes\(3\) is outside 0 \.\.\. 20>
%! level_search([10; 10; 21; 10; 10; 10; 10; 10], m.Px, m.Fx, m.Py, m.Fy);
%!error <start level 2.5 of amplitudes\(1\) is not an integer>
%! level_search([2.5; 10; 10; 10; 10; 10; 10; 10], m.Px, m.Fx, m.Py, m.Fy);
%!error id=drivefit:indexOutOfBounds
%! level_search(10 * ones(8, 1), m.Px(1:2, :, :), m.Fx, m.Py, m.Fy);

% ANGLE_SEARCH  Anneal the eight channel phases for a common amplitude.
%
%   [phases, cost] = angle_search(ampl, phases, Px, Fx, Py, Fy)
%
%   Simulated annealing of the phases of the eight channels, all driven at
%   the amplitude ampl, in steps of a sixteenth of a turn (phase p is the
%   angle p * pi/8), starting from the given phases. The drive vector is
%   u = [ampl*cos(theta); ampl*sin(theta)] for the angles theta, and the
%   cost minimised is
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
%     ampl     scalar  the amplitude of every channel
%     phases   8 x 1   start phases in steps (any real values; the lattice
%                      is 0 ... 15 and candidates wrap modulo 16)
%     Px   M x 16 x 16  x-force matrices, one 16 x 16 slice per bead, M >= N
%     Fx   N x 1   x-force targets; their number is the number of beads N
%     Py   M x 16 x 16  y-force matrices, M >= N
%     Fy   N x 1   y-force targets (at least N entries)
%   Empty arguments (0 x 16 x 16 and [] or zeros(0, 1)) are accepted.
%
%   Results:
%     phases  8 x 1   the phases of the state the run ends in (the last
%                     accepted state, not always the best one visited)
%     cost    scalar  its cost. Without output arguments the phases alone
%                     are returned in ans.
%
%   Random stream: the search calls rand itself, so it draws from Octave's
%   global stream; after rand("state", s) two calls give identical results.
%   (A function named rand earlier on the path would be called instead.)
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     not exactly 6 arguments
%     EMLRT:runTime:TooManyOutputArguments  more than 2 results requested
%     drivefit:typeMismatch     an argument is not a real double of the
%                               size above, or rand returned something
%                               else than real doubles; the message names it
%     drivefit:indexOutOfBounds Px, Py or Fy has fewer rows than Fx has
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
%     [p, cost] = angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy)
%                                     % cost 1008: the run's last state
%     u = [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];   % its drive vector
%     drive_cost(u, m.Px, m.Fx, m.Py, m.Fy) == cost       % the same bits
%
%   See also angle_search_multi, level_search, drive_cost, drivefit.

%!demo
%! m = drive_field_model(5);
%! rand("state", 1);
%! [p, cost] = angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy)
%! u = [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];   % its drive vector
%! drive_cost(u, m.Px, m.Fx, m.Py, m.Fy) == cost       % the cost it returned

%!shared m
%! m = drive_field_model(5);

%!test
%! rand("state", 3);
%! [p, cost] = angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%! assert(size(p), [8, 1]);
%! assert(all(p >= 0 & p < 16));
%! u = [10 * cos(p * pi / 8); 10 * sin(p * pi / 8)];
%! assert(drive_cost(u, m.Px, m.Fx, m.Py, m.Fy), cost);
%! rand("state", 3);
%! [p2, cost2] = angle_search(10, zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy);
%! assert(isequal([p2; cost2], [p; cost]));

%!test
%! % Start phases are wrapped into [0, 16), fractions kept.
%! rand("state", 4);
%! [p, cost] = angle_search(10, [-1; 17.5; zeros(6, 1)], m.Px, m.Fx, m.Py, m.Fy);
%! rand("state", 4);
%! [q, c] = angle_search(10, [15; 1.5; zeros(6, 1)], m.Px, m.Fx, m.Py, m.Fy);
%! assert(isequal([p; cost], [q; c]));

%!error id=drivefit:typeMismatch
%! angle_search(10, zeros(7, 1), m.Px, m.Fx, m.Py, m.Fy);
%!error id=EMLRT:runTime:WrongNumberOfInputs
%! angle_search(zeros(8, 1), m.Px, m.Fx, m.Py, m.Fy);

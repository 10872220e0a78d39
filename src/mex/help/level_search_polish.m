% LEVEL_SEARCH_POLISH  Four parallel amplitude anneals, the best refined.
%
%   amplitudes = level_search_polish(P_x, Fx_, P_y, Fy_, A, b)
%
%   Runs four amplitude anneals from random levels in parallel threads,
%   takes the one that ended with the least cost (NaN costs passed over)
%   and refines it in continuous amplitudes: a bounded Nelder-Mead search
%   over the seven differences d(j) = a(j+1) - a(j), 0 <= d(1) <= 20 and
%   -20 <= d(j) <= 20 for the others, subject to the 57 linear inequalities
%   A*d <= b. The refined amplitudes are centred on zero and fitted into
%   -10 ... 10. This search subtracts 9.017992056151775e-13 from the
%   y-force where the other searches subtract 3.339997057833991e-11, so
%   targets made for them must be converted first, or the search misses
%   every y-target by 3.25e-11 N (a cost of 1e5 or more instead of ~0):
%
%     Fy_ = convert_fy(Fy, "level_search", "level_search_polish");
%
%   The cost it minimises, drive_cost(a, P_x, Fx_, P_y, Fy_,
%   "level_search_polish"), is
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - 9.017992056151775e-13 - Fy(k))*1e15)^2
%
%   It counts in fN^2 (force errors times 1e15, squared): 0 is a perfect
%   fit, and a cost below about N means every force is met to about 1 fN.
%   On the demo's model the first call after loading ends at 5.3e-4, the
%   single anneals of the other searches near 600.
%
%   Arguments (all real, non-sparse double; errors name them as here, the
%   technical part of an index error as Px, Fx, Py, Fy):
%     P_x  M x 16 x 16  x-force matrices, one slice per bead, M >= N
%     Fx_  N x 1   x-force targets; their number is the number of beads N
%     P_y  M x 16 x 16  y-force matrices, M >= N
%     Fy_  N x 1   y-force targets for this search's offset (at least N
%                  entries); convert_fy makes them from the others' targets
%     A    57 x 7  left-hand sides of the inequalities on the differences d
%                  (no Inf or -Inf)
%     b    57 x 1  their right-hand sides (a row bounded by Inf always holds,
%                  one bounded by -Inf never)
%   The start of the refinement (the best run's differences, turned so that
%   d(1) >= 0) must satisfy A*d <= b; span_constraints builds A and b.
%
%   Result:
%     amplitudes  8 x 1  continuous amplitudes in -10 ... 10, also returned
%                        in ans when no output is requested
%
%   Random streams: NOT Octave's global stream; rand("state") has no effect.
%   The team has min(4, OMP_NUM_THREADS or the processor count) threads,
%   each drawing from a Mersenne Twister stream of its own (thread t from
%   the stream seeded with t + 1), seeded when the plug-in is loaded. Where
%   OpenMP gives fewer threads (OMP_DYNAMIC, OMP_THREAD_LIMIT, a forked
%   child, a too small OMP_STACKSIZE) the same team's work runs on the
%   threads there are, with the same results. The streams continue from
%   call to call, failed calls included as far as they got (an argument
%   error leaves them, an infeasible start advances them as a whole call,
%   an index error part of the way), so two calls with the same arguments
%   usually differ. Since the team size follows the processor count, a
%   2-core and a 4-core machine can give different results unless
%   OMP_NUM_THREADS is set before Octave starts (setting it with setenv
%   inside Octave has no effect). To reproduce a sequence of calls, unload
%   the plug-in first (clear level_search_polish) and keep the number of
%   threads fixed (OMP_NUM_THREADS=4 octave); the first call after loading
%   then always gives the same result. The plug-in keeps storage for the
%   largest model it has met until it is unloaded.
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     not exactly 6 arguments
%     EMLRT:runTime:TooManyOutputArguments  more than 1 result requested
%     drivefit:typeMismatch     an argument is not a real double of the
%                               size above; the message names it
%     drivefit:indexOutOfBounds P_x, P_y or Fy_ has fewer rows than Fx_ has
%                               entries
%     Coder:MATLAB:rand_invalidTwisterState  a thread's stream is invalid
%     (no identifier) "Infeasible starting values (linear inequalities
%                               failed)." the start of the refinement
%                               violates A*d <= b
%     drivefit:invalidOption    A has an entry Inf or -Inf (raised before
%                               anything is drawn)
%     drivefit:outOfMemory      memory ran out
%     drivefit:sizeOverflow     an array has more than 2^31 - 1 elements
%   No partial result is returned; the next call works normally. Ctrl-C
%   ends a long call the way Octave ends its own work.
%
%   Example (the toy model of the demo, whose targets are for the others):
%     m = drive_field_model(5);
%     [A, b] = span_constraints();      % amplitudes within 20 levels, d(1) >= 0
%     Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");
%     a = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b);
%     cost = drive_cost(a, m.Px, m.Fx, m.Py, Fy_, "level_search_polish")
%                                       % 5.3e-4 in the first call after
%                                       % loading: every force met (later
%                                       % calls start elsewhere and may
%                                       % end in another minimum)
%
%   See also convert_fy, drive_cost, span_constraints, level_search_multi,
%   level_search, drivefit.

%!demo
%! m = drive_field_model(5);
%! [A, b] = span_constraints();
%! Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");   % its own y-offset
%! a = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b)
%! cost = drive_cost(a, m.Px, m.Fx, m.Py, Fy_, "level_search_polish")

%!shared m, A, b, Fy_
%! m = drive_field_model(5);
%! [A, b] = span_constraints();
%! Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");

%!test
%! a = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b);
%! assert(size(a), [8, 1]);
%! assert(all(abs(a) <= 10));
%! assert(all(A * diff(a) <= b + 1e-12));
%! assert(drive_cost(a, m.Px, m.Fx, m.Py, Fy_, "level_search_polish") < 1);

%!test
%! % clear starts the plug-in's streams from their seeds again.
%! clear level_search_polish;
%! first = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b);
%! clear level_search_polish;
%! assert(isequal(level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b), first));

%!error <Infeasible starting values>
%! level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, -ones(size(b)));
%!error id=drivefit:typeMismatch
%! level_search_polish(m.Px, m.Fx, m.Py, Fy_, A(:, 1:6), b);

% DRIVE_OPTIMIZE  The best drive setting for a force model.
%
%   [setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, Name, Value, ...)
%
%   Finds the eight channel values (or complex drives) that bring the
%   modelled forces closest to their targets, that is that minimise the cost the other searches
%   minimise:
%
%     sum over k of ((u'*Px_k*u - Fx(k))*1e15)^2
%                 + ((u'*Py_k*u - y_offset - Fy(k))*1e15)^2
%
%   with Px_k = squeeze(Px(k,:,:)), y_offset = 3.339997057833991e-11 unless
%   given, and the drive vector u of the setting:
%     kind "levels"      eight integer amplitudes -10 ... 10, u = [a; zeros(8,1)]
%     kind "amplitudes"  eight amplitudes in [-10, 10], u as for "levels";
%                        optionally A*d <= b on the seven differences
%                        d(j) = a(j+1) - a(j)
%     kind "phases"      eight phase steps 0 ... 15 (1/16 turn each)
%     kind "angles"      eight phases in [0, 16), continuous
%     kind "drives"      eight complex drives c, |c(e)| <= "amplitude",
%                        u = [real(c); imag(c)]; with "phase_steps" K and
%                        "amplitude_steps" M each c(e) is amplitude*m/M *
%                        exp(2i*pi*k/K), m = 0 ... M, k = 0 ... K-1
%   For phases p at amplitude A, u = [A*cos(p*pi/8); A*sin(p*pi/8)].
%
%   Which kind: the one the hardware sets. Drive electronics that set only
%   a level per channel (all in phase) take "levels" or "amplitudes"; ones
%   that set only a phase at a fixed amplitude take "phases" or "angles".
%   Choose "drives" when the electronics set the amplitude and the phase of
%   every channel: it contains both families, so its optimum costs no more
%   than either's, and it reaches patterns neither reaches (its sixteen
%   unknowns can meet the sixteen forces of eight beads, where eight
%   unknowns meet those of four).
%
%   The search: many starts (random, in the box; for "drives" uniform over
%   every channel's disc), each a damped Newton
%   (Levenberg-Marquardt) descent on the residuals of the cost, whose first
%   and second derivatives are exact (each force is a quadratic form of u);
%   the best few are descended to the end. A "drives" channel on the rim of
%   its disc moves along it; no result lies outside.
%   For "levels", "phases" and the lattice of "drives" each start is
%   rounded to the lattice and moved
%   channel by channel while that lowers the cost, and the best few are then
%   swept exhaustively: every other value of one channel, and of every two
%   channels together, until none lowers the cost. The starts run on
%   several threads.
%
%   Arguments (real, non-sparse double unless said otherwise):
%     kind  the text "levels", "amplitudes", "phases", "angles" or "drives"
%     Px    M x 16 x 16  x-force matrices, one slice per bead, M >= N
%     Fx    N x 1   x-force targets; their number is the number of beads N
%     Py    M x 16 x 16  y-force matrices, M >= N
%     Fy    N x 1   y-force targets (at least N entries)
%   Options (names in any case):
%     "starts"      number of starts (whole, >= 1; default 96)
%     "time_limit"  seconds (> 0; default Inf): no start begins after it,
%                   a running descent or sweep stops, and the best setting
%                   so far is returned; the first start always completes
%                   its descent, and for "levels" and "amplitudes" no
%                   drive at all is returned when nothing found costs less
%     "threads"     threads to run the starts on (whole, >= 1; by default
%                   as many as the work pays for, at most half the
%                   machine's processors). Without a time limit the result
%                   does not depend on it
%     "tolerance"   the search ends at the first start (in start order)
%                   whose setting costs at most tolerance times the cost
%                   of no drive (>= 0; default 1e-12); the starts also end
%                   once 64 in a row have not lowered the best cost that
%                   two starts reached, or 24 in a row that eight reached
%                   (0: run every start)
%     "amplitude"   the common amplitude of "phases" and "angles", the
%                   largest |c(e)| of "drives" (> 0 there) (default 10)
%     "y_offset"    the constant taken from every y-force (default
%                   3.339997057833991e-11)
%     "phase_steps", "amplitude_steps"  "drives" only, both or neither
%                   (whole, >= 1): the drive lattice of hardware that
%                   quantises both, phases in steps of 1/K turn and moduli
%                   in M levels up to "amplitude"
%     "A", "b"      "amplitudes" only: A is m x 7 (finite), b is m x 1
%                   (no NaN; a row bounded by Inf always holds, one bounded
%                   by -Inf never); the result satisfies A*d <= b to within
%                   1e-12*(|b|+1)
%     "start"       the first start: 8 values, a setting of the kind
%                   (levels whole in [-10, 10], amplitudes in [-10, 10]
%                   keeping A*d <= b, phase steps whole in 0 ... 15, phases
%                   in [0, 16)); the other starts run only if it misses the
%                   tolerance, none with "starts", 1. For "levels" and
%                   "phases" it is swept from where it is, for the others
%                   descended from; not for "drives"
%     "certify"     "levels" and "phases" only (true or false; default
%                   false): after the search, a branch and bound over the
%                   whole lattice proves that no setting costs less, or
%                   finds the one that does (then the cheapest of all; of
%                   equal costs the lowest setting, channel 1 first). Its
%                   result does not depend on "threads" either. A
%                   "time_limit" stops it too; Ctrl-C ends it as it ends
%                   the search
%
%   Results:
%     setting  8 x 1  the channel values, as for kind above; for "drives"
%              complex (a column whose imaginary parts are all zero is
%              shown real)
%     cost     the cost of setting, as drive_cost computes it from the
%              same drive vector (equal to the last bits with this build's
%              kernels)
%     info     a struct: evaluations (costs of whole settings, of every
%              kind), starts (how many ran), time (seconds), stop (why it
%              stopped: "starts", "tolerance", "time_limit" or
%              "patience", the last starts lowering the cost no more),
%              local_optimum (for the lattices: true when no
%              change of one channel, or of two together, lowers the cost
%              by more than the tolerance: a setting within the tolerance,
%              returned as the start found it, or one a sweep found no
%              lower neighbour of; [] for the continuous kinds) and threads (the team size);
%              with "certify" also certified (true when no setting costs
%              less than cost, or cost is within the tolerance; false when
%              the time limit stopped the proof), lower_bound (no setting
%              of the lattice costs less: cost when the proof completed, 0
%              when cost is within the tolerance) and nodes (the boxes of
%              the lattice bounded)
%
%   Random stream: uniforms come from Octave's global stream, the one rand
%   uses: eight per start, starts x 8 of them ("drives": sixteen per start,
%   the radius and the angle of each channel in turn), drawn before the
%   first start runs (with "start" too: it takes the place of the first
%   eight). After rand("state", s) two calls with the same arguments give
%   identical results (without a time limit, whatever "threads"), and rand
%   continues as if it had been called once for every uniform drawn.
%
%   Errors (identifier: when):
%     EMLRT:runTime:WrongNumberOfInputs     fewer than 5 arguments, or
%                               more than 13 name-value pairs after them
%     EMLRT:runTime:TooManyOutputArguments  more than 3 results requested
%     drivefit:typeMismatch     kind or an option name is not a text, or a
%                               force array is not a real double of the
%                               size above; the message names it
%     drivefit:unknownKind      kind is not one of the five
%     drivefit:unknownOption    an option name is not one of those above
%                               (the message lists them; a name holding a
%                               NUL character is none of them)
%     drivefit:invalidOption    an option's value is out of range or of the
%                               wrong class (NaN or Inf in A, NaN in b), an
%                               option has no value, or it does not apply to
%                               kind, or only one of "A" and "b" is given,
%                               or "start" is not a setting of the kind
%                               (off its lattice, out of its box, breaking
%                               A*d <= b); the message names the option
%     drivefit:infeasibleConstraints  no amplitudes in [-10, 10] satisfy
%                               A*d <= b (none of the starts could be
%                               moved into them, or a row is bounded by -Inf)
%     drivefit:indexOutOfBounds Px, Py or Fy has fewer rows than Fx has
%                               entries
%     drivefit:outOfMemory      memory ran out
%   No partial result is returned; the next call works normally. Ctrl-C
%   ends a long call the way Octave ends its own work.
%
%   Example:
%     m = struct("Px", zeros(2, 16, 16), "Py", zeros(2, 16, 16));
%     m.Px(:, 1, 2) = 1e-15;  m.Px(:, 2, 1) = 1e-15;   % Fx = 2e-15 * a1 * a2
%     m.Py(:, 3, 3) = 1e-15;                            % Fy = 1e-15 * a3^2 - weight
%     a = [3; -2; 4; 0; 0; 0; 0; 0];
%     Fx = [1; 1] * 2e-15 * a(1) * a(2);
%     Fy = [1; 1] * (1e-15 * a(3)^2 - 3.339997057833991e-11);
%     rand("state", 42);
%     [setting, cost] = drive_optimize("levels", m.Px, Fx, m.Py, Fy)
%
%   See also level_search, level_search_polish, drive_cost.

%!demo
%! m = drive_field_model(5);            % targets of a known set of levels
%! rand("state", 1);
%! [setting, cost, info] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy)
%! drive_cost(setting, m.Px, m.Fx, m.Py, m.Fy)      % the same cost

%!demo
%! % Continuous amplitudes no two of which are more than 12 apart.
%! m = drive_field_model(10);
%! [A, b] = span_constraints(12);
%! rand("state", 1);
%! [a, cost] = drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", A, "b", b)
%! max(a) - min(a)

%!demo
%! % Amplitude and phase of every channel: targets that a complex drive
%! % meets, which neither the levels nor the phases reach.
%! m = drive_field_model(6);
%! c0 = [6; 2; 8; 1; 5; 9; 3; 4] .* exp(1i * [0.3; 2.9; -1.7; 1.1; -2.6; 0.05; 2.2; -0.8]);
%! [~, m.Fx, m.Fy] = drive_cost(c0, m.Px, m.Fx, m.Py, m.Fy);
%! rand("state", 1);
%! [c, cost] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy)
%! [~, cost_of_angles] = drive_optimize("angles", m.Px, m.Fx, m.Py, m.Fy)

%!shared m
%! m = drive_field_model(5);

%!test
%! % Each kind: a setting of its kind, whose cost drive_cost gives.
%! for kind = {"levels", "amplitudes", "phases", "angles"}
%!   rand("state", 2);
%!   [s, cost, info] = drive_optimize(kind{1}, m.Px, m.Fx, m.Py, m.Fy);
%!   assert(size(s), [8, 1]);
%!   if any(strcmp(kind{1}, {"levels", "amplitudes"}))
%!     assert(all(abs(s) <= 10));
%!     u = [s; zeros(8, 1)];
%!   else
%!     assert(all(s >= 0 & s < 16));
%!     u = [10 * cos(s * pi / 8); 10 * sin(s * pi / 8)];
%!   end
%!   if any(strcmp(kind{1}, {"levels", "phases"}))
%!     assert(all(s == round(s)));
%!     assert(info.local_optimum);
%!   end
%!   assert(drive_cost(u, m.Px, m.Fx, m.Py, m.Fy), cost, 1e-12 * max(cost, 1e-12));
%!   assert(info.starts >= 1 && info.evaluations >= info.starts);
%! end

%!test
%! % The targets come from levels: found, to rounding.
%! rand("state", 2);
%! [s, cost] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy);
%! assert(cost < 1e-20);

%!test
%! % Without a time limit the result does not depend on the threads.
%! rand("state", 7);
%! [s1, c1] = drive_optimize("phases", m.Px, m.Fx, m.Py, m.Fy, "threads", 1, "starts", 32);
%! rand("state", 7);
%! [s4, c4] = drive_optimize("phases", m.Px, m.Fx, m.Py, m.Fy, "threads", 4, "starts", 32);
%! assert(isequal([s1; c1], [s4; c4]));

%!test
%! [A, b] = span_constraints(6);
%! rand("state", 2);
%! a = drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", A, "b", b);
%! assert(all(A * diff(a) <= b + 1e-12 * (abs(b) + 1)));

%!test
%! % Complex drives in their discs, whose cost drive_cost gives.
%! rand("state", 2);
%! [c, cost] = drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy, "amplitude", 2);
%! assert(size(c), [8, 1]);
%! assert(all(abs(c) <= 2));
%! assert(drive_cost(c, m.Px, m.Fx, m.Py, m.Fy), cost);

%!error id=drivefit:unknownKind
%! drive_optimize("level", m.Px, m.Fx, m.Py, m.Fy);
%!error id=drivefit:invalidOption
%! drive_optimize("drives", m.Px, m.Fx, m.Py, m.Fy, "amplitude", 0);
%!error id=drivefit:unknownOption
%! drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "rng", 1);
%!error id=drivefit:invalidOption
%! drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy, "starts", 0);
%!error id=drivefit:infeasibleConstraints
%! drive_optimize("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "A", ones(1, 7), "b", -100);

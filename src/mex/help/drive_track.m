% DRIVE_TRACK  The best drive setting for every frame of a moving pattern.
%
%   [settings, costs, info] = drive_track(kind, Px, Fx, Py, Fy, Name, Value, ...)
%
%   Finds, frame by frame, the setting that drive_optimize would find for
%   each frame's targets (the same kinds and the same cost), but starts
%   every frame from the previous frame's setting: a damped Newton descent
%   for "amplitudes" and "angles", lattice moves of one and two channels
%   (and the rounded continuous optimum) for "levels" and "phases". The
%   first frame starts from "start", or, without one, is a full
%   drive_optimize search. Among settings of equal cost (a common shift of
%   every amplitude, a common turn of every phase, changes no force) the
%   one nearest the previous frame's is kept, so that a smooth pattern
%   gives a smooth drive.
%
%   Arguments (real, non-sparse double unless said otherwise):
%     kind  the text "levels", "amplitudes", "phases" or "angles"
%     Px    N x 16 x 16 (one model for all frames) or N x 16 x 16 x T
%           (the model of each frame, as the beads move)
%     Fx    N x T  x-force targets, one column a frame
%     Py    as Px, for the y-forces
%     Fy    N x T  y-force targets
%   Options (names in any case): those of drive_optimize ("starts",
%   "threads", "tolerance", "amplitude", "y_offset", "A", "b", "start"),
%   which its full searches take, and:
%     "time_limit"       seconds per frame (> 0; default Inf), warm start
%                        and fallback together
%     "max_step"         the largest change of any channel from one frame
%                        to the next, and from "start" to the first frame
%                        (> 0; whole steps for "levels" and "phases",
%                        around the circle for the phases; default Inf).
%                        Never exceeded
%     "fallback"         true (default) or false: a frame whose warm result
%                        costs more than tolerance times the cost of no
%                        drive and more than "fallback_factor" times the
%                        previous frame's cost gets a full drive_optimize
%                        search, started from the warm result; the better
%                        of the two is kept (a result beyond "max_step" is
%                        first moved as far towards it as the step allows)
%     "fallback_factor"  that factor (finite, >= 1; default 2)
%
%   Results:
%     settings  8 x T  each frame's setting, as drive_optimize gives one
%     costs     1 x T  their costs (drive_cost's)
%     info      a struct: fallbacks (frames that got a fallback search),
%               fallbacks_kept (those whose search result was kept),
%               searches (full searches: fallbacks and a first frame
%               without "start"), hits (frames within the tolerance),
%               evaluations, time (seconds, the whole call) and
%               frame_time (1 x T, seconds of each frame)
%
%   A frame whose warm result misses the tolerance (with "fallback" on)
%   also moves on the optima of earlier frames that the tracker keeps
%   beside the one it follows, and descends from eight random settings (one
%   for "levels" and "phases"); the lowest within "max_step" is taken. On
%   noisy targets, where the lowest basin changes from frame to frame, that
%   keeps the frames next to a cold search's optimum.
%
%   Random stream: each full search draws from Octave's global stream as
%   drive_optimize does, each random setting 8 uniforms; frames that hit
%   draw nothing. After rand("state", s) two calls with the same arguments
%   give identical results (without a time limit, whatever "threads").
%
%   Errors: those of drive_optimize, and drivefit:typeMismatch when Px,
%   Fx, Py or Fy is not of the sizes above (Fx gives N and T);
%   drivefit:invalidOption names "max_step", "fallback" or
%   "fallback_factor" out of range. No partial result is returned.
%
%   Example:
%     m = drive_field_model(5);
%     rand("state", 1);
%     [settings, costs] = drive_track("levels", m.Px, [m.Fx, m.Fx], m.Py, [m.Fy, m.Fy])
%
%   See also drive_optimize, drive_cost.

%!demo
%! % Amplitudes moving smoothly over 20 frames, within a slew of 1.
%! m = drive_field_model(6);
%! [Fx, Fy] = deal(zeros(6, 20));
%! for t = 1:20
%!   [~, Fx(:, t), Fy(:, t)] = drive_cost(4 * sin(2 * pi * (t / 40 + (0:7)' / 8)), m.Px, m.Fx, m.Py, m.Fy);
%! end
%! rand("state", 1);
%! [settings, costs, info] = drive_track("amplitudes", m.Px, Fx, m.Py, Fy, "max_step", 1);
%! disp(costs);  info.hits

%!shared m, path, Fx, Fy, Lx, Ly
%! m = drive_field_model(6);
%! % Targets of a setting moving smoothly: amplitudes swinging about
%! % their centres over 40 frames (F), and the nearest levels (L).
%! path = zeros(8, 40);
%! [Fx, Fy, Lx, Ly] = deal(zeros(6, 40));
%! for t = 1:40
%!   path(:, t) = 4 * sin(2 * pi * (0.5 * t / 40 + (0:7)' / 8));
%!   [~, Fx(:, t), Fy(:, t)] = drive_cost(path(:, t), m.Px, m.Fx, m.Py, m.Fy);
%!   [~, Lx(:, t), Ly(:, t)] = drive_cost(round(path(:, t)), m.Px, m.Fx, m.Py, m.Fy);
%! end

%!test
%! % A smooth reachable path: every frame meets its targets, within the slew.
%! [s, c, info] = drive_track("amplitudes", m.Px, Fx, m.Py, Fy, "start", path(:, 1), "max_step", 0.5);
%! assert(size(s), [8, 40]);
%! assert(size(c), [1, 40]);
%! assert(max(max(abs(diff([path(:, 1), s], 1, 2)))) <= 0.5);
%! assert(info.hits, 40);

%!test
%! % Whatever the threads, the same results.
%! Lx = Lx(:, [1:20, 40:-1:21]);  Ly = Ly(:, [1:20, 40:-1:21]);   % a jump
%! rand("state", 3);
%! [s1, c1, i1] = drive_track("levels", m.Px, Lx, m.Py, Ly, "threads", 1, "max_step", 2, "starts", 16);
%! rand("state", 3);
%! [s3, c3] = drive_track("levels", m.Px, Lx, m.Py, Ly, "threads", 3, "max_step", 2, "starts", 16);
%! assert(isequal([s1; c1], [s3; c3]));
%! assert(max(max(abs(diff(s1, 1, 2)))) <= 2);

%!error id=drivefit:invalidOption
%! drive_track("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "max_step", 0);
%!error id=drivefit:invalidOption
%! drive_track("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "fallback", 2);
%!error id=drivefit:unknownOption
%! drive_track("amplitudes", m.Px, m.Fx, m.Py, m.Fy, "slew", 1);
%!error id=drivefit:typeMismatch
%! drive_track("amplitudes", m.Px, [m.Fx, m.Fx], m.Py, m.Fy);

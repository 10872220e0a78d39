% DRIVEFIT  Drive settings of eight channels that meet target bead forces.
%
%   Each search finds the amplitudes (or the phases) of eight drive channels
%   so that the modelled forces on N beads approach target forces. A bead's
%   force is a quadratic form of the 16-element drive vector u: the x-force
%   u'*Px_k*u with Px_k = squeeze(Px(k,:,:)), likewise the y-force. Every
%   search minimises the sum over the beads of the squared force errors in
%   fN (1e-15 N); a cost below about 1 means every force is met to 1 fN.
%
%   Where to start:
%     drivefit_demo                 every search on a toy model, side by side
%     m = drive_field_model(5);     a model whose targets a known drive meets
%     rand("state", 1);             makes the run reproducible
%     [setting, cost] = drive_optimize("levels", m.Px, m.Fx, m.Py, m.Fy)
%
%   Searches (help NAME for each; demo NAME and test NAME run their demos
%   and tests):
%     drive_optimize       the best setting itself: integer or continuous
%                          amplitudes (optionally A*d <= b), phase steps or
%                          continuous phases, in milliseconds. Start here.
%     drive_track          the best setting of every frame of a moving
%                          pattern, each frame warm from the last
%     level_search         anneal eight amplitudes -10 ... 10 from a start
%     angle_search         anneal eight phases (1/16 turn steps) from a start
%     level_search_multi   the best of four amplitude anneals from random starts
%     angle_search_multi   the best of four phase anneals from random starts
%     level_search_polish  four parallel amplitude anneals, the best refined in
%                          continuous amplitudes; its y-targets differ, see
%                          convert_fy
%
%   Helpers:
%     drive_cost           the cost a search minimises, and the forces of a drive
%     convert_fy           y-targets of the other searches for level_search_polish
%     drive_field_model    the toy model: eight electrodes, N beads
%     span_constraints     the 57 inequalities A*d <= b keeping amplitudes within
%                          a span (level_search_polish, drive_optimize)
%
%   Reproducible runs: the searches but level_search_polish draw from
%   Octave's rand stream (rand("state", s) fixes them); level_search_polish
%   draws from streams of its own (see its help).
%
%   See also level_search, angle_search, level_search_multi,
%   angle_search_multi, level_search_polish, drive_optimize, drive_track, drive_cost,
%   convert_fy.

%!demo
%! drivefit_demo                        % every search on the toy model, side by side

%!test
%! % Every function the overview names is there: the plug-ins and the helpers.
%! for name = {"drive_optimize", "level_search", "angle_search", "level_search_multi", ...
%!             "angle_search_multi", "level_search_polish", "drive_track"}
%!   assert(exist(name{1}, "file"), 3);
%! end
%! for name = {"drive_cost", "convert_fy", "drive_field_model", "span_constraints", "drivefit_demo"}
%!   assert(exist(name{1}, "file"), 2);
%! end

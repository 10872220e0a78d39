% drive_cost is the cost each search minimises, operation for operation, and
% convert_fy gives level_search_polish the targets made for the others.
m = drive_field_model(5);
[A, b] = span_constraints();

%% The single anneals' results cost what they return, bit for bit, also
%% with an infinite entry where the drive is zero (the cost is then NaN).
models = {m, setfield(m, "Px", m.Px * 3), setfield(m, "Py", subsasgn(m.Py, substruct("()", {2, 12, 3}), Inf))};
for k = 1:numel(models)
  mk = models{k};
  rand("state", k);
  [a, c] = level_search(10 * ones(8, 1), mk.Px, mk.Fx, mk.Py, mk.Fy);
  assert(same_bits({drive_cost(a, mk.Px, mk.Fx, mk.Py, mk.Fy)}, {c}));
  rand("state", k);
  [p, c] = angle_search(7, zeros(8, 1), mk.Px, mk.Fx, mk.Py, mk.Fy);
  u = [7 * cos(p * pi / 8); 7 * sin(p * pi / 8)];
  assert(same_bits({drive_cost(u, mk.Px, mk.Fx, mk.Py, mk.Fy, "angle_search")}, {c}));
end
assert(drive_cost(zeros(8, 1), zeros(0, 16, 16), [], zeros(0, 16, 16), []), 0);

%% The polish's first call after loading (the same start on any team size),
%% given the others' targets through convert_fy, meets them as the demo
%% shows; given them unconverted it misses every y-target.
Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");
assert(convert_fy(Fy_, "level_search_polish", "level_search"), m.Fy, 1e-25);
assert(isequal(convert_fy(m.Fy, "level_search", "angle_search_multi"), m.Fy));
clear level_search_polish;
a = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b);
assert(drive_cost(a, m.Px, m.Fx, m.Py, Fy_, "level_search_polish") < 1e-2);
assert(drive_cost(a, m.Px, m.Fx, m.Py, m.Fy) < 1e-2);
clear level_search_polish;
a = level_search_polish(m.Px, m.Fx, m.Py, m.Fy, A, b);
assert(drive_cost(a, m.Px, m.Fx, m.Py, m.Fy, "level_search_polish") > 1e4);

%% Wrong use is an error with an identifier.
expect_error(@() drive_cost(m.truth, m.Px, m.Fx, m.Py, m.Fy, "level_search_polsh"), ...
             "drivefit:unknownSearch", "level_search_polish");
% convert_fy blames its own argument, not the drive_cost it asks.
expect_error(@() convert_fy(m.Fy, "level_search", "polish"), "drivefit:unknownSearch", ...
             "convert_fy: to must be", "level_search_polish");
expect_error(@() convert_fy(m.Fy, "levels", "level_search"), "drivefit:unknownSearch", ...
             "convert_fy: from must be");
assert(isequal(convert_fy(m.Fy, "level_search", "drive_optimize"), m.Fy));
expect_error(@() drive_cost(ones(7, 1), m.Px, m.Fx, m.Py, m.Fy), "drivefit:typeMismatch");
expect_error(@() drive_cost(m.truth, m.Px(1:2, :, :), m.Fx, m.Py, m.Fy), "drivefit:indexOutOfBounds");
printf("test_drive_cost: passed\n");

function Fy_to = convert_fy(Fy, from, to)
% CONVERT_FY  Move y-force targets between the searches' two conventions.
%
%   Fy_ = convert_fy(Fy, from, to)
%
%   The searches compare the modelled y-force u'*Py_k*u minus a constant
%   offset with the targets Fy. level_search, angle_search,
%   level_search_multi and angle_search_multi subtract 3.339997057833991e-11
%   (the bead's weight in the shipped model); level_search_polish subtracts
%   9.017992056151775e-13. The same Fy therefore asks the two kinds of
%   search for different forces: given to level_search_polish, the targets
%   of the others ask for y-forces 3.25e-11 N away from the intended ones,
%   and on the shipped model the polish then ends with a cost of 1e5 or
%   more instead of below 1. convert_fy gives the targets that ask search
%   "to" for the forces that Fy asks of search "from":
%
%     Fy_ = Fy + (offset of from - offset of to)
%
%   Arguments:
%     Fy    N x 1 y-force targets in the convention of search "from"
%     from  the name of the search Fy was made for, e.g. "level_search"
%     to    the name of the search the targets are for, e.g.
%           "level_search_polish"
%
%   Result:
%     Fy_   N x 1 targets for search "to" (Fy itself when both subtract
%           the same offset)
%
%   Example:
%     m = drive_field_model(5);         % targets for level_search and the others
%     [A, b] = span_constraints();
%     Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");
%     a = level_search_polish(m.Px, m.Fx, m.Py, Fy_, A, b);
%     cost = drive_cost(a, m.Px, m.Fx, m.Py, Fy_, "level_search_polish")
%                                       % 5.3e-4 in the first call after
%                                       % loading: the targets met
%
%   See also drive_cost, level_search_polish, drivefit.
  if nargin != 3
    print_usage();
  end
  % The offset each search subtracts, read from the cost of a zero drive.
  shift = y_offset(from, "from") - y_offset(to, "to");
  Fy_to = Fy;
  if shift != 0
    Fy_to = Fy + shift;
  end
end

% drive_cost knows the offsets: the y-force of a zero drive on one bead is
% minus the offset. A name it does not know is this function's argument
% error, not drive_cost's.
function offset = y_offset(search, argument)
  try
    [~, ~, fy] = drive_cost(zeros(16, 1), zeros(1, 16, 16), 0, zeros(1, 16, 16), 0, search);
  catch err
    if strcmp(err.identifier, "drivefit:unknownSearch")
      error("drivefit:unknownSearch", "convert_fy: %s%s", argument, ...
            regexprep(err.message, '^drive_cost: search', ''));
    end
    rethrow(err);
  end
  offset = -fy;
end

%!demo
%! m = drive_field_model(5);
%! Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");
%! [m.Fy, Fy_]                           % 3.25e-11 N apart

%!test
%! m = drive_field_model(5);
%! Fy_ = convert_fy(m.Fy, "level_search", "level_search_polish");
%! % The converted targets ask the polish for the forces the others are asked for.
%! assert(drive_cost(m.truth, m.Px, m.Fx, m.Py, Fy_, "level_search_polish") < 1e-2);
%! assert(convert_fy(Fy_, "level_search_polish", "level_search"), m.Fy, 1e-25);
%! assert(isequal(convert_fy(m.Fy, "angle_search", "drive_optimize"), m.Fy));

%!error <convert_fy: to must be the name of one of the searches> convert_fy(0, "level_search", "polish")
%!error <convert_fy: from must be> convert_fy(0, "levels", "level_search")

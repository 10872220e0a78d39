% help NAME in build/mex: the usage text of every built plug-in (read from
% the NAME.m beside NAME.mex; calls still go to the .mex) and of the helpers
% shipped beside them, the overview `help drivefit`, and every example in
% them runs as written, twice with the same results; `test NAME` passes and
% `demo NAME` runs for each of them and the demo. (The snippets of the
% README and of docs/ are test_doc_snippets'.)
plugins = {"level_search", "angle_search", "level_search_multi", ...
           "angle_search_multi", "level_search_polish", "drive_optimize", "drive_track"};
helpers = {"drive_cost", "convert_fy", "drive_field_model", "span_constraints"};
built = plugins(cellfun(@(n) exist(n, "file") == 3, plugins));

% The code between a line "Example..." and "See also", or a whole snippet,
% run in a workspace of its own; returns the variables it left.
function vars = run_example(code)
  evalc(code);
  clear code;
  names = who();
  vars = cell(size(names));
  for i = 1:numel(names)
    vars{i} = eval(names{i});
  end
end
function code = example_of(name)
  lines = strsplit(get_help_text(name), "\n");
  first = find(! cellfun(@isempty, regexp(lines, '^\s*Example')), 1);
  last = find(! cellfun(@isempty, regexp(lines, '^\s*See also')), 1) - 1;
  assert(! isempty(first) && ! isempty(last), "the help of %s has no example", name);
  code = strjoin(lines(first + 1:last), "\n");
end
function run_twice(what, code)
  clear level_search_polish;           % its streams start again from their seeds
  first = run_example(code);
  clear level_search_polish;
  again = run_example(code);
  assert(isequaln(first, again), "the example of %s gives other results the second time", what);
end

for k = 1:numel(built)
  name = built{k};
  text = evalc(["help " name]);
  for part = {[name "("], "Arguments", "Random stream", "rand(\"state\"", "Errors", "Example", ...
              "drive_cost"}
    assert(! isempty(strfind(text, part{1})), "the help of %s lacks \"%s\"", name, part{1});
  end
  run_twice(name, example_of(name));
  assert(exist(name, "file") == 3, "%s is no longer the .mex", name);
end
for k = 1:numel(helpers)
  name = helpers{k};
  assert(exist(name, "file") == 2, "%s is not beside the plug-ins", name);
  text = evalc(["help " name]);
  assert(! isempty(strfind(text, [name "("])), "the help of %s lacks its call form", name);
  run_twice(name, example_of(name));
end

% Their test and demo blocks, and the overview's and the demo's.
addpath(fullfile(fileparts(mfilename("fullpath")), "..", "..", "examples"));
for name = [built, helpers, {"drivefit", "drivefit_demo"}]
  check_test_blocks(name{1});
end

% The overview names every search, every helper and where to start.
overview = evalc("help drivefit");
for part = [built, helpers, {"drivefit_demo"}]
  assert(! isempty(strfind(overview, part{1})), "help drivefit does not name %s", part{1});
end

printf("test_help: %s, %s\n", strjoin(built, ", "), strjoin(helpers, ", "));

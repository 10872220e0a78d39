% help NAME in build/mex: the usage text of every built plug-in, read from
% the NAME.m beside NAME.mex (calls still go to the .mex), and its example
% runs as written.
names = {"level_search", "angle_search", "level_search_multi", ...
         "angle_search_multi", "level_search_polish", "drive_optimize"};
built = names(cellfun(@(n) exist(n, "file") == 3, names));
function run_example(code)   % in a workspace of its own
  eval(code);
end
for k = 1:numel(built)
  name = built{k};
  text = evalc(["help " name]);
  for part = {[name "("], "Arguments", "Random stream", "rand(\"state\"", "Errors", "Example"}
    assert(! isempty(strfind(text, part{1})), "the help of %s lacks \"%s\"", name, part{1});
  end
  lines = strsplit(get_help_text(name), "\n");
  first = find(! cellfun(@isempty, regexp(lines, '^\s*Example')), 1);
  last = find(! cellfun(@isempty, regexp(lines, '^\s*See also')), 1) - 1;
  run_example(strjoin(lines(first + 1:last), "\n"));
  assert(exist(name, "file") == 3, "%s is no longer the .mex", name);
end
printf("test_help: %s\n", strjoin(built, ", "));

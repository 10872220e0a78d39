function test_doc_snippets(build_dir, cmake, cxx, pkg_config)
% TEST_DOC_SNIPPETS  Every snippet of the README and of docs/ runs as
%   written, from the repository's root:
%   - Octave ones in this interpreter, twice, with the same results (but the
%     package's install, which its own test runs);
%   - Python ones as scripts of their own with /usr/bin/python3 on the
%     package built into BUILD_DIR/python (a script, as users run them, so
%     a Dask snippet without its __main__ guard hangs or fails here too);
%   - C++ ones (whole programs) compiled with the flags and libraries of
%     drivefit.pc, against the build installed in a scratch prefix, and run.
%   Their links to files of the repository lead to files.
  root = fullfile(fileparts(mfilename("fullpath")), "..", "..");
  files = [{fullfile(root, "README.md")}, ...
           cellfun(@(f) fullfile(root, "docs", f), {dir(fullfile(root, "docs", "*.md")).name}, ...
                   "uniformoutput", false)];
  assert(numel(files) > 1, "no pages in docs/");
  old = cd(root);
  restore = onCleanup(@() cd(old));
  scratch = tempname();
  mkdir(scratch);
  remove = onCleanup(@() confirm_and_remove(scratch));

  ran = struct("octave", 0, "python", 0, "cpp", 0);
  found = ran;
  python = python_runner(fullfile(build_dir, "python"), scratch);
  cpp = [];
  for f = files
    text = fileread(f{1});
    [folder, page] = fileparts(f{1});
    % Every link to a file of the repository leads to one.
    for link = regexp(text, '\]\(([^)#:]+)\)', "tokens")
      assert(exist(fullfile(folder, link{1}{1}), "file") > 0, "%s.md links to %s, which is not there", ...
             page, link{1}{1});
    end
    for s = regexp(text, '```(octave|python|cpp)\n(.*?)```', "tokens")
      [language, code] = deal(s{1}{:});
      what = sprintf("%s.md, a %s snippet", page, language);
      found.(language)++;
      switch language
        case "octave"
          if isempty(strfind(code, "pkg install"))
            run_octave_twice(what, code);
            ran.octave++;
          end
        case "python"
          ran.python += python(what, code);
        case "cpp"
          if isempty(cpp)
            cpp = cpp_runner(build_dir, cmake, cxx, pkg_config, scratch);
          end
          cpp(what, code);
          ran.cpp++;
      end
    end
  end
  assert(found.octave > 0 && found.python > 0 && found.cpp > 0, "no snippet of some language");
  printf("test_doc_snippets: %d pages; of their %d Octave, %d Python and %d C++ snippets\n", ...
         numel(files), found.octave, found.python, found.cpp);
  printf("  %d, %d and %d ran\n", ran.octave, ran.python, ran.cpp);
end

% The code run in a workspace of its own; the variables it left (but the
% time a search took, which its info struct records).
function vars = run_octave(code)
  evalc(code);
  clear code;
  names = who();
  vars = cell(size(names));
  for i = 1:numel(names)
    vars{i} = eval(names{i});
    if isstruct(vars{i}) && isfield(vars{i}, "time")
      vars{i} = rmfield(vars{i}, "time");
    end
  end
end

function run_octave_twice(what, code)
  saved = path();                      % a snippet's relative addpath stays there
  clear level_search_polish;           % its streams start again from their seeds
  first = run_octave(code);
  clear level_search_polish;
  again = run_octave(code);
  path(saved);
  assert(isequaln(first, again), "%s gives other results the second time", what);
end

% run(what, code) runs a Python snippet, or says why it cannot yet and
% returns 0. drive_optimize arrives in Python apart from these pages: until
% then its snippets are skipped, with a message.
function run = python_runner(package_dir, scratch)
  assert(exist(fullfile(package_dir, "drivefit", "__init__.py"), "file") == 2, ...
         "no Python package built in %s", package_dir);
  env = sprintf("PYTHONPATH='%s'", package_dir);
  [status, output] = system(sprintf("%s /usr/bin/python3 -c \"import drivefit\" 2>&1", env));
  assert(status == 0, "the Python package does not import:\n%s", output);
  [status, ~] = system(sprintf("%s /usr/bin/python3 -c \"import drivefit; drivefit.drive_optimize\" 2>&1", env));
  has_optimize = status == 0;
  count = 0;
  function ran = run_snippet(what, code)
    ran = 0;
    if ! has_optimize && ! isempty(strfind(code, "drive_optimize"))
      printf("skipped %s: this build's Python package has no drivefit.drive_optimize yet\n", what);
      return;
    end
    count++;
    script = fullfile(scratch, sprintf("snippet_%d.py", count));
    fid = fopen(script, "w");
    fputs(fid, code);
    fclose(fid);
    [status, output] = system(sprintf("%s timeout 300 /usr/bin/python3 '%s' 2>&1", env, script));
    assert(status == 0, "%s failed (%d):\n%s\n%s", what, status, code, output);
    ran = 1;
  end
  run = @run_snippet;
end

% run(what, code) builds a C++ program with drivefit.pc's flags and runs it.
function run = cpp_runner(build_dir, cmake, cxx, pkg_config, scratch)
  prefix = fullfile(scratch, "prefix");
  shell(sprintf("'%s' --install '%s' --prefix '%s' >/dev/null", cmake, build_dir, prefix), ...
        "installing the build");
  pc = glob(fullfile(prefix, "*", "pkgconfig", "drivefit.pc"));
  if isempty(pc)
    pc = glob(fullfile(prefix, "*", "*", "pkgconfig", "drivefit.pc"));
  end
  assert(! isempty(pc), "the install has no drivefit.pc");
  flags = strtrim(shell(sprintf("PKG_CONFIG_PATH='%s' '%s' --cflags --libs drivefit", ...
                                fileparts(pc{1}), pkg_config), "pkg-config"));
  count = 0;
  function run_snippet(what, code)
    assert(! isempty(strfind(code, "int main")), "%s is no whole program", what);
    count++;
    source = fullfile(scratch, sprintf("snippet_%d.cpp", count));
    program = fullfile(scratch, sprintf("snippet_%d", count));
    fid = fopen(source, "w");
    fputs(fid, code);
    fclose(fid);
    shell(sprintf("'%s' '%s' %s -o '%s' 2>&1", cxx, source, flags, program), ["compiling " what]);
    shell(sprintf("'%s' 2>&1", program), ["running " what]);
  end
  run = @run_snippet;
end

function output = shell(command, what)
  [status, output] = system(command);
  assert(status == 0, "%s failed (%d): %s\n%s", what, status, command, output);
end

function confirm_and_remove(folder)
  confirm_recursive_rmdir(false);
  rmdir(folder, "s");
end

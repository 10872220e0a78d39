function test_octave_package(tarball, mex_dir)
% TEST_OCTAVE_PACKAGE  The package installs and loads in a scratch prefix,
%   its help texts, tests and demos are found, its licence is recorded, and
%   every plug-in it holds gives the results of build/mex bit for bit from
%   the same random stream.
%   Nothing outside a temporary directory is touched: the prefix and both
%   package lists point into it, and the install is local.
  expected = plugin_results();
  examples_dir = fileparts(which("drivefit_demo"));   % the repository's

  scratch = tempname();
  mkdir(scratch);
  cleanup = onCleanup(@() remove_scratch(scratch, mex_dir));
  pkg("prefix", fullfile(scratch, "share"), fullfile(scratch, "arch"));
  pkg("local_list", fullfile(scratch, "local_list"));
  pkg("global_list", fullfile(scratch, "global_list"));
  pkg("install", "-local", tarball);
  rmpath(mex_dir);
  pkg("load", "drivefit");

  got = plugin_results();
  installed = fullfile(scratch, "arch");
  for name = fieldnames(got)'
    where = got.(name{1}).file;
    assert(strncmp(where, installed, numel(installed)) && strcmp(where(end-3:end), ".mex"), ...
           "%s resolves to %s, not to the package", name{1}, where);
    check_help(name{1});
    check_test_blocks(name{1});         % `test NAME` and `demo NAME` after pkg install
  end
  check_licence(pkg("list"){1});
  same_results(got, expected, "package against build");
  rmpath(examples_dir);
  assert(strncmp(which("drivefit_demo"), fullfile(scratch, "share"), numel(fullfile(scratch, "share"))), ...
         "the demo is not the package's");
  evalc("drivefit_demo()");       % the package's demo runs on the package's plug-ins
  % The helpers and the overview come with the package too.
  share = fullfile(scratch, "share");
  for name = {"drive_cost", "convert_fy", "drive_field_model", "span_constraints", "drivefit"}
    assert(strncmp(which(name{1}), share, numel(share)), "%s is not the package's", name{1});
  end
  assert(! isempty(strfind(evalc("help drivefit"), "level_search_polish")));
  % The README's command removes it again.
  pkg uninstall -local drivefit
  assert(isempty(pkg("list")), "drivefit is still installed");
  printf("test_octave_package: %s equal the build bit for bit\n", strjoin(fieldnames(got)', ", "));
end

% help NAME prints the usage text, while NAME still calls the .mex.
function check_help(name)
  text = evalc(["help " name]);
  for part = {[name "("], "Arguments", "Random stream", "rand(\"state\"", "Errors", "Example"}
    assert(! isempty(strfind(text, part{1})), "the help of %s lacks \"%s\"", name, part{1});
  end
  assert(exist(name, "file") == 3, "%s is not the .mex", name);
end

% The installed package says what its licence is, and carries the text.
function check_licence(installed)
  assert(installed.name, "drivefit");
  description = fileread(fullfile(installed.dir, "packinfo", "DESCRIPTION"));
  for field = {"License: BSD-3-Clause", "Url: ", "BuildRequires: "}
    assert(! isempty(strfind(description, field{1})), "DESCRIPTION lacks \"%s\"", field{1});
  end
  copying = fileread(fullfile(installed.dir, "packinfo", "COPYING"));
  assert(! isempty(strfind(copying, "BSD 3-Clause License")), "COPYING is not the licence");
end

function remove_scratch(scratch, mex_dir)
  if ! isempty(pkg("list"))
    pkg("unload", "drivefit");
  end
  addpath(mex_dir);
  confirm_recursive_rmdir(false);
  rmdir(scratch, "s");
end

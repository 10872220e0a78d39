function test_octave_package(tarball, mex_dir)
% TEST_OCTAVE_PACKAGE  The package installs and loads in a scratch prefix,
%   its help texts are found, and every plug-in it holds gives the results
%   of build/mex bit for bit from the same random stream.
%   Nothing outside a temporary directory is touched: the prefix and both
%   package lists point into it, and the install is local.
  names = {"level_search", "angle_search", "level_search_multi", ...
           "angle_search_multi", "level_search_polish"};
  rand("state", 12);
  [Px, Fx, Py, Fy] = random_model(5);
  [A, b] = span_constraints();
  args = struct("level_search", {{[0; 20; 10; 3; 4; 5; 6; 7], Px, Fx, Py, Fy}}, ...
                "angle_search", {{10, [0; 15; 8; 3; 4; 5; 6; 7], Px, Fx, Py, Fy}}, ...
                "level_search_multi", {{Px, Fx, Py, Fy}}, ...
                "angle_search_multi", {{Px, Fx, Py, Fy}}, ...
                "level_search_polish", {{Px, Fx, Py, Fy, A, b}});

  % The plug-ins of this build; level_search_polish is loaded afresh here,
  % as it will be from the package, so both runs start its streams alike.
  built = names(cellfun(@(n) exist(n, "file") == 3, names));
  expected = struct();
  for k = 1:numel(built)
    expected.(built{k}) = run_plugin(built{k}, args.(built{k}));
  end

  scratch = tempname();
  mkdir(scratch);
  cleanup = onCleanup(@() remove_scratch(scratch, mex_dir));
  pkg("prefix", fullfile(scratch, "share"), fullfile(scratch, "arch"));
  pkg("local_list", fullfile(scratch, "local_list"));
  pkg("global_list", fullfile(scratch, "global_list"));
  pkg("install", "-local", tarball);
  rmpath(mex_dir);
  pkg("load", "drivefit");

  installed = fullfile(scratch, "arch");
  for k = 1:numel(built)
    name = built{k};
    where = which(name);
    assert(strncmp(where, installed, numel(installed)) && strcmp(where(end-3:end), ".mex"), ...
           "%s resolves to %s, not to the package", name, where);
    text = get_help_text(name);
    assert(! isempty(strfind(text, [name "("])), "no usage line in the help of %s", name);
    assert(! isempty(strfind(text, "Errors")), "no errors in the help of %s", name);
    got = run_plugin(name, args.(name));
    assert(same_bits(got, expected.(name)), "%s: package and build differ", name);
  end
  printf("test_octave_package: %d plug-ins (%s) equal the build bit for bit\n", ...
         numel(built), strjoin(built, ", "));
end

function r = run_plugin(name, args)
  rand("state", 99);
  if any(strcmp(name, {"level_search", "angle_search"}))   % these return a cost
    [r.value, r.cost] = feval(name, args{:});
  else
    r.value = feval(name, args{:});
  end
  r.stream = rand("state");   % where the search left Octave's stream
end

function same = same_bits(a, b)
  same = isequal(fieldnames(a), fieldnames(b));
  for f = fieldnames(a)'
    x = a.(f{1}); y = b.(f{1});
    if isfloat(x)
      x = typecast(x(:), "uint64"); y = typecast(y(:), "uint64");
    end
    same = same && isequal(x, y);
  end
end

function [A, b] = span_constraints()
  % The amplitudes span at most 20 levels, and the first difference is >= 0.
  A = zeros(57, 7); b = zeros(57, 1); row = 0;
  for i = 1:7
    for j = i:7
      A(row + 1, i:j) = 1; A(row + 2, i:j) = -1; b(row + (1:2)) = 20;
      row = row + 2;
    end
  end
  A(57, 1) = -1;
end

function remove_scratch(scratch, mex_dir)
  pkg("unload", "drivefit");
  addpath(mex_dir);
  confirm_recursive_rmdir(false);
  rmdir(scratch, "s");
end

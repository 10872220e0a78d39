function test_build_mex(mex_dir)
% TEST_BUILD_MEX  build_mex.m, run in Octave, builds plug-ins that give the
%   results of the CMake build bit for bit, with their help texts beside.
  expected = plugin_results();
  out = tempname();
  cleanup = onCleanup(@() remove_output(out, mex_dir));
  build_mex(out);
  rmpath(mex_dir);
  addpath(out);
  got = plugin_results();
  for name = fieldnames(got)'
    assert(strcmp(fileparts(got.(name{1}).file), out), "%s was not called from %s", name{1}, out);
    assert(! isempty(strfind(get_help_text(name{1}), [name{1} "("])), "no help for %s", name{1});
  end
  same_results(got, expected, "build_mex against CMake");
  printf("test_build_mex: %s equal the CMake build bit for bit\n", strjoin(fieldnames(got)', ", "));
end

function remove_output(out, mex_dir)
  rmpath(out);
  addpath(mex_dir);
  confirm_recursive_rmdir(false);
  if exist(out, "dir"), rmdir(out, "s"); end
end

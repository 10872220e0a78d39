% fork() across the threaded plug-ins: whichever of them ran a team in the
% parent, a forked child's threaded calls of any of them finish and give the
% parent's bits. Each pair runs in an interpreter of its own, started by this
% one after its own threads ran, so each also starts with an inherited record
% of another process's pool.
here = fileparts(mfilename("fullpath"));
mex_dir = fileparts(which("drive_optimize"));
rand("state", 1);
[Px, Fx, Py, Fy] = random_model(3);
drive_optimize("levels", Px, Fx, Py, Fy, "threads", 4);

pairs = {"level_search_polish", "drive_optimize"
         "drive_optimize", "level_search_polish"
         "drive_optimize", "drive_optimize"
         "level_search_polish", "level_search_polish"};
for i = 1:rows(pairs)
  code = sprintf("addpath('%s'); addpath('%s'); fork_pair_check('%s', '%s')", mex_dir, here, ...
                 pairs{i, 1}, pairs{i, 2});
  [status, out] = system(sprintf("OMP_NUM_THREADS=4 timeout 120 %s --eval \"%s\"", ...
                                 octave_command(), code));
  assert(status == 0, "%s after %s: %s", pairs{i, 2}, pairs{i, 1}, out);
end
disp("test_fork: all passed");

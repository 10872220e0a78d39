function fork_pair_check(first, second)
% FORK_PAIR_CHECK  In a fresh interpreter: once the threaded plug-in `first`
%   has run a team, a forked child's calls of the threaded plug-in `second`
%   finish and give what the parent's next call gives, bit for bit. Each is
%   "level_search_polish" or "drive_optimize" (four threads). The parent
%   waits at most 60 s for the child and then kills it.
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "..", "examples"));  % span_constraints
  rand("state", 3);
  [Px, Fx, Py, Fy] = random_model(4);
  [A, b] = span_constraints();
  run_plugin(first, Px, Fx, Py, Fy, A, b);
  % This interpreter was started by one whose threads had run: the record
  % of the pool's owner it inherited through exec() is not taken for its own.
  assert(str2double(getenv("DRIVEFIT_POOL_OWNER")), getpid());
  answer = tempname();
  pid = fork();
  if pid == 0
    % The child: its result, then a second call, which must work too.
    a = run_plugin(second, Px, Fx, Py, Fy, A, b);
    run_plugin(second, Px, Fx, Py, Fy, A, b);
    save("-binary", answer, "a");
    exit(0);
  end
  assert(pid > 0, "fork failed");
  t0 = tic;
  while waitpid(pid, WNOHANG()) != pid
    if toc(t0) > 60
      kill(pid, SIG().KILL);
      waitpid(pid);
      error("fork:hang", "%s in the child forked after %s did not finish within 60 s", ...
            second, first);
    end
    pause(0.02);
  end
  parent = run_plugin(second, Px, Fx, Py, Fy, A, b);
  assert(exist(answer, "file") == 2, "the forked child gave no result");
  child = load(answer).a;
  delete(answer);
  assert(same_bits(child, parent), "child %s, parent %s", disp_bits(child), disp_bits(parent));
  printf("fork_pair_check: %s after %s: the child's calls equal the parent's\n", second, first);
end

% The plug-in's results, and for drive_optimize the stream after the call.
function out = run_plugin(name, Px, Fx, Py, Fy, A, b)
  switch name
    case "level_search_polish"
      out = {level_search_polish(Px, Fx, Py, Fy, A, b)};
    case "drive_optimize"
      [s, c, info] = drive_optimize("levels", Px, Fx, Py, Fy, "threads", 4, "starts", 12);
      assert(info.threads >= 1);
      out = {s, c, info.evaluations, rand(2, 1)};
  end
end

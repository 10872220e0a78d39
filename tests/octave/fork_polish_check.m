function fork_polish_check()
% FORK_POLISH_CHECK  In a fresh interpreter: once level_search_polish has run
%   (and its threads exist), a forked child's call finishes and gives what
%   the parent's next call gives, bit for bit. The parent waits at most 60 s
%   for the child and then kills it.
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "..", "examples"));  % span_constraints
  rand("state", 3);
  [Px, Fx, Py, Fy] = random_model(4);
  [A, b] = span_constraints();
  level_search_polish(Px, Fx, Py, Fy, A, b);
  answer = tempname();
  pid = fork();
  if pid == 0
    % The child: its result, then a second call, which must work too.
    a = level_search_polish(Px, Fx, Py, Fy, A, b);
    level_search_polish(Px, Fx, Py, Fy, A, b);
    save("-binary", answer, "a");
    exit(0);
  end
  assert(pid > 0, "fork failed");
  t0 = tic;
  while waitpid(pid, WNOHANG()) != pid
    if toc(t0) > 60
      kill(pid, SIG().KILL);
      waitpid(pid);
      error("polish:fork", "the forked child's call did not finish within 60 s");
    end
    pause(0.02);
  end
  parent = level_search_polish(Px, Fx, Py, Fy, A, b);
  assert(exist(answer, "file") == 2, "the forked child gave no result");
  child = load(answer).a;
  delete(answer);
  assert(same_bits({child}, {parent}), "child %s, parent %s", disp_bits({child}), disp_bits({parent}));
  printf("fork_polish_check: the child's call equals the parent's\n");
end

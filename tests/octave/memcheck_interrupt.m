function memcheck_interrupt(name, delay)
% MEMCHECK_INTERRUPT  Calls plug-in `name` on a model of 3000 beads, over and
%   over, and has the system send this interpreter SIGINT after `delay`
%   seconds, so that Ctrl-C lands inside a call. Run in an interactive
%   session (memcheck.sh), where the interrupted line is abandoned and the
%   session goes on. Prints "NAME not interrupted" if it never was.
%
%   Under valgrind the interpreter now and then misses a SIGINT, in its own
%   loops too; a second signal follows 20 s later while the call's marker
%   file exists (the next call removes it) and says so.
  global memcheck_marker
  if ! isempty(memcheck_marker) && exist(memcheck_marker, "file"), delete(memcheck_marker); end
  table = plugin_table();
  p = table(strcmp({table.name}, name));
  if ! p.available, printf("%s is not built; skipped\n", name); return; end
  rand("state", 1);
  [m.Px, m.Fx, m.Py, m.Fy] = random_model(3000);
  args = p.normal_args(m);
  out = cell(1, numel(p.outputs));
  memcheck_marker = tempname();
  fclose(fopen(memcheck_marker, "w"));
  system(sprintf(["sleep %g; kill -INT %d; sleep 20; [ -e '%s' ] && kill -INT %d &&" ...
                  " echo 'memcheck: a second SIGINT for %s'"], ...
                 delay, getpid(), memcheck_marker, getpid(), name), false, "async");
  t0 = tic;
  while toc(t0) < delay + 60
    [out{:}] = feval(name, args{:});
  end
  printf("%s not interrupted\n", name);
end

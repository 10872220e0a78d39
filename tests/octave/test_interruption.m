% Ctrl-C during a long call of each built plug-in, sent as SIGINT to a second
% interpreter: the call ends within half a second, as the interpreter ends
% its own work (back at the prompt in an interactive session; cleanup run
% and exit status 1 in a script), no thread keeps computing, memory does not
% grow over repeated interruptions, and the next call is normal.
1;

function ticks = cpu_ticks(pid)
  fields = strsplit(strtrim(fileread(sprintf("/proc/%d/stat", pid))), " ");
  ticks = str2double(fields{14}) + str2double(fields{15});   % utime + stime
end

function code = long_call_code(index, beads, call)
  % The child's model of `beads` beads and the plug-in's normal arguments.
  code = sprintf(["rand('state', 1); [m.Px, m.Fx, m.Py, m.Fy] = random_model(%d);" ...
                  " p = plugin_table()(%d); a = p.normal_args(m);" ...
                  " out = cell(1, numel(p.outputs)); %s"], beads, index, call);
end

function [status, lines] = interrupted_script(code, delay)
  % Runs code in a non-interactive interpreter, sends SIGINT `delay` seconds
  % after it prints "calling", and returns its exit status and what it
  % printed after "calling".
  exe = fullfile(OCTAVE_HOME(), "bin", "octave-cli");
  if ! exist(exe, "file"), exe = "octave-cli"; end
  here = fileparts(mfilename("fullpath"));
  mex_dir = fileparts(which("level_search"));
  setup = sprintf("addpath('%s'); addpath('%s'); ", mex_dir, here);
  [in, out, pid] = popen2(exe, {"--no-history", "--no-init-file", "--no-gui", "--quiet", ...
                                "--eval", [setup code]});
  lines = {};
  seen_calling = false;
  t0 = tic;
  status = [];
  while isempty(status)
    line = fgetl(out);
    if ischar(line)
      if seen_calling, lines{end + 1} = line; end
      if ! seen_calling && strcmp(line, "calling")
        seen_calling = true;
        pause(delay);
        kill(pid, SIG().INT);
      end
      continue;
    end
    fclear(out);
    [done, st] = waitpid(pid, WNOHANG());
    if done == pid
      status = st;
      while ischar(line = fgetl(out)), lines{end + 1} = line; end
    elseif toc(t0) > 120
      kill(pid, SIG().KILL); waitpid(pid);
      error("interruption:timeout", "the script did not end");
    end
    pause(0.005);
  end
  fclose(in); fclose(out);
  assert(seen_calling, "the script never started its call");
  status = WEXITSTATUS(status);
end

seed = 7;
reference = normal_results(seed);   % this interpreter loads each plug-in afresh
[~, hz] = system("getconf CLK_TCK"); hz = str2double(hz);
table = plugin_table();

% How the interpreter ends its own work on Ctrl-C in a script.
[own_status, own_lines] = interrupted_script(
  ["printf('calling\\n'); fflush(stdout); unwind_protect; s = 0; for i = 1:1e10, s += i; end;" ...
   " printf('finished\\n'); unwind_protect_cleanup; printf('cleanup\\n'); end_unwind_protect;" ...
   " printf('after\\n');"], 0.5);

child = interpreter_child("start");
unwind_protect
  for index = 1:numel(table)
    p = table(index);
    if ! p.available, printf("interruption: %s is not built; skipped\n", p.name); continue; end
    nout = numel(p.outputs);
    call = sprintf("[out{:}] = feval('%s', a{:});", p.name);

    % Enough beads for a call of about four seconds, measured on 2000.
    interpreter_child("send", child, long_call_code(index, 2000, ["tic; " call " printf('took %.6f\\n', toc);"]));
    took = sscanf(interpreter_child("wait", child, "took", 120), "took %f");
    beads = min(150000, max(2000, ceil(2000 * 4 / took)));
    interpreter_child("send", child, [long_call_code(index, beads, "") " printf('model\\n');"]);
    interpreter_child("wait", child, "model", 120);

    % The first signal comes a second into the long call. The later ones
    % come earlier and earlier into calls on 50000 beads, a model that the
    % searches still prepare (pack) before they start: Ctrl-C must not wait
    % for that either.
    delays = [1.0, 0.3, 0.1, 0.05, 0.02];
    cycles = numel(delays);
    latency = zeros(1, cycles); idle_cpu = zeros(1, cycles); rss = zeros(1, cycles);
    for k = 1:cycles
      if k == 2
        interpreter_child("send", child, [long_call_code(index, 50000, "") " printf('model\\n');"]);
        interpreter_child("wait", child, "model", 120);
      end
      interpreter_child("send", child, ["printf('calling\\n'); fflush(stdout); " call ...
                                        " printf('finished\\n');"]);
      interpreter_child("wait", child, "calling", 30);
      pause(delays(k));
      kill(child.pid, SIG().INT);
      t0 = tic;
      interpreter_child("send", child, "printf('back\\n'); fflush(stdout);");
      line = interpreter_child("wait", child, {"back", "finished"}, 60);
      latency(k) = toc(t0);
      assert(isempty(strfind(line, "finished")), ...
             sprintf("%s: the call ended before the signal (cycle %d)", p.name, k));
      before = cpu_ticks(child.pid); pause(0.5); idle_cpu(k) = (cpu_ticks(child.pid) - before) / hz;
      rss(k) = resident_kb(child.pid);
    end
    printf(["interruption: %s, %d beads (a call takes about %.1f s), then 50000: back at" ...
            " the prompt after %s ms; CPU in the next 0.5 s %s s; resident %d kB after the" ...
            " second, %d kB after the %dth\n"], p.name, beads, took * beads / 2000, ...
           mat2str(round(latency * 1e3)), mat2str(idle_cpu, 2), rss(2), rss(end), cycles);
    assert(max(latency) < 0.5, sprintf("%s: interruption took %.3f s", p.name, max(latency)));
    assert(max(idle_cpu) < 0.1, sprintf("%s: %.2f s of CPU after the interruption", ...
                                        p.name, max(idle_cpu)));
    assert(rss(end) - rss(2) < 2048, sprintf("%s: resident memory grew by %d kB", ...
                                             p.name, rss(end) - rss(2)));

    % The next call is normal: the same bits as in a fresh interpreter.
    if p.keeps_streams
      interpreter_child("send", child, sprintf(["r = normal_results(%d); assert(size(r.%s{1})," ...
                                                " [8 1]); clear %s;"], seed, p.name, p.name));
    end
    interpreter_child("send", child, sprintf("r = normal_results(%d); printf('normal %%s\\n', disp_bits(r.%s));", ...
                                             seed, p.name));
    line = interpreter_child("wait", child, "normal", 60);
    assert(strcmp(line, ["normal " disp_bits(reference.(p.name))]), ...
           sprintf("%s: after the interruption: %s", p.name, line));

    % In a script, Ctrl-C ends the call as it ends the interpreter's own loop.
    [status, lines] = interrupted_script(
      long_call_code(index, beads, ["printf('calling\\n'); fflush(stdout); unwind_protect; " ...
                                    call " printf('finished\\n'); unwind_protect_cleanup;" ...
                                    " printf('cleanup\\n'); end_unwind_protect; printf('after\\n');"]), 0.5);
    assert(status == own_status && isequal(lines, own_lines), ...
           sprintf("%s in a script: status %d, printed %s; the interpreter's own loop: %d, %s", ...
                   p.name, status, strjoin(lines, "|"), own_status, strjoin(own_lines, "|")));
  end
unwind_protect_cleanup
  interpreter_child("stop", child);
end_unwind_protect
printf("interruption: in a script both end with status %d after printing %s\n", own_status, ...
       strjoin(own_lines, ", "));

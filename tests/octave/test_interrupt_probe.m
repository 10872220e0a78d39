% The host's break checks against the interpreter's signal records (through
% the test-only plug-in interrupt_probe): the flag of another signal is
% served and the call goes on; Ctrl-C that Octave counts only after a check
% has taken its flag still ends the call as Ctrl-C does.
assert(interrupt_probe("other signal") == 1);
probe_dir = fileparts(which("interrupt_probe"));
child = interpreter_child("start");
unwind_protect
  interpreter_child("send", child, sprintf("addpath('%s');", probe_dir));
  interpreter_child("send", child, "x = interrupt_probe('late count'); printf('went on %d\\n', x);");
  interpreter_child("send", child, "printf('back\\n');");
  line = interpreter_child("wait", child, {"went on", "back"}, 30);
  assert(strcmp(line, "back"), sprintf("a Ctrl-C counted late was lost (%s)", line));
  interpreter_child("send", child, "printf('next %d\\n', interrupt_probe('other signal'));");
  assert(strcmp(interpreter_child("wait", child, "next", 30), "next 1"));
unwind_protect_cleanup
  interpreter_child("stop", child);
end_unwind_protect

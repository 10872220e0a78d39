function cmd = octave_command()
% OCTAVE_COMMAND  The command line of a second, independent interpreter.
  exe = fullfile(OCTAVE_HOME(), "bin", "octave-cli");
  if ! exist(exe, "file"), exe = "octave-cli"; end
  cmd = sprintf("\"%s\" --no-history --no-init-file --no-gui --quiet", exe);
end

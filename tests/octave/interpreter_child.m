function varargout = interpreter_child(action, varargin)
% INTERPRETER_CHILD  A second, interactive interpreter driven through pipes.
%   c = interpreter_child("start")        starts it with the plug-ins and
%                                         these scripts on its path
%   interpreter_child("send", c, code)    sends one line of code
%   [line, t] = interpreter_child("wait", c, markers, timeout)
%                                         waits for a line holding one of
%                                         markers (a text or a cell of
%                                         texts); t: seconds until it came
%   interpreter_child("stop", c)          ends it (killed if it hangs)
%   Output is read line by line; every line seen is kept in c.log (a file).
  switch action
    case "start"
      here = fileparts(mfilename("fullpath"));
      mex_dir = fileparts(which("level_search"));
      exe = fullfile(OCTAVE_HOME(), "bin", "octave-cli");
      if ! exist(exe, "file"), exe = "octave-cli"; end
      [c.in, c.out, c.pid] = popen2(exe, {"--no-history", "--no-init-file", "--no-gui", ...
                                          "--quiet", "--interactive"});
      if c.pid < 0, error("child:start", "cannot start %s", exe); end
      c.log = tempname();
      send(c, sprintf(["PS1(''); PS2(''); more off; addpath('%s'); addpath('%s');" ...
                       " printf('ready\\n');"], mex_dir, here));
      wait_for(c, "ready", 30);
      varargout = {c};
    case "send"
      send(varargin{:});
    case "wait"
      [varargout{1}, varargout{2}] = wait_for(varargin{:});
    case "stop"
      c = varargin{1};
      send(c, "exit(0)");
      fclose(c.in);
      t0 = tic;
      while toc(t0) < 10
        if waitpid(c.pid, WNOHANG()) == c.pid, fclose(c.out); return; end
        pause(0.05);
      end
      kill(c.pid, SIG().KILL);
      waitpid(c.pid);
      fclose(c.out);
  end
end

function send(c, code)
  fputs(c.in, [code "\n"]);
  fflush(c.in);
end

function [line, t] = wait_for(c, markers, timeout)
  markers = cellstr(markers);
  t0 = tic;
  pending = "";
  while true
    % A line may arrive in pieces (printf writes its text and its
    % conversions apart): only a piece that ends the line completes it.
    piece = fgets(c.out);
    if ischar(piece)
      pending = [pending piece];
      if isempty(pending) || pending(end) != "\n", continue; end
      line = pending(1:end - 1);
      pending = "";
      fid = fopen(c.log, "a"); fprintf(fid, "%s\n", line); fclose(fid);
      if any(cellfun(@(m) ! isempty(strfind(line, m)), markers)), t = toc(t0); return; end
      if ! isempty(strfind(line, "error:"))
        error("child:error", "the child interpreter reported: %s", line);
      end
    else
      fclear(c.out);
      pause(0.001);
    end
    if toc(t0) > timeout
      kill(c.pid, SIG().KILL);
      error("child:timeout", "no \"%s\" from the child interpreter within %g s (log %s)", ...
            strjoin(markers, "\" or \""), timeout, c.log);
    end
  end
end

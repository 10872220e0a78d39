function kb = resident_kb(pid)
% RESIDENT_KB  Resident memory (VmRSS, in kB) of this interpreter, or of the
%   process pid.
  if nargin < 1, file = "/proc/self/status"; else, file = sprintf("/proc/%d/status", pid); end
  kb = sscanf(regexp(fileread(file), 'VmRSS:\s*(\d+)', "tokens", "once"){1}, "%d");
end

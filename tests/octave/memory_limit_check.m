function memory_limit_check()
% MEMORY_LIMIT_CHECK  In an interpreter of its own (the limit stays): with
%   the address space limited to 32 MB beyond what the interpreter holds, a
%   call that needs more (a million starts take 64 MB of uniforms) fails
%   with drivefit:outOfMemory, and a small call after it works.
  P = zeros(2, 16, 16); F = zeros(2, 1);
  drive_optimize("levels", P, F, P, F, "starts", 2);
  held = regexp(fileread("/proc/self/status"), "VmSize:\\s*(\\d+)", "tokens", "once");
  limit = str2double(held{1}) * 1024 + 32e6;
  [status, out] = system(sprintf("prlimit --pid %d --as=%d:", getpid(), limit));
  assert(status == 0, "prlimit: %s", out);
  expect_error(@() drive_optimize("levels", P, F, P, F, "starts", 1e6), "drivefit:outOfMemory", ...
               "out of memory");
  [s, c] = drive_optimize("levels", P, F, P, F, "starts", 2);
  assert(size(s), [8 1]);
  printf("memory_limit_check: out of memory is drivefit:outOfMemory\n");
end

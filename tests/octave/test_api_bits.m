function test_api_bits(program)
% TEST_API_BITS  The C++ API gives the plug-ins' bits: every search of the
%   API (run by `program`, tests/octave/api_cases.cpp) against the plug-in
%   on the same model, inputs and stream state; the polish over a run of
%   calls of one searcher against a freshly loaded plug-in.
  file = [tempname() ".bin"];
  unwind_protect
    status = system(sprintf("'%s' '%s'", program, file));
    assert(status, 0);
    f = fopen(file, "rb"); v = fread(f, Inf, "double"); fclose(f);
  unwind_protect_cleanup
    if exist(file, "file"), delete(file); end
  end_unwind_protect

  at = 1;
  function x = take(n)
    x = v(at:at + n - 1); at = at + n;
  end
  A = zeros(57, 7); b = zeros(57, 1);   % every point feasible, as the program's
  clear level_search_polish   % its streams from their seeds, as a searcher's
  same = @(x, y) isequal(typecast(x(:), "uint64"), typecast(y(:), "uint64"));
  for k = 1:take(1)
    n = take(1);
    Px = reshape(take(256 * n), [n 16 16]); Fx = take(n);
    Py = reshape(take(256 * n), [n 16 16]); Fy = take(n);
    levels = take(8); phases = take(8); ampl = take(1);
    state = uint32(take(625));
    rand("state", state); [a, c] = level_search(levels, Px, Fx, Py, Fy);
    assert(same([a; c], take(9)), "level_search, case %d", k);
    rand("state", state); [p, c] = angle_search(ampl, phases, Px, Fx, Py, Fy);
    assert(same([p; c], take(9)), "angle_search, case %d", k);
    rand("state", state);
    assert(same(level_search_multi(Px, Fx, Py, Fy), take(8)), "level_search_multi, case %d", k);
    rand("state", state);
    assert(same(angle_search_multi(Px, Fx, Py, Fy), take(8)), "angle_search_multi, case %d", k);
    assert(same(level_search_polish(Px, Fx, Py, Fy, A, b), take(8)), "level_search_polish, case %d", k);
  end
  assert(at, numel(v) + 1);
  disp("test_api_bits: all passed");
end

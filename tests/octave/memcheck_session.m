% The session that tests/octave/memcheck.sh runs under valgrind: every built
% plug-in through its good and error paths, a short fuzz, an unload (the
% interruptions follow, from memcheck.sh).
rand("state", 3);
[m.Px, m.Fx, m.Py, m.Fy] = random_model(3);
for p = plugin_table()
  if ! p.available, continue; end
  cases = call_cases(p, m);
  for k = 1:rows(cases)
    try
      out = cell(1, cases{k, 2});
      if cases{k, 2} == 0, feval(p.name, cases{k, 1}{:}); else, [out{:}] = feval(p.name, cases{k, 1}{:}); end
    catch
    end
  end
  clear(p.name);
end
fuzz_gateways(40, 1);

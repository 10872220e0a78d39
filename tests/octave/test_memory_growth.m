% Resident memory after 10,000 good and failing calls of each built plug-in
% stays within a few MB of what it was after the first 100.
rand("state", 3);
[m.Px, m.Fx, m.Py, m.Fy] = random_model(3);
allowed_kb = 3072;
for p = plugin_table()
  if ! p.available, printf("memory: %s is not built; skipped\n", p.name); continue; end
  cases = call_cases(p, m);
  calls = 0;
  for k = 1:10000
    c = cases(mod(k - 1, rows(cases)) + 1, :);
    try
      out = cell(1, c{2});
      if c{2} == 0, feval(p.name, c{1}{:}); else, [out{:}] = feval(p.name, c{1}{:}); end
    catch
    end
    if k == 100, after_100 = resident_kb(); end
  end
  after_10000 = resident_kb();
  printf("memory: %s: %d kB after 100 calls, %d kB after 10000 (%+d kB, %d cases)\n", ...
         p.name, after_100, after_10000, after_10000 - after_100, rows(cases));
  assert(after_10000 - after_100 <= allowed_kb, ...
         sprintf("%s: resident memory grew by %d kB", p.name, after_10000 - after_100));
end

% 200 cycles of "clear NAME" and a call for each built plug-in: each clear
% really unloads the library, each call after a fresh load returns exactly
% the first call's results, and resident memory does not grow.
1;
function loaded = is_mapped(name)
  loaded = ! isempty(strfind(fileread("/proc/self/maps"), ["/" name ".mex"]));
end

rand("state", 5);
[m.Px, m.Fx, m.Py, m.Fy] = random_model(4);
cycles = 200;
for p = plugin_table()
  if ! p.available, printf("unloading: %s is not built; skipped\n", p.name); continue; end
  args = p.normal_args(m);
  out = cell(1, numel(p.outputs));
  for k = 1:cycles
    clear(p.name);
    assert(! is_mapped(p.name), sprintf("%s stays loaded after clear (cycle %d)", p.name, k));
    rand("state", 9);
    [out{:}] = feval(p.name, args{:});
    assert(is_mapped(p.name));
    if k == 1
      first = out;
    elseif ! same_bits(out, first)
      error("unloading:differs", "%s, cycle %d: %s; first call: %s", p.name, k, ...
            disp_bits(out), disp_bits(first));
    end
    if k == 10, rss_10 = resident_kb(); end
  end
  rss_end = resident_kb();
  printf("unloading: %s: %d cycles, results equal; resident %d kB after 10, %d kB after %d (%+d kB)\n", ...
         p.name, cycles, rss_10, rss_end, cycles, rss_end - rss_10);
  assert(rss_end - rss_10 < 2048, sprintf("%s: resident memory grew by %d kB", p.name, ...
                                          rss_end - rss_10));
end

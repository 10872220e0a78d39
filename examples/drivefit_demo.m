% DRIVEFIT_DEMO  What the plug-ins find on a small example force model.
[Px, Fx, Py, Fy, truth] = example_model(6);
printf("Example model: %d beads; the targets are met exactly by the amplitudes\n  %s\n\n", ...
       numel(Fx), mat2str(truth'));

rand("state", 1);
start = 10 * ones(8, 1);   % level indices 0..20; 10 is amplitude 0
tic; [amplitudes, cost] = level_search(start, Px, Fx, Py, Fy); t = toc;
printf("level_search from all-zero amplitudes (%.1f ms):\n  amplitudes %s\n  cost %.6g\n", ...
       1e3 * t, mat2str(amplitudes'), cost);
best = cost;
for restart = 2:8
  [a, c] = level_search(amplitudes + 10, Px, Fx, Py, Fy);
  if c < best, best = c; amplitudes = a; end
end
printf("after 8 restarts from the last result:\n  amplitudes %s\n  cost %.6g\n", ...
       mat2str(amplitudes'), best);

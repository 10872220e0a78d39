function compare_builds(base_dir, new_dir)
% COMPARE_BUILDS  Calls per second of every plug-in of two builds of the
%   plug-ins (two folders of .mex files), measured alternately in one run on
%   10 beads: prints the medians over five rounds of new / base.
%     octave-cli --eval "addpath('bench'); compare_builds('old/mex', 'build/mex')"
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "examples"));  % span_constraints
  rand("state", 3);
  n = 10;
  Px = (rand(n,16,16) - 0.5) * 1e-13; Py = (rand(n,16,16) - 0.5) * 1e-13;
  Fx = (rand(n,1) - 0.5) * 1e-12; Fy = (rand(n,1) - 0.5) * 1e-12;
  [A, b] = span_constraints();
  calls = {@() level_search([10;3;17;0;20;5;12;8], Px, Fx, Py, Fy), ...
           @() angle_search(10, (1:8)', Px, Fx, Py, Fy), ...
           @() level_search_multi(Px, Fx, Py, Fy), ...
           @() angle_search_multi(Px, Fx, Py, Fy), ...
           @() level_search_polish(Px, Fx, Py, Fy, A, b)};
  names = {"level_search", "angle_search", "level_search_multi", "angle_search_multi", "level_search_polish"};
  dirs = {base_dir, new_dir};
  rates = zeros(numel(calls), 2, 5);
  for rep = 1:5
    for d = 1:2
      addpath(dirs{d}); clear functions;
      for k = 1:numel(calls)
        f = calls{k}; f(); t0 = tic; m = 0;
        while toc(t0) < 0.3, f(); m++; end
        rates(k, d, rep) = m / toc(t0);
      end
      rmpath(dirs{d});
    end
  end
  for k = 1:numel(calls)
    r = median(squeeze(rates(k, 2, :)) ./ squeeze(rates(k, 1, :)));
    printf("%-20s new/base calls per second: %.3f (base %.0f/s)\n", names{k}, r, median(rates(k, 1, :)));
  end
end

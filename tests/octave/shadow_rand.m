function d = shadow_rand(body)
% SHADOW_RAND  Puts a user's rand.m with the given body first on the path
%   and returns its folder; remove it again with unshadow_rand(d).
  d = tempname(); mkdir(d);
  fid = fopen(fullfile(d, "rand.m"), "w");
  fprintf(fid, "function r = rand(varargin)\n%s\nend\n", body);
  fclose(fid);
  warning("off", "Octave:shadowed-function");
  addpath(d);
end

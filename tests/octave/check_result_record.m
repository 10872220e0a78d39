function check_result_record(mex_dir, record_file)
% CHECK_RESULT_RECORD  The plug-ins against the bits every build must give.
%   check_result_record            the plug-ins that build_mex built
%   check_result_record(mex_dir)   the plug-ins in mex_dir
%
%   Runs level_search, angle_search, level_search_multi, angle_search_multi
%   and drive_optimize (where it was built) one after another on the stream
%   seeded with 2026 (init_genrand), and the first call of
%   level_search_polish after loading,
%   on the six-bead model of the record (tests/unit/result_record.txt, made
%   by the C++ build on Linux and on Windows), and compares every result bit
%   for bit. level_search_polish is compared with the record of its team,
%   min(4, OMP_NUM_THREADS), or, where that variable is not set, with any
%   team's. Prints one line per plug-in; an error names those that differ.
%   Note: uses the global stream and unloads level_search_polish.
  here = fileparts(mfilename('fullpath'));
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 1
    if in_octave, host = 'octave'; else, host = lower(computer()); end
    mex_dir = fullfile(here, '..', '..', 'build', ['mex-' host]);
  end
  if nargin < 2
    record_file = fullfile(here, '..', 'unit', 'result_record.txt');
  end
  if ~exist(fullfile(mex_dir, ['level_search.' mexext()]), 'file')
    error('check_result_record:noPlugins', 'no plug-ins in %s: run build_mex first', mex_dir);
  end
  addpath(mex_dir);
  record = read_record(record_file);

  seed_stream(7);
  n = 6;
  v = (2 * rand(2 * n * 256 + 2 * n, 1) - 1) * 1e-15;  % px, fx, py, fy in turn
  Px = reshape(v(1:n * 256), n, 16, 16);
  Fx = v(n * 256 + (1:n));
  Py = reshape(v(n * 257 + (1:n * 256)), n, 16, 16);
  Fy = v(n * 513 + (1:n));

  seed_stream(2026);
  [a, c] = level_search([0; 20; 10; 5; 15; 3; 17; 10], Px, Fx, Py, Fy);
  got.level_search = [a; c];
  [p, c] = angle_search(10, [0; 4.5; 8; 12; 15.75; 2; 6; 1], Px, Fx, Py, Fy);
  got.angle_search = [p; c];
  got.level_search_multi = level_search_multi(Px, Fx, Py, Fy);
  got.angle_search_multi = angle_search_multi(Px, Fx, Py, Fy);
  names = {'level_search', 'angle_search', 'level_search_multi', 'angle_search_multi'};
  if exist(fullfile(mex_dir, ['drive_optimize.' mexext()]), 'file')
    [s, c] = drive_optimize('amplitudes', Px, Fx, Py, Fy, 'starts', 4);
    got.drive_optimize = [s; c];
    names{end + 1} = 'drive_optimize';
  end

  % The seven differences within -20 ... 20; the other rows always hold.
  A = [eye(7); -eye(7); zeros(43, 7)];
  b = [20 * ones(14, 1); ones(43, 1)];
  clear level_search_polish
  polish = level_search_polish(Px, Fx, Py, Fy, A, b);

  differ = {};
  for name = names
    same = same_bits(got.(name{1}), record.(name{1}));
    fprintf('%-20s %s\n', name{1}, verdict(same));
    if ~same, differ{end + 1} = name{1}; end
  end
  teams = 1:4;
  threads = str2double(getenv('OMP_NUM_THREADS'));
  if ~isnan(threads), teams = min(4, threads); end
  matched = [];
  for team = teams
    if same_bits(polish, record.(sprintf('level_search_polish_team%d', team)))
      matched = team;
      break;
    end
  end
  if isempty(matched)
    fprintf('%-20s %s\n', 'level_search_polish', verdict(false));
    differ{end + 1} = 'level_search_polish';
  else
    fprintf('%-20s %s (a team of %d)\n', 'level_search_polish', verdict(true), matched);
  end
  if ~isempty(differ)
    error('check_result_record:differ', 'not the recorded bits: %s', strjoin(differ, ', '));
  end
end

% The stream of init_genrand(seed), as the record's searches draw it.
function seed_stream(seed)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    rand('state', seeded_twister(seed));  % rand('twister', seed) seeds otherwise
  else
    rng(seed, 'twister');
  end
end

% The values of the record's lines for every platform ("any"), by key, with
% the dots of the keys as underscores.
function record = read_record(file)
  record = struct();
  lines = strsplit(fileread(file), sprintf('\n'));
  for k = 1:numel(lines)
    words = strsplit(strtrim(lines{k}), ' ');
    if numel(words) < 3 || ~strcmp(words{1}, 'any'), continue; end
    values = zeros(numel(words) - 2, 1);
    for j = 3:numel(words)
      if strcmp(words{j}, 'nan'), values(j - 2) = NaN;
      else, values(j - 2) = hex2num(words{j}); end
    end
    record.(strrep(words{2}, '.', '_')) = values;
  end
end

function same = same_bits(got, want)
  same = isequal(size(got(:)), size(want)) && ...
         all(strcmp(cellstr(num2hex(got(:))), cellstr(num2hex(want))) | (isnan(got(:)) & isnan(want)));
end

function text = verdict(same)
  if same, text = 'the recorded bits'; else, text = 'DIFFERS from the record'; end
end

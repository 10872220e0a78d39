function octave_cases(folder)
% OCTAVE_CASES  Runs the plug-in calls that the Python tests wrote into
%   folder (case files *.in, in name order) and writes what each returned
%   or raised, and the stream state after it, into the matching *.out.
%   An .in file holds doubles: the plug-in's name, the arguments (each its
%   extents and its column-major values, or -1 and a text's characters), a
%   flag and the 625 words of the stream state to start from, and the
%   number of results to ask for. A struct result is written as its counts
%   [evaluations; starts; threads].
  files = dir(fullfile(folder, "*.in"));
  for f = files'
    fid = fopen(fullfile(folder, f.name), "r");
    plugin = char(fread(fid, fread(fid, 1, "double"), "double")');
    args = cell(1, fread(fid, 1, "double"));
    for i = 1:numel(args)
      rank = fread(fid, 1, "double");
      if rank < 0
        args{i} = char(fread(fid, fread(fid, 1, "double"), "double")');
        continue;
      end
      dims = fread(fid, rank, "double")';
      args{i} = reshape(fread(fid, prod(dims), "double"), [dims, 1]);
    end
    if fread(fid, 1, "double")
      rand("state", fread(fid, 625, "double"));
    end
    results = cell(1, fread(fid, 1, "double"));
    fclose(fid);
    identifier = "";
    try
      [results{:}] = feval(plugin, args{:});
    catch err
      identifier = ["!", err.identifier];
      results = {};
    end
    fid = fopen(fullfile(folder, strrep(f.name, ".in", ".out")), "w");
    fwrite(fid, [numel(identifier), double(identifier)], "double");
    fwrite(fid, numel(results), "double");
    for i = 1:numel(results)
      if isstruct(results{i})
        results{i} = [results{i}.evaluations; results{i}.starts; results{i}.threads];
      end
      fwrite(fid, [numel(results{i}); results{i}(:)], "double");
    end
    fwrite(fid, double(rand("state")), "double");
    fclose(fid);
  end
end

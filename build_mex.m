function build_mex(out_dir)
% BUILD_MEX  Build the drivefit plug-ins with this interpreter's mex command.
%
%   build_mex            builds into build/mex-<host> beside this file
%   build_mex(out_dir)   builds into out_dir
%
%   Builds each of level_search, angle_search, level_search_multi,
%   angle_search_multi, level_search_polish and drive_optimize whose gateway
%   is in src/mex. The shared sources (src/core, src/anneal, src/refine,
%   src/optimize, the host layer and the gateway framework in src/mex) are
%   compiled once and linked into every plug-in, with the flags results
%   depend on: C++20, no fused multiply-add and no fast-math, OpenMP, one
%   unit built for AVX and one for AVX2 (chosen at run time, with a scalar
%   path giving the same bits).
%
%   drive_optimize's small dense algebra is Eigen's, a library of headers
%   only: set EIGEN_INCLUDE in the environment to the folder that holds
%   Eigen/Core, or have it in one of the usual places (/usr/include/eigen3,
%   /usr/local/include/eigen3, /opt/homebrew/include/eigen3). Without it the
%   other five are built and drive_optimize is left out, with a note.
%
%   In Octave it uses mkoctfile --mex, links the reference BLAS statically
%   (Debian's libblas-dev; set REFERENCE_BLAS in the environment to another
%   libblas.a) and copies the help texts beside the plug-ins. In the other
%   host it uses mex with that host's BLAS (libmwblas, 64-bit integers);
%   that BLAS may add the products of level_search_multi in another order
%   than the reference BLAS, so its results can differ in the last bits.
%   Afterwards: addpath(out_dir).
  root = fileparts(mfilename('fullpath'));
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 1
    if in_octave, host = 'octave'; else, host = lower(computer()); end
    out_dir = fullfile(root, 'build', ['mex-' host]);
  end
  obj_dir = fullfile(out_dir, 'obj');
  if ~exist(obj_dir, 'dir'), mkdir(obj_dir); end

  plugins = {'level_search', 'angle_search', 'level_search_multi', ...
             'angle_search_multi', 'level_search_polish', 'drive_optimize', 'drive_track'};
  plugins = plugins(cellfun(@(p) exist(fullfile(root, 'src', 'mex', [p '.cpp']), 'file') == 2, plugins));
  eigen = eigen_headers();
  if isempty(eigen)
    plugins = plugins(~strcmp(plugins, 'drive_optimize') & ~strcmp(plugins, 'drive_track'));
    fprintf(['build_mex: no Eigen headers found, so drive_optimize and drive_track are not built; ' ...
             'set EIGEN_INCLUDE to the folder that holds Eigen/Core\n']);
  end
  tool = build_tool(in_octave, root, eigen);

  objects = {};
  for source = shared_sources(root, ~isempty(eigen))
    objects{end + 1} = tool.compile(source{1}, obj_dir);
  end
  for k = 1:numel(plugins)
    gateway = tool.compile(fullfile(root, 'src', 'mex', [plugins{k} '.cpp']), obj_dir);
    tool.link(fullfile(out_dir, plugins{k}), [{gateway}, objects]);
    help_text = fullfile(root, 'src', 'mex', 'help', [plugins{k} '.m']);
    if in_octave && exist(help_text, 'file')
      copyfile(help_text, out_dir);   % Octave's help reads NAME.m beside NAME.mex
    end
    fprintf('built %s\n', plugins{k});
  end
end

% The folder that holds Eigen/Core: EIGEN_INCLUDE, else the first of the
% usual places that has it; '' where none has.
function folder = eigen_headers()
  candidates = {getenv('EIGEN_INCLUDE'), '/usr/include/eigen3', '/usr/local/include/eigen3', ...
                '/opt/homebrew/include/eigen3'};
  folder = '';
  for k = 1:numel(candidates)
    if ~isempty(candidates{k}) && exist(fullfile(candidates{k}, 'Eigen', 'Core'), 'file')
      folder = candidates{k};
      return;
    end
  end
end

% The sources every plug-in links: the numerical code (src/optimize where
% Eigen is at hand), the host-independent runtime, the mex host and every
% unit of src/mex that is not a gateway (a gateway defines mexFunction, most
% through DRIVEFIT_PLUGIN).
function sources = shared_sources(root, with_optimize)
  sources = {fullfile(root, 'src', 'host', 'runtime.cpp'), ...
             fullfile(root, 'src', 'host', 'mt19937.cpp'), ...
             fullfile(root, 'src', 'host', 'mt19937_avx2.cpp'), ...
             fullfile(root, 'src', 'host', 'platform.cpp'), ...
             fullfile(root, 'src', 'host', 'uniform_source.cpp'), ...
             fullfile(root, 'src', 'host', 'mex_host.cpp'), ...
             fullfile(root, 'src', 'host', 'octave_rand_lookup.cpp')};
  folders = {'core', 'anneal', 'refine', 'mex', fullfile('mex', 'properties')};
  if with_optimize, folders = [folders, {'optimize', 'track'}]; end
  for dir_name = folders
    listing = dir(fullfile(root, 'src', dir_name{1}, '*.cpp'));
    for k = 1:numel(listing)
      file = fullfile(root, 'src', dir_name{1}, listing(k).name);
      if isempty(regexp(fileread(file), '^(DRIVEFIT_EXPORT void mexFunction|DRIVEFIT_(PLAIN_)?PLUGIN\()', ...
                        'once', 'lineanchors'))
        sources{end + 1} = file;
      end
    end
  end
end

% compile(source, obj_dir) -> object file; link(output, objects).
function tool = build_tool(in_octave, root, eigen)
  includes = {['-I' fullfile(root, 'src')], ['-I' fullfile(root, 'include')]};
  if ~isempty(eigen), includes{end + 1} = ['-I' eigen]; end
  if in_octave
    blas = getenv('REFERENCE_BLAS');
    if isempty(blas), blas = '/usr/lib/x86_64-linux-gnu/blas/libblas.a'; end
    flags = ['-std=c++20 -O2 -DNDEBUG -ffp-contract=off -fno-fast-math -fopenmp ' ...
             '-fvisibility=hidden -fvisibility-inlines-hidden'];
    % The reference BLAS adds in index order: the fast cost kernels give its bits.
    defines = {'-DDRIVEFIT_OCTAVE', '-DMATLAB_MEX_FILE', '-DDRIVEFIT_BLAS_INT_BITS=32', ...
               '-DDRIVEFIT_BLAS_IN_INDEX_ORDER'};
    tool.compile = @(source, obj_dir) octave_compile(source, obj_dir, flags, [includes, defines]);
    tool.link = @(output, objects) octave_link(output, objects, blas);
  else
    defines = {'-DMATLAB_MEX_FILE', '-DDRIVEFIT_BLAS_INT_BITS=64'};
    if ispc() && ~selected_compiler_is_gnu()
      % MSVC: /fp:precise and no /arch above AVX, which has no fused
      % multiply-add for the compiler to contract into (the AVX2 unit is
      % integer work and exact products, which a contraction cannot change).
      flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise /openmp'};
      link_flags = {'-lmwblas'};
    elseif ispc()
      % MinGW-w64, as the Windows cross build here compiles and links the
      % plug-ins: its run-times linked in, so the DLL needs no other DLL.
      flags = {['CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fno-fast-math -fopenmp']};
      link_flags = {'-lmwblas', 'LDFLAGS=$LDFLAGS -fopenmp -static'};
    else
      flags = {['CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fno-fast-math -fopenmp ' ...
                '-fvisibility=hidden']};
      link_flags = {'-lmwblas', 'LDFLAGS=$LDFLAGS -fopenmp'};
    end
    tool.compile = @(source, obj_dir) host_compile(source, obj_dir, [flags, includes, defines]);
    tool.link = @(output, objects) mex('-output', output, objects{:}, link_flags{:});
  end
end

% Whether the host's mex compiles with GCC (MinGW-w64 on Windows), not MSVC.
function gnu = selected_compiler_is_gnu()
  gnu = false;
  try
    config = mex.getCompilerConfigurations('C++', 'Selected');
    gnu = ~isempty(config) && strcmpi(config(1).Manufacturer, 'GNU');
  catch
  end
end

function object = octave_compile(source, obj_dir, flags, options)
  object = object_name(source, obj_dir, '.o');
  unit_flags = '';
  wide = wide_unit(source);
  if ~isempty(wide)
    unit_flags = [' -m' wide ' -mno-fma'];     % this unit alone, never FMA
  end
  old = getenv('CXXFLAGS');
  setenv('CXXFLAGS', [flags unit_flags]);
  [out, status] = mkoctfile('--mex', options{:}, '-c', source, '-o', object);
  setenv('CXXFLAGS', old);
  if status ~= 0
    error('build_mex:compile', 'compiling %s failed:\n%s', source, out);
  end
end

function octave_link(output, objects, blas)
  old = getenv('LDFLAGS');
  setenv('LDFLAGS', '-fopenmp -Wl,--exclude-libs,ALL');
  [out, status] = mkoctfile('--mex', '-o', [output '.mex'], objects{:}, blas);
  setenv('LDFLAGS', old);
  if status ~= 0
    error('build_mex:link', 'linking %s failed:\n%s', output, out);
  end
end

function object = host_compile(source, obj_dir, options)
  if ispc(), ext = '.obj'; else, ext = '.o'; end
  object = object_name(source, obj_dir, ext);
  unit = {};
  wide = wide_unit(source);
  if ~isempty(wide)
    if ispc() && ~selected_compiler_is_gnu()
      unit = {['COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise /openmp /arch:' upper(wide)]};
    elseif ispc()
      % MinGW-w64 does not align 32-byte spills: unaligned moves throughout.
      unit = {['CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fno-fast-math -fopenmp -m' wide ' -mno-fma -Wa,-muse-unaligned-vector-move']};
    else
      unit = {['CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fno-fast-math -fopenmp -m' wide ' -mno-fma']};
    end
  end
  mex('-c', '-outdir', obj_dir, options{:}, unit{:}, source);
  % mex names the object after the source; keep units of equal names apart
  [~, stem] = fileparts(source);
  produced = fullfile(obj_dir, [stem ext]);
  if ~strcmp(produced, object), movefile(produced, object); end
end

% Objects are named after their directory and file, so that units with the
% same name in two directories do not collide.
function object = object_name(source, obj_dir, ext)
  [folder, stem] = fileparts(source);
  [~, parent] = fileparts(folder);
  object = fullfile(obj_dir, [parent '_' stem ext]);
end

function name = basename(path)
  [~, stem, ext] = fileparts(path);
  name = [stem ext];
end

% The instruction set ('avx', 'avx2') that a unit alone is built for, or ''.
% Each runs only where the processor has it.
function wide = wide_unit(source)
  switch basename(source)
    case 'form_kernels_avx.cpp', wide = 'avx';
    case 'refine_kernels_avx.cpp', wide = 'avx';
    case 'mt19937_avx2.cpp', wide = 'avx2';
    otherwise, wide = '';
  end
end

function test_level_search_multi_blas(octave_cli)
% TEST_LEVEL_SEARCH_MULTI_BLAS  level_search_multi gives the same bits on
%   every BLAS the interpreter may run on. A child interpreter runs on the
%   reference BLAS, another on OpenBLAS (libopenblas0-pthread), each chosen
%   by LD_LIBRARY_PATH. In each, the plug-in's BLAS cost must equal
%   force_cost bit for bit (force_cost_probe), and the plug-in's results
%   from fixed streams must be the same in both.
  lib = "/usr/lib/x86_64-linux-gnu";
  % Name, LD_LIBRARY_PATH, and the libraries that must be there (libblas3
  % and liblapack3, libopenblas0-pthread).
  blases = {"reference", [lib "/blas:" lib "/lapack"], {[lib "/blas/libblas.so.3"], [lib "/lapack/liblapack.so.3"]};
            "OpenBLAS", [lib "/openblas-pthread"], {[lib "/openblas-pthread/libblas.so.3"]}};
  paths = sprintf("addpath('%s'); addpath('%s'); addpath('%s');", ...
                  fileparts(which("level_search_multi")), fileparts(mfilename("fullpath")), ...
                  fileparts(which("force_cost_probe")));

  % The reference BLAS's dgemm is inside the plug-in, not imported from the
  % interpreter's BLAS nor exported to it.
  [status, symbols] = system(["nm -D " which("level_search_multi")]);
  assert(status == 0, symbols);
  assert(isempty(strfind(symbols, "gemm")), "level_search_multi imports or exports a dgemm");

  runs = cell(1, rows(blases));
  for b = 1:rows(blases)
    for f = blases{b, 3}
      assert(exist(f{1}, "file") == 2, ...
             "%s is missing (install libblas3, liblapack3 and libopenblas0-pthread)", f{1});
    end
    out = [tempname() ".bin"];
    command = sprintf("LD_LIBRARY_PATH=%s '%s' --no-history --no-init-file --no-gui --quiet --eval \"%s level_search_multi_blas_run('%s')\" 2>&1", ...
                      blases{b, 2}, octave_cli, paths, out);
    [status, output] = system(command);
    assert(status == 0, "the child on %s failed:\n%s", blases{b, 1}, output);
    runs{b} = load(out);
    delete(out);
    r = runs{b};
    assert(r.on_openblas == strcmp(blases{b, 1}, "OpenBLAS"), ...
           "the child meant for %s ran on %s", blases{b, 1}, r.blas_version);
    assert(r.probe_mismatches == 0, "%s: %d BLAS costs differ from force_cost", ...
           blases{b, 1}, r.probe_mismatches);
    printf("%s (%s): Octave's own u*M differs from the loop order in %d of %d entries; ", ...
           blases{b, 1}, r.blas_version, r.octave_differs, r.octave_entries);
    printf("the plug-in's cost equals force_cost in %d of %d evaluations\n", ...
           r.probe_count, r.probe_count);
  end
  % The hazard is real: OpenBLAS's own product is not the loop order ...
  assert(runs{2}.octave_differs > 0);
  % ... but the plug-in's results and the streams it leaves are the same.
  assert(isequal(runs{1}.results, runs{2}.results));
  assert(isequal(runs{1}.next_uniforms, runs{2}.next_uniforms));
  disp("test_level_search_multi_blas: all passed");
end

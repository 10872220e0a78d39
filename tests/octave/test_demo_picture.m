function test_demo_picture(png)
% TEST_DEMO_PICTURE  The demo prints its tables and draws its picture into
%   png: a PNG of 1500 x 460 pixels. drive_optimize's rows come first. Where gnuplot does not run, it says
%   why and still ends normally. (The failing case comes first: Octave's
%   gnuplot toolkit does not recover from losing a gnuplot it has run.)
  if exist(png, "file")
    delete(png);
  end
  working = gnuplot_binary();
  gnuplot_binary(tempname());
  restore = onCleanup(@() gnuplot_binary(working));
  text = evalc("drivefit_demo(png)");
  assert(! exist(png, "file"));
  assert(! isempty(strfind(text, [png " not written: "])), "the demo does not say why:\n%s", text);
  assert(! isempty(strfind(text, "Field forces of the best drive")));
  clear restore;

  text = evalc("drivefit_demo(png)");
  for part = {"plug-in", "searches", "amplitudes", "phases", "last accepted", ...
              "Field forces of the best drive", "Field forces of the best drive (drive_optimize"}
    assert(! isempty(strfind(text, part{1})), "the demo's output lacks \"%s\"", part{1});
  end
  rows = regexp(text, '^(\S+)\s+(levels|amplitudes|phases|angles)\s', "tokens", "lineanchors");
  names = cellfun(@(r) r{1}, rows, "uniformoutput", false);
  assert(names(1:4), {"drive_optimize('levels')", "drive_optimize('amplitudes')", ...
                      "drive_optimize('phases')", "drive_optimize('angles')"});
  assert(numel(names), 9);
  if isempty(strfind(text, "plot written to"))
    error("test:noPicture", "the demo drew no picture:\n%s", text);
  end
  [width, height] = png_size(png);
  assert([width, height], [1500, 460]);
  printf("test_demo_picture: %s, %d x %d\n", png, width, height);
end

% The extents in a PNG's header chunk (bytes 17 to 24, big-endian).
function [width, height] = png_size(file)
  fid = fopen(file, "r");
  bytes = fread(fid, 24, "uint8=>double")';
  fclose(fid);
  assert(bytes(2:4), double("PNG"));
  word = @(b) sum(b .* 256 .^ (3:-1:0));
  width = word(bytes(17:20));
  height = word(bytes(21:24));
end

% The drive vector of setting s of a kind: the levels or amplitudes with no
% phase, or the phase steps at one amplitude (default 10).
function u = drive_of(kind, s, amplitude = 10)
  if any(strcmp(kind, {"levels", "amplitudes"}))
    u = [s; zeros(8, 1)];
  else
    u = [amplitude * cos(s * pi / 8); amplitude * sin(s * pi / 8)];
  end
end

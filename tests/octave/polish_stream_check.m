function polish_stream_check(team)
% POLISH_STREAM_CHECK  In a fresh interpreter started with OMP_NUM_THREADS =
%   team: level_search_polish draws its starts from the streams its team
%   gives, call after call, and a reload starts again from the seeds.
%
%   The model makes every cost +Inf when channels 1 and 2 are driven with
%   opposite signs and NaN otherwise (Inf u1^2 - Inf u1 u2), so every move
%   is rejected (8 + 59 * 11 uniforms a start), each start ends at its
%   levels, and the first start of opposite signs is chosen (start 1 when
%   none is). Its reduced model is NaN everywhere, so
%   the refinement ends where it began: the result is the chosen start's
%   amplitudes, turned, centred and fitted. Thread t draws from the stream of
%   seed t + 1 (thread 0 from the stream of seed 1); the static
%   schedule gives each thread one block of the four starts. Then two calls
%   on a finite model are compared bit for bit with polish_reference.
  assert(exist("level_search_polish", "file"), 3);
  addpath(fullfile(fileparts(mfilename("fullpath")), "..", "..", "examples"));  % span_constraints
  [Px, Fx, Py, Fy] = random_model(2);
  Px(1, 1, 1) = Inf;
  Px(1, 1, 2) = -Inf;
  A = zeros(57, 7); b = zeros(57, 1);

  threads = min(4, team);
  streams = arrayfun(@seeded_twister, 1:threads, "UniformOutput", false);
  chosen_elsewhere = false;
  first = [];
  for call = 1:300
    [want, best, streams] = predicted_call(streams, threads);
    got = level_search_polish(Px, Fx, Py, Fy, A, b);
    if any(abs(got - want) > 1e-12)
      error("polish:streams", "team %d, call %d: got %s, want %s", team, call, ...
            mat2str(got', 17), mat2str(want', 17));
    end
    if call == 1, first = got; end
    % Enough calls once a start other than 1 was chosen (with more than one
    % thread: one on another thread's stream).
    chosen_elsewhere = best > 1 && (threads == 1 || thread_of(best, threads) > 0);
    if chosen_elsewhere && call >= 3, break; end
  end
  assert(chosen_elsewhere);

  % A reload seeds the streams again: the first call repeats.
  clear level_search_polish
  assert(isequal(level_search_polish(Px, Fx, Py, Fy, A, b), first));

  % On a finite model, under the span constraints, two calls from a reload
  % equal the search written out in Octave, bit for bit.
  rand("state", 5);
  [Px, Fx, Py, Fy] = random_model(3);
  [A, b] = span_constraints();
  streams = arrayfun(@seeded_twister, 1:threads, "UniformOutput", false);
  clear level_search_polish
  for k = 1:2
    [want, streams] = polish_reference(Px, Fx, Py, Fy, A, b, streams);
    got = level_search_polish(Px, Fx, Py, Fy, A, b);
    if ! isequal(got, want)
      error("polish:reference", "team %d, call %d: got %s, want %s", team, k, ...
            mat2str(got', 17), mat2str(want', 17));
    end
  end
  printf("polish_stream_check(%d): %d calls\n", team, call);
end

function [out, best, streams] = predicted_call(streams, threads)
  draws_per_start = 8 + 59 * 11;
  x0 = zeros(8, 4);
  for s = 1:4
    t = thread_of(s, threads);
    rand("state", streams{t + 1});
    x0(:, s) = floor(21 * rand(8, 1));
    rand(draws_per_start - 8, 1);
    streams{t + 1} = rand("state");
  end
  a = x0 - 10;
  best = find(a(1, :) .* a(2, :) < 0, 1);
  if isempty(best), best = 1; end
  a = a(:, best);
  d = diff(a);
  if d(1) < 0, d = -d; end
  out = [0; cumsum(d)];
  out = out - mean(out);
  if any(out < -10), out = out + (-10 - min(out)); end
  if any(out > 10), out = out - (max(out) - 10); end
  out = max(min(out, 10), -10);
end

function t = thread_of(s, threads)
% The thread (0-based) that runs start s under the static schedule of four
% iterations: the first mod(4, threads) threads take one more than the rest.
  q = floor(4 / threads); r = mod(4, threads);
  first = (0:threads - 1) * q + min(0:threads - 1, r);
  t = find(first <= s - 1, 1, "last") - 1;
end

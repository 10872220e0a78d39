function hostile_stream_check(what)
% HOSTILE_STREAM_CHECK  Run in a fresh interpreter, which a fault may kill
%   or hang: every plug-in that draws from the interpreter's stream meets
%   what = "builtin": a user's builtin.m that returns nothing, a cell or []
%     while the old generator (rand("seed")) makes them call builtin("rand"):
%     each raises the type error naming "rand" (and level_search_polish's
%     error(text) is still raised);
%   what = "dead": a state that can only give zeros: each raises
%     drivefit:deadStream before drawing and leaves the state as it was.
  rand("state", 3);
  [Px, Fx, Py, Fy] = random_model(3);
  calls = {
    "level_search", @() level_search(10 * ones(8, 1), Px, Fx, Py, Fy);
    "angle_search", @() angle_search(10, (0:7)', Px, Fx, Py, Fy);
    "level_search_multi", @() level_search_multi(Px, Fx, Py, Fy);
    "angle_search_multi", @() angle_search_multi(Px, Fx, Py, Fy);
  };
  switch what
    case "builtin"
      bodies = {"", "varargout = {{1}};", "varargout = {[]};"};
      for b = 1:numel(bodies)
        d = tempname(); mkdir(d);
        fid = fopen(fullfile(d, "builtin.m"), "w");
        fprintf(fid, "function varargout = builtin(varargin)\n%s\nend\n", bodies{b});
        fclose(fid);
        warning("off", "Octave:shadowed-function");
        addpath(d);
        for k = 1:rows(calls)
          rand("seed", 2);
          expect_error(calls{k, 2}, "drivefit:typeMismatch", "the result of \"rand\"");
        end
        % level_search_polish raises its infeasible start through
        % builtin("error"): a builtin.m that returns does not let it go on.
        err = expect_error(@() level_search_polish(Px, Fx, Py, Fy, zeros(57, 7), -ones(57, 1)), "");
        assert(err.message, "Infeasible starting values (linear inequalities failed).");
        rmpath(d);
        confirm_recursive_rmdir(false); rmdir(d, "s");
        printf("builtin.m \"%s\": every plug-in raised the type error\n", bodies{b});
      end
    case "dead"
      % All 624 words zero; and only the low bits of word 0 set, which the
      % next regeneration never reads.
      for first_word = [0 1]
        for k = 1:rows(calls)
          rand("state", 3);
          s = rand("state");
          s(1) = first_word; s(2:624) = 0;
          rand("state", s);
          t0 = tic;
          expect_error(calls{k, 2}, "drivefit:deadStream");
          printf("dead stream (word 0 = %d): %s raised its error in %.4f s\n", ...
                 first_word, calls{k, 1}, toc(t0));
          assert(isequal(rand("state"), s), "%s changed the stream", calls{k, 1});
        end
      end
      % The top bit of word 0 is read: that stream lives.
      rand("state", 3);
      s = rand("state");
      s(1) = 2^31; s(2:624) = 0;
      rand("state", s);
      calls{1, 2}();
  end
end

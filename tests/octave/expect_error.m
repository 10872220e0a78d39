function err = expect_error(fn, id, varargin)
% EXPECT_ERROR  Calls fn(), which must fail with identifier ID.
%   err = expect_error(fn, id, fragment...) also checks that the message
%   contains every given fragment, and returns the error.
  try
    fn();
  catch err
    if ! strcmp(err.identifier, id)
      error("test:wrongError", "expected %s, got %s: %s", id, err.identifier, err.message);
    end
    for k = 1:numel(varargin)
      if isempty(strfind(err.message, varargin{k}))
        error("test:wrongMessage", "message \"%s\" lacks \"%s\"", err.message, varargin{k});
      end
    end
    return;
  end
  error("test:noError", "expected error %s, but the call succeeded", id);
end

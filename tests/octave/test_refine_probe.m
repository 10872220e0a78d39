function test_refine_probe()
% TEST_REFINE_PROBE  The constrained search inside the interpreter: an
% infeasible start ends the call with exactly its message and no
% identifier, the next call works, and a feasible search stays in bounds.
  A = zeros(57, 7);
  b = zeros(57, 1);
  A(1, 1) = 1;
  b(1) = 3;
  none = zeros(0, 16, 16);
  % One bead whose x-force is d1^2 against a target of 4, no y error.
  P = zeros(1, 16, 16);
  P(1, 2, 2) = 1;
  Fy = -9.017992056151775e-13;

  for attempt = 1:3
    try
      refine_probe([4; 0; 0; 0; 0; 0; 0], P, 4, P * 0, Fy, A, b);
      error("test:noError", "an infeasible start was accepted");
    catch err
      assert(strcmp(err.message, "Infeasible starting values (linear inequalities failed)."), ...
             "message: %s", err.message);
      assert(isempty(err.identifier), "identifier: %s", err.identifier);
    end
    % Exactly on the row's bound is feasible.
    r = refine_probe([3; 0; 0; 0; 0; 0; 0], P, 4, P * 0, Fy, A, b);
    assert(isequal(size(r), [7 1]));
    assert(abs(r(1) - 2) < 1e-6, "r(1) = %.17g", r(1));
    assert(all(r >= [0; -20 * ones(6, 1)]) && all(r <= 20));
  end

  % No beads: the objective is a constant and the search ends where it began.
  r = refine_probe([2; 1; -1; 0; 5; -5; 19], none, zeros(0, 1), none, zeros(0, 1), A, b);
  assert(max(abs(r - [2; 1; -1; 0; 5; -5; 19])) < 1e-3);

  % Bad arguments are errors, not crashes.
  expect_error(@() refine_probe(zeros(7, 1), P, 4, P, 0, zeros(57, 6), b), "drivefit:typeMismatch", "A");
  printf("test_refine_probe: all passed\n");
end

function test_refine_reference()
% TEST_REFINE_REFERENCE  The plug-in's refinement equals the procedure
% written out in Octave, bit for bit, on random models and constraints.
  rand("state", 11);
  for trial = 1:6
    N = mod(trial, 4);                      % 0 beads: the constant fallback
    Px = (rand(N, 16, 16) - 0.5) * 1e-13;
    Py = (rand(N, 16, 16) - 0.5) * 1e-13;
    Fx = (rand(N, 1) - 0.5) * 1e-12;
    Fy = (rand(N, 1) - 0.5) * 1e-12;
    x0 = [rand() * 10; (rand(6, 1) - 0.5) * 20];
    if trial == 2
      x0(3) = 0;                            % a zero start coordinate
      x0(1) = 0;                            % on its lower bound
    elseif trial == 3
      x0(7) = 20;                           % on its upper bound
    end
    A = (rand(57, 7) - 0.5) .* (rand(57, 7) < 0.3);
    b = zeros(57, 1);
    for i = 1:57
      b(i) = A(i, :) * x0 + rand() * 5;     % x0 strictly feasible
    end
    got = refine_probe(x0, Px, Fx, Py, Fy, A, b);
    want = refine_reference(x0, Px, Fx, Py, Fy, A, b);
    assert(isequal(got, want), "trial %d: differs by %g", trial, max(abs(got - want)));
  end
  printf("test_refine_reference: all passed\n");
end

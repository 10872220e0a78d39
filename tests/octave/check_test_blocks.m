function check_test_blocks(name)
% CHECK_TEST_BLOCKS  `test NAME` finds tests in NAME's file and every one
%   passes, and `demo NAME` finds demos, each of which runs without error.
%   (demo itself reports a failing block and goes on, and pauses between
%   blocks: each block is run here as demo runs it, in a function of its
%   own, with its errors raised.)
  [passed, count] = test(name, "quiet");
  assert(count > 0, "test %s finds no tests", name);
  assert(passed == count, "test %s: %d of %d passed", name, passed, count);
  [code, idx] = test(name, "grabdemo");
  assert(numel(idx) > 1, "demo %s finds no demo", name);
  for k = 1:numel(idx) - 1
    run_demo_block(code(idx(k):idx(k + 1) - 1));
  end
end

function run_demo_block(block)
  eval(["function __check_demo__ ()\n" block "\nendfunction"]);
  cleanup = onCleanup(@() clear("__check_demo__"));
  evalc("__check_demo__();");
end

#!/usr/bin/env bash
# A valgrind memcheck run of an interpreter session through every built
# plug-in's good and error paths (memcheck_session.m), then through a Ctrl-C
# inside a call of each (memcheck_interrupt.m), and normal calls after them.
# Fails when the session reports an error, or valgrind an invalid access, a
# use of uninitialised memory or a definite leak within a plug-in call (a
# stack through call_mex, mexFunction or our code).
#   tests/octave/memcheck.sh MEX_DIR [LOG]
set -euo pipefail
mex_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
log=${2:-$(mktemp /tmp/drivefit-memcheck.XXXXXX)}

# An interactive session reading its lines from a pipe: an interrupted line
# is abandoned and the session reads on, as at the prompt.
session() {
  echo "PS1(''); more off; addpath('$mex_dir'); addpath('$here');"
  echo "memcheck_session"
  for name in level_search angle_search level_search_multi angle_search_multi level_search_polish; do
    echo "memcheck_interrupt('$name', 8)"
  done
  echo "global memcheck_marker; if exist(memcheck_marker, 'file'), delete(memcheck_marker); end; normal_results(1); printf('memcheck session done\\n');"
  echo "exit(0)"
}
out=$(session | valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --keep-debuginfo=yes --num-callers=50 --log-file="$log" \
  octave-cli --no-history --no-init-file --no-gui --quiet --interactive 2>&1)
echo "$out"
if echo "$out" | grep -q -E 'error:' || ! echo "$out" | grep -q 'session done'; then
  echo "memcheck: the session failed:"
  echo "$out" | grep -E 'error:' || echo "(it did not reach its end)"
  exit 1
fi
# Under valgrind the interpreter misses some SIGINTs, in its own loops too
# (test_interruption asserts that none is lost without valgrind).
missed=$(echo "$out" | grep -c 'not interrupted' || true)
echo "memcheck: $missed of the plug-ins never took a Ctrl-C under valgrind"

# One valgrind record per blank-line separated block of the log.
ours='(call_mex|mexFunction|drivefit::|[.]mex)'
report=$(awk -v ours="$ours" '
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { if (block ~ ours &&
             block ~ /(Invalid (read|write|free)|uninitialised|Mismatched|overlap|definitely lost)/)
           print block "\n";
         block = ""; next }
  { block = block $0 "\n" }' "$log")

invalid=$(grep -c -E 'Invalid (read|write|free)' "$log" || true)
leaks=$(grep -E 'definitely lost:' "$log" | tail -1 | sed 's/^==[0-9]*== *//')
echo "memcheck: $invalid invalid accesses in all; $leaks (the interpreter's own, unless listed below); log $log"
if [ -n "$report" ]; then
  echo "memcheck: records that concern us:"
  echo "$report"
  exit 1
fi
echo "memcheck: no invalid access, no uninitialised use, no definite leak in our code"

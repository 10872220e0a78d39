#!/usr/bin/env bash
# A valgrind memcheck run of an interpreter session through every built
# plug-in's good and error paths (memcheck_session.m). Fails when valgrind
# reports an invalid access or use of uninitialised memory anywhere, or a
# definite leak whose allocation passes through our code.
#   tests/octave/memcheck.sh MEX_DIR [LOG]
set -euo pipefail
mex_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
log=${2:-$(mktemp /tmp/drivefit-memcheck.XXXXXX)}

valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --keep-debuginfo=yes --num-callers=50 --log-file="$log" \
  octave-cli --no-history --no-init-file --no-gui --quiet \
  --eval "addpath('$mex_dir'); addpath('$here'); memcheck_session"

# One valgrind record per blank-line separated block of the log.
ours='(call_mex|mexFunction|drivefit::|[.]mex)'
report=$(awk -v ours="$ours" '
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { if (block ~ /(Invalid (read|write|free)|uninitialised|Mismatched|overlap)/ ||
             (block ~ /definitely lost/ && block ~ ours)) print block "\n";
         block = ""; next }
  { block = block $0 "\n" }' "$log")

invalid=$(grep -c -E 'Invalid (read|write|free)' "$log" || true)
leaks=$(grep -E 'definitely lost:' "$log" | tail -1 | sed 's/^==[0-9]*== *//')
echo "memcheck: $invalid invalid accesses; $leaks (the interpreter's own, unless listed below); log $log"
if [ -n "$report" ]; then
  echo "memcheck: records that concern us:"
  echo "$report"
  exit 1
fi
echo "memcheck: no invalid access, no uninitialised use, no definite leak in our code"

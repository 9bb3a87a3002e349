#!/bin/sh
# Runs a test program under wine. On a busy machine wine has once failed to start one: a
# non-zero status after 0.01 s without a byte of output. A test program that starts always
# prints (GoogleTest's first lines come before any test, and it flushes them), so a run that
# printed nothing at all never reached our code: that one is said, and started once more.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  status=0
  wine "$@" >"$output" 2>&1 || status=$?
  cat "$output"
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$attempt" -eq 2 ]; then exit "$status"; fi
  echo "wine-test.sh: wine ended with status $status before the program printed anything;" \
    "starting it once more" >&2
done

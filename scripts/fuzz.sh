#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: builds the harnesses of fuzz/ with clang into build-fuzz/, runs each
# for SECONDS (default 60) from its seeds and what earlier runs found (build-fuzz/fuzz/found/),
# as many at once as there are cores, and keeps every crash in the tree as
# fuzz/crashes/HARNESS/crash-HASH: mend the fault, and every test run replays it from then on.
# Prints the runs of each harness; exits 1 when one crashed.
#
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/deps.sh
bash scripts/test-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZVK_FUZZ=ON -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_WINDOW=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all

run() {
  local harness=$1 seconds=$2
  local found=build-fuzz/fuzz/found/$harness log=build-fuzz/fuzz/$harness.log
  mkdir -p "$found" "fuzz/crashes/$harness"
  if build-fuzz/fuzz/fuzz_"$harness" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="fuzz/crashes/$harness/" "$found" "fuzz/corpus/$harness" >"$log" 2>&1; then
    echo "$harness: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1)"
  else
    echo "$harness: CRASHED, kept as $(ls -t "fuzz/crashes/$harness" | head -n 1) (see $log)"
    return 1
  fi
}
export -f run
ls fuzz/corpus | xargs -P "$(nproc)" -I{} bash -c 'run {} '"$seconds"

#!/usr/bin/env bash
# The one way to test: dependencies, build, every test; the packages and their checks; the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz harnesses, replayed
# and run briefly; and the Windows stage (the core, zvk.exe and the core's tests cross-built with
# mingw-w64 and run under wine). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, for the README's table and for whoever waits on it.
stage_name=""
stage_start=$SECONDS
stage() {
  [[ -n $stage_name ]] && echo "-- $stage_name: $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
  [[ -n $stage_name ]] && echo "== $stage_name"
  return 0
}

stage "set-up: the packages to build and run, and those of the tests"
bash scripts/deps.sh
bash scripts/test-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZVK_WERROR=ON -DZVK_BUILD_TESTS=ON \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A private session bus with an unlocked keyring: the secret-store tests use a real service.
  (cd "$dir" && dbus-run-session -- bash -c '
    printf "zvk-test\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ZVK_SECRET_SERVICE=1 ctest --output-on-failure -j "$1"' _ "$jobs" 2> >(grep -v "fd limit" >&2))
}

# Every process the run starts carries this mark, so the end of the run can tell whether one was
# left behind.
export ZVK_TEST_RUN="$$-$RANDOM"
leftovers() {
  local environ pid variables
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    { mapfile -d '' variables <"$environ"; } 2>/dev/null || continue
    [[ " ${variables[*]} " == *" ZVK_TEST_RUN=$ZVK_TEST_RUN "* ]] && echo "$pid"
  done
}
check_nothing_left() {
  local pid left=()
  for _ in $(seq 50); do
    mapfile -t left < <(leftovers)
    ((${#left[@]} == 0)) && return 0
    sleep 0.1
  done
  echo "The test run left processes running:" >&2
  for pid in "${left[@]}"; do
    echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    kill -9 "$pid" 2>/dev/null || true
  done
  return 1
}

# Tests never touch the user's own configuration, and windows draw off screen.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The suite meets Debian's libcurl, as the packages ship it; the sanitizer build meets the lean
# static libcurl (scripts/lean-curl.sh), the build option for one self-contained program.
stage "build and test"
run_suite build -UZVK_CURL_DIR

stage "packages: install tree, desktop entry, metainfo, man pages, lintian"
bash scripts/check-packages.sh

stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer, on the lean libcurl"
bash scripts/lean-curl.sh
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DZVK_SANITIZE=ON -DZVK_CURL_DIR="$PWD/build-curl"

stage "fuzz harnesses (clang, ASan, UBSan): every kept input replayed, then a short run each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZVK_FUZZ=ON -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_WINDOW=OFF -DZVK_FUZZ_SECONDS=7 >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
(cd build-fuzz && ctest --output-on-failure -j "$jobs")

stage "Windows: cross-built with mingw-w64, run under wine"
bash scripts/windows.sh

stage "nothing the run started is still running"
check_nothing_left
stage ""
echo "-- the whole run: $SECONDS s"

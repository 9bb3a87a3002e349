#!/usr/bin/env bash
# Builds the five programs into build/ (what they need from Debian, nothing of the tests) and
# shows them working against the simulated controller.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZVK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target zvk-switcher zvk zvk-sim fence_zvk zvkd

# With a display: the window on its own simulated controller (it fills in the connection
# fields and reads the status by itself).
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/src/gui/zvk-switcher --demo "$@"
fi

# Without one: the command line against the simulated controller program.
echo "No display found; showing zvk status against zvk-sim instead."
export ZVK_SIM_PASSWORD=demo ZVK_PASSWORD=demo
fifo=$(mktemp -u)
mkfifo "$fifo"
build/sim/zvk-sim --port 0 --model 9 --user admin >"$fifo" &
sim=$!
trap 'kill "$sim" 2>/dev/null; rm -f "$fifo"' EXIT
read -r first_line <"$fifo"
port=${first_line##*:}
echo "Simulated controller: ${first_line#listening on } (user admin, password demo)"
echo "\$ zvk --address 127.0.0.1 --port $port --user admin status"
build/src/cli/zvk --address 127.0.0.1 --port "$port" --user admin status

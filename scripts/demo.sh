#!/usr/bin/env bash
# Builds the programs and shows them working against the simulated controller.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j "$(nproc)" --target zvk-sim

# The simulated controller accepts this password; it listens on loopback only.
export ZVK_SIM_PASSWORD=demo
fifo=$(mktemp -u)
mkfifo "$fifo"
build/sim/zvk-sim --port 0 --model 9 --user admin >"$fifo" &
sim=$!
trap 'kill "$sim" 2>/dev/null; rm -f "$fifo"' EXIT
read -r first_line <"$fifo"
url=${first_line#listening on }
echo "Simulated controller: $url (user admin, password demo)"

# The window and the zvk command come with the next pieces of work; until then, show the
# controller's status page as the program will read it.
printf 'user = "admin:%s"\n' "$ZVK_SIM_PASSWORD" |
  curl --silent --show-error --http1.0 --config - "$url/index.htm"

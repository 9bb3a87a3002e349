#!/usr/bin/env bash
# zvkd on loopback against a simulated controller ("lab") and a local MQTT broker, until Ctrl-C:
# metrics on http://127.0.0.1:9742/metrics, the outlets under zvk/lab/ on the broker, outlets 1
# to 4 switchable over MQTT. A broker already listening on 127.0.0.1:1883 is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# The broker and its clients, their service held back: the demo starts its own broker.
bash scripts/test-deps.sh mosquitto mosquitto-clients
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZVK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target zvkd zvk-sim >/dev/null

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 0' INT TERM
chmod 700 "$scratch"
export ZVK_SIM_PASSWORD=demo LAB_PASSWORD=demo

build/sim/zvk-sim --port 0 --name "Lab Rack A" --locked 8 >"$scratch/sim" &
pids+=($!)
until [[ -s $scratch/sim ]]; do sleep 0.1; done
port=$(head -1 "$scratch/sim")
port=${port##*:}

if ! (exec 3<>/dev/tcp/127.0.0.1/1883) 2>/dev/null; then
  printf 'listener 1883 127.0.0.1\nallow_anonymous true\npersistence false\n' >"$scratch/broker.conf"
  mosquitto -c "$scratch/broker.conf" >"$scratch/broker.log" 2>&1 &
  pids+=($!)
  until grep -q running "$scratch/broker.log" 2>/dev/null; do sleep 0.1; done
fi

cat >"$scratch/controllers.toml" <<TOML
audit_log = "$scratch/audit.jsonl"

[controller.lab]
address = "127.0.0.1:$port"
password_env = "LAB_PASSWORD"

[serve]
listen = "127.0.0.1:9742"
interval = "5s"

[mqtt]
broker = "mqtt://127.0.0.1:1883"
commands = ["lab:1-4"]
TOML
chmod 600 "$scratch/controllers.toml"

echo "zvkd: metrics on http://127.0.0.1:9742/metrics; try:"
echo "  mosquitto_sub -t 'zvk/#' -v"
echo "  mosquitto_pub -t zvk/lab/3/set -m OFF"
echo "Ctrl-C stops zvkd, the broker it started and the simulated controller."
build/src/serve/zvkd --controllers "$scratch/controllers.toml" &
pids+=($!)
wait "${pids[-1]}"

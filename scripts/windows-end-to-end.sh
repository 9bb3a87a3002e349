#!/usr/bin/env bash
# zvk.exe under wine against the native zvk-sim on 127.0.0.1: the same JSON document as the
# native zvk; its connection and a plain-string password taken from the registry; and HTTPS with
# a CA file (Schannel under wine accepts any certificate unless one is given).
set -euo pipefail
cd "$(dirname "$0")/.."
zvk_exe=$1
sim=$2
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Starts a simulator and sets sim_port to its port. Not in a subshell: its pid must reach the
# cleanup.
start_sim() {
  local fifo=$scratch/sim-$#-$RANDOM
  mkfifo "$fifo"
  ZVK_SIM_PASSWORD=e2e "$sim" --port 0 --model 9 --user admin "$@" >"$fifo" &
  pids+=($!)
  local first
  read -r first <"$fifo"
  sim_port=${first##*:}
}

fail() {
  echo "windows end to end: $*" >&2
  exit 1
}

start_sim
port=$sim_port
native=$(HOME=$scratch XDG_CONFIG_HOME=$scratch ZVK_PASSWORD=e2e build/src/cli/zvk \
  --address "127.0.0.1:$port" --json status)
windows=$(ZVK_PASSWORD=e2e wine "$zvk_exe" --address "127.0.0.1:$port" --json status | tr -d '\r')
[[ $windows == "$native" ]] || fail "zvk.exe --json status differs from zvk's:
$windows
$native"
echo "  zvk.exe --json status: the same document as zvk's"

key='HKCU\Software\Halvorn, Inc.\ZVK Switcher'
wine reg add "$key" /v URL /t REG_SZ /d 127.0.0.1 /f >/dev/null
wine reg add "$key" /v Port /t REG_SZ /d "$port" /f >/dev/null
wine reg add "$key" /v User /t REG_SZ /d admin /f >/dev/null
wine reg add "$key" /v Pass /t REG_SZ /d e2e /f >/dev/null
saved=$(env -u ZVK_PASSWORD wine "$zvk_exe" status | tr -d '\r')
[[ $saved == "Lab Rack A: Larkspur Switch IV"* ]] || fail "zvk.exe status from the registry: $saved"
wine reg delete "$key" /f >/dev/null
echo "  zvk.exe status: address, user and plain password from the registry"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:127.0.0.1 \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >/dev/null 2>&1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=other -keyout "$scratch/other.key" -out "$scratch/other.pem" >/dev/null 2>&1
start_sim --tls-cert "$scratch/cert.pem" --tls-key "$scratch/key.pem"
secure=$sim_port
trusted=$(ZVK_PASSWORD=e2e wine "$zvk_exe" --address "https://127.0.0.1:$secure" \
  --ca-file "$(winepath -w "$scratch/cert.pem")" status | tr -d '\r')
[[ $trusted == "Lab Rack A: Larkspur Switch IV"* ]] || fail "https with its CA file: $trusted"
if ZVK_PASSWORD=e2e wine "$zvk_exe" --address "https://127.0.0.1:$secure" \
  --ca-file "$(winepath -w "$scratch/other.pem")" status >/dev/null 2>&1; then
  fail "https with another CA file was accepted"
fi
echo "  zvk.exe over https: trusted with its CA file, refused with another"

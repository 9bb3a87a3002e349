#!/usr/bin/env bash
# Installs what only the tests need, when missing: the test frameworks, and the real software
# the programs' users meet them through (a cluster manager, an accessibility bus, an MQTT broker,
# a monitoring server, a browser), the fuzzers and the package checkers. Idempotent; runs as root.
#
# With package names, it installs those alone, the same way (scripts/zvkd-demo.sh asks for the
# broker). Daemons among them are never left to run on this machine: they are installed with their
# services held back (a policy-rc.d that refuses every start while apt runs), and where systemd
# runs they are disabled and stopped. The tests start their own copies on loopback.
set -euo pipefail

packages=(
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openssl
  # a real secret service for the secret-store tests
  gnome-keyring dbus
  # the cluster manager (never the fence-agent collection it only recommends), the
  # accessibility bus with a client of it, and real clicks through the X server
  pacemaker pacemaker-cli-utils corosync at-spi2-core python3-pyatspi xdotool
  # zvkd's peers: an MQTT broker and its clients, a monitoring server (and promtool)
  mosquitto mosquitto-clients prometheus
  # the fleet page's users: a real browser, driven headless
  chromium chromium-driver python3-selenium
  # the fuzz harnesses: clang and its fuzzer and sanitizer runtimes; and the formatter
  clang libclang-rt-14-dev clang-format
  # man pages, completion, packages and their checks
  bash-completion dpkg-dev file desktop-file-utils appstream lintian man-db
)
(($# > 0)) && packages=("$@")
# The daemons those packages bring, which must not run on their own.
services=(mosquitto prometheus corosync pacemaker pacemaker_remote)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "test-deps.sh: missing packages: ${missing[*]}; run this script as root." >&2
    exit 1
  fi
  echo "test-deps.sh: installing ${missing[*]}"
  # No service starts while apt installs: policy-rc.d answers 101 to every request to start.
  policy=/usr/sbin/policy-rc.d
  had_policy=false
  [[ -e $policy ]] && had_policy=true && mv "$policy" "$policy.zvk-saved"
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  restore_policy() {
    rm -f "$policy"
    if $had_policy; then mv "$policy.zvk-saved" "$policy"; fi
  }
  trap restore_policy EXIT
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  restore_policy
  trap - EXIT
fi

# Where systemd runs, nothing of the tests' daemons starts at boot or runs now.
if [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null; then
  for service in "${services[@]}"; do
    if systemctl list-unit-files "$service.service" --no-legend 2>/dev/null | grep -q .; then
      systemctl disable --now "$service.service" >/dev/null 2>&1 || true
    fi
  done
fi

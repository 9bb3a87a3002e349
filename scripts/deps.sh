#!/usr/bin/env bash
# Installs the Debian packages the project needs, when missing. Idempotent; runs as root
# without questions.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # window toolkit (Widgets, Test)
  qt6-base-dev fonts-dejavu-core
  # controller link
  libcurl4-openssl-dev
  # saved password: the desktop's secret store, and a secret service for the tests
  libsecret-1-dev gnome-keyring dbus
  # settings file, command line, controllers file; the HTTP server of the simulator and zvkd;
  # OpenSSL for the lean static libcurl (scripts/lean-curl.sh)
  nlohmann-json3-dev libcli11-dev libtomlplusplus-dev libmicrohttpd-dev libssl-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openssl
  # real clients in the tests: the cluster manager (never the fence-agent collection it only
  # recommends), and the accessibility bus with a client of it
  pacemaker pacemaker-cli-utils corosync at-spi2-core python3-pyatspi xdotool
  # zvkd: its MQTT client and bcrypt checks, and the real broker and monitoring server the
  # tests start (prometheus for promtool and a real scrape)
  libmosquitto-dev libcrypt-dev mosquitto mosquitto-clients prometheus
  # the fuzz harnesses: clang and its fuzzer and sanitizer runtimes; and the formatter
  clang libclang-rt-14-dev clang-format
  # icons, man pages, completion, packages and their checks
  librsvg2-bin help2man bash-completion dpkg-dev file desktop-file-utils appstream lintian man-db
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "deps.sh: missing packages: ${missing[*]}; run this script as root to install them." >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

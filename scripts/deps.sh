#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need, when missing:
# compilers, the libraries, and what the build makes icons with. Idempotent; runs as root
# without questions. What only the tests need comes from scripts/test-deps.sh.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # window toolkit (Widgets, Test), and a font for drawing off screen
  qt6-base-dev fonts-dejavu-core
  # controller link; the HTTP server of the simulator and zvkd
  libcurl4-openssl-dev libmicrohttpd-dev
  # saved password: the desktop's secret store
  libsecret-1-dev
  # settings file, command line, controllers file; OpenSSL for the lean static libcurl
  nlohmann-json3-dev libcli11-dev libtomlplusplus-dev libssl-dev
  # zvkd: its MQTT client and bcrypt checks
  libmosquitto-dev libcrypt-dev
  # the window's icons, made at build time from its SVG
  librsvg2-bin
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

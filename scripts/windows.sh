#!/usr/bin/env bash
# The Windows stage: cross-builds the core, zvk.exe and the core's tests with Debian's
# mingw-w64 into build-windows/, and runs them under wine; then zvk.exe meets the native
# zvk-sim (which scripts/test.sh has built in build/) on 127.0.0.1, once with its connection
# taken from the registry.
#
# Nothing is downloaded but Debian's own packages: curl comes as Debian's source package
# (scripts/curl-source.sh). The static libcurl (Schannel, no other dependency) is kept under
# build-windows/ and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
deps=$out/deps
jobs=$(nproc)

packages=(g++-mingw-w64-x86-64-posix wine64 wine)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  echo "windows.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A static libcurl with Schannel, from Debian's source of curl (scripts/curl-source.sh).
if [[ ! -f $deps/lib/libcurl.a ]]; then
  curl_dir=$(bash scripts/curl-source.sh)
  work=$out/curl-src
  rm -rf "$work"
  cp -a "$curl_dir" "$work"
  mkdir -p "$deps/lib" "$deps/include"
  echo "windows.sh: static libcurl with Schannel from $(basename "$curl_dir")"
  make_curl=(make -C "$work/lib" -f Makefile.mk CC=x86_64-w64-mingw32-gcc-posix
             AR=x86_64-w64-mingw32-ar CFG=-schannel-sspi-ipv6)
  "${make_curl[@]}" x86_64-w64-mingw32 >/dev/null 2>&1 || true
  "${make_curl[@]}" -j "$jobs" libcurl.a >/dev/null
  cp "$work/lib/libcurl.a" "$deps/lib/"
  rm -rf "$deps/include/curl"
  cp -r "$work/include/curl" "$deps/include/"
  rm -rf "$work"
fi
# The header-only libraries, from Debian's packages.
for header in nlohmann CLI toml++; do ln -sfn "/usr/include/$header" "$deps/include/$header"; done

echo "windows.sh: cross-building into build-windows/"
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DZVK_WERROR=ON -DZVK_DEPS_DIR="$deps" >/dev/null
cmake --build "$out/build" -j "$jobs"

# A wine of our own, with its server kept up for the whole run.
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
# The server first: started after wineboot it can find wineboot's own still running and refuse.
# One still up from an earlier run of this prefix serves as well.
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k' EXIT
wineboot -i >/dev/null 2>&1

echo "windows.sh: the tests under wine"
(cd "$out/build" && ctest --output-on-failure -j "$jobs")

echo "windows.sh: zvk.exe against the native simulator"
bash scripts/windows-end-to-end.sh "$out/build/src/cli/zvk.exe" "$root/build/sim/zvk-sim"

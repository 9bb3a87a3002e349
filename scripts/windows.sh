#!/usr/bin/env bash
# The Windows stage: cross-builds the core, zvk.exe, zvk-switcher.exe (the window of Windows'
# own controls) and the tests with Debian's mingw-w64 into build-windows/, once, as
# RelWithDebInfo; checks that both programs import only Windows' own libraries, and runs the
# tests under wine on a virtual X server, with screenshots of the window at 96, 144 and 192 dpi;
# zvk.exe meets the native zvk-sim (which scripts/test.sh has built in build/) on 127.0.0.1, once
# with its connection taken from the registry; then the zip and the MSI are made from the same
# build (stripped) into dist/, and the MSI is installed, upgraded and uninstalled under wine.
#
# Nothing is downloaded but Debian's own packages: curl and libmicrohttpd come as Debian's source
# packages, through this machine's own apt sources (scripts/debian-source.sh). The static
# libraries (libcurl with Schannel; libmicrohttpd without TLS, for the simulator behind --demo
# and the tests) are kept under build-windows/deps/ and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
deps=$out/deps
jobs=$(nproc)

packages=(g++-mingw-w64-x86-64-posix wine64 wine wixl zip unzip file)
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

# A static libcurl with Schannel, from Debian's source of curl.
if [[ ! -f $deps/lib/libcurl.a ]]; then
  curl_dir=$(bash scripts/debian-source.sh curl)
  work=$out/curl-src
  mkdir -p "$out"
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
# A static libmicrohttpd, from Debian's source of it: the HTTP server of the simulator.
if [[ ! -f $deps/lib/libmicrohttpd.a ]]; then
  mhd_dir=$(bash scripts/debian-source.sh libmicrohttpd)
  work=$out/mhd-src
  rm -rf "$work"
  cp -a "$mhd_dir" "$work"
  echo "windows.sh: static libmicrohttpd from $(basename "$mhd_dir")"
  (
    cd "$work"
    ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$deps" \
      --enable-static --disable-shared --disable-https --disable-doc --disable-examples \
      --disable-curl --disable-nls >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
    make -C src/microhttpd -j "$jobs" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
    make -C src/microhttpd install >/dev/null
    make -C src/include install >/dev/null
  )
  rm -rf "$work"
fi
# The header-only libraries, from Debian's packages.
for header in nlohmann CLI toml++; do ln -sfn "/usr/include/$header" "$deps/include/$header"; done

echo "windows.sh: cross-building into build-windows/"
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVK_WERROR=ON -DZVK_DEPS_DIR="$deps" >/dev/null
cmake --build "$out/build" -j "$jobs"

# Wine draws windows on an X server: a virtual one of the run's own, up before the prefix is
# made, so that wine's desktop starts on it (a desktop started without one has no display, and
# the window's tests then failed on a fresh prefix).
display=$((100 + RANDOM % 800))
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

# A wine of our own, with its server kept up for the whole run.
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
# The server first: started after wineboot it can find wineboot's own still running and refuse.
# One still up from an earlier run of this prefix serves as well.
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k; kill "$xvfb_pid" 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1

# One file to run: both programs import only Windows' own libraries (those in wine's system
# folder), and the window stays under 6 MB.
system32=$WINEPREFIX/drive_c/windows/system32
for exe in "$out/build/src/win/zvk-switcher.exe" "$out/build/src/cli/zvk.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  for dll in $imports; do
    if [[ -z $(find "$system32" -maxdepth 1 -iname "$dll" -print -quit) ]]; then
      echo "windows.sh: $(basename "$exe") imports $dll, which is not Windows' own" >&2
      exit 1
    fi
  done
  echo "windows.sh: $(basename "$exe"): $(stat -c %s "$exe") bytes, imports" $imports
done
# The size as shipped: without the debug information of this test build.
x86_64-w64-mingw32-strip -o "$out/zvk-switcher-stripped.exe" "$out/build/src/win/zvk-switcher.exe"
size=$(stat -c %s "$out/zvk-switcher-stripped.exe")
rm "$out/zvk-switcher-stripped.exe"
if ((size > 6 * 1024 * 1024)); then
  echo "windows.sh: zvk-switcher.exe is $size bytes without debug information, over 6 MB" >&2
  exit 1
fi
echo "windows.sh: zvk-switcher.exe without debug information: $size bytes"

echo "windows.sh: the tests under wine"
(cd "$out/build" && ctest --output-on-failure -j "$jobs")

# The window after Get Status at 96, 144 and 192 dpi (wine's LogPixels), kept to be looked at.
mkdir -p "$out/screenshots"
for dpi in 96 144 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  ZVK_SCREENSHOT="Z:$out/screenshots/window-$dpi.bmp" wine \
    "$out/build/tests/win_window_tests.exe" \
    --gtest_filter=WinWindowTest.EveryNativeControlShowsWhatItsControlHolds >/dev/null
  python3 scripts/bmp-to-png.py "$out/screenshots/window-$dpi.bmp" "$out/screenshots/window-$dpi.png"
  rm "$out/screenshots/window-$dpi.bmp"
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
echo "windows.sh: screenshots in build-windows/screenshots/"

echo "windows.sh: zvk.exe against the native simulator"
bash scripts/windows-end-to-end.sh "$out/build/src/cli/zvk.exe" "$root/build/sim/zvk-sim"

echo "windows.sh: the zip and the MSI, installed, upgraded and uninstalled under wine"
mapfile -t made < <(bash scripts/package-windows.sh)
mapfile -t older < <(bash scripts/package-windows.sh 0.0.1 "$out/older")
bash tests/win/install_test.sh "${made[1]}" "${made[0]}" "${older[1]}" "$root/build/sim/zvk-sim"

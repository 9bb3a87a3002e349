#!/usr/bin/env bash
# Builds the Debian packages into dist/: zvk (command line and fencing agent, no Qt),
# zvk-switcher (the window, its desktop entry, metainfo and icons), zvk-sim and zvkd.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/test-deps.sh dpkg-dev file
# Debian's shared libcurl, so that a curl security update reaches the programs without a rebuild.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVK_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -UZVK_CURL_DIR >/dev/null
cmake --build build-package -j "$(nproc)"
# Only the Debian packages are made anew: the Windows ones (scripts/package-windows.sh) stay.
rm -rf dist/*.deb dist/_CPack_Packages
(cd build-package && cpack -G DEB -B "$PWD/../dist" >/dev/null 2> >(grep -v "dependency list" >&2))
rm -rf dist/_CPack_Packages
ls dist/*.deb

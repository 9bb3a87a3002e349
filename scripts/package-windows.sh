#!/usr/bin/env bash
# The Windows packages, from the Windows stage's build (scripts/windows.sh): a portable zip and a
# per-user MSI made by wixl, both in dist/ (or OUT). The programs are stripped of the build's
# debug information; the text files carry Windows' line ends.
# Usage: package-windows.sh [VERSION [OUT]]  (the project's version by default; the test run makes
# an older one to upgrade from)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows/build
version=${1:-$(sed -n 's/^project(ZvkSwitcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
out=$(realpath -m "${2:-dist}")

for tool in wixl zip x86_64-w64-mingw32-strip; do
  command -v "$tool" >/dev/null || {
    echo "package-windows.sh: $tool is missing; scripts/windows.sh installs it" >&2
    exit 1
  }
done
for built in src/win/zvk-switcher.exe src/cli/zvk.exe src/win/zvk-switcher.ico; do
  [[ -f $build/$built ]] || {
    echo "package-windows.sh: $build/$built is missing; run scripts/windows.sh first" >&2
    exit 1
  }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files="$stage/ZVK Switcher $version"
mkdir -p "$files"
x86_64-w64-mingw32-strip -o "$files/zvk-switcher.exe" "$build/src/win/zvk-switcher.exe"
x86_64-w64-mingw32-strip -o "$files/zvk.exe" "$build/src/cli/zvk.exe"
sed 's/$/\r/' packaging/windows/README.txt >"$files/README.txt"
sed 's/$/\r/' LICENSE >"$files/LICENSE.txt"

mkdir -p "$out"
zip_file=$out/zvk-switcher-$version-windows-x64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" "ZVK Switcher $version")

# wixl finds the files beside the source it reads.
cp packaging/windows/zvk-switcher.wxs "$build/src/win/zvk-switcher.ico" "$files/"
msi_file=$out/zvk-switcher-$version-x64.msi
(cd "$files" && wixl -a x64 -D Version="$version" -o "$msi_file" zvk-switcher.wxs 2>&1 |
  { grep -v "^$" || true; } >&2)
echo "$zip_file"
echo "$msi_file"

#!/usr/bin/env bash
# The Windows packages as a user meets them, under wine (run by scripts/windows.sh, with its
# WINEPREFIX and X server): the zip holds the two programs and the two text files; the MSI
# installs for the user without administrator rights, upgrades an older one, starts (zvk.exe
# --version, and the window against the native zvk-sim, which it reads and then saves its
# settings as it closes), and uninstalls every file and the shortcut while the settings stay.
# Usage: install_test.sh NEW.msi NEW.zip OLD.msi ZVK_SIM
set -euo pipefail
new_msi=$1
new_zip=$2
old_msi=$3
sim=$4
scratch=$(mktemp -d)
sim_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}
windows_path() { winepath -u "$(wine cmd /c "echo $1" 2>/dev/null | tr -d '\r')"; }
# The uninstall entries named ZVK Switcher, with their versions: per-user installs keep theirs
# under HKCU on Windows, wine keeps them under HKLM.
installed_versions() {
  for root in HKCU HKLM; do
    wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
      tr -d '\r' | awk '/DisplayName +REG_SZ +ZVK Switcher$/ {found=1} /^HKEY/ {found=0}
                        found && /DisplayVersion/ {print $3}'
  done
}
settings_key='HKCU\Software\Halvorn, Inc.\ZVK Switcher'

echo "install test: the zip"
listing=$(unzip -Z1 "$new_zip" | sort)
version=$(basename "$new_zip" | sed 's/^zvk-switcher-\(.*\)-windows-x64.zip$/\1/')
expected=$(printf 'ZVK Switcher %s/\n' "$version"; for f in LICENSE.txt README.txt zvk-switcher.exe zvk.exe; do
  printf 'ZVK Switcher %s/%s\n' "$version" "$f"; done | sort)
[[ $listing == "$expected" ]] || fail "the zip holds $listing"
unzip -q "$new_zip" -d "$scratch/zip"
for text in README.txt LICENSE.txt; do
  file "$scratch/zip/ZVK Switcher $version/$text" | grep -q CRLF || fail "$text has no Windows line ends"
done
file "$scratch/zip/ZVK Switcher $version/zvk.exe" | grep -q 'PE32+' || fail "zvk.exe is no Windows program"

echo "install test: the older MSI, then the newer over it"
wine reg delete "$settings_key" /f >/dev/null 2>&1 || true
wine msiexec /i "$old_msi" /qn || fail "msiexec /i of the older MSI failed"
[[ $(installed_versions) == 0.0.1 ]] || fail "after the older MSI: $(installed_versions)"
wine msiexec /i "$new_msi" /qn || fail "msiexec /i of the newer MSI failed"
[[ $(installed_versions) == "$version" ]] || fail "after the upgrade: $(installed_versions)"

folder="$(windows_path '%LOCALAPPDATA%')/Programs/ZVK Switcher"
shortcut="$(windows_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/ZVK Switcher.lnk"
for f in zvk-switcher.exe zvk.exe README.txt LICENSE.txt; do
  [[ -f $folder/$f ]] || fail "$f was not installed in $folder"
done
[[ -f $shortcut ]] || fail "no Start menu shortcut"
said=$(wine "$folder/zvk.exe" --version | tr -d '\r')
[[ $said == "zvk $version"* ]] || fail "the installed zvk.exe says: $said"

echo "install test: the installed window against the simulator"
mkfifo "$scratch/sim"
ZVK_SIM_PASSWORD=installed "$sim" --port 0 --model 9 --user admin --log >"$scratch/sim" &
sim_pid=$!
exec 3<"$scratch/sim"
read -r first <&3
port=${first##*:}
cat <&3 >"$scratch/requests" &
for value in "URL 127.0.0.001" "Port $port" "User admin" "Pass installed"; do
  wine reg add "$settings_key" /v "${value%% *}" /t REG_SZ /d "${value#* }" /f >/dev/null 2>&1
done
wine "$folder/zvk-switcher.exe" >/dev/null 2>&1 &
window=$!
for _ in $(seq 300); do
  grep -q '^GET /index.htm 200 admin' "$scratch/requests" 2>/dev/null && break
  sleep 0.2
done
grep -q '^GET /index.htm 200 admin' "$scratch/requests" ||
  fail "the installed window did not read the controller"
wine taskkill /im zvk-switcher.exe >/dev/null 2>&1  # asks the window to close, as a user would
for _ in $(seq 150); do kill -0 "$window" 2>/dev/null || break; sleep 0.2; done
kill -0 "$window" 2>/dev/null && fail "the installed window did not close when asked"
wine reg query "$settings_key" /v Pass 2>/dev/null | tr -d '\r' | grep -q REG_BINARY ||
  fail "the window did not save the password in its protected form as it closed"

echo "install test: uninstalling"
wine msiexec /x "$new_msi" /qn || fail "msiexec /x failed"
[[ -z $(installed_versions) ]] || fail "still listed as installed: $(installed_versions)"
[[ ! -e $folder ]] || fail "left behind: $(ls "$folder")"
[[ ! -e $shortcut ]] || fail "the Start menu shortcut was left behind"
wine reg query "$settings_key" /v URL 2>/dev/null | tr -d '\r' | grep -q '127.0.0.001' ||
  fail "the uninstall removed the user's settings"
wine reg delete "$settings_key" /f >/dev/null 2>&1
echo "install test: passed (zip, install, upgrade, window, uninstall)"

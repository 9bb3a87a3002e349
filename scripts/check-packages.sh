#!/usr/bin/env bash
# Builds the packages and checks what a user would get: an installed tree that works from a
# scratch DESTDIR, a valid desktop entry and metainfo, man pages that render, packages lintian
# finds no error in, and a command-line package that needs no Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/package.sh >/dev/null
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install build-package >/dev/null

echo "installed: $("$stage/usr/bin/zvk" --version)"
"$stage/usr/sbin/fence_zvk" --version >/dev/null
"$stage/usr/sbin/zvkd" --version >/dev/null
if command -v systemd-analyze >/dev/null; then
  # The unit names the installed program; point it at the staged one for the check.
  sed "s|/usr/sbin/zvkd|$stage/usr/sbin/zvkd|" "$stage/usr/lib/systemd/system/zvkd.service" \
    >"$stage/zvkd.service"
  # The template as an instance would run it.
  sed "s|/usr/sbin/zvkd|$stage/usr/sbin/zvkd|" "$stage/usr/lib/systemd/system/zvkd@.service" \
    >"$stage/zvkd@row1.service"
  MANPATH="$stage/usr/share/man" systemd-analyze verify "$stage/zvkd.service" \
    "$stage/zvkd@row1.service"
fi
# zvkd's folder and example as the package leaves them: root's, and refused until edited.
[[ $(stat -c %a "$stage/etc/zvk") == 750 ]] || { echo "/etc/zvk is not 0750" >&2; exit 1; }
[[ $(stat -c %a "$stage/etc/zvk/controllers.toml") == 600 ]] ||
  { echo "/etc/zvk/controllers.toml is not 0600" >&2; exit 1; }
if refusal=$("$stage/usr/sbin/zvkd" --controllers "$stage/etc/zvk/controllers.toml" 2>&1); then
  echo "zvkd ran with the example controllers file" >&2
  exit 1
fi
grep -q "names no controller yet" <<<"$refusal" || { echo "zvkd said: $refusal" >&2; exit 1; }
dpkg-deb --info dist/zvkd_*.deb conffiles | grep -qx /etc/zvk/controllers.toml ||
  { echo "the zvkd package does not keep /etc/zvk/controllers.toml as a conffile" >&2; exit 1; }
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >/dev/null

for page in "$stage"/usr/share/man/man*/*.gz; do
  MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$stage/warnings"
  if [[ -s $stage/warnings ]]; then
    echo "the man page $(basename "$page") does not render cleanly:" >&2
    cat "$stage/warnings" >&2
    exit 1
  fi
done

lintian --fail-on error dist/*.deb 2> >(grep -v "running with root privileges" >&2)

# Debian's own libcurl, from the packages' dependencies and in what each program loads.
for program in usr/bin/zvk usr/sbin/fence_zvk usr/sbin/zvkd; do
  if ! ldd "$stage/$program" | grep -q 'libcurl\.so\.4 => /'; then
    echo "$program does not load Debian's libcurl: $(ldd "$stage/$program" | grep -i curl)" >&2
    exit 1
  fi
done
for deb in dist/zvk_*.deb dist/zvkd_*.deb; do
  if ! dpkg-deb -f "$deb" Depends | grep -q 'libcurl4'; then
    echo "$(basename "$deb") does not depend on libcurl4: $(dpkg-deb -f "$deb" Depends)" >&2
    exit 1
  fi
done

if dpkg-deb -f dist/zvk_*.deb Depends | grep -qi qt; then
  echo "the command-line package depends on Qt: $(dpkg-deb -f dist/zvk_*.deb Depends)" >&2
  exit 1
fi
echo "packages: $(cd dist && echo *.deb)"

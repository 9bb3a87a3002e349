#!/usr/bin/env bash
# Debian's source of curl, with Debian's patches applied, in build-curl/sources/ (fetched once):
# prints its folder. Nothing is downloaded but Debian's own source package, through a private
# apt configuration (deb-src of Debian's archive only), so the system's apt sources stay as they
# are. The Windows stage and the lean libcurl of the Linux programs are built from it.
set -euo pipefail
cd "$(dirname "$0")/.."
sources=$PWD/build-curl/sources

for package in dpkg-dev make; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev make \
      >/dev/null
    break
  fi
done

curl_dir=
if [[ -d $sources ]]; then
  curl_dir=$(find "$sources" -maxdepth 1 -type d -name 'curl-*' | head -n 1)
fi
if [[ -z $curl_dir || ! -f $curl_dir/configure ]]; then
  rm -rf "$sources"
  mkdir -p "$sources/apt/lists/partial" "$sources/apt/cache/archives/partial"
  cat >"$sources/apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  apt=(-o "Dir::Etc::SourceList=$sources/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
       -o "Dir::State::Lists=$sources/apt/lists" -o "Dir::Cache=$sources/apt/cache"
       -o APT::Sandbox::User=root)
  apt-get "${apt[@]}" update -qq
  (cd "$sources" && apt-get "${apt[@]}" source -qq curl >/dev/null 2>&1)
  curl_dir=$(find "$sources" -maxdepth 1 -type d -name 'curl-*' | head -n 1)
fi
echo "$curl_dir"

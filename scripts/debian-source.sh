#!/usr/bin/env bash
# Debian's source of a package, with Debian's patches applied, in build-sources/PACKAGE/ (fetched
# once): prints its folder. Used for what the project builds itself: the lean libcurl, and for
# Windows libcurl and libmicrohttpd.
#
# It fetches from wherever this machine's apt is set to fetch: the deb-src lines are made from
# the system's own apt sources (/etc/apt/sources.list, and the .list and deb822 .sources files
# of /etc/apt/sources.list.d/), in a private apt configuration, so the system's apt stays as it
# is. No archive is named here.
# Usage: debian-source.sh PACKAGE
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:?usage: debian-source.sh PACKAGE}
sources=$PWD/build-sources/$package

fail() {
  echo "debian-source.sh: $*" >&2
  exit 1
}

for needed in dpkg-dev make; do
  status=$(dpkg-query -W -f='${Status}' "$needed" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev make \
      >/dev/null
    break
  fi
done

found() { find "$sources" -maxdepth 1 -type d -name "$package-[0-9]*" 2>/dev/null | head -n 1 || true; }

# The system's "deb" lines as "deb-src" lines, options kept: "deb [signed-by=K] URI SUITE ...".
one_line_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file"
  done
}

# The system's deb822 stanzas that fetch packages, as stanzas that fetch sources.
deb822_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk '
      function flush() {
        if (stanza != "" && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && enabled != "no") {
          print "Types: deb-src"; printf "%s\n", stanza
        }
        stanza = ""; types = ""; enabled = ""
      }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" { types = substr($0, index($0, ":") + 1); next }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$file"
  done
}

source_dir=$(found)
if [[ -z $source_dir || ! -f $source_dir/debian/control ]]; then
  rm -rf "$sources"
  private=$sources/apt
  mkdir -p "$private/sources.list.d" "$private/lists/partial" "$private/cache/archives/partial"
  one_line_sources >"$private/sources.list"
  deb822_sources >"$private/sources.list.d/system.sources"
  if [[ ! -s $private/sources.list && ! -s $private/sources.list.d/system.sources ]]; then
    fail "this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/) name no" \
      "archive to fetch the source of $package from: add one, as apt itself would use it."
  fi
  apt=(-o "Dir::Etc::SourceList=$private/sources.list"
       -o "Dir::Etc::SourceParts=$private/sources.list.d"
       -o "Dir::State::Lists=$private/lists" -o "Dir::Cache=$private/cache"
       -o APT::Sandbox::User=root)
  # An archive that keeps no sources makes apt complain; the fetch below says what matters.
  apt-get "${apt[@]}" update -qq >"$sources/update.log" 2>&1 || true
  if ! (cd "$sources" && apt-get "${apt[@]}" source -qq "$package" >"$sources/source.log" 2>&1); then
    reason=$(grep -E '^(E|W):' "$sources/source.log" "$sources/update.log" | tail -n 1 || true)
    fail "the source of $package could not be fetched through this machine's apt sources:" \
      "${reason:-see $sources/source.log}"
  fi
  source_dir=$(found)
  [[ -n $source_dir ]] || fail "apt fetched no source folder for $package into $sources"
fi
echo "$source_dir"

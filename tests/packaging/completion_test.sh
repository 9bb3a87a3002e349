#!/usr/bin/env bash
# zvk's bash completion as bash runs it on Tab: what it offers in each place, from a controllers
# file with controllers, an alias and a group.
#
# Usage: completion_test.sh COMPLETION_FILE ZVK
set -euo pipefail
completion=$1
PATH=$(dirname "$(realpath "$2")"):$PATH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
file=$scratch/controllers.toml
cat >"$file" <<TOML
[controller.rack1]
address = "127.0.0.1"
[controller.rack2]
address = "127.0.0.1"
[alias]
db1-psu-a = "rack1:3"
[group]
db1 = ["rack1:3", "rack2:3"]
TOML
source "$completion"

status=0
# Offers for the command line given, the word under the cursor last.
offers() {
  COMP_WORDS=(zvk --controllers "$file" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zvk
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [[ $got != "$want" ]]; then
    echo "FAILED: zvk $* <Tab> offers '$got', not '$want'" >&2
    status=1
  fi
}
expect "all rack1 rack2 " -c ""
expect "rack1 rack2 " login ""
expect "rack2 " logout "rack2"
expect "all db1 db1-psu-a rack1: rack2: " on ""
expect "rack1: " cycle "rack1"
expect "--ca-file --controller --controllers --cycle-pause " cycle 3 "--c"
expect "--ca-file --controller --controllers " status "--c"
expect "all names " reset ""
exit $status

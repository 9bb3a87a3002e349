#!/usr/bin/env bash
# Each program's man page as man shows it: it renders without a warning, has the sections a man
# page reads by, and names every option the program's --help names, so the two never drift.
# Usage: man_test.sh MAN_FOLDER PROGRAM...  (the pages are MAN_FOLDER/NAME.SECTION)
set -euo pipefail
folder=$1
shift
failed=0
fail() {
  echo "man_test: $*" >&2
  failed=1
}

for program in "$@"; do
  name=$(basename "$program")
  page=$(find "$folder" -maxdepth 1 -name "$name.[18]" | head -n 1)
  if [[ -z $page ]]; then
    fail "no man page for $name in $folder"
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fail "$(basename "$page") does not render cleanly: $warnings"
  shown=$(MANWIDTH=80 MAN_KEEP_FORMATTING=0 man -l "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES \
                 "SEE ALSO"; do
    grep -q "^$section\$" <<<"$shown" || fail "$(basename "$page") has no $section section"
  done
  # Every long option of --help (the window prints its help without a display).
  help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 || true)
  for option in $(grep -oE -- '--[a-z][a-z0-9-]+' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$shown" || fail "$(basename "$page") does not describe $option"
  done
done
((failed == 0)) && echo "man pages: $# checked"
exit "$failed"

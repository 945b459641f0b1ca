#!/usr/bin/env bash
# Lists every function longer than a limit (default 60 lines, first to last line of its
# body), longest first, and fails if any is left outside the waiting list below. It reads
# the sources with Universal Ctags (Debian's universal-ctags), so it needs no build.
#
#   scripts/long-functions.sh [--tests] [limit]
#
# Without --tests it looks at the production folders only; with it, also at tests/ and
# benchmarks/ (there it reports, it does not fail: long data tables are fine in a test).
set -euo pipefail
cd "$(dirname "$0")/.."

# Functions that are being split by work in progress elsewhere; each row is
# path:function. Remove a row when its work lands.
waiting=()

tests=0
if [ "${1:-}" = "--tests" ]; then
  tests=1
  shift
fi
limit=${1:-60}
case "$limit" in
  '' | *[!0-9]*) echo "usage: scripts/long-functions.sh [--tests] [limit]" >&2; exit 2 ;;
esac
if ! ctags --version 2>/dev/null | grep -q "Universal Ctags"; then
  echo "long-functions: Universal Ctags (package universal-ctags) is not installed" >&2
  exit 77
fi

folders=(app assets bench cli editor link sim)
[ "$tests" -eq 1 ] && folders+=(tests benchmarks)

list=$(ctags -o - -R --languages=C++ --kinds-C++=f --fields=+ne "${folders[@]}" |
  awk -F'\t' -v limit="$limit" '{
      first = 0; last = 0
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^line:/) first = substr($i, 6)
        if ($i ~ /^end:/) last = substr($i, 5)
      }
      n = last - first + 1
      if (last > 0 && n > limit) printf "%d %s:%d %s\n", n, $2, first, $1
    }' | sort -k1,1nr -k2,2)

failed=0
while read -r lines place name; do
  [ -z "$lines" ] && continue
  file=${place%%:*}
  note=""
  for w in "${waiting[@]}"; do
    if [[ "$file:$name" == $w ]]; then
      note="  (waiting: $w)"
    fi
  done
  case "$file" in
    tests/* | benchmarks/*) note="${note:-  (test code)}" ;;
  esac
  printf '%4d  %s  %s%s\n' "$lines" "$place" "$name" "$note"
  [ -z "$note" ] && failed=1
done <<<"$list"

if [ "$failed" -ne 0 ]; then
  echo "long-functions: functions over $limit lines (split them by what they do)" >&2
fi
exit "$failed"

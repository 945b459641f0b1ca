#!/usr/bin/env bash
# The real program in a working folder that is read-only while its "Morvane.ini" is
# writable: closing the window, as a window manager asks it to, still saves the selectors
# (in place) and leaves nothing else in the folder. Root passes folder permissions, so as
# root the program runs without the capabilities that let it.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
close_window=$2
work=$(mktemp -d)
export XDG_DATA_HOME=$work/data
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"

folder=$work/ro
mkdir "$folder"
# LF and no line end at the end: the program writes CR LF after each line, so its write shows.
printf 'COM7:\nTiny' > "$folder/Morvane.ini"
chmod 555 "$folder"
run=()
[ "$(id -u)" -eq 0 ] && run=(setpriv --bounding-set '-dac_override,-dac_read_search,-fowner' --)
# The fixture holds: nothing new can be made in the folder.
if "${run[@]}" touch "$folder/probe" 2>/dev/null; then fail "the folder takes new files"; fi

(cd "$folder" && exec "${run[@]}" "$morvane") > "$work/app.out" 2>&1 &
app_pid=$!
find_window

"$close_window" "$win" || fail "close request not sent"
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "still running 15 s after the close request"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$work/app.out")"

printf 'COM7:\r\nTiny\r\n' | cmp -s - "$folder/Morvane.ini" ||
  fail "settings not saved: $(od -An -c "$folder/Morvane.ini" | tr -s ' ')"
[ "$(ls -A "$folder")" = Morvane.ini ] || fail "the folder holds: $(ls -A "$folder" | tr '\n' ' ')"
echo "PASS"

#!/usr/bin/env bash
# The real program under Xvfb keeps an unsaved listing through a kill -9: window A builds a
# program with the instruction buttons and sends it with "Run"; its recovery file appears
# within about a second. A second window started meanwhile offers nothing (A still runs).
# A is killed with SIGKILL; the next window offers the listing, "Restore" brings it back,
# and "Run" sends the same bytes as before. The data folder is the test's own.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
wmclose=$3
pixels=$4
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work
bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log" | tr '\r' '~'; }
recovery_files() { find "$XDG_DATA_HOME" -name '*.recovery' 2>/dev/null | sort; }
# Every window titled "Morvane 3.2".
windows() { xwininfo -root -tree 2>/dev/null | awk '/"Morvane 3.2"/ {print $1}'; }
# Clicks at a point of the window's client area (below the menu bar).
click() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local menu=$((HEIGHT - 514))
  xdotool mousemove $((X + $2)) $((Y + menu + $3)) click 1
}
# The colour inside the notice's left edge (client 17, 61), or of what lies there instead.
notice_colour() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local menu=$((HEIGHT - 514))
  "$pixels" grab "$1" 17 $((menu + 61)) 1 1 "$work/px.png" > /dev/null
  "$pixels" color "$work/px.png" 0 0
}
balloon="255 247 200"
listing="255 255 255"

start_board_and_window
find_window
a=$win
xdotool windowmove --sync "$a" 0 0
# "A = " (A = 1), "Label L" (L1), "Print A", "If A=B Goto L", "End": the centres of their
# buttons in the instruction grid.
for at in "252 26" "252 154" "355 378" "560 154" "355 410"; do
  # shellcheck disable=SC2086
  click "$a" $at
  sleep 0.1
done
# The file holds the last line ("End") soon after it was made.
# shellcheck disable=SC2046
has_end() { [ -n "$(recovery_files)" ] && grep -q '0x4900  End' $(recovery_files); }
for _ in $(seq 30); do has_end && break; sleep 0.1; done
has_end || fail "no recovery file with the whole listing within 3 s: $(recovery_files)"
[ "$(recovery_files | wc -l)" = 1 ] || fail "recovery files: $(recovery_files)"
kept=$(recovery_files)
cp "$kept" "$work/kept.copy"

program='p4~257~16896~8705~18688~'
click "$a" 457 455  # "Run"
for _ in $(seq 50); do bytes | grep -q "$program" && break; sleep 0.1; done
bytes | grep -q "$program" || fail "Run sent: $(bytes)"

# A second window while A runs: no offer, and A's file stays as it is.
(cd "$work" && exec "$morvane") > "$work/b.out" 2>&1 &
b_pid=$!
b=""
for _ in $(seq 100); do
  b=$(windows | grep -vx "$a" | head -1 || true)
  [ -n "$b" ] && break
  sleep 0.1
done
[ -n "$b" ] || fail "the second window did not show: $(cat "$work/b.out")"
xdotool windowmove --sync "$b" 0 560
# The notice would come with the window's first picture: wait until the listing's plain
# background or the notice shows there, then tell which.
colour=""
for _ in $(seq 50); do
  colour=$(notice_colour "$b")
  [ "$colour" = "$listing" ] || [ "$colour" = "$balloon" ] && break
  sleep 0.1
done
[ "$colour" = "$listing" ] || fail "the second window offers A's listing (colour $colour)"
"$wmclose" "$b" || fail "could not close the second window"
for _ in $(seq 150); do kill -0 "$b_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$b_pid" 2>/dev/null && fail "the second window did not close"
wait "$b_pid" || fail "the second window ended with an error: $(cat "$work/b.out")"
cmp -s "$kept" "$work/kept.copy" || fail "A's recovery file changed"
[ "$(recovery_files)" = "$kept" ] || fail "recovery files now: $(recovery_files)"

kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

# The next start offers the listing; "Restore" brings it back.
(cd "$work" && exec "$morvane") > "$work/app.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
  c=$(windows | head -1)
  [ -n "$c" ] && break
  sleep 0.1
done
[ -n "${c:-}" ] || fail "no window after the kill"
xdotool windowmove --sync "$c" 0 0
colour=""
for _ in $(seq 30); do
  colour=$(notice_colour "$c")
  [ "$colour" = "$balloon" ] && break
  sleep 0.1
done
[ "$colour" = "$balloon" ] || fail "no offer after the kill (colour $colour)"
click "$c" 60 91  # "Restore"
for _ in $(seq 30); do [ ! -e "$kept" ] && break; sleep 0.1; done
[ ! -e "$kept" ] || fail "the restored file is still there"
now=$(recovery_files)
[ "$(grep -c . <<<"$now")" = 1 ] || fail "recovery files after Restore: $now"
cmp -s "$now" "$work/kept.copy" || fail "the restored state differs from the kept one"

click "$c" 457 455  # "Run"
for _ in $(seq 50); do [ "$(bytes | grep -o "$program" | wc -l)" = 2 ] && break; sleep 0.1; done
[ "$(bytes | grep -o "$program" | wc -l)" = 2 ] ||
  fail "Run after Restore sent: $(bytes)"

"$wmclose" "$c" || fail "could not ask the window to close"
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close"
wait "$app_pid" || fail "morvane ended with an error: $(cat "$work/app.out")"
app_pid=""
echo "PASS"

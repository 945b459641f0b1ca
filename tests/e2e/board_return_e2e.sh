#!/usr/bin/env bash
# The real program under Xvfb against the simulated board, as a user sees the board come
# and go: the bench says "COM error" when the board is unplugged and "COM open" again by
# itself within 2 s of its return; a plot taken afterwards is saved from the plot area's
# menu (right click) as a picture whose pixels are those on the screen, and as CSV data
# (the Menu key).
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
wmclose=$3
simctl=$4
pixels=$5
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work
start_board_and_window --control "$work/ctl"
find_window
# The whole window on the screen, so that every pixel of it can be read back.
xdotool windowmove --sync "$win" 0 0
eval "$(xdotool getwindowgeometry --shell "$win")"
menu=$((HEIGHT - 514))
bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log"; }

# The bench ("Morvane" in the menu bar); its live poll shows the board is there.
xdotool mousemove $((X + 75)) $((Y + 9)) click 1
for _ in $(seq 40); do bytes | grep -q 'ABCDEFGH' && break; sleep 0.1; done
bytes | grep -q 'ABCDEFGH' || fail "no poll after opening the bench"

# The link state label: the "In/Out" group at 8, 337, its inside 2, 15 further, the label
# at 6, 137 in it.
link_y=$((menu + 489))
same() { "$pixels" same "$1" "$2" > /dev/null; }
"$pixels" grab "$win" 16 "$link_y" 108 15 "$work/open.png"

"$simctl" "$work/ctl" drop > /dev/null || fail "could not unplug the simulated board"
for _ in $(seq 50); do
  "$pixels" grab "$win" 16 "$link_y" 108 15 "$work/now.png"
  same "$work/open.png" "$work/now.png" || break
  sleep 0.1
done
same "$work/open.png" "$work/now.png" && fail "the bench does not show the board lost"

"$simctl" "$work/ctl" restore > /dev/null || fail "could not plug the simulated board in"
start=$(date +%s%N)
for _ in $(seq 100); do
  "$pixels" grab "$win" 16 "$link_y" 108 15 "$work/now.png"
  same "$work/open.png" "$work/now.png" && break
  sleep 0.05
done
took=$((($(date +%s%N) - start) / 1000000))
same "$work/open.png" "$work/now.png" || fail "the bench does not show the port open again"
[ "$took" -le 2000 ] || fail "the port showed open again only after $took ms"
echo "port open again after at most $took ms"

# One pass of "AD0": repeat time 0, then the mode button.
before=$(grep -vc '^#' "$work/sim.log" || true)
xdotool mousemove $((X + 282)) $((Y + menu + 315)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 0
xdotool mousemove $((X + 348)) $((Y + menu + 317)) click 1
requests() { tail -n +"$((before + 1))" "$work/sim.log" | awk '!/^#/ && $2 == 69' | wc -l; }
for _ in $(seq 100); do [ "$(requests)" -ge 500 ] && break; sleep 0.1; done
[ "$(requests)" -ge 500 ] || fail "the AD0 pass did not run: $(requests) requests"
xdotool mousemove $((X + 700)) $((Y + menu + 500))
# The window draws the pass's last samples as they arrive from the link: the area is shown
# in full once it no longer changes.
"$pixels" grab "$win" 8 $((menu + 8)) 706 288 "$work/shown.png"
for _ in $(seq 50); do
  sleep 0.2
  "$pixels" grab "$win" 8 $((menu + 8)) 706 288 "$work/again.png"
  same "$work/shown.png" "$work/again.png" && break
  mv "$work/again.png" "$work/shown.png"
done
same "$work/shown.png" "$work/again.png" || fail "the plot area keeps changing after the pass"

# Right click in the plot area, "Save picture...", a name in the file dialog.
save_as() {
  local dialog=""
  # A search fails outright when a window it looks at goes meanwhile (the menu closing):
  # it is asked again.
  for _ in $(seq 50); do
    dialog=$(xdotool search --onlyvisible --name '^Save As$' 2>/dev/null | head -1) || true
    [ -n "$dialog" ] && break
    sleep 0.2
  done
  [ -n "$dialog" ] || fail "no file dialog"
  xdotool windowfocus --sync "$dialog"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# The plot area's menu is on the screen (a visible window of the program's own besides the
# main window) before keys are typed into it.
wait_menu() {
  local _
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$((win))" && return 0
    sleep 0.1
  done
  fail "the plot area's menu did not open"
}
xdotool mousemove $((X + 300)) $((Y + menu + 150)) click 3
wait_menu
xdotool key Down Return
save_as "$work/plot.png"
for _ in $(seq 50); do [ -s "$work/plot.png" ] && break; sleep 0.1; done
[ -s "$work/plot.png" ] || fail "no picture saved"
"$pixels" same "$work/shown.png" "$work/plot.png" ||
  fail "the saved picture is not the plot area on the screen"

# A click on the plot area, the Menu key, "Save data...", a name without its extension.
xdotool mousemove $((X + 300)) $((Y + menu + 150)) click 1
xdotool key Menu
wait_menu
xdotool key Down Down Down Return
save_as "$work/pass"
for _ in $(seq 50); do [ -s "$work/pass.csv" ] && break; sleep 0.1; done
[ -s "$work/pass.csv" ] || fail "no data saved"
[ "$(head -1 "$work/pass.csv")" = $'index,time_ms,AD0\r' ] ||
  fail "CSV header: $(head -1 "$work/pass.csv" | od -c | head -2)"
[ "$(wc -l < "$work/pass.csv")" = 501 ] || fail "CSV rows: $(wc -l < "$work/pass.csv")"

"$wmclose" "$win" || fail "could not ask the window to close"
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close"
wait "$app_pid" || fail "morvane ended with an error: $(cat "$work/app.out")"
app_pid=""
echo "PASS"

#!/usr/bin/env bash
# Starts the real program under Xvfb against the simulated board and checks what a user
# would see: the window with its title and size, the board profile sent at start-up, the
# live poll running once the bench view is picked from the menu, and a port text saved as
# typed when the window is closed.
set -euo pipefail
# A real X server here, whatever the rest of the suite uses.
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
wmclose=$3
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work
start_board_and_window
find_window
info=$(xwininfo -id "$win")
width=$(awk '/Width:/ {print $2}' <<<"$info")
[ "$width" = 721 ] || fail "window width $width"

# The Nano profile moves the frequency bar to 2: the board receives "V2" and CR.
bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log" | tr '\r' '~'; }
for _ in $(seq 50); do bytes | grep -q 'V2~' && break; sleep 0.1; done
bytes | grep -q 'V2~' || fail "start-up profile not sent: $(bytes)"

# A screenshot that is not blank.
xwd -id "$win" -silent > "$work/shot.xwd"
[ "$(stat -c %s "$work/shot.xwd")" -gt 100000 ] || fail "screenshot too small"

# Pick "Morvane" in the menu bar: the bench opens and polls A..H once a second.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 75)) $((Y + 9)) click 1
for _ in $(seq 40); do bytes | grep -q 'ABCDEFGH' && break; sleep 0.1; done
bytes | grep -q 'ABCDEFGH' || fail "no poll after opening the bench: $(bytes)"

# Back in the editor view ("Quillrune"), type "COM4" over the port text. It is used as
# typed, not completed to a list entry, and closing the window saves it as the first line
# of the settings file.
xdotool mousemove $((X + 25)) $((Y + 9)) click 1
xdotool windowfocus --sync "$win"
menu=$((HEIGHT - 514))
xdotool mousemove $((X + 98 + 20)) $((Y + menu + 442 + 11)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 COM4
"$wmclose" "$win" || fail "could not ask the window to close"
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close"
wait "$app_pid" || fail "morvane ended with an error: $(cat "$work/app.out")"
app_pid=""
printf 'COM4\r\nNano\r\n' | cmp -s - "$work/Morvane.ini" ||
  fail "settings file after closing: $(od -c "$work/Morvane.ini" | head -3)"
echo "PASS"

#!/usr/bin/env bash
# A single trigger with the real program under Xvfb against the simulated board: the bench's
# memory (bench.ini in the configuration folder) asks for "Single", AD1 rising through the
# middle, 20 % before the crossing, and one pass ("s" = 0). "AD1" arms and samples at its pace
# while AD1 rests at 0; PWM1 steps to 255 and AD1's charging curve crosses the middle; the
# pass then holds and nothing more is asked. "Save data..." writes the pass: 500 rows, the
# crossing at index 100 exactly, the rest before the step before it.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/morvane"
printf '[fields]\ns=0\n\n[trigger]\nchoice=single\nedge=rising\nlevel=128\npre_percent=20\ntrace=0\n' \
  > "$XDG_CONFIG_HOME/morvane/bench.ini"
start_board_and_window
find_window
xdotool windowmove --sync "$win" 0 0
eval "$(xdotool getwindowgeometry --shell "$win")"
menu=$((HEIGHT - 514))
bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log"; }
field() {  # click into a field at (x, y) of the window's design and type a value
  xdotool mousemove $((X + $1)) $((Y + menu + $2)) click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$3"
}
# Requests of AD1 ("F", 70) since line $1 of the board's log.
requests() { tail -n +"$(($1 + 1))" "$work/sim.log" | awk '!/^#/ && $2 == 70' | wc -l; }
logged() { grep -vc '^#' "$work/sim.log" || true; }

xdotool mousemove $((X + 75)) $((Y + 9)) click 1   # the bench
for _ in $(seq 40); do bytes | grep -q 'ABCDEFGH' && break; sleep 0.1; done
start=$(logged)
xdotool mousemove $((X + 412)) $((Y + menu + 317)) click 1   # "AD1": armed
for _ in $(seq 100); do [ "$(requests "$start")" -ge 700 ] && break; sleep 0.1; done
armed=$(requests "$start")
[ "$armed" -ge 700 ] || fail "the armed plot did not sample: $armed requests"
field 571 440 255                                    # PWM1's field ...
xdotool mousemove $((X + 515)) $((Y + menu + 441)) click 1   # ... and its button
for _ in $(seq 40); do bytes | grep -q 'O255' && break; sleep 0.05; done
bytes | grep -q 'O255' || fail "PWM1=255 was not sent"
# The crossing comes some 70 ms (17 samples) after the step, then 399 samples more: held.
last=-1
for _ in $(seq 100); do
  now=$(requests "$start")
  [ "$now" = "$last" ] && [ "$now" -gt "$((armed + 400))" ] && break
  last=$now
  sleep 0.3
done
step=$(awk '!/^#/ {n++; if ($2 == 79) {print n; exit}}' "$work/sim.log")
after=$(tail -n +"$((step + 1))" "$work/sim.log" | awk '!/^#/ && $2 == 70' | wc -l)
echo "AD1 requests: $(requests "$start") in all, $after after PWM1=255"
[ "$after" -ge 400 ] && [ "$after" -le 460 ] || fail "$after requests after the step, not the rest of one pass"
sleep 1
[ "$(requests "$start")" = "$now" ] || fail "requests went on after the triggered pass"

# A click on the plot area, the Menu key, "Save data...", a name without its extension.
wait_menu() {
  local _
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$((win))" && return 0
    sleep 0.1
  done
  fail "the plot area's menu did not open"
}
xdotool mousemove $((X + 300)) $((Y + menu + 150)) click 1
xdotool key Menu
wait_menu
xdotool key Down Down Down Return
dialog=""
for _ in $(seq 50); do
  dialog=$(xdotool search --onlyvisible --name '^Save As$' 2>/dev/null | head -1) || true
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "$dialog" ] || fail "no file dialog"
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$work/pass"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/pass.csv" ] && break; sleep 0.1; done
[ -s "$work/pass.csv" ] || fail "no data saved"
csv=$(tr -d '\r' < "$work/pass.csv")
[ "$(head -1 <<<"$csv")" = "index,time_ms,AD1" ] || fail "CSV header: $(head -1 <<<"$csv")"
[ "$(wc -l <<<"$csv")" = 501 ] || fail "CSV rows: $(wc -l <<<"$csv")"
value() { awk -F, -v i="$1" 'NR == i + 2 {print $3}' <<<"$csv"; }
echo "AD1 at 0: $(value 0), 99: $(value 99), 100: $(value 100), 499: $(value 499)"
[ "$(awk -F, 'NR == 2 {print $2}' <<<"$csv")" = "0.000" ] || fail "the pass's times do not start at 0"
[ "$(value 0)" -lt 10 ] || fail "sample 0 is not before the step: $(value 0)"
[ "$(value 99)" -lt 128 ] || fail "sample 99 is at or above the level: $(value 99)"
[ "$(value 100)" -ge 128 ] || fail "sample 100 is below the level: $(value 100)"
[ "$(value 499)" -ge 250 ] || fail "the curve did not settle near 255: $(value 499)"

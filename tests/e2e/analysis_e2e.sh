#!/usr/bin/env bash
# The lesson's question with the real program under Xvfb against the simulated board: PWM1
# steps to 255, one "AD1" pass takes AD1's charging curve, "Analyse..." (Ctrl+Shift+A) opens
# the analysis window on it, "Exponential approach" from its "Fit" menu fits it, and "Copy
# results" puts the time constant on the clipboard: 100 ms within 3 %.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
pixels=$3  # for a picture of the window when MORVANE_E2E_SCREENSHOT names a file
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work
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

xdotool mousemove $((X + 75)) $((Y + 9)) click 1   # the bench
for _ in $(seq 40); do bytes | grep -q 'ABCDEFGH' && break; sleep 0.1; done
field 282 315 0                                      # "s": one pass
field 571 440 255                                    # PWM1's field ...
xdotool mousemove $((X + 515)) $((Y + menu + 441)) click 1   # ... and its button
for _ in $(seq 40); do bytes | grep -q 'O255' && break; sleep 0.05; done
bytes | grep -q 'O255' || fail "PWM1=255 was not sent"
before=$(grep -vc '^#' "$work/sim.log" || true)
xdotool mousemove $((X + 412)) $((Y + menu + 317)) click 1   # "AD1"
requests() { tail -n +"$((before + 1))" "$work/sim.log" | awk '!/^#/ && $2 == 70' | wc -l; }
for _ in $(seq 100); do [ "$(requests)" -ge 500 ] && break; sleep 0.1; done
[ "$(requests)" -ge 500 ] || fail "the AD1 pass did not run: $(requests) requests"
sleep 0.5

xdotool key --clearmodifiers ctrl+shift+a
analysis=""
for _ in $(seq 50); do
  analysis=$(xdotool search --onlyvisible --name '^Morvane analysis$' 2>/dev/null | head -1) || true
  [ -n "$analysis" ] && break
  sleep 0.1
done
[ -n "$analysis" ] || fail "no window titled Morvane analysis"
xdotool windowactivate --sync "$analysis" 2>/dev/null || xdotool windowfocus --sync "$analysis"
sleep 0.3
# "Fit" (Alt+I), its fifth entry: "Exponential approach".
xdotool key --clearmodifiers alt+i
sleep 0.3
xdotool key Down Down Down Down Return  # opened from the keyboard, the first entry is lit
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+c
results=""
for _ in $(seq 30); do
  results=$(xclip -o -selection clipboard 2>/dev/null || true)
  [[ "$results" == *"τ = "* ]] && break
  sleep 0.1
done
echo "$results"
tau=$(grep -o 'τ = [0-9.]* ± [0-9.]* ms' <<<"$results" | awk '{print $3}' || true)
if [ -n "${MORVANE_E2E_SCREENSHOT:-}" ]; then
  eval "$(xdotool getwindowgeometry --shell "$analysis" | sed 's/^/A_/')"
  "$pixels" grab "$analysis" 0 0 "$A_WIDTH" "$A_HEIGHT" "$MORVANE_E2E_SCREENSHOT"
fi
[ -n "$tau" ] || fail "no time constant on the clipboard"
awk -v t="$tau" 'BEGIN { exit !(t >= 97 && t <= 103) }' || fail "τ = $tau ms, not 100 ms within 3 %"
echo "τ = $tau ms"

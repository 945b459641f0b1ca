#!/usr/bin/env bash
# The real program's command line. --version and a wrong option answer on their own, with no
# display to open a window on. A listing named after one of Qt's own options is in the
# editor when the window shows: "Run" sends its words to the simulated board.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
wmclose=$3
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work

# Without a display a window could not open: these must answer before Qt starts.
rc=0
out=$(cd "$work" && env -u DISPLAY "$morvane" --version 2> "$work/err") || rc=$?
[ "$rc" = 0 ] || fail "--version: status $rc: $(cat "$work/err")"
[ "$out" = "Morvane 3.2" ] || fail "--version printed \"$out\""
[ -s "$work/err" ] && fail "--version wrote to standard error: $(cat "$work/err")"

rc=0
out=$(cd "$work" && env -u DISPLAY "$morvane" --bogus lesson.qrun 2> "$work/err") || rc=$?
[ "$rc" = 2 ] || fail "--bogus: status $rc, not 2: $(cat "$work/err")"
[ -z "$out" ] || fail "--bogus wrote to standard output: $out"
head -n 1 "$work/err" | grep -qx 'morvane: unknown option "--bogus"' ||
  fail "--bogus said: $(cat "$work/err")"
grep -q '^Usage: morvane ' "$work/err" || fail "--bogus: no usage text: $(cat "$work/err")"

# A = 5, L1:, Print A, Goto L1: the three words "Run" sends after the header.
printf '0x0105  A = 5\r\n              L1:\r\n0x4200  Print A\r\n0x2001  Goto L1:\r\n' \
  > "$work/lesson.qrun"
program='p3~261~16896~8193~'
"$sim" --link "$work/board" --log "$work/sim.log" > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || fail "simulated board did not start"
printf '%s:\r\nNano\r\n' "$work/board" > "$work/Morvane.ini"
(cd "$work" && exec "$morvane" -platform xcb lesson.qrun) > "$work/app.out" 2>&1 &
app_pid=$!
find_window
xdotool windowmove --sync "$win" 0 0
bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log" | tr '\r' '~'; }
# The start-up's profile ("V2") first, so the port is open before "Run".
for _ in $(seq 50); do bytes | grep -q 'V2~' && break; sleep 0.1; done
bytes | grep -q 'V2~' || fail "start-up profile not sent: $(bytes)"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 457)) $((Y + HEIGHT - 514 + 455)) click 1  # "Run"
for _ in $(seq 50); do bytes | grep -q "$program" && break; sleep 0.1; done
bytes | grep -q "$program" || fail "Run sent: $(bytes); the window said: $(cat "$work/app.out")"

"$wmclose" "$win" || fail "could not ask the window to close"
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close"
wait "$app_pid" || fail "morvane ended with an error: $(cat "$work/app.out")"
app_pid=""
echo "PASS"

#!/usr/bin/env bash
# The real program under Xvfb against the simulated board, ended by a signal as a logout, a
# shutdown or Ctrl-C ends it: SIGTERM, SIGHUP and SIGINT each close the window as its close
# button does. Afterwards the board has received exactly the closing burst's 1000 "H", the
# settings file has been written, the port's lock file is gone and the status is 0.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
sim=$2
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"

bytes() { awk '!/^#/ {printf "%c", $2}' "$work/sim.log" | tr '\r' '~'; }

for signal in TERM HUP INT; do
  make_work
  start_board_and_window
  find_window
  # The start-up profile has gone out ("V2" and CR): what comes after the signal is the
  # closing's.
  for _ in $(seq 50); do bytes | grep -q 'V2~' && break; sleep 0.1; done
  bytes | grep -q 'V2~' || fail "SIG$signal: start-up profile not sent: $(bytes)"
  before=$(bytes | wc -c)
  # The settings were read at the start; closing must write them anew.
  rm "$work/Morvane.ini"
  kill -s "$signal" "$app_pid"
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "SIG$signal: the program did not end"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" = 0 ] || fail "SIG$signal: exit status $status: $(cat "$work/app.out")"
  after=$(bytes | tail -c +$((before + 1)))
  [ "$after" = "$(printf 'H%.0s' $(seq 1000))" ] ||
    fail "SIG$signal: after the signal the board got ${#after} bytes: ${after:0:40}"
  printf '%s:\r\nNano\r\n' "$work/board" | cmp -s - "$work/Morvane.ini" ||
    fail "SIG$signal: settings file after closing: $(od -c "$work/Morvane.ini" 2>&1 | head -3)"
  lock="LCK..$(tr / _ <<<"$work/board")"
  for folder in /var/lock /run/lock /tmp /var/tmp; do
    [ -e "$folder/$lock" ] && fail "SIG$signal: lock file $folder/$lock left behind"
  done
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
  rm -rf "$work"
  trap - EXIT
done
echo "PASS"

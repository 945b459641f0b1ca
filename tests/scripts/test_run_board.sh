#!/usr/bin/env bash
# The decision of scripts/run.sh on fake device folders: a real board is used when any
# ttyACM* or ttyUSB* device exists, either kind alone (run.sh then leaves Morvane.ini as the
# user has it); only without one is the port line pointed at the simulated board, keeping
# the board name. Builds nothing and starts nothing.
set -euo pipefail
scripts=$1
# shellcheck source=scripts/board.sh
. "$scripts/board.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
result() {  # what, got, expected
  if [ "$2" = "$3" ]; then
    echo "PASS: $1"
    passed=$((passed + 1))
  else
    echo "FAIL: $1: got $2, expected $3"
    failed=$((failed + 1))
  fi
}
decision() {  # device folder
  if MORVANE_DEV_DIR=$1 real_board_present; then echo board; else echo simulated; fi
}
devices() {  # folder name, device names...
  local dev=$work/$1
  shift
  mkdir -p "$dev"
  for d in "$@"; do : > "$dev/$d"; done
  echo "$dev"
}

result "no devices" "$(decision "$(devices none)")" simulated
result "one ttyACM device" "$(decision "$(devices acm ttyACM0)")" board
result "one ttyUSB device" "$(decision "$(devices usb ttyUSB0)")" board
result "both kinds" "$(decision "$(devices both ttyACM0 ttyUSB3)")" board
result "other serial devices" "$(decision "$(devices other ttyS0 ttyAMA0 tty0)")" simulated
result "missing folder" "$(decision "$work/missing")" simulated

# The settings line for the simulated board keeps the user's board name.
ini=$work/Morvane.ini
printf 'COM3:\r\nTiny\r\n' > "$ini"
point_settings_at /tmp/board "$ini"
result "board name kept" "$(od -An -c "$ini" | tr -s ' ')" \
  "$(printf '/tmp/board:\r\nTiny\r\n' | od -An -c | tr -s ' ')"
rm "$ini"
point_settings_at /tmp/board "$ini"
result "no settings file" "$(od -An -c "$ini" | tr -s ' ')" \
  "$(printf '/tmp/board:\r\nPico\r\n' | od -An -c | tr -s ' ')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

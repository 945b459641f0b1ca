# shellcheck shell=bash
# Sourced by scripts/run.sh (and by its test): whether a real board is plugged in, and the
# settings line that points Morvane at the simulated board otherwise.
# MORVANE_DEV_DIR is the device folder to look in (default /dev), so a test can fake one.

# True when a USB serial device of a board exists: ttyACM* or ttyUSB*, either kind alone.
real_board_present() {
  local dir=${MORVANE_DEV_DIR:-/dev} device
  for device in "$dir"/ttyACM* "$dir"/ttyUSB*; do
    # An unmatched pattern stays as it is and names no file.
    [ -e "$device" ] && return 0
  done
  return 1
}

# Writes the settings file $2 with the port $1 (a link of the simulated board), keeping the
# board name of its second line (Pico when there is none).
point_settings_at() {
  local link=$1 ini=$2 board=Pico second
  if [ -f "$ini" ]; then
    second=$(sed -n 2p "$ini" | tr -d '\r')
    if [ -n "$second" ]; then board=$second; fi
  fi
  printf '%s:\r\n%s\r\n' "$link" "$board" > "$ini"
}

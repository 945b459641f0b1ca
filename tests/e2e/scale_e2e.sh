#!/usr/bin/env bash
# --scale on a 1600x1000 screen (the X server's): the window opens wholly on the screen, at
# the design position when it fits there; a scale at which it cannot fit is lowered to one
# at which it does, and the title and standard error say so.
set -euo pipefail
export QT_QPA_PLATFORM=xcb
morvane=$1
screen_w=1600
screen_h=1000
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
make_work

# Starts morvane with the given options, waits for its window and sets title, x, y, w, h;
# stops it again.
open_window() {
  (cd "$work" && exec "$morvane" "$@") > "$work/app.out" 2>&1 &
  app_pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xwininfo -root -tree 2>/dev/null | awk '/"Morvane 3.2/ {print $1; exit}')
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window for $*: $(cat "$work/app.out")"
  # Mapped and placed once it is viewable.
  for _ in $(seq 50); do
    xwininfo -id "$win" | grep -q 'IsViewable' && break
    sleep 0.1
  done
  info=$(xwininfo -id "$win")
  title=$(sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p' <<<"$info")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

inside() {
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ] ||
    fail "$1: window at $x,$y size ${w}x$h is not inside the ${screen_w}x$screen_h screen"
}

# Unscaled, the design position.
open_window
inside "no scale"
[ "$x,$y" = "572,237" ] || fail "no scale: window at $x,$y, not at the design position"
[ "$title" = "Morvane 3.2" ] || fail "no scale: title \"$title\""

# 1.5 fits the screen, though not at the design position: moved, not shrunk.
open_window --scale 1.5
inside "--scale 1.5"
[ "$w" = 1082 ] || fail "--scale 1.5: width $w"
[ "$title" = "Morvane 3.2" ] || fail "--scale 1.5: title \"$title\""
grep -q 'does not fit' "$work/app.out" && fail "--scale 1.5: $(cat "$work/app.out")"

# At 2 the window is 1064 high, more than the screen: the scale is lowered and says so.
open_window --scale 2
inside "--scale 2"
[ "$w" -lt 1442 ] && [ "$w" -gt 1200 ] || fail "--scale 2: width $w"
case "$title" in
  "Morvane 3.2 (scale 1."*"at 2 the window does not fit the screen)") ;;
  *) fail "--scale 2: title \"$title\"" ;;
esac
grep -q '^morvane: scale 1\.[0-9]*: at 2 the window does not fit the screen$' "$work/app.out" ||
  fail "--scale 2: standard error: $(cat "$work/app.out")"
echo "PASS"

# Shared by the end-to-end scripts; sourced, not run.
fail() { echo "FAIL: $*"; exit 1; }

# Sets win to the id of the window titled "Morvane 3.2", waiting up to 10 s for it.
find_window() {
  win=""
  for _ in $(seq 100); do
    win=$(xwininfo -root -tree 2>/dev/null | awk '/"Morvane 3.2"/ {print $1; exit}')
    [ -n "$win" ] && return 0
    sleep 0.1
  done
  fail "no window titled Morvane 3.2"
}

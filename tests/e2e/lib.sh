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
  # What the program said (a failed start under a sanitizer, no display) shows why.
  [ -f "${work:-}/app.out" ] && tail -n 40 "$work/app.out"
  fail "no window titled Morvane 3.2"
}

# A scratch folder in $work; on exit the program and the simulated board are stopped and it
# is removed. The program's data folder (recovery files) lies in it, never in the user's.
make_work() {
  work=$(mktemp -d)
  export XDG_DATA_HOME=$work/data
  trap cleanup_work EXIT
}
cleanup_work() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Starts the simulated board ($sim) on $work/board, further arguments passed on, and the
# program ($morvane) in $work with its settings pointing there (board Nano).
start_board_and_window() {
  "$sim" --link "$work/board" --log "$work/sim.log" "$@" > "$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  grep -q '^ready' "$work/sim.out" || fail "simulated board did not start"
  printf '%s:\r\nNano\r\n' "$work/board" > "$work/Morvane.ini"
  (cd "$work" && exec "$morvane") > "$work/app.out" 2>&1 &
  app_pid=$!
}

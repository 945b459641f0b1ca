#!/usr/bin/env bash
# Installs what is missing, builds Morvane and morvane-cli, and opens Morvane: on the real
# board when one is plugged in, otherwise on the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target morvane morvane-cli quillrune-sim
mkdir -p run
cd run
# shellcheck source=scripts/board.sh
. "$top/scripts/board.sh"
sim_pid=""
# A plugged-in board is used with the port the user picked (Morvane.ini is left alone).
if ! real_board_present; then
  link="$top/run/quillrune-board"
  # The control socket lets a second terminal stream, set inputs and power-cycle the board:
  #   build/sim/quillrune-sim --tell run/quillrune-control 'stream ramp 200'
  "$top/build/sim/quillrune-sim" --link "$link" --control "$top/run/quillrune-control" \
    --log "$top/run/sim.log" > "$top/run/sim.out" &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do grep -q '^ready' "$top/run/sim.out" 2>/dev/null && break; sleep 0.1; done
  echo "Simulated board on $link, its control socket run/quillrune-control"
  # Point the port selector at the simulated board, keeping the chosen board name.
  point_settings_at "$link" Morvane.ini
fi
"$top/build/app/morvane" "$@"

#!/usr/bin/env bash
# Runs a command under an X server of its own: xvfb.sh WxHxD COMMAND [ARG...]
# The server picks a free display itself (-displayfd) and says which once it takes clients,
# so tests started side by side never share one. (xvfb-run -a picks the number by looking
# for lock files, which two runs starting at once can both find free; the loser's server
# then takes over or removes the winner's socket.) Only this machine's clients reach it:
# no TCP, so no cookie is needed. No reset when the last client goes: a test that opens one
# window after another would otherwise meet a server still resetting, which refuses it.
set -euo pipefail
screen=$1
shift
dir=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
display=""
for _ in $(seq 200); do
  display=$(head -n 1 "$dir/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "xvfb.sh: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
unset XAUTHORITY
set +e
DISPLAY=:$display "$@"
status=$?
set -e
exit "$status"

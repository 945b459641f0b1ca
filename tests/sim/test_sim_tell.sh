#!/usr/bin/env bash
# quillrune-sim --tell, the shell's way to the control socket of a running sim (the README's
# first steps use it): replies are printed, the exit status says whether all were "ok".
set -euo pipefail
sim=$1
work=$(mktemp -d)
"$sim" --link "$work/board" --control "$work/control" > "$work/out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^ready' "$work/out" 2>/dev/null && break; sleep 0.05; done
failed=0
check() {  # what, got, expected
  if [ "$2" = "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: got '$2', expected '$3'"; failed=1; fi
}
check "requests in order" "$("$sim" --tell "$work/control" 'set a 7' 'get a' 'set pin 165' 'get pin')" \
  "$(printf 'ok\nok 7\nok\nok 165')"
check "power-cycle clears A" "$("$sim" --tell "$work/control" reset 'get a')" "$(printf 'ok\nok 0')"
status=0
"$sim" --tell "$work/control" 'set nothing 1' > "$work/err" || status=$?
check "an error reply fails" "$status $(cut -c1-3 "$work/err")" "1 err"
status=0
"$sim" --tell "$work/no-socket" ping 2> /dev/null || status=$?
check "no socket fails" "$status" "1"
status=0
"$sim" --tell "$work/control" 2> /dev/null || status=$?
check "no request is a usage error" "$status" "2"
exit "$failed"

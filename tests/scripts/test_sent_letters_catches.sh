#!/usr/bin/env bash
# The sent-letters check on a fixture: it must report exactly the calls marked "found" and
# fail, whatever way the call is written (across lines, inside QByteArray(...)).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
got=$(bash "$here/test_sent_letters.sh" "$here/sentletters" bench 2>/dev/null)
status=$?
if [ "$status" -ne 1 ]; then
  echo "sent-letters check exited $status on the fixture, not 1" >&2
  exit 1
fi
if ! diff <(printf '%s\n' "$got") "$here/sentletters/expected.txt"; then
  echo "sent-letters check reported other calls than the fixture's (diff above)" >&2
  exit 1
fi

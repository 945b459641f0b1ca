#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/, replays each committed corpus,
# then fuzzes each target for the given number of seconds (default 20) from a fresh
# temporary working corpus. Fails as soon as a target fails. Installs nothing: clang-14 and
# libclang-rt-14-dev come from scripts/install-deps.sh.
#
#   scripts/fuzz.sh [seconds]
#
# FUZZ_TARGETS="fuzz_listing fuzz_data" picks a subset; FUZZ_JOBS sets the build jobs (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-20}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac
targets=${FUZZ_TARGETS:-fuzz_numbers fuzz_readnumber fuzz_listing fuzz_data fuzz_settings}
build=build-fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target $targets

# Sanitizer reports must stop the run and show where; leaks in Qt's one-time statics are
# not ours to judge here.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if command -v llvm-symbolizer-14 >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$root/$build/fuzz-artifacts"
mkdir -p "$artifacts"

for target in $targets; do
  bin="$root/$build/tests/fuzz/$target"
  corpus="$root/tests/fuzz/corpus/$target"
  log="$work/$target.log"
  echo "== $target: replaying $(find "$corpus" -type f | wc -l) corpus inputs"
  # Each committed input runs once, the empty input too.
  if ! "$bin" -runs=0 "$corpus" >"$log" 2>&1; then
    cat "$log"
    echo "FAILED: $target on its committed corpus" >&2
    exit 1
  fi
  echo "== $target: fuzzing for ${seconds}s"
  # The fresh directory comes first: new inputs go there, never into the committed corpus.
  mkdir -p "$work/$target"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$work/$target" "$corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "FAILED: $target; the failing input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
done
echo "fuzzing passed: $targets"

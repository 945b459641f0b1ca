#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build, and a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j"$jobs"
# The tests run side by side, each with its own folders (tests/CMakeLists.txt), temporary
# files, pseudo-terminals and X server (tests/e2e/xvfb.sh); a test that had to hold
# something alone would say so with a RESOURCE_LOCK in its CMakeLists.txt.
# Most of a test's time is the simulated board's real-time pace (the suite's processor time is
# about a quarter of its wall time), so two tests a core keep the cores busy.
(cd build && ctest -j"$((jobs * 2))" --output-on-failure --timeout 600 -LE slow)
# What waits in real time (label "slow": the monitor's minute at a terminal's pace), once.
(cd build && ctest --output-on-failure --timeout 600 -L slow)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DMORVANE_BENCHMARKS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-asan -j"$jobs"
# The umockdev tests preload umockdev's library, which AddressSanitizer refuses: they run in
# the normal build above only.
(cd build-asan && ctest -j"$jobs" --output-on-failure --timeout 900 -LE 'umockdev|slow')

# The tests that cross the link thread's boundary, under ThreadSanitizer. Qt is not built
# for it; tests/tsan.supp says which of Qt's own reports are left out, and why. The
# modal-dialog test and the stalled closing's bound are left out here: they time requests,
# which the sanitizer slows. The plot's tests end plots from a thread of their own.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TSAN=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-tsan -j"$jobs" --target test_session test_serialport test_protocol test_waiter test_linkthread \
  test_bench_plotdriver test_bench_plottrigger
(
  cd build-tsan
  export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp"
  unset ASAN_OPTIONS UBSAN_OPTIONS
  ./tests/link/test_session
  ./tests/link/test_serialport
  ./tests/link/test_protocol
  ./tests/link/test_waiter
  ./tests/app/test_linkthread windowTimerKeepsItsPace windowGoesBeforeTheBurst \
    quickBurstEndsInTheEditor failedRunStillTellsThePortWatch savedDataMatchesTheAreaShown \
    plotAfterAViewSwitchAsksAtOnce announcementsReachTheWindowInOrder \
    runToABoardThatStopsReadingSaysHowFarItGot plotTakesTheHelpPictureAway
  ./tests/bench/test_bench_plotdriver
  ./tests/bench/test_bench_plottrigger
)

# The fuzz targets (clang, libFuzzer): the committed corpus replayed, then a short run each.
scripts/fuzz.sh 20

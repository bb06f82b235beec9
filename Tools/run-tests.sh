#!/usr/bin/env bash
# Builds and runs every test, in the release-with-debug-info build and under Address- and
# UndefinedBehaviorSanitizer; then the threading tests (label "threading", see Tests/CMakeLists.txt) under
# ThreadSanitizer; then each fuzz harness for a short bounded time (Tools/run-fuzz.sh runs them longer).
# Each build is made just before its tests run. PRUNE_BUILDS=1 (CI sets it) removes each build tree once its
# tests have run, so that only one tree is on disk at a time: about 2 GB at the peak instead of 5 GB.
set -euo pipefail
cd "$(dirname "$0")/.."
PRUNE=${PRUNE_BUILDS:-0}
NEED_GB=6
[ "$PRUNE" = 1 ] && NEED_GB=3
FREE_KB=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ "${FREE_KB:-0}" -lt $((NEED_GB * 1024 * 1024)) ] && [ ! -d build/asan ]; then
  echo "run-tests: warning: $((FREE_KB / 1024)) MB free here; a fresh run needs about $NEED_GB GB" >&2
fi
prune() {
  if [ "$PRUNE" = 1 ]; then
    echo "run-tests: removing build/$1 ($(du -sh "build/$1" | cut -f1))" >&2
    rm -rf "build/$1"
  fi
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
STATUS=0
Tools/setup.sh relwithdebinfo
ctest --preset relwithdebinfo || STATUS=1
prune relwithdebinfo
# Under the sanitizer, ending with the peak memory of the largest tests (a test that grows shows there).
Tools/setup.sh asan
TOP=5 Tools/test-memory.sh asan || STATUS=1
prune asan
Tools/setup.sh tsan
ctest --preset tsan || STATUS=1
prune tsan
# About a minute of fuzzing in all: 12 s for each of the five harnesses.
Tools/run-fuzz.sh 12 LiteralParser DataSetLoad MeshReader Settings EngineIni || STATUS=1
prune fuzz
exit $STATUS

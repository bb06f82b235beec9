#!/usr/bin/env bash
# Builds and runs every test, in the release-with-debug-info build and under Address- and
# UndefinedBehaviorSanitizer; then the threading tests (label "threading", see Tests/CMakeLists.txt) under
# ThreadSanitizer; then each fuzz harness for a short bounded time (Tools/run-fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
# A fresh full run writes about 5 GB of build trees; say so up front rather than fail mid-link.
FREE_KB=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ "${FREE_KB:-0}" -lt $((6 * 1024 * 1024)) ] && [ ! -d build/asan ]; then
  echo "run-tests: warning: $((FREE_KB / 1024)) MB free here; a fresh run needs about 6 GB" >&2
fi
Tools/setup.sh relwithdebinfo asan tsan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset relwithdebinfo
# Under the sanitizer, ending with the peak memory of the largest tests (a test that grows shows there).
TOP=5 Tools/test-memory.sh asan
ctest --preset tsan
# About a minute of fuzzing in all: 12 s for each of the five harnesses.
Tools/run-fuzz.sh 12 LiteralParser DataSetLoad MeshReader Settings EngineIni

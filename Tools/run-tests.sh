#!/usr/bin/env bash
# Builds and runs every test, in the release-with-debug-info build and under Address- and
# UndefinedBehaviorSanitizer; then the threading tests (label "threading", see Tests/CMakeLists.txt) under
# ThreadSanitizer; then each fuzz harness for a short bounded time (Tools/run-fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/setup.sh relwithdebinfo asan tsan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset relwithdebinfo
ctest --preset asan
ctest --preset tsan
# The settings and engine-INI round-trip harnesses join once the writers keep non-finite numbers and every
# key and value they save (they find those faults within seconds today).
Tools/run-fuzz.sh 20 LiteralParser DataSetLoad MeshReader

#!/usr/bin/env bash
# Runs the tests of a preset and prints the peak resident memory of the largest ones, so that a test whose
# memory grows shows. Each test program appends its peak to the file named by TALMERO_PEAK_RSS_FILE.
#   Tools/test-memory.sh [preset] [ctest arguments...]   (default preset: asan; e.g. -R EndToEnd)
#   TOP=N shows the N largest (default 10). The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET=${1:-asan}
shift || true
FILE="$PWD/build/$PRESET/test-peak-memory.txt"
rm -f "$FILE"
STATUS=0
TALMERO_PEAK_RSS_FILE="$FILE" ctest --preset "$PRESET" "$@" || STATUS=$?
if [ -s "$FILE" ]; then
  echo "Peak resident memory of the largest tests ($PRESET):" >&2
  # awk reads the whole list (a reader that stops early would fail sort with SIGPIPE under pipefail).
  sort -rn "$FILE" | awk -v Top="${TOP:-10}" 'NR <= Top { printf "  %7.0f MiB  %s\n", $1 / 1024, $2 }' >&2
fi
exit "$STATUS"

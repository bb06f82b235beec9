#!/usr/bin/env bash
# The life-cycle stress test run long: four cameras in one world for many frames while their outputs, modes
# and data sets change and cameras are destroyed and placed again, under ThreadSanitizer and then under
# Address/UndefinedBehaviorSanitizer.
#   Tools/run-stress.sh [frames] [preset...]     (default: 1000 frames, presets tsan asan)
set -euo pipefail
cd "$(dirname "$0")/.."
export TALMERO_STRESS_FRAMES=${1:-1000}
shift || true
PRESETS=("$@")
[ ${#PRESETS[@]} -eq 0 ] && PRESETS=(tsan asan)
for P in "${PRESETS[@]}"; do
  Tools/setup.sh "$P"
  cmake --build "build/$P" --target LifecycleTests -j4
  echo "== stress, $TALMERO_STRESS_FRAMES frames, $P" >&2
  TALMERO_TEST_TIMEOUT=7200 ctest --test-dir "build/$P" -R 'LifecycleStressTest' --output-on-failure
done

#!/usr/bin/env bash
# Builds and runs the benchmark programs (release with debug info), one after the other, on the CPU Vulkan
# driver. Installs what they need beyond the project's own packages: OpenCV, which the composition benchmark
# is measured against.
#   Tools/run-benchmarks.sh [benchmark-name-regex]   (e.g. Composition; default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's own packages and OpenCV, then the build; configuring again picks OpenCV up.
EXTRA_PACKAGES="libopencv-dev" Tools/setup.sh relwithdebinfo

FILTER="${1:-}"
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
STATUS=0
for BENCH in build/relwithdebinfo/Benchmarks/*Benchmark; do
  NAME=$(basename "$BENCH")
  if [ -n "$FILTER" ] && ! [[ "$NAME" =~ $FILTER ]]; then
    continue
  fi
  echo "== $NAME" >&2
  "$BENCH" || STATUS=1
done
exit $STATUS

#!/usr/bin/env bash
# Builds the fuzz harnesses (preset fuzz: clang, libFuzzer, Address- and UndefinedBehaviorSanitizer) and runs
# each for a bounded time, starting from seed corpora generated from the data-set generator.
#   Tools/run-fuzz.sh [seconds per harness] [harness...]     (default: 300 s, every harness)
# Harnesses: LiteralParser DataSetLoad MeshReader Settings EngineIni. The growing corpus is kept in
# build/fuzz/Corpus/<harness>; inputs that break a harness go to build/fuzz/Artifacts/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-300}
shift || true
HARNESSES=("$@")
[ ${#HARNESSES[@]} -eq 0 ] && HARNESSES=(LiteralParser DataSetLoad MeshReader Settings EngineIni)

Tools/setup.sh fuzz
BUILD=build/fuzz
mkdir -p "$BUILD/Artifacts"
# The harnesses' throw-away projects, in memory where the machine has /dev/shm: the harnesses write files for
# every input. libFuzzer's exit skips their own clean-up, so the folder goes at the end.
SCRATCH_ROOT=/dev/shm
[ -d "$SCRATCH_ROOT" ] && [ -w "$SCRATCH_ROOT" ] || SCRATCH_ROOT="$PWD/$BUILD"
TMPDIR=$(mktemp -d "$SCRATCH_ROOT/talmero-fuzz-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FAILED=()
for H in "${HARNESSES[@]}"; do
  CORPUS="$BUILD/Corpus/$H"
  mkdir -p "$CORPUS"
  cp -n "$BUILD/FuzzSeeds/$H/"* "$CORPUS/" 2>/dev/null || true
  echo "== fuzz-$H for ${SECONDS_EACH} s" >&2
  if ! "$BUILD/Tests/Fuzz/fuzz-$H" "$CORPUS" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/Artifacts/$H-" 2>"$BUILD/fuzz-$H.log"; then
    tail -n 60 "$BUILD/fuzz-$H.log" >&2
    FAILED+=("$H")
  else
    grep -E "^(stat::number_of_executed_units|cov:|#[0-9]+.*DONE)" "$BUILD/fuzz-$H.log" | tail -n 2 >&2 || true
  fi
done
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${FAILED[*]} (inputs in $BUILD/Artifacts)" >&2
  exit 1
fi

#!/usr/bin/env bash
# Builds the fuzz harnesses (preset fuzz: clang, libFuzzer, Address- and UndefinedBehaviorSanitizer) and runs
# each for a bounded time, starting from seed corpora generated from the data-set generator.
#   Tools/run-fuzz.sh [seconds per harness] [harness...]     (default: 300 s, every harness)
# Harnesses: LiteralParser DataSetLoad MeshReader Settings EngineIni. The growing corpus is kept in
# build/fuzz/Corpus/<harness>; inputs that break a harness go to build/fuzz/Artifacts/ and the script fails.
# FUZZ_WORKERS=N runs N processes per harness sharing its corpus (default: half the cores, at most 4); the
# logs are in build/fuzz/Logs/<harness>. Each harness ends with a line of inputs run and inputs per second.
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
# Short allocation stacks: collecting 30 frames for every allocation was a quarter of the harnesses' time.
# An input in Artifacts run again by hand prints the full stacks.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=8
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
WORKERS=${FUZZ_WORKERS:-$(( $(nproc) / 2 ))}
[ "$WORKERS" -gt 4 ] && [ -z "${FUZZ_WORKERS:-}" ] && WORKERS=4
[ "$WORKERS" -lt 1 ] && WORKERS=1
ROOT=$PWD
FAILED=()
for H in "${HARNESSES[@]}"; do
  CORPUS="$ROOT/$BUILD/Corpus/$H"
  LOGS="$ROOT/$BUILD/Logs/$H"
  mkdir -p "$CORPUS"
  rm -rf "$LOGS" && mkdir -p "$LOGS"
  cp -n "$BUILD/FuzzSeeds/$H/"* "$CORPUS/" 2>/dev/null || true
  echo "== fuzz-$H for ${SECONDS_EACH} s, $WORKERS process(es)" >&2
  # With more than one job libFuzzer writes each job's log as fuzz-<job>.log in the current folder.
  if ! (cd "$LOGS" && "$ROOT/$BUILD/Tests/Fuzz/fuzz-$H" "$CORPUS" -jobs="$WORKERS" -workers="$WORKERS" \
        -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$ROOT/$BUILD/Artifacts/$H-" >"$LOGS/main.log" 2>&1); then
    for LOG in "$LOGS"/*.log; do tail -n 60 "$LOG"; done >&2
    FAILED+=("$H")
  fi
  cat "$LOGS"/*.log | awk -v H="$H" -v T="$SECONDS_EACH" '
    /^stat::number_of_executed_units:/ { N += $2 }
    /^stat::peak_rss_mb:/ { if ($2 > R) R = $2 }
    END { printf "fuzz-%s: %d inputs in %d s, %.0f per second, peak %d MB per process\n", H, N, T, N / T, R }' >&2
done
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${FAILED[*]} (inputs in $BUILD/Artifacts)" >&2
  exit 1
fi

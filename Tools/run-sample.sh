#!/usr/bin/env bash
# The main job: builds the command-line program and the sample CAVE package (nothing else: the tests are
# built by Tools/run-tests.sh), installs the package into a throw-away project, prints the loaded
# configuration as JSON, then renders the sample room through the CAVE and says where the pictures are.
#   Tools/run-sample.sh [picture folder]   (default: build/relwithdebinfo/sample-render)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="talmero sample-package" Tools/setup.sh relwithdebinfo

BUILD=build/relwithdebinfo
OUT=$(realpath -m "${1:-$BUILD/sample-render}")
PROJECT=$(mktemp -d /tmp/talmero-project-XXXXXX)
trap 'rm -rf "$PROJECT"' EXIT
mkdir -p "$PROJECT/Plugins/TALMERO/Content/Datas"
cp Plugins/TALMERO/TALMERO.uplugin "$PROJECT/Plugins/TALMERO/"

NAME=$("$BUILD/bin/talmero" --project "$PROJECT" import "$BUILD/Sample/SampleCave.vrz")
echo "Installed data set: $NAME" >&2
"$BUILD/bin/talmero" --project "$PROJECT" inspect "$NAME"

# Output 1 of the sample is the whole room unfolded: four walls side by side above the floor.
"$BUILD/bin/talmero" --project "$PROJECT" render "$NAME" --level Tools/Samples/SampleRoom.json --output 1 \
  --frames 2 --out "$OUT"
echo "Pictures in $OUT:" >&2
echo "  output.png   the composed CAVE output (sRGB); output.exr the same pixels, linear half float" >&2
echo "  capture-N.png what screen N's capture view saw; viewport.png the camera's viewport" >&2

#!/usr/bin/env bash
# The main job: builds everything, generates the sample CAVE package, installs it into a throw-away
# project and prints the loaded configuration as JSON.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/setup.sh relwithdebinfo

BUILD=build/relwithdebinfo
PROJECT=$(mktemp -d /tmp/talmero-project-XXXXXX)
trap 'rm -rf "$PROJECT"' EXIT
mkdir -p "$PROJECT/Plugins/TALMERO/Content/Datas"
cp Plugins/TALMERO/TALMERO.uplugin "$PROJECT/Plugins/TALMERO/"

NAME=$("$BUILD/bin/talmero" --project "$PROJECT" import "$BUILD/Sample/SampleCave.vrz")
echo "Installed data set: $NAME" >&2
"$BUILD/bin/talmero" --project "$PROJECT" inspect "$NAME"

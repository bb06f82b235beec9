#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then configures and builds the given presets.
#   Tools/setup.sh [preset...]   (default: relwithdebinfo)
# EXTRA_PACKAGES (space-separated) adds packages a caller needs beyond the project's own.
# BUILD_TARGETS (space-separated) builds only these targets and what they need, instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          glslang-tools glslang-dev spirv-tools mesa-vulkan-drivers libvulkan-dev vulkan-tools vulkan-validationlayers
          libarchive-tools libarchive-dev unzip zip libpng-dev libopenexr-dev nlohmann-json3-dev strace)
read -r -a EXTRA <<<"${EXTRA_PACKAGES:-}"
PACKAGES+=("${EXTRA[@]}")
# clang only for the presets that build with it.
for PRESET in "$@"; do
  case "$PRESET" in clang|fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;; esac
done
MISSING=()
for P in "${PACKAGES[@]}"; do
  dpkg -s "$P" >/dev/null 2>&1 || MISSING+=("$P")
done
if [ ${#MISSING[@]} -gt 0 ]; then
  echo "Installing: ${MISSING[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${MISSING[@]}" >&2
fi

PRESETS=("$@")
read -r -a TARGETS <<<"${BUILD_TARGETS:-}"
[ ${#PRESETS[@]} -eq 0 ] && PRESETS=(relwithdebinfo)
for PRESET in "${PRESETS[@]}"; do
  # Progress goes to standard error, so that a caller's standard output carries only its own results.
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "$(nproc)" ${TARGETS[@]+--target "${TARGETS[@]}"} >&2
done

#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [SANITIZE] [TARGETS]: configures and builds Dorvex.
#   BUILD_DIR defaults to build; SANITIZE is e.g. "address;undefined" or "thread";
#   TARGETS (space-separated) builds only those and what they need, else everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sanitize=${2:-}
targets=${3:-}
jobs=$(nproc)

echo "build: configuring $build${sanitize:+ with sanitizers $sanitize}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DDORVEX_SANITIZE="$sanitize" >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
echo "build: compiling with $jobs jobs"
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j "$jobs" ${targets:+--target $targets}

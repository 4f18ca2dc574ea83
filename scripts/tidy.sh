#!/usr/bin/env bash
# scripts/tidy.sh [BUILD_DIR]: runs the checks of .clang-tidy over every project source
# in BUILD_DIR's compile_commands.json (default build/, configured by scripts/build.sh).
# Exits 1 when any check reports a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -f "$build/compile_commands.json" ] || "$root/scripts/build.sh" "$build"
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
# Project sources only: not the build tree's generated files.
"$tidy" -quiet -p "$build" -j "$(nproc)" "^$root/(platform|helper|launcher|shared|foundation|tools|tests|bench)/"

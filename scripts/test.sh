#!/usr/bin/env bash
# scripts/test.sh: installs what is missing, builds Dorvex and runs every test,
# first in the release build, then in the sanitizer build (ASan + UBSan).
# Run as root: the tests start private D-Bus daemons and polkitd, activate the
# helper as root and install test polkit actions (removed again afterwards).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

status=0
run_suite() {  # run_suite NAME BUILD_DIR SANITIZE
  local name=$1 build=$2 sanitize=$3
  echo "== $name: build"
  "$root/scripts/build.sh" "$build" "$sanitize"
  echo "== $name: tests"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
}

run_suite release "$root/build" ""
if [ "${DORVEX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite sanitizers "$root/build-asan" "address;undefined"
fi
exit $status

#!/usr/bin/env bash
# scripts/test.sh: installs what is missing, checks the layout of every C++ file, builds
# Dorvex and runs every test, first in the release build (followed by clang-tidy's
# checks), then in the sanitizer build (ASan + UBSan), then every fuzz target for a few
# seconds (scripts/fuzz.sh, build-fuzz), then the tests of the threaded parts (label
# "threads") in a ThreadSanitizer build.
# Run as root: the tests start private D-Bus daemons and polkitd, activate the
# helper as root and install test polkit actions and rules, each test in a mount
# namespace of its own with private copies of polkit's folders
# (tests/harness/private-machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

# Tests run clients as "nobody", which cannot enter a checkout under a private folder (a
# clone in /root, say). In CI the suite always runs from such a place, so that whatever
# another user needs and cannot reach shows up: a checkout that "nobody" can read is
# cloned into a fresh 0700 folder first, with ../shared beside it.
if [ "${CI:-}" = true ] && [ -z "${DORVEX_PRIVATE_CLONE:-}" ] &&
  runuser -u nobody -- test -r "$root/CMakeLists.txt" 2>/dev/null; then
  private=$(mktemp -d)
  trap 'rm -rf -- "$private"' EXIT
  echo "== test: from a private clone in $private"
  git clone -q --no-hardlinks "$root" "$private/main"
  [ -d "$root/../shared" ] && ln -s "$(cd "$root/../shared" && pwd)" "$private/shared"
  DORVEX_PRIVATE_CLONE=1 bash "$private/main/scripts/test.sh" && exit 0 || exit $?
fi

status=0
echo "== format"
"$root/scripts/format.sh" --check || status=1
run_suite() {  # run_suite NAME BUILD_DIR SANITIZE [TARGETS [CTEST_ARGS...]]
  local name=$1 build=$2 sanitize=$3 targets=${4:-}
  shift $(($# < 4 ? $# : 4))
  echo "== $name: build"
  "$root/scripts/build.sh" "$build" "$sanitize" "$targets"
  echo "== $name: tests"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=1
}

run_suite release "$root/build" ""
echo "== clang-tidy"
"$root/scripts/tidy.sh" "$root/build" || status=1
if [ "${DORVEX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite sanitizers "$root/build-asan" "address;undefined"
  unset ASAN_OPTIONS UBSAN_OPTIONS
  # Every fuzz target briefly on its seed corpus, so that the harness keeps building and
  # the seeds keep passing; scripts/fuzz.sh alone runs them longer.
  if [ "${DORVEX_SKIP_FUZZ:-0}" != 1 ]; then
    echo "== fuzz"
    DORVEX_FUZZ_BUILD="$root/build-fuzz" "$root/scripts/fuzz.sh" "${DORVEX_FUZZ_SECONDS:-10}" || status=1
  fi
  # A race ends the process with status 66; reports go to standard error, which the
  # helper tests keep in the helper's log and the bus keeps for the services it starts.
  # No grace second at exit: tests rely on a client being gone right after it exits.
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:atexit_sleep_ms=0:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
  run_suite threads "$root/build-tsan" thread \
    "basalt_tests helper_tests helper_connections_tests helper_polkit_tests helper_prompt_tests helper_load_tests helper_authorization_tests peer_check_tests signature_cache_tests launcher_tests platform_bus_tests" -L threads
  unset TSAN_OPTIONS
fi
exit $status

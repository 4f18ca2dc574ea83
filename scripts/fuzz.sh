#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds every fuzz target with clang (libFuzzer, ASan + UBSan) in
# build-fuzz/ and runs each for SECONDS (default 60) on a scratch copy of its seed folder
# fuzz/corpus/NAME/, so the committed corpus is never written. Prints executions and
# crashes per target; an input that crashes, leaks or hangs is kept in
# build-fuzz/crashes/NAME/ and the script exits non-zero.
# Environment: DORVEX_FUZZ_BUILD (build folder), DORVEX_FUZZ_PARALLEL (targets run at once,
# default: the number of processors), DORVEX_FUZZ_JOBS (compile jobs, default: the same).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${DORVEX_FUZZ_BUILD:-$root/build-fuzz}
parallel=${DORVEX_FUZZ_PARALLEL:-$(nproc)}
jobs=${DORVEX_FUZZ_JOBS:-$(nproc)}
case $seconds in '' | *[!0-9]* | 0)
  echo "usage: $0 [SECONDS]" >&2
  exit 2
  ;;
esac

echo "fuzz: configuring $build"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORVEX_SANITIZE="address;undefined" \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DDORVEX_BUILD_TESTS=OFF -DDORVEX_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 ||
  {
    cat "$build.configure.log"
    exit 1
  }
echo "fuzz: compiling with $jobs jobs"
cmake --build "$build" -j "$jobs" --target dorvex_fuzzers

names=()
for dir in "$root"/fuzz/corpus/*/; do
  names+=("$(basename "$dir")")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no seed folders in fuzz/corpus" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
# A leak or undefined behaviour is a crash; libFuzzer writes the input that caused it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # run_one NAME: fuzzes one target; its log and status go to $scratch/NAME.*
  local name=$1 exe=$build/fuzz/dorvex_fuzz_$1 work=$scratch/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -R "$root/fuzz/corpus/$name/." "$work/corpus/"
  rm -f "$work/corpus/.gitkeep"
  local rc=0
  if [ ! -x "$exe" ]; then
    echo "no executable $exe (is dorvex_add_fuzzer($name) in fuzz/CMakeLists.txt?)" >"$work.log"
    rc=127
  else
    "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work.log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$work.rc"
}

echo "fuzz: ${#names[@]} targets, $seconds s each, $parallel at a time"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

status=0
printf '%-24s %14s %8s\n' target executions crashes
for name in "${names[@]}"; do
  work=$scratch/$name
  rc=$(cat "$work.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log" | tail -n 1)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  printf '%-24s %14s %8s\n' "$name" "${execs:-?}" "$crashes"
  if [ "$rc" != 0 ] || [ "$crashes" != 0 ]; then
    status=1
    keep=$build/crashes/$name
    mkdir -p "$keep"
    cp -R "$work/artifacts/." "$keep/"
    cp "$work.log" "$keep/fuzz.log"
    echo "fuzz: $name failed (status $rc); its log and inputs are in $keep:" >&2
    tail -n 40 "$work.log" >&2
  fi
done
exit $status

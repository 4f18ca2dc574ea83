#!/usr/bin/env bash
# bench/launcher_e2e.sh [BUILD_DIR] [RUNS] [MODE]: whole actions of the launcher against
# their peers. MODE: cold, row or both (the default).
#
# Cold: the helper is installed (the first, untimed run installs it if needed), the cache
# of verified signatures knows both executables, and each of RUNS timed runs (default 40)
# starts the helper by bus activation. Peers, in the same run: `pkexec bash noop.sh`
# (root, through polkit) and `bash noop.sh`. Prints wall-time medians and ratios; the
# goal is a launcher action no slower than pkexec (ratio <= 1.0).
#
# Row: ROW_LENGTH actions (default 20) back to back, each started as soon as the one
# before it ended, as an installer runs its steps (the first activates the helper, the
# others may find the previous action's helper still serving), against as many
# `pkexec bash noop.sh` back to back; ROW_ROUNDS rounds (default 3) of both, each round's
# row of actions starting with no helper running. Prints each round's total time, the
# median and p90 of single runs over all rounds, and their ratios; the goals are a row
# of actions in <= 0.8x the pkexec row's time and an action's p90 <= pkexec's.
#
# Every side runs with the open-file limit pinned to 1024, the default soft limit of a
# login: pkexec touches each descriptor up to the limit, so a machine's larger limit
# would make pkexec slower and the ratio flattering.
#
# Runs as root on the machine's system bus, as scripts/demo.sh does (pkexec needs the
# real system bus socket); where none runs, the system's own configuration and polkitd
# are started and stopped again by pid. It installs the real helper like the demo;
# scripts/uninstall.sh removes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
runs=${2:-40}
mode=${3:-both}
row_length=${ROW_LENGTH:-20}
row_rounds=${ROW_ROUNDS:-3}
case $mode in cold | row | both) ;; *) echo "bench: MODE is cold, row or both" >&2; exit 1 ;; esac
open_files=1024
launcher=$build/launcher/DorvexHelperApplication.app/Contents/Linux64/DorvexHelperApplication

if [ "$(id -u)" -ne 0 ]; then echo "bench: run as root" >&2; exit 1; fi
[ -x "$launcher" ] || { echo "bench: no launcher at $launcher (build first)" >&2; exit 1; }
unset DBUS_SYSTEM_BUS_ADDRESS DORVEX_INSTALL_ROOT
machine_open_files=$(ulimit -Sn)
ulimit -Sn "$open_files" || { echo "bench: cannot set the open-file limit to $open_files" >&2; exit 1; }

work=$(mktemp -d /tmp/dorvex-bench.XXXXXX)
started_bus="" started_polkit=""
cleanup() {
  [ -n "$started_polkit" ] && kill "$started_polkit" 2>/dev/null || true
  [ -n "$started_bus" ] && { kill "$started_bus" 2>/dev/null; rm -f /run/dbus/system_bus_socket; } || true
  rm -rf "$work"
}
trap cleanup EXIT

bus_answers() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; }
has_owner() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" \
    2>/dev/null | grep -q 'boolean true'
}
wait_for() { for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done; echo "bench: $* failed" >&2; exit 1; }

if ! bus_answers; then
  echo "bench: starting the system bus from the system's configuration"
  mkdir -p /run/dbus && rm -f /run/dbus/system_bus_socket
  dbus-daemon --system --fork --nopidfile --print-pid=3 3>"$work/bus.pid"
  started_bus=$(head -1 "$work/bus.pid")
  wait_for bus_answers
fi
if ! has_owner org.freedesktop.PolicyKit1; then
  echo "bench: starting polkitd"
  /usr/lib/polkit-1/polkitd --no-debug </dev/null >/dev/null 2>&1 &
  started_polkit=$!
  wait_for has_owner org.freedesktop.PolicyKit1
fi

printf 'exit 0\n' >"$work/noop.sh"
: >"$work/keepalive"
action() { "$launcher" --path "$work/noop.sh" --abort-file "$work/keepalive" --log "$work/bench.log"; }

echo "bench: warm-up runs (the first installs the helper when missing or older)"
action || { cat "$work/bench.log"; exit 1; }
# The cache of verified signatures trusts an entry only for a file changed at least two
# seconds before the entry was made: a second run past that, as on a machine where the
# helper was not installed a moment ago, leaves entries for both executables.
sleep 2.2
action || { cat "$work/bench.log"; exit 1; }
sleep 1.2  # the helper ends once its client has gone; every cold run activates it

# time_ms CMD...: wall time of one run in milliseconds.
time_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }'
}
median() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.2f", m}'; }
# The nearest-rank 90th percentile.
p90() { sort -g | awk '{v[NR]=$1} END {i=int(NR*0.9); if (i<NR*0.9) i++; printf "%.2f", v[i]}'; }
# Waits until the helper has ended, so that the next action starts it by activation again.
helper_gone() { for _ in $(seq 40); do has_owner com.dorvex.DorvexHelper || break; sleep 0.05; done; }

cold() {
  : >"$work/launcher.ms"; : >"$work/pkexec.ms"; : >"$work/bash.ms"
  for _ in $(seq "$runs"); do
    time_ms action >>"$work/launcher.ms"
    time_ms pkexec bash "$work/noop.sh" >>"$work/pkexec.ms"
    time_ms bash "$work/noop.sh" >>"$work/bash.ms"
    helper_gone
  done
  local l p b
  l=$(median <"$work/launcher.ms"); p=$(median <"$work/pkexec.ms"); b=$(median <"$work/bash.ms")
  echo "bench: cold, $runs runs each, wall-time medians, open-file limit $(ulimit -Sn) for every side (the machine's: $machine_open_files)"
  printf '  launcher action (activation, version check, run, quit): %8s ms\n' "$l"
  printf '  pkexec bash noop.sh:                                     %8s ms\n' "$p"
  printf '  bash noop.sh:                                            %8s ms\n' "$b"
  awk -v l="$l" -v p="$p" -v b="$b" 'BEGIN {
    printf "  launcher / pkexec: %.2fx (goal <= 1.0)\n  launcher / bash:   %.2fx\n", l / p, l / b }'
}

# in_a_row FILE CMD...: runs CMD row_length times back to back; appends each run's
# milliseconds to FILE and sets row_total to the row's. Times are taken between the runs
# only, so that nothing but the runs themselves lies between two of them.
in_a_row() {
  local file=$1 stamps=() i
  shift
  stamps+=("$EPOCHREALTIME")
  for ((i = 0; i < row_length; i++)); do
    "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
    stamps+=("$EPOCHREALTIME")
  done
  row_total=$(printf '%s\n' "${stamps[@]}" | awk -v out="$file" '
    NR > 1 { printf "%.3f\n", ($1 - last) * 1000 >> out }
    NR == 1 { first = $1 } { last = $1 } END { printf "%.1f", (last - first) * 1000 }')
}

row() {
  : >"$work/row-launcher.ms"; : >"$work/row-pkexec.ms"
  local round totals_l=() totals_p=()
  for ((round = 0; round < row_rounds; round++)); do
    helper_gone
    in_a_row "$work/row-launcher.ms" action
    totals_l+=("$row_total")
    in_a_row "$work/row-pkexec.ms" pkexec bash "$work/noop.sh"
    totals_p+=("$row_total")
  done
  echo "bench: in a row, $row_rounds rounds of $row_length actions back to back and $row_length pkexec runs back to back, open-file limit $(ulimit -Sn) for every side"
  for ((round = 0; round < row_rounds; round++)); do
    awk -v r="$((round + 1))" -v l="${totals_l[round]}" -v p="${totals_p[round]}" 'BEGIN {
      printf "  round %d: actions %8.1f ms, pkexec runs %8.1f ms, ratio %.2fx (goal <= 0.8)\n", r, l, p, l / p }'
  done
  local lt pt lm pm l9 p9
  lt=$(printf '%s\n' "${totals_l[@]}" | median); pt=$(printf '%s\n' "${totals_p[@]}" | median)
  lm=$(median <"$work/row-launcher.ms"); pm=$(median <"$work/row-pkexec.ms")
  l9=$(p90 <"$work/row-launcher.ms"); p9=$(p90 <"$work/row-pkexec.ms")
  printf '  row total, median of rounds: actions %8s ms, pkexec runs %8s ms\n' "$lt" "$pt"
  printf '  single runs of all rounds:   actions median %6s ms p90 %6s ms (%s-%s), pkexec median %6s ms p90 %6s ms (%s-%s)\n' \
    "$lm" "$l9" "$(sort -g "$work/row-launcher.ms" | head -1)" "$(sort -g "$work/row-launcher.ms" | tail -1)" \
    "$pm" "$p9" "$(sort -g "$work/row-pkexec.ms" | head -1)" "$(sort -g "$work/row-pkexec.ms" | tail -1)"
  awk -v lt="$lt" -v pt="$pt" -v lm="$lm" -v pm="$pm" -v l9="$l9" -v p9="$p9" 'BEGIN {
    printf "  actions / pkexec: total %.2fx (goal <= 0.8), median %.2fx, p90 %.2fx (goal <= 1.0)\n", lt / pt, lm / pm, l9 / p9 }'
}

case $mode in
  cold) cold ;;
  row) row ;;
  both) cold; row ;;
esac

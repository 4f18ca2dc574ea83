#!/usr/bin/env bash
# bench/launcher_e2e.sh [BUILD_DIR] [RUNS]: one whole action of the launcher against its peers.
#
# Warm: the helper is installed (the first, untimed run installs it if needed), the cache
# of verified signatures knows both executables, and each timed run starts the helper by
# bus activation. Peers, in the same run: `pkexec bash noop.sh`
# (root, through polkit) and `bash noop.sh`. Prints wall-time medians and ratios; the
# goal is a launcher action no slower than pkexec (ratio <= 1.0).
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
sleep 1.2  # the helper ends once its client has gone; every timed run activates it

# time_ms CMD...: wall time of one run in milliseconds.
time_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }'
}
median() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.2f", m}'; }

: >"$work/launcher.ms"; : >"$work/pkexec.ms"; : >"$work/bash.ms"
for _ in $(seq "$runs"); do
  time_ms action >>"$work/launcher.ms"
  time_ms pkexec bash "$work/noop.sh" >>"$work/pkexec.ms"
  time_ms bash "$work/noop.sh" >>"$work/bash.ms"
  # Let the helper end, so that the next action starts it by activation again.
  for _ in $(seq 40); do has_owner com.dorvex.DorvexHelper || break; sleep 0.05; done
done

l=$(median <"$work/launcher.ms"); p=$(median <"$work/pkexec.ms"); b=$(median <"$work/bash.ms")
echo "bench: $runs runs each, wall-time medians, open-file limit $(ulimit -Sn) for every side (the machine's: $machine_open_files)"
printf '  launcher action (activation, version check, run, quit): %8s ms\n' "$l"
printf '  pkexec bash noop.sh:                                     %8s ms\n' "$p"
printf '  bash noop.sh:                                            %8s ms\n' "$b"
awk -v l="$l" -v p="$p" -v b="$b" 'BEGIN {
  printf "  launcher / pkexec: %.2fx (goal <= 1.0)\n  launcher / bash:   %.2fx\n", l / p, l / b }'

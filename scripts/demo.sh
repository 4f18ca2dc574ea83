#!/usr/bin/env bash
# scripts/demo.sh [SCRIPT]: one whole action of the launcher on this machine's system bus.
#
# Run as root on a fresh Debian 12 machine: installs the missing packages, builds in
# build/, and runs SCRIPT (examples/hello.sh by default) through the launcher twice.
# The first run installs the helper exactly as on a user's machine (real locations);
# the second finds it current. Where no system bus runs (a fresh container), the
# system's own bus configuration and polkitd are started, and stopped again by pid.
# scripts/uninstall.sh removes what the installation put on the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DORVEX_DEMO_BUILD:-$root/build}
action=$(realpath "${1:-$root/examples/hello.sh}")
launcher=$build/launcher/DorvexHelperApplication.app/Contents/Linux64/DorvexHelperApplication
readonly system_socket=/run/dbus/system_bus_socket

say() { echo "demo: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "demo: run as root (it installs packages and the helper)" >&2
  exit 1
fi
# The demo is about the machine's own bus and install locations, never a private one.
unset DBUS_SYSTEM_BUS_ADDRESS DORVEX_INSTALL_ROOT
# A login shell has these; the helper hands them to the script.
export USER=${USER:-$(id -un)} HOME=${HOME:-$(getent passwd "$(id -un)" | cut -d: -f6)}

say "installing the Debian packages that are missing"
"$root/scripts/install-deps.sh"
say "building in $build"
"$root/scripts/build.sh" "$build"

started_bus=""
started_polkit=""
work=$(mktemp -d /tmp/dorvex-demo.XXXXXX)
cleanup() {
  if [ -n "$started_polkit" ]; then
    say "stopping the polkitd this demo started (pid $started_polkit)"
    kill "$started_polkit" 2>/dev/null || true
  fi
  if [ -n "$started_bus" ]; then
    say "stopping the system bus this demo started (pid $started_bus)"
    kill "$started_bus" 2>/dev/null || true
    rm -f "$system_socket"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

bus_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}
name_has_owner() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for() {  # wait_for WHAT COMMAND...: up to 5 s
  local what=$1; shift
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  echo "demo: $what did not come up" >&2
  exit 1
}

if bus_answers; then
  say "the system bus answers on $system_socket: using it"
else
  say "no system bus answers on $system_socket: starting one from the system's own configuration"
  mkdir -p /run/dbus
  rm -f "$system_socket"
  dbus-daemon --system --fork --nopidfile --print-pid=3 3>"$work/bus.pid"
  started_bus=$(head -1 "$work/bus.pid")
  wait_for "the system bus" bus_answers
  say "system bus running (pid $started_bus)"
fi

if name_has_owner org.freedesktop.PolicyKit1; then
  say "polkit is running on the system bus"
else
  say "starting polkitd on the system bus"
  /usr/lib/polkit-1/polkitd --no-debug </dev/null >"$work/polkitd.log" 2>&1 &
  started_polkit=$!
  wait_for "polkitd" name_has_owner org.freedesktop.PolicyKit1
  say "polkitd running (pid $started_polkit)"
fi

run_action() {  # run_action TITLE
  local log=$work/action.log keepalive=$work/keepalive status=0
  : >"$keepalive"
  say "$1: $launcher --path $action --abort-file $keepalive --log $log"
  (cd "$work" && "$launcher" --path "$action" --abort-file "$keepalive" --log "$log") || status=$?
  # On a terminal the launcher has shown every line of its log as it wrote it.
  if [[ -t 2 ]]; then
    say "the log of this run is shown above, line by line as it was written"
  else
    say "the log of this run:"
    sed 's/^/    | /' "$log"
  fi
  say "exit status: $status"
  return 0
}

run_action "first run (installs the helper if it is missing or older)"
say "installed: $(ls -l /usr/local/libexec/dorvex 2>/dev/null | tail -n +2 | awk '{print $1, $3, $NF}')"
# The helper of the first run ends by itself about a second after the launcher has gone,
# unless the second run comes before: it is served by it then.
sleep 1.2
run_action "second run (finds the helper current, does not install)"
say "remove the installation again with: bash scripts/uninstall.sh"
